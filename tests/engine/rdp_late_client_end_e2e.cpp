// A client thread that ends after its stop has stopped waiting for it (a
// host that stalls the disconnect, a loaded machine): the stop returns after
// its wait, the thread frees its client when it ends, the record can start
// again on a fresh client, and a release waits for that thread and then frees
// what the connection used. The thread is held in its disconnect by a gate,
// the stop's wait is short.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "engine/api/CalvoraApi.h"
#include "engine/api/CalvoraEvents.h"
#include "engine/core/CalvoraRdp.h"
#include "engine/core/RecordLifetime.h"
#include "engine/rdp/session/RdpClient.h"
#include "engine/rdp/session/RdpSession.h"

#include "build_slowdown.h"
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

// Holds the client thread of one record right before its disconnect until
// the test opens the gate.
class DisconnectGate {
public:
    void hold(RdpClientObject* record)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = record;
        reached_ = false;
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = nullptr;
        changed_.notify_all();
    }
    bool waitUntilReached(std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [this] { return reached_; });
    }
    // On the client thread.
    void pass(RdpClientObject* record)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (record != held_) {
            return;
        }
        reached_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this, record] { return held_ != record; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    RdpClientObject* held_ = nullptr;
    bool reached_ = false;
};

// Outlives every client thread, also one a failing test leaves behind.
DisconnectGate& gate()
{
    static auto* const g = new DisconnectGate();
    return *g;
}

int connectResults(const std::vector<RecordedEvent>& events)
{
    return static_cast<int>(std::count_if(events.begin(), events.end(), [](const RecordedEvent& e) {
        return e.type == EVENT_HANDLE_CON_RESULT && e.wParam == 0;
    }));
}

bool holdsFrameBuffer(RdpClientObject* record)
{
    CriticalSectionGuard guard(g_synclock_upd);
    return rdp::sessionOf(record).frames.current() != nullptr;
}

template <typename Done>
bool waitUntil(Done done, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class RdpLateClientEndE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(scratch_.path().empty());
        rdp::setRelaySocketFolder(scratch_ / "sock");
        saved_ = clientStopTuning();
        clientStopTuning().joinMs = joinMs_;
        clientStopTuning().beforeDisconnect = [](RdpClientObject* record) { gate().pass(record); };
        ASSERT_TRUE(server_.start()) << server_.error();
    }
    void TearDown() override
    {
        gate().open();
        // Every client thread of the test has ended before the hook goes.
        EXPECT_EQ(apiWaitForEngineThreads(build_slowdown::scaledMs(20000)), 1);
        clientStopTuning() = saved_;
    }

    void connect(EngineConnection& c, int results)
    {
        ASSERT_TRUE(c.waitFor([results](const std::vector<RecordedEvent>& e) { return connectResults(e) >= results; },
                              build_slowdown::scaled(std::chrono::milliseconds(8000))))
            << server_.log();
        ASSERT_TRUE(waitUntil([&] { return holdsFrameBuffer(c.record()); }, build_slowdown::scaled(3000ms)));
    }

    // Long enough that a client thread that is not held ends within it.
    const int joinMs_ = build_slowdown::scaledMs(500);
    ClientStopTuning saved_;
    rdptest::ScratchFolder scratch_{"rdp-late"};
    ShadowServer server_;
};

TEST_F(RdpLateClientEndE2E, TheThreadFreesItsClientWhenItEndsAndTheRecordStartsAgainOnAFreshOne)
{
    EngineConnection c("127.0.0.1", server_.port());
    c.start();
    connect(c, 1);

    gate().hold(c.record());
    const auto start = Clock::now();
    c.stop();
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    ASSERT_TRUE(gate().waitUntilReached(build_slowdown::scaled(std::chrono::milliseconds(5000))));
    // The stop waited its time and no longer, and the caller sees no client.
    EXPECT_GE(waited, joinMs_ - 10);
    EXPECT_LT(waited, joinMs_ + build_slowdown::scaledMs(1000));
    EXPECT_EQ(c.record()->ContextPtr.load(), nullptr);
    EXPECT_EQ(apiGetRdpClientGdiBuffer(c.handle()), nullptr);
    // The thread still uses the client, so it stays.
    EXPECT_TRUE(holdsFrameBuffer(c.record()));
    // It counts among the engine's running threads: an exit now leaves the
    // libraries' clean-up alone rather than run it under the thread.
    EXPECT_EQ(apiWaitForEngineThreads(0), 0);
    // One client per record: no restart while that thread still runs.
    EXPECT_EQ(apiToStartRdp(c.handle()), 1);
    EXPECT_EQ(c.record()->ContextPtr.load(), nullptr);
    EXPECT_TRUE(holdsFrameBuffer(c.record()));

    gate().open();
    ASSERT_EQ(apiWaitForEngineThreads(build_slowdown::scaledMs(10000)), 1);
    EXPECT_FALSE(holdsFrameBuffer(c.record()));

    ASSERT_EQ(apiToStartRdp(c.handle()), 1);
    connect(c, 2);
    int width = 0, height = 0, bytesPerPixel = 0;
    EXPECT_EQ(apiGetRdpClientGdiData(c.handle(), &width, &height, &bytesPerPixel), 1);
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 768);

    // Not held: the stop frees the client itself, once the thread has ended
    // within the stop's wait. A machine too busy for any wall-clock promise
    // may keep the thread in its disconnect past that wait; the stop then
    // hands the client over as above, and the thread frees it when it ends.
    c.stop();
    EXPECT_EQ(c.record()->ContextPtr.load(), nullptr);
    if (holdsFrameBuffer(c.record())) {
        if (machine_load::tooBusyForWallClockBounds()) {
            std::printf("the client thread outlived the stop's %d ms at load %.1f: too busy a machine to hold it to\n",
                        joinMs_, machine_load::lastMinute());
        } else {
            ADD_FAILURE() << "a stop that waited " << joinMs_ << " ms left the client of a thread nobody held";
        }
    }
    ASSERT_EQ(apiWaitForEngineThreads(build_slowdown::scaledMs(10000)), 1);
    EXPECT_FALSE(holdsFrameBuffer(c.record()));
}

TEST_F(RdpLateClientEndE2E, AReleaseThatOutwaitsTheClientThreadFinishesWhenTheThreadEnds)
{
    EngineConnection c("127.0.0.1", server_.port());
    c.start();
    connect(c, 1);

    // As the application closes a session: the log-off, then the release.
    gate().hold(c.record());
    EXPECT_EQ(apiSetRdpClientToClose(c.handle()), 1);
    EXPECT_EQ(apiReleaseRdpClient(c.handle()), 1);
    ASSERT_TRUE(gate().waitUntilReached(build_slowdown::scaled(std::chrono::milliseconds(5000))));
    // The release's stop has given up waiting for the thread (after the
    // log-off, which waits as long for it).
    ASSERT_TRUE(waitUntil([&] { return c.record()->ContextPtr.load() == nullptr; },
                          std::chrono::milliseconds(2 * joinMs_) + build_slowdown::scaled(5000ms)));
    EXPECT_FALSE(rdpClientClosed(c.record()));
    // A second close has nothing to do, as after any close.
    EXPECT_EQ(apiSetRdpClientToClose(c.handle()), 0);
    EXPECT_EQ(apiReleaseRdpClient(c.handle()), 0);

    gate().open();
    ASSERT_EQ(apiWaitForEngineThreads(build_slowdown::scaledMs(10000)), 1);
    EXPECT_TRUE(rdpClientClosed(c.record()));
    EXPECT_EQ(apiSetRdpClientToClose(c.handle()), 0);
}

} // namespace
