// FreeRDP's connect loop woken by the host's answers: the owed time of the
// waits that ended early, and the plain sleep of a thread with no session.
#include <gtest/gtest.h>

#include <chrono>

#include "engine/rdp/waits/ConnectLoopWait.h"

namespace {

struct OwedCase {
    unsigned asked;
    unsigned owed;
    unsigned waited;
    unsigned timeout; // the wait planned for asked and owed
    unsigned owedAfter;
};

class ConnectWaitOwedTime : public ::testing::TestWithParam<OwedCase> {};

TEST_P(ConnectWaitOwedTime, IsPaidBackWhileNothingArrivesAndNeverMoreThanOwed)
{
    const OwedCase& c = GetParam();
    EXPECT_EQ(rdp::planConnectLoopWait(c.asked, c.owed).timeoutMs, c.timeout);
    EXPECT_EQ(rdp::owedAfterConnectLoopWait(c.asked, c.owed, c.waited), c.owedAfter);
}

INSTANTIATE_TEST_SUITE_P(Table, ConnectWaitOwedTime,
                         ::testing::Values(
                             // nothing owed, the answer after 3 ms: 97 ms owed
                             OwedCase{100, 0, 3, 100, 97},
                             // the whole turn waited: nothing changes
                             OwedCase{100, 0, 100, 100, 0},
                             // owed time is added to the next wait ...
                             OwedCase{100, 97, 5, 197, 192},
                             // ... and paid back by a wait that finds nothing
                             OwedCase{100, 192, 292, 292, 0},
                             // partly paid back
                             OwedCase{100, 300, 250, 400, 150},
                             // at most 400 ms more than asked, whatever is owed
                             OwedCase{100, 5000, 500, 500, 4600},
                             // a wait that overran pays no more than is owed
                             OwedCase{100, 10, 180, 110, 0}));

TEST(ConnectLoopWait, IsAPlainSleepOnAThreadWithoutAScope)
{
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(rdp::waitForTransport(30), 30u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(29));
}

} // namespace
