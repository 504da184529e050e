// The session against Weston's RDP backend, a real server that keeps its own
// desktop size (--no-clients-resize): the engine asks 1024x768 through the
// platform's relay and the host agent, and Weston, right after the
// activation, deactivates the client and activates it again at its own
// size. The session must live through that, at Weston's size, showing
// Weston's desktop, with the pointer landing on that desktop's pixels.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <freerdp/input.h>

#include "agent_session_fixture.h"
#include "engine/wrapper/RdpFrameAccess.h"
#include "peers/fake_agent_routes.h"
#include "rdp_e2e_support.h"
#include "rdp_shadow_server.h"
#include "rdp_weston_server.h"

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kAskedWidth = 1024;
constexpr int kAskedHeight = 768;
// Weston's pointer image covers a few hundred pixels.
constexpr long kPointerPixels = 1024;

struct Seen {
    int32_t type;
    int64_t wParam;
    Clock::time_point at;
};
std::mutex g_seenMutex;
std::vector<Seen> g_seen;

int64_t onEvent(int64_t handle, int32_t type, int64_t wParam, int64_t, const char*, int64_t, void*)
{
    {
        std::lock_guard<std::mutex> lock(g_seenMutex);
        g_seen.push_back({type, wParam, Clock::now()});
    }
    if (type == EVENT_HANDLE_CLIENT_START_ACTION) {
        apiOnSetRdpClientStart(handle, kAskedWidth, kAskedHeight, nullptr);
    }
    return 0;
}

int seenCount(int32_t type)
{
    std::lock_guard<std::mutex> lock(g_seenMutex);
    return static_cast<int>(std::count_if(g_seen.begin(), g_seen.end(), [&](const Seen& s) { return s.type == type; }));
}

// What the frame shows, read under the engine's update lock.
struct FrameLook {
    int width = 0;
    int height = 0;
    // Pixels (of those below the panel) within 8 per channel of the
    // background, and the others.
    long background = 0;
    long other = 0;
    // The panel's middle (between launcher and clock) and the four corners
    // below it.
    uint32_t panelMiddle = 0;
    uint32_t corners[4] = {};
};

bool near(uint32_t a, uint32_t b)
{
    for (int shift : {0, 8, 16}) {
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 8) {
            return false;
        }
    }
    return true;
}

FrameLook look(int64_t h, uint32_t background)
{
    FrameLook seen;
    RdpFrameReadLock lock(h);
    int bytes = 0;
    const uint8_t* frame = apiGetRdpClientGdiBuffer(h);
    if (!lock.held() || !frame || apiGetRdpClientGdiData(h, &seen.width, &seen.height, &bytes) != 1 || bytes != 4) {
        return FrameLook{};
    }
    const int w = seen.width;
    const int hh = seen.height;
    const int top = rdptest::WestonServer::kPanelHeight;
    seen.panelMiddle = rdptest::pixelAt(frame, w * 4, w / 2, top / 2);
    const int xs[4] = {0, w - 1, 0, w - 1};
    const int ys[4] = {top, top, hh - 1, hh - 1};
    for (int i = 0; i < 4; ++i) {
        seen.corners[i] = rdptest::pixelAt(frame, w * 4, xs[i], ys[i]);
    }
    for (int y = top; y < hh; ++y) {
        for (int x = 0; x < w; ++x) {
            ++(near(rdptest::pixelAt(frame, w * 4, x, y), background) ? seen.background : seen.other);
        }
    }
    return seen;
}

class AgentWestonE2E : public AgentSessionFixture {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(makeScratch("agent-weston-e2e"));
        if (!weston_.start(westonOptions_)) {
            if (weston_.unavailable()) {
                GTEST_SKIP() << "no Weston with an RDP backend here: " << weston_.error();
            }
            FAIL() << weston_.error();
        }
        scriptAgent(weston_.port());
        std::lock_guard<std::mutex> lock(g_seenMutex);
        g_seen.clear();
    }
    void TearDown() override
    {
        endRecordAndAgent(10000);
        weston_.stop();
        removeScratch();
    }

    // The connection as the wrapper makes it, in relay mode: its RDP bytes
    // go through the engine's relay and the platform's data connection.
    void startConnection()
    {
        setenv("QEV_ENGINE_RELAY_FIRST_PORT", std::to_string(rdptest::freeTcpPort()).c_str(), 1);
        peers::ProbeScript probe;
        probe.csPort = static_cast<uint16_t>(agent_.script().csPort);
        platform_.setProbe(probe);
        startRecord(onEvent, kAskedWidth, kAskedHeight);
    }

    // Weston's desktop whole at its own size and with nothing on it: the
    // panel along the top, the background all over below it but for the
    // pointer, which Weston draws into its picture once the client has
    // moved it or synchronised its input.
    bool showsWestonsDesktop(const FrameLook& seen) const
    {
        if (seen.width != westonOptions_.width || seen.height != westonOptions_.height ||
            !near(seen.panelMiddle, westonOptions_.panel) || seen.other > kPointerPixels) {
            return false;
        }
        return std::all_of(std::begin(seen.corners), std::end(seen.corners),
                           [&](uint32_t c) { return near(c, westonOptions_.background); });
    }

    void click(int x, int y)
    {
        const int64_t h = record_->CliIndex;
        const auto ux = static_cast<uint16_t>(x);
        const auto uy = static_cast<uint16_t>(y);
        EXPECT_EQ(apiSendRdpClientMouseEvent(h, PTR_FLAGS_MOVE, ux, uy), 1);
        EXPECT_EQ(apiSendRdpClientMouseEvent(h, PTR_FLAGS_DOWN | PTR_FLAGS_BUTTON1, ux, uy), 1);
        EXPECT_EQ(apiSendRdpClientMouseEvent(h, PTR_FLAGS_BUTTON1, ux, uy), 1);
    }

    const rdptest::WestonServer::Options westonOptions_{1366, 768, 0x2080C0, 0xC04010};
    rdptest::WestonServer weston_;
    peers::FakeSessionService session_;
};

TEST_F(AgentWestonE2E, AHostAtAnotherSizeReactivatesTheSessionWhichLivesAtItsSizeAndTakesClicks)
{
    peers::RelayPlatform relay(platform_, agent_, session_);
    const auto started = Clock::now();
    startConnection();
    ASSERT_FALSE(HasFatalFailure());
    const int64_t h = record_->CliIndex;
    const uint32_t background = westonOptions_.background;

    // Connected as asked; then Weston's size and its desktop, whole.
    ASSERT_TRUE(eventually([] { return seenCount(EVENT_HANDLE_CON_RESULT) > 0; }, 10000)) << weston_.log();
    // A session that drops ends the wait at once: the fault this test
    // catches is FreeRDP giving the reactivation up after its 9 s.
    const auto dropped = [] {
        return seenCount(EVENT_HANDLE_CON_ERROR) > 0 || seenCount(EVENT_HANDLE_ON_TIMEOUT_DISCONNECT) > 0;
    };
    eventually([&] { return dropped() || showsWestonsDesktop(look(h, background)); }, 5000);
    const bool shown = showsWestonsDesktop(look(h, background));
    const FrameLook first = look(h, background);
    ASSERT_TRUE(shown) << "frame " << first.width << "x" << first.height << ", panel " << std::hex << first.panelMiddle
                       << ", corners " << first.corners[0] << " " << first.corners[1] << " " << first.corners[2] << " "
                       << first.corners[3] << std::dec << ", " << first.other << " pixels off the background\n"
                       << weston_.log();
    std::printf("start to Weston's desktop at %dx%d: %.1f s\n", first.width, first.height,
                std::chrono::duration<double>(Clock::now() - started).count());
    EXPECT_GE(seenCount(EVENT_HANDLE_REDRAW_DESKTOP_RESIZE), 1);

    // Still up 16 s after the start, well past the 9 s within which FreeRDP
    // gives up a reactivation it is left waiting for.
    bool droppedEarly = false;
    while (Clock::now() - started < 16s && !(droppedEarly = dropped())) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_FALSE(droppedEarly) << "dropped after " << std::chrono::duration<double>(Clock::now() - started).count()
                               << " s\n"
                               << weston_.log();
    const FrameLook later = look(h, background);
    EXPECT_TRUE(showsWestonsDesktop(later))
        << "frame " << later.width << "x" << later.height << ", " << later.other << " pixels off the background";

    // A click on the panel's launcher opens a terminal window on the
    // desktop: the pointer lands where it was aimed on Weston's pixels.
    const int redraws = seenCount(EVENT_HANDLE_REDRAW_ACTION);
    click(rdptest::WestonServer::kLauncherX, rdptest::WestonServer::kLauncherY);
    EXPECT_TRUE(eventually([&] { return look(h, background).other > 20000; }, 5000))
        << "no window after the click; " << look(h, background).other << " pixels off the background\n"
        << weston_.log();
    EXPECT_GT(seenCount(EVENT_HANDLE_REDRAW_ACTION), redraws);
    const FrameLook after = look(h, background);
    EXPECT_EQ(after.width, westonOptions_.width);
    EXPECT_EQ(after.height, westonOptions_.height);
    record_->GToExit.store(2);
}

} // namespace
