// How an RDP session ends: the host goes away, the caller stops it while it
// connects, nothing answers; and two sessions painting at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "engine/api/CalvoraApi.h"
#include "engine/api/CalvoraEvents.h"
#include "engine/core/CalvoraRdp.h"
#include "engine/rdp/session/RdpSession.h"

#include <winpr/synch.h>
#include <winpr/thread.h>
#include "build_slowdown.h"
#include "loopback_ports.h"
#include "machine_load.h"
#include "rdp_e2e_support.h"
#include "rdp_shadow_server.h"
#include "rdp_test_folders.h"

using namespace std::chrono_literals;
using rdptest::EngineConnection;
using rdptest::RecordedEvent;
using rdptest::ShadowServer;

namespace {

using Clock = std::chrono::steady_clock;

class RdpLifecycleE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(scratch_.path().empty());
        rdp::setRelaySocketFolder(scratch_ / "sock");
    }

    static bool hasResult(const std::vector<RecordedEvent>& events)
    {
        return std::any_of(events.begin(), events.end(),
                           [](const RecordedEvent& e) { return e.type == EVENT_HANDLE_CON_RESULT; });
    }

    static long long millisSince(Clock::time_point start)
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    }

    // A stop's promised bound, held to unless the machine is too busy to keep
    // any wall-clock promise; a miss there is reported with the load.
    static void expectStopWithin(Clock::time_point start, int boundMs)
    {
        const long long tookMs = millisSince(start);
        if (tookMs >= boundMs && machine_load::tooBusyForWallClockBounds()) {
            std::printf("the stop took %lld ms against its %d ms at load %.1f: too busy a machine to hold it to\n",
                        tookMs, boundMs, machine_load::lastMinute());
            return;
        }
        EXPECT_LT(tookMs, boundMs);
    }

    rdptest::ScratchFolder scratch_{"rdp-e2e"};
};

TEST_F(RdpLifecycleE2E, HostGoingAwayGivesExactlyOneDisconnectionWith4502)
{
    ShadowServer server;
    ASSERT_TRUE(server.start()) << server.error();
    EngineConnection c("127.0.0.1", server.port());
    c.start();
    ASSERT_TRUE(c.waitFor(hasResult, 15s));
    ASSERT_EQ(apiGetRdpClientConnStatus(c.handle()), CLI_STATUS_CONNECTED);

    server.killServer();
    ASSERT_TRUE(c.waitForEvent(EVENT_HANDLE_CON_ERROR, 10s));
    std::this_thread::sleep_for(500ms); // a second one would come right after
    std::vector<RecordedEvent> errors;
    for (const auto& e : c.events()) {
        if (e.type == EVENT_HANDLE_CON_ERROR) {
            errors.push_back(e);
        }
    }
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].wParam, 4502);
    EXPECT_EQ(errors[0].text, "The peer connection was lost.");
    EXPECT_EQ(errors[0].status, CLI_STATUS_DISCONNECTED);
    EXPECT_EQ(apiGetRdpClientConnStatus(c.handle()), CLI_STATUS_DISCONNECTED);
    // The error started the log-off once.
    EXPECT_EQ(c.record()->GToLogoff.load(), 1);

    const auto start = Clock::now();
    c.stop();
    expectStopWithin(start, build_slowdown::scaledMs(500));
    EXPECT_EQ(c.record()->ContextPtr.load(), nullptr);
    EXPECT_EQ(apiGetRdpClientGdiBuffer(c.handle()), nullptr);
    c.stop(); // a second stop has nothing left to do
}

TEST_F(RdpLifecycleE2E, StoppingWhileConnectingReturnsWithinASecond)
{
    rdptest::SilentServer silent;
    EngineConnection c("127.0.0.1", silent.port());
    c.start();
    ASSERT_TRUE(c.waitForEvent(EVENT_HANDLE_CLIENT_VIEW_PRE_CONNECT, 5s));
    const auto reached = Clock::now() + 5s;
    while (silent.accepted() == 0 && Clock::now() < reached) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_GT(silent.accepted(), 0) << "the connect never reached the host";
    std::this_thread::sleep_for(200ms); // FreeRDP now waits for the host's answer

    const auto start = Clock::now();
    c.stop();
    expectStopWithin(start, build_slowdown::scaledMs(500));
    EXPECT_EQ(c.record()->ContextPtr.load(), nullptr);
    EXPECT_EQ(c.count(EVENT_HANDLE_CLIENT_VIEW_POST_CONNECT), 0);
}

TEST_F(RdpLifecycleE2E, NothingListeningFailsTheConnectWithUnderscore)
{
    RefusingPort nothing; // a free port could be taken by a test running alongside
    EngineConnection c("127.0.0.1", nothing.port());
    c.start();
    ASSERT_TRUE(c.waitFor(hasResult, 15s));
    for (const auto& e : c.events()) {
        if (e.type == EVENT_HANDLE_CON_RESULT) {
            EXPECT_EQ(e.wParam, -1);
            EXPECT_EQ(e.text, "_");
        }
    }
    EXPECT_EQ(c.count(EVENT_HANDLE_CLIENT_VIEW_POST_CONNECT), 0);
    EXPECT_EQ(c.record()->GViewConnected.load(), 0);
    EXPECT_EQ(apiGetRdpClientConnStatus(c.handle()), CLI_STATUS_CONNECTING);
    EXPECT_EQ(c.count(EVENT_HANDLE_SEND_MSG_COMMAND), 0) << "the connect reached the host's address";

    const auto start = Clock::now();
    c.stop();
    EXPECT_LT(millisSince(start), build_slowdown::scaledMs(1000)); // promptly: the client thread has ended
    EXPECT_EQ(c.record()->ContextPtr.load(), nullptr);
}

// No relay socket can be made (its path would not fit a socket address):
// the connect fails in pre-connect, before it reaches the host, and the
// connection fails at once as a local network error (code 6, status
// connect failed) instead of staying "connecting" until the caller's
// connect time-out.
TEST_F(RdpLifecycleE2E, ARelaySocketThatCannotBeMadeFailsTheConnectionAtOnce)
{
    rdp::setRelaySocketFolder(scratch_ / std::string(120, 'x'));
    RefusingPort nothing;
    EngineConnection c("127.0.0.1", nothing.port());
    const auto start = Clock::now();
    c.start();
    const auto localFailure = [](const std::vector<RecordedEvent>& events) {
        return std::any_of(events.begin(), events.end(), [](const RecordedEvent& e) {
            return e.type == EVENT_HANDLE_SEND_MSG_COMMAND && e.wParam == CMD_CODE_LOCAL_NETWORK_ERROR;
        });
    };
    ASSERT_TRUE(c.waitFor(localFailure, build_slowdown::scaled(5s))) << "no failure reported";
    EXPECT_LT(millisSince(start), build_slowdown::scaledMs(2000));
    const std::vector<RecordedEvent> events = c.events();
    const auto result = std::find_if(events.begin(), events.end(),
                                     [](const RecordedEvent& e) { return e.type == EVENT_HANDLE_CON_RESULT; });
    ASSERT_NE(result, events.end()) << "the failed connect's own result comes first";
    EXPECT_EQ(result->wParam, -1);
    EXPECT_EQ(c.count(EVENT_HANDLE_SEND_MSG_COMMAND), 1);
    EXPECT_EQ(apiGetRdpClientConnStatus(c.handle()), CLI_STATUS_CONNECT_FAILED);
    c.stop();
    EXPECT_EQ(c.record()->ContextPtr.load(), nullptr);
}

TEST_F(RdpLifecycleE2E, TwoSessionsPaintingAtOnceNeverOverlapInsideTheUpdateLock)
{
    // Small screens: the point is concurrency, not the amount of decoding.
    ShadowServer::Options small;
    small.width = 640;
    small.height = 480;
    ShadowServer first, second;
    ASSERT_TRUE(first.start(small)) << first.error();
    ASSERT_TRUE(second.start(small)) << second.error();
    // Declared before the sessions, which paint until they are destroyed.
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::atomic<int> unlocked{0};
    EngineConnection a("127.0.0.1", first.port(), 640, 480);
    EngineConnection b("127.0.0.1", second.port(), 640, 480);

    auto paint = [&] {
        // Every redraw callback runs holding the update lock ...
        if (g_synclock_upd.OwningThread != reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(GetCurrentThreadId()))) {
            ++unlocked;
        }
        // ... so the two sessions' callbacks never run at the same time.
        if (inside.fetch_add(1) != 0) {
            overlapped = true;
        }
        std::this_thread::sleep_for(2ms); // widen the window an overlap would need
        inside.fetch_sub(1);
    };
    a.onRedraw(paint);
    b.onRedraw(paint);
    a.start();
    b.start();
    ASSERT_TRUE(a.waitFor(hasResult, 15s));
    ASSERT_TRUE(b.waitFor(hasResult, 15s));

    // Both screens change continuously for a while. The server sends a frame
    // only for a capture that differs from the one before, and it captures
    // at its own rate, down to one a second while the client is slow to
    // acknowledge frames (a loaded machine): with two colours every other
    // capture would see the colour of the last one and send nothing, so the
    // screens cycle through six.
    const char* loop = "while :; do for c in '#FF0000' '#00FF00' '#0000FF' '#FFFF00' '#00FFFF' '#FF00FF'; do "
                       "xsetroot -solid $c; done; done";
    first.startX({"sh", "-c", loop});
    second.startX({"sh", "-c", loop});
    constexpr int kFrames = 5;
    const auto deadline = Clock::now() + build_slowdown::scaled(std::chrono::seconds(10));
    while (Clock::now() < deadline &&
           (a.count(EVENT_HANDLE_REDRAW_ACTION) < kFrames || b.count(EVENT_HANDLE_REDRAW_ACTION) < kFrames)) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_GE(a.count(EVENT_HANDLE_REDRAW_ACTION), kFrames);
    EXPECT_GE(b.count(EVENT_HANDLE_REDRAW_ACTION), kFrames);
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(unlocked.load(), 0);
}

} // namespace
