// FreeRDP's own waits inside a running session, against the fake cloud host
// through the engine's relay. Once connected, only the client thread moves
// the relayed bytes, so whatever FreeRDP waits for inside one of its calls
// comes only if that wait moves them too: here, a write that waits for room
// on a socket the relay has not drained yet, and a host's reactivation, which
// FreeRDP runs to its end inside the call that read its start.
#include <gtest/gtest.h>

#include <freerdp/input.h>

#include <atomic>
#include <chrono>
#include <vector>

#include "cloud_host_session_fixture.h"
#include "engine/api/CalvoraApi.h"
#include "engine/api/CalvoraEvents.h"
#include "engine/wrapper/RdpFrameAccess.h"

using namespace std::chrono_literals;

namespace {

// Far more than FreeRDP's socket takes before the relay reads from it: each
// event is a write of its own, and a unix socket counts a few hundred bytes
// of bookkeeping for each write against its send buffer of some 200 KiB.
constexpr int kQueuedMoves = 5000;

class FreeRdpWaitsE2E : public CloudHostSessionFixture {
protected:
    FreeRdpWaitsE2E() : CloudHostSessionFixture("freerdp-waits-e2e", 1024, 768) {}

    // Connects and waits until the host's first picture is in.
    void connectToFirstPicture()
    {
        ASSERT_NO_FATAL_FAILURE(connect());
        ASSERT_TRUE(host_.waitForPainted(1, 10s));
    }

    // What a redraw hook of the client thread uses: it outlives the
    // connection, which TearDown ends.
    std::atomic<bool> armed_{false};
    std::atomic<int> queued_{0};
};

// Input queued while the client thread paints is sent by that thread in the
// same call into FreeRDP, one write after another, with no turn of the event
// loop in between. FreeRDP's socket fills long before the last one; each
// write then waits for room (FreeRDP polls its socket), and only a wait that
// moves the relayed bytes makes room: every event reaches the host.
TEST_F(FreeRdpWaitsE2E, InputQueuedDuringAPaintReachesTheHostThroughAFullSocket)
{
    // On the client thread, inside FreeRDP's handling of the paint: the
    // input queue is sent once the paint's updates are handled.
    connection_->onRedraw([this] {
        if (!armed_.exchange(false)) {
            return;
        }
        for (int i = 0; i < kQueuedMoves; ++i) {
            const auto x = static_cast<uint16_t>(i % 1000);
            const auto y = static_cast<uint16_t>(i / 1000);
            queued_ += apiSendRdpClientMouseEvent(handle(), PTR_FLAGS_MOVE, x, y) == 1 ? 1 : 0;
        }
    });
    ASSERT_NO_FATAL_FAILURE(connectToFirstPicture());
    const size_t before = host_.pointerEvents().size();

    armed_ = true;
    host_.paint(0x336699);
    // A write that never gets its room keeps the client thread inside
    // FreeRDP for good: the events stop short, and the program cannot end.
    const bool allArrived = host_.waitForPointerEvents(before + kQueuedMoves, 5s);
    ASSERT_FALSE(armed_.load()) << "the host's paint never reached the client's redraw";
    ASSERT_EQ(queued_.load(), kQueuedMoves);
    ASSERT_TRUE(allArrived) << host_.pointerEvents().size() - before << " of " << kQueuedMoves
                            << " events reached the host";
    const std::vector<fakehost::PointerEvent> events = host_.pointerEvents();
    EXPECT_EQ(events[before + kQueuedMoves - 1],
              (fakehost::PointerEvent{PTR_FLAGS_MOVE, (kQueuedMoves - 1) % 1000, (kQueuedMoves - 1) / 1000}));
    EXPECT_EQ(connection_->count(EVENT_HANDLE_CON_ERROR), 0);
}

// A reactivation at a size so small that the host's whole picture at it is
// a few KiB right behind the end of the sequence: FreeRDP may read it along
// with that end (its TLS layer reads ahead) inside the call that ran the
// reactivation, and nothing comes after it. The frame shows the picture
// without another byte from the host.
TEST_F(FreeRdpWaitsE2E, APictureReadAheadWithTheEndOfAReactivationIsShown)
{
    constexpr int kWidth = 64;
    constexpr int kHeight = 32;
    // Pure blue: the same in the session's 16 bits as in 32.
    constexpr uint32_t kBlue = 0x0000FF;
    ASSERT_NO_FATAL_FAILURE(connectToFirstPicture());
    host_.paint(kBlue);
    const int painted = host_.reactivate(kWidth, kHeight);
    ASSERT_TRUE(host_.waitForPainted(painted, 10s));
    int width = 0;
    int height = 0;
    uint32_t corner = 0;
    const bool shown = rdptest::eventually(
        [&] {
            RdpFrameReadLock lock(handle());
            const FrameState frame = frameOf(handle());
            width = frame.width;
            height = frame.height;
            if (!frame.buffer || width != kWidth || height != kHeight) {
                return false;
            }
            corner = rdptest::pixelAt(frame.buffer, width * 4, width - 1, height - 1);
            return corner == kBlue;
        },
        1s);
    EXPECT_TRUE(shown) << "frame " << width << "x" << height << ", its last pixel " << std::hex << corner;
}

} // namespace
