// Which engine event ends a connection attempt, and that only the first one
// of the attempt's own handle counts.

#include "app/session/ConnectionOutcome.h"
#include "app/support/FakeEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Each row pairs one engine event with what each of the two end modes must report. The default
// mode ends an attempt only on a final connection status. The other mode also ends it on the logon
// reply. For example, the login message command with a connecting status ends only the second
// mode.
TEST(ConnectionOutcomeTest, WhichEventsEndAnAttempt)
{
    struct Case {
        int eventType;
        int connStatus;
        bool endsOnStatus;
        bool endsOnStatusOrLogonReply;
    };
    const Case cases[] = {
        {EVENT_HANDLE_CLIENT_START_ACTION, CLI_STATUS_START_CONN, false, false},
        {EVENT_HANDLE_ON_HEARTBEAT, CLI_STATUS_CONNECTING, false, false},
        {EVENT_HANDLE_LOGIN_MSG_COMMAND, CLI_STATUS_CONNECTING, false, true},
        {EVENT_HANDLE_SEND_MSG_COMMAND, CLI_STATUS_CONNECTED, true, true},
        {EVENT_HANDLE_CON_ERROR, CLI_STATUS_CONNECT_FAILED, true, true},
        {EVENT_HANDLE_CON_ERROR, CLI_STATUS_DISCONNECTED, true, true},
        {EVENT_HANDLE_OTHER_MESSAGE, CLI_STATUS_KICKOFF, true, true},
    };
    for (const Case& c : cases) {
        // Names the failing row's event and status, since every row runs the same two checks.
        SCOPED_TRACE(testing::Message() << "event " << c.eventType << " status " << c.connStatus);
        // Both objects are made fresh for each row, so a final event taken in an earlier row
        // cannot leave them already taken.
        ConnectionOutcome onStatus;
        ConnectionOutcome onStatusOrReply(ConnectionOutcome::Ends::OnFinalStatusOrLogonReply);
        onStatus.setHandle(4);
        onStatusOrReply.setHandle(4);
        EXPECT_EQ(onStatus.take(engineEvent(4, c.eventType, c.connStatus)), c.endsOnStatus);
        EXPECT_EQ(onStatusOrReply.take(engineEvent(4, c.eventType, c.connStatus)), c.endsOnStatusOrLogonReply);
    }
}

TEST(ConnectionOutcomeTest, OnlyTheFirstFinalEventOfTheOwnHandleIsTaken)
{
    ConnectionOutcome outcome;
    const RdpRemoteConnectInfo failed = engineEvent(4, EVENT_HANDLE_CON_ERROR, CLI_STATUS_CONNECT_FAILED);
    // An event taken before any handle is set must not count, even a final one for the handle set
    // just after.
    EXPECT_FALSE(outcome.take(failed)) << "no handle yet";
    outcome.setHandle(4);
    // A final event of another handle is ignored and does not use up the attempt's one outcome.
    EXPECT_FALSE(outcome.take(engineEvent(5, EVENT_HANDLE_CON_ERROR, CLI_STATUS_CONNECT_FAILED)));
    EXPECT_TRUE(outcome.take(failed));
    // Once taken, the same final event again returns false.
    EXPECT_FALSE(outcome.take(failed));
    // restart clears both the handle (back to -1) and the taken mark, so the object can serve the
    // next attempt.
    outcome.restart();
    EXPECT_EQ(outcome.handle(), -1);
    EXPECT_FALSE(outcome.isTaken());
}

// Eight threads race the same final event for one handle; exactly one take may return true, so the
// check and the mark must happen as one step.
TEST(ConnectionOutcomeTest, OneEngineThreadWinsAmongMany)
{
    ConnectionOutcome outcome;
    outcome.setHandle(9);
    // Atomic because the winning thread increments it while the others may still be running.
    std::atomic<int> taken{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            if (outcome.take(engineEvent(9, EVENT_HANDLE_CON_ERROR, CLI_STATUS_DISCONNECTED))) {
                ++taken;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(taken.load(), 1);
}

} // namespace
