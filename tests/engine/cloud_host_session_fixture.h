// Fixture part of the end-to-end cases that run one engine session on the
// fake cloud host through the engine's relay: the host is up with its
// desktop painted and the connection made (not started) before a case
// begins; the case connects when it is ready to, and checks the frame and
// the clicks with what is here.
// Threads: the test thread alone calls these; the fake host and the engine
// run their own threads behind their own locks, this part takes none but
// the frame's read lock, which it holds only while it reads the frame.
// Lifetime: TearDown ends the connection before the host; whatever a
// derived fixture hands the connection (a redraw hook and what it uses) has
// to outlive TearDown, as a derived fixture's members do.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "peers/fake_cloud_host.h"
#include "rdp_e2e_support.h"
#include "rdp_test_folders.h"

// The frame as a reader sees it under the frame's read lock.
struct FrameState {
    int width = 0;
    int height = 0;
    const uint8_t* buffer = nullptr;
    long pixelsOff = -1; // pixels that are not the picture's
    std::string firstOff;
};

// The frame's size and address; no buffer when the session has no frame.
FrameState frameOf(int64_t handle);
// The frame compared with the picture at the frame's own size, as the
// session's 16 bits show it.
FrameState readFrame(int64_t handle, const fakehost::Picture& picture);

class CloudHostSessionFixture : public ::testing::Test {
protected:
    // A session asking width x height, the relay's sockets in a scratch
    // folder /tmp/<scratchPrefix>-XXXXXX.
    CloudHostSessionFixture(const char* scratchPrefix, int width, int height);

    void SetUp() override;
    void TearDown() override;

    int64_t handle() const { return connection_->handle(); }

    // Starts the connection and waits for its successful connect and for
    // the host to see its client.
    void connect();
    // connect(), then the host's desktop at the size asked for, whole.
    void connectToDesktop();
    // The frame becomes the picture at width x height, whole.
    void expectPicture(const fakehost::Picture& picture, int width, int height);
    // A click reaches the host where it was aimed: the button down at
    // (x, y), up at (releaseX, releaseY).
    void expectClickLands(int x, int y, int releaseX, int releaseY);
    void expectClickLands(int x, int y) { expectClickLands(x, y, x, y); }

    const int askedWidth_;
    const int askedHeight_;
    const rdptest::ScratchFolder scratch_;
    fakehost::FakeCloudHost host_;
    std::unique_ptr<rdptest::EngineConnection> connection_;
};
