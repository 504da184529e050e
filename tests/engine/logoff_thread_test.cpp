// The log-off thread against socket stand-ins for the agent, cloud and
// relay-listener sockets: message 268 byte for byte, the control channel's
// log-off and the client stop, the bounded waits with and without the
// host's confirmation, one log-off however many requests arrive together,
// and the end state (every loop ended, secrets wiped, a reset left alone).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "engine/core/ConnectionEnd.h"
#include "engine/core/RecordText.h"
#include "engine/logoff/LogoffThread.h"
#include "selection_test_support.h"

using Bytes = std::vector<uint8_t>;

namespace {

constexpr const char* kSessionUser = "sessusr_0012345_with_a_long_tail";

Bytes expected268()
{
    Bytes b = {26, 0, 0, 0, 0x0C, 0x01, 0, 0, 0, 0};
    const std::string user(kSessionUser);
    for (size_t i = 0; i < 20; ++i) {
        b.push_back(static_cast<uint8_t>(user[i]));
    }
    return b;
}

// Everything that arrives on fd within timeoutMs of quiet.
Bytes drain(int fd, int quietMs = 300)
{
    Bytes out;
    for (;;) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, quietMs) <= 0) {
            return out;
        }
        uint8_t buffer[256];
        const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0) {
            return out;
        }
        out.insert(out.end(), buffer, buffer + n);
    }
}

bool peerSawEnd(int fd)
{
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 2000) <= 0) {
        return false;
    }
    char byte;
    return recv(fd, &byte, 1, 0) == 0;
}

bool stillOpen(int fd)
{
    return fcntl(fd, F_GETFD) != -1;
}

int stopEvents(const RdpClientObject* r)
{
    int n = 0;
    for (const RecordedEvent& e : EventRecorder::events()) {
        n += e.handle == r->CliIndex && e.type == EVENT_HANDLE_CLIENT_STOP_ACTION ? 1 : 0;
    }
    return n;
}

class LogoffThread : public ::testing::Test {
protected:
    void SetUp() override
    {
        record_ = newRecord();
        const int64_t h = record_->CliIndex;
        apiSetRdpClientGBufUsr(h, kSessionUser);
        apiSetRdpClientGBufPwd(h, "session-secret");
        apiSetRdpClientDeskPassword(h, "desk-secret");
        record_->GSock = agent_.a;
        LogoffTuning& t = logoffTuning();
        t.confirmChecks = 6;
        t.confirmStepMs = 100;
        t.socketChecks = 6;
        t.socketStepMs = 50;
    }
    void TearDown() override { logoffTuning() = LogoffTuning{}; }

    void logonAnswered()
    {
        CriticalSectionGuard guard(record_->GLock);
        record_->GSessionPort = 7400;
    }

    // Runs the log-off on a thread of its own; its duration in ms.
    int64_t runLogoff()
    {
        const auto start = std::chrono::steady_clock::now();
        std::thread t([this] { threadproc_logoff(record_); });
        t.join();
        return msSince(start);
    }

    SocketPair agent_;
    RdpClientObject* record_ = nullptr;
};

TEST_F(LogoffThread, BeforeTheLogonReplyItSendsEverythingAndEndsWithoutWaiting)
{
    LogoffTuning& t = logoffTuning();
    t.confirmChecks = 6;
    t.confirmStepMs = 1000;
    const int64_t ms = runLogoff();
    EXPECT_EQ(drain(agent_.b), expected268());
    EXPECT_EQ(record_->GToLogoff.load(), 1); // the control channel's log-off was asked for
    EXPECT_EQ(stopEvents(record_), 1);
    // No confirmation can come without a logon: no wait for it, and every
    // loop of the connection ends all the same.
    EXPECT_LT(ms, 3000);
    EXPECT_EQ(record_->GToExit.load(), 2);
    EXPECT_TRUE(connectionEnded(record_));
    EXPECT_EQ(record_->GLogoffStarted, 1);
}

TEST_F(LogoffThread, TheHostsConfirmationEndsTheWaitAtTheNextCheck)
{
    logonAnswered();
    LogoffTuning& t = logoffTuning();
    t.confirmChecks = 30;
    t.confirmStepMs = 200;
    std::thread host([this] {
        EXPECT_EQ(drain(agent_.b, 2000).size(), 30u);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        record_->GToExit.store(2); // what the agent thread does on reply 269
    });
    const int64_t ms = runLogoff();
    host.join();
    EXPECT_GE(ms, 300);
    EXPECT_LT(ms, 3000); // far below the 6 s the whole wait would take
    EXPECT_EQ(record_->GToExit.load(), 2);
}

TEST_F(LogoffThread, WithoutTheHostsConfirmationTheEndIsForcedAfterTheWait)
{
    logonAnswered();
    std::atomic<int> exitDuringWait{-1};
    std::thread observer([this, &exitDuringWait] {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        exitDuringWait = record_->GToExit.load();
    });
    const int64_t ms = runLogoff();
    observer.join();
    EXPECT_EQ(exitDuringWait.load(), 1);
    EXPECT_GE(ms, 500); // six checks of 100 ms, the first right away
    EXPECT_EQ(record_->GToExit.load(), 2);
}

// Cloud connection and relay listener whose owners never close them: after
// their bounded wait the log-off shuts them down, still leaving the
// closing to the owners.
TEST_F(LogoffThread, SocketsThatStayOpenAreShutDownAfterTheirWait)
{
    SocketPair cloud, listener;
    record_->GCldSock = cloud.a;
    record_->GListenSock = listener.a;
    const int64_t ms = runLogoff();
    EXPECT_GE(ms, 250);
    EXPECT_TRUE(peerSawEnd(cloud.b));
    EXPECT_TRUE(peerSawEnd(listener.b));
    EXPECT_TRUE(stillOpen(cloud.a));
    EXPECT_TRUE(stillOpen(listener.a));
    record_->GCldSock = -1;
    record_->GListenSock = -1;
}

TEST_F(LogoffThread, EightThreadsAtOnceMakeOneLogoff)
{
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([this, &go] {
            while (!go) {
            }
            threadproc_logoff(record_);
        });
    }
    go = true;
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(drain(agent_.b), expected268());
    EXPECT_EQ(stopEvents(record_), 1);
}

TEST_F(LogoffThread, EightConcurrentClosesStartOneLogoff)
{
    std::atomic<bool> go{false};
    std::atomic<int> started{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([this, &go, &started] {
            while (!go) {
            }
            if (apiSetRdpClientToClose(record_->CliIndex) == 1) {
                ++started;
            }
        });
    }
    go = true;
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(started.load(), 1);
    ASSERT_TRUE(eventually([this] { return record_->GToExit.load() == 2; }, 10000));
    EXPECT_EQ(drain(agent_.b), expected268());
    EXPECT_EQ(apiSetRdpClientToClose(record_->CliIndex), 0);
}

TEST_F(LogoffThread, WithTheAgentSocketClosedNothingIsSentAndTheRestFollows)
{
    record_->GSock = -1;
    runLogoff();
    EXPECT_TRUE(drain(agent_.b, 100).empty());
    EXPECT_EQ(record_->GToLogoff.load(), 1);
    EXPECT_EQ(stopEvents(record_), 1);
    EXPECT_EQ(record_->GToExit.load(), 2);
}

TEST_F(LogoffThread, LeavesARunningResetAloneAndWipesTheSecrets)
{
    record_->GToReset = 1;
    runLogoff();
    EXPECT_EQ(record_->GToReset.load(), 1);
    record_->GToReset = 0;
    CriticalSectionGuard guard(record_->GLock);
    EXPECT_STREQ(record_->GBufPwd, "");
    EXPECT_STREQ(record_->DeskPassword, "");
    EXPECT_STREQ(record_->GBufUsr, kSessionUser);
}

TEST_F(LogoffThread, AnotherLogoffWhileOneIsUnderWayDoesNothing)
{
    record_->GToExit = 1;
    runLogoff();
    EXPECT_TRUE(drain(agent_.b, 100).empty());
    EXPECT_EQ(stopEvents(record_), 0);
    EXPECT_EQ(record_->GLogoffStarted, 0);
}

} // namespace
