// A window's paint as the application does it: a reader thread holds the
// engine's update lock (apiLockRdpClientFrame) while it copies the frame,
// while the session decodes screen changes from a real RDP server, is
// logged off and is stopped. Run under AddressSanitizer in the ordinary
// build and in the ThreadSanitizer tree (tests/engine/tsan/).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/api/CalvoraApi.h"
#include "engine/api/CalvoraEvents.h"
#include "engine/rdp/session/RdpSession.h"
#include "rdp_e2e_support.h"
#include "rdp_shadow_server.h"
#include "rdp_test_folders.h"

using namespace std::chrono_literals;
using rdptest::eventually;

namespace {

bool connected(const std::vector<rdptest::RecordedEvent>& events)
{
    for (const rdptest::RecordedEvent& e : events) {
        if (e.type == EVENT_HANDLE_CON_RESULT) {
            return true;
        }
    }
    return false;
}

// Copies the whole frame under the lock, as a paint does, over and over.
class FrameReader {
public:
    explicit FrameReader(int64_t handle) : handle_(handle), thread_([this] { run(); }) {}
    ~FrameReader() { stop(); }

    void stop()
    {
        running_ = false;
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    int framesCopied() const { return copied_.load(); }
    int emptyReads() const { return empty_.load(); }
    uint32_t lastCentre() const { return centre_.load(); }

private:
    void run()
    {
        std::vector<uint8_t> copy;
        while (running_) {
            if (apiLockRdpClientFrame(handle_) == 1) {
                int w = 0, h = 0, bpp = 0;
                const uint8_t* buffer = nullptr;
                if (apiGetRdpClientGdiData(handle_, &w, &h, &bpp) == 1) {
                    buffer = apiGetRdpClientGdiBuffer(handle_);
                }
                if (buffer && w > 0 && h > 0 && bpp == 4) {
                    copy.resize(static_cast<size_t>(w) * h * 4);
                    std::memcpy(copy.data(), buffer, copy.size());
                    const uint8_t* p = copy.data() + (static_cast<size_t>(h / 2) * w + w / 2) * 4;
                    centre_ = static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
                    ++copied_;
                } else {
                    ++empty_;
                }
                apiUnlockRdpClientFrame(handle_);
            }
            std::this_thread::sleep_for(1ms);
        }
    }

    const int64_t handle_;
    std::atomic<bool> running_{true};
    std::atomic<int> copied_{0};
    std::atomic<int> empty_{0};
    std::atomic<uint32_t> centre_{0};
    std::thread thread_;
};

// Within the precision of the session's 16-bit colour.
bool near(uint32_t a, uint32_t b)
{
    for (int shift : {0, 8, 16}) {
        const int x = static_cast<int>((a >> shift) & 0xFF);
        const int y = static_cast<int>((b >> shift) & 0xFF);
        if (std::abs(x - y) > 8) {
            return false;
        }
    }
    return true;
}

TEST(RdpFrameReader, APaintHoldingTheUpdateLockReadsWholeFramesWhileTheSessionDecodesAndStops)
{
    rdptest::ScratchFolder scratch("rdp-reader");
    ASSERT_FALSE(scratch.path().empty());
    rdp::setRelaySocketFolder(scratch / "sock");
    rdptest::ShadowServer server;
    ASSERT_TRUE(server.start()) << server.error();
    rdptest::EngineConnection c("127.0.0.1", server.port());
    apiSetRdpClientClientWidthAndHeight(c.handle(), 1024, 768);
    c.start();
    ASSERT_TRUE(c.waitFor(connected, 30s)) << server.log();

    FrameReader reader(c.handle());
    // Screen changes the session decodes into the frame the reader copies.
    for (uint32_t colour : {0x2080C0u, 0xC04020u, 0x40C020u, 0x2080C0u}) {
        char name[16];
        std::snprintf(name, sizeof(name), "#%06X", colour);
        ASSERT_EQ(server.runX({"xsetroot", "-solid", name}), 0);
        EXPECT_TRUE(eventually([&] { return near(reader.lastCentre(), colour); }, 10s))
            << std::hex << reader.lastCentre() << " wanted " << colour;
    }
    EXPECT_GT(reader.framesCopied(), 0);

    // The log-off ends the connection; the frame is gone for readers, who
    // keep reading without harm, then the stop frees the buffers.
    ASSERT_EQ(apiSetRdpClientToClose(c.handle()), 1);
    EXPECT_TRUE(eventually([&] { return apiGetRdpClientGdiBuffer(c.handle()) == nullptr; }, 20s));
    c.stop();
    const int emptyBefore = reader.emptyReads();
    EXPECT_TRUE(eventually([&] { return reader.emptyReads() > emptyBefore + 10; }, 10s));
    reader.stop();
    EXPECT_EQ(apiGetRdpClientGdiBuffer(c.handle()), nullptr);
}

} // namespace
