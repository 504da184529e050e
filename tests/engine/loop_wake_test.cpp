// The wake-ups of the record loops: a ring ends a wait at once, whether it
// came before or during the wait, a readable socket is told apart, and a
// ring with no loop running (or after it ended) touches no descriptor.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "engine/api/CalvoraApi.h"
#include "engine/core/LoopWake.h"

namespace {

using Clock = std::chrono::steady_clock;

RdpClientObject* newRecord()
{
    apiOnInitLib();
    return apiGetRdpClientObject(apiCreateNewRdpClientSettingById());
}

long long msSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(LoopWake, ARingEndsTheWaitAtOnceAndIsConsumed)
{
    RdpClientObject* r = newRecord();
    const LoopWakeScope wake(r, RecordLoop::Agent);
    ASSERT_GE(wake.fd(), 0);
    std::thread ringer([r] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ringLoop(r, RecordLoop::Agent);
    });
    auto start = Clock::now();
    EXPECT_EQ(waitSocketOrRing(-1, wake, 10000), WAKE_RUNG);
    EXPECT_LT(msSince(start), 5000);
    ringer.join();
    // Consumed: the next wait runs to its time-out.
    start = Clock::now();
    EXPECT_EQ(waitSocketOrRing(-1, wake, 50), WAKE_TIMEOUT);
    EXPECT_GE(msSince(start), 45);
}

TEST(LoopWake, ARingBeforeTheWaitIsKeptAndRingsOnlyItsOwnLoop)
{
    RdpClientObject* r = newRecord();
    const LoopWakeScope agent(r, RecordLoop::Agent);
    const LoopWakeScope cloud(r, RecordLoop::Cloud);
    ringLoop(r, RecordLoop::Cloud);
    ringLoop(r, RecordLoop::Cloud); // two rings before a wait wake it once
    EXPECT_EQ(waitSocketOrRing(-1, agent, 0), WAKE_TIMEOUT);
    EXPECT_EQ(waitSocketOrRing(-1, cloud, 10000), WAKE_RUNG);
    EXPECT_EQ(waitSocketOrRing(-1, cloud, 0), WAKE_TIMEOUT);
    ringAllLoops(r);
    EXPECT_EQ(waitSocketOrRing(-1, agent, 10000), WAKE_RUNG);
    EXPECT_EQ(waitSocketOrRing(-1, cloud, 10000), WAKE_RUNG);
}

TEST(LoopWake, AReadableSocketWinsOverTheRingAndAClosedOneIsGone)
{
    RdpClientObject* r = newRecord();
    const LoopWakeScope wake(r, RecordLoop::Cloud);
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_EQ(waitSocketOrRing(pair[0], wake, 0), WAKE_TIMEOUT);
    ASSERT_EQ(::write(pair[1], "x", 1), 1);
    ringLoop(r, RecordLoop::Cloud);
    EXPECT_EQ(waitSocketOrRing(pair[0], wake, 1000), WAKE_READABLE);
    EXPECT_EQ(waitSocketOrRing(-1, wake, 0), WAKE_TIMEOUT) << "the ring went with that wait";
    ::close(pair[0]);
    ::close(pair[1]);
    EXPECT_EQ(waitSocketOrRing(pair[0], wake, 1000), WAKE_SOCKET_GONE);
}

TEST(LoopWake, ARingWithoutALoopOrAfterItsEndTouchesNoDescriptor)
{
    RdpClientObject* r = newRecord();
    ringAllLoops(r); // nothing runs yet
    int reused[2] = {-1, -1};
    {
        const LoopWakeScope wake(r, RecordLoop::Agent);
        ASSERT_GE(wake.fd(), 0);
    }
    // A descriptor opened after the loop's end may get its number.
    ASSERT_EQ(::pipe(reused), 0);
    ringAllLoops(r);
    char byte;
    EXPECT_EQ(::read(reused[0], &byte, 0), 0);
    // poll, not select: after many tests of one program the number may be
    // past what an fd_set holds.
    struct pollfd readable = {reused[0], POLLIN, 0};
    EXPECT_EQ(::poll(&readable, 1, 0), 0) << "nothing was written to it";
    ::close(reused[0]);
    ::close(reused[1]);
}

} // namespace
