// The reset thread: its reports and their order, what it does to the
// platform sockets (shut down, never closed), the state it clears, and that
// it frees the selection lists only once no thread of the record runs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/ConnectionEnd.h"
#include "engine/core/RecordText.h"
#include "engine/core/DetachedThread.h"
#include "engine/reset/ResetThread.h"
#include "selection_test_support.h"

using Clock = std::chrono::steady_clock;

namespace {

// What the record looked like when each code was reported.
struct Report {
    int64_t code;
    Clock::time_point at;
    int toReset;
    bool platformListPresent;
};

std::mutex g_reportsMutex;
std::vector<Report> g_reports;

int64_t recordReports(int64_t handle, int32_t type, int64_t code, int64_t, const char*, int64_t, void*)
{
    if (type != EVENT_HANDLE_SEND_MSG_COMMAND) {
        return 0;
    }
    RdpClientObject* r = apiGetRdpClientObject(handle);
    bool listPresent;
    {
        CriticalSectionGuard guard(r->GLock);
        listPresent = r->GCldpltaddr != nullptr;
    }
    std::lock_guard<std::mutex> lock(g_reportsMutex);
    g_reports.push_back({code, Clock::now(), r->GToReset.load(), listPresent});
    return 0;
}

std::vector<Report> reports()
{
    std::lock_guard<std::mutex> lock(g_reportsMutex);
    return g_reports;
}

bool peerSawEnd(int fd)
{
    char byte;
    return recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

bool stillOpen(int fd)
{
    return fcntl(fd, F_GETFD) != -1;
}

class ResetThread : public ::testing::Test {
protected:
    void SetUp() override
    {
        record_ = newRecord();
        apiSetRdpClientEventCallback(recordReports);
        std::lock_guard<std::mutex> lock(g_reportsMutex);
        g_reports.clear();
    }
    void TearDown() override { resetTuning() = ResetTuning{}; }

    // Discovery's result: replies owning their entry lists, the platform
    // list taken from one of them, the centres asked.
    void giveDiscoveredLists()
    {
        addCloudCentre(record_, "CloudCentre1", "10.1.1.1", 6696);
        CriticalSectionGuard guard(record_->GLock);
        auto* reply = new tagDYNPLTREP_{};
        appendPlatformEntry(&reply->entries, newPlatformEntry("Dyn01", "10.2.2.2", 8696));
        reply->weight = 5;
        record_->GDynpltrep = reply;
        record_->GCldpltaddr = reply->entries;
        appendPlatformEntry(&record_->GCldctrTry, newPlatformEntry("CloudCentre1", "10.1.1.1", 6696));
    }

    // Waits for the reset's last report.
    bool finished(int timeoutMs = 10000)
    {
        return eventually(
            [] {
                for (const Report& r : reports()) {
                    if (r.code == CMD_CODE_RESET_FINISHED) {
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
    }

    RdpClientObject* record_ = nullptr;
};

TEST_F(ResetThread, Reports204ThenShutsTheSocketsClearsTheListsAndReports202)
{
    SocketPair agent, cloud, listener;
    record_->GSock = agent.a;
    record_->GCldSock = cloud.a;
    record_->GListenSock = listener.a;
    giveDiscoveredLists();

    ASSERT_EQ(startRdpClientToReset(record_), 0);
    ASSERT_TRUE(finished());

    const std::vector<Report> r = reports();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].code, CMD_CODE_RESET_STARTED);
    EXPECT_EQ(r[0].toReset, 1);
    EXPECT_TRUE(r[0].platformListPresent);
    EXPECT_EQ(r[1].code, CMD_CODE_RESET_FINISHED);
    EXPECT_EQ(r[1].toReset, 0);
    EXPECT_FALSE(r[1].platformListPresent);
    // At least the one pause of the wait for the threads lies between.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(r[1].at - r[0].at).count(), 90);
    EXPECT_EQ(apiGetRdpClientConnStatus(record_->CliIndex), CLI_STATUS_DISCONNECTED);

    // Shut down, so their owners wake, but left open for the owners to close.
    for (SocketPair* p : {&agent, &cloud, &listener}) {
        EXPECT_TRUE(peerSawEnd(p->b));
        EXPECT_TRUE(stillOpen(p->a));
    }
    EXPECT_EQ(record_->GSock.load(), agent.a);
    EXPECT_EQ(record_->GCldctraddr, nullptr);
    EXPECT_EQ(record_->GCldctrTry, nullptr);
    EXPECT_EQ(record_->GDynpltrep, nullptr);
    EXPECT_TRUE(connectionEnded(record_));
}

TEST_F(ResetThread, ClearsGatewayRegistrationAndSelectionState)
{
    {
        CriticalSectionGuard guard(record_->GLock);
        copyText(record_->GDesSvrIp, "10.0.0.5");
        record_->GDesPort = 3389;
        record_->GUniqueIdClt = 1001;
        record_->GUniqueIdCld = 2002;
        record_->GProbeFailCnt = 3;
        record_->GProbeLastErr = 7;
        record_->GConnType = 5;
        record_->GFirstRdpConn = 0;
        record_->GSendUsrPending = 1;
    }
    record_->GSelectFailed = 1;
    record_->GConnMode = 2;
    record_->GInSending = 1;
    record_->GInSendingCld = 1;
    addPlatform(record_, "10.3.3.3", 8696); // a given platform list of its own
    copyText(record_->GBufUsr, "session-user");
    record_->GSessionPort = 7400;
    const int32_t generation = record_->GProbeGen.load();

    ASSERT_EQ(startRdpClientToReset(record_), 0);
    ASSERT_TRUE(finished());

    CriticalSectionGuard guard(record_->GLock);
    EXPECT_STREQ(record_->GDesSvrIp, "");
    EXPECT_EQ(record_->GDesPort, 0);
    EXPECT_EQ(record_->GFirstRdpConn, 1);
    EXPECT_EQ(record_->GUniqueIdClt, 0);
    EXPECT_EQ(record_->GUniqueIdCld, 0);
    EXPECT_EQ(record_->GProbeFailCnt, 0);
    EXPECT_EQ(record_->GProbeLastErr, 0);
    EXPECT_EQ(record_->GConnType, 0);
    EXPECT_EQ(record_->GSendUsrPending, 0);
    EXPECT_EQ(record_->GSelectFailed.load(), 0);
    EXPECT_EQ(record_->GConnMode.load(), 0);
    EXPECT_EQ(record_->GInSending.load(), 0);
    EXPECT_EQ(record_->GInSendingCld.load(), 0);
    EXPECT_EQ(record_->GCldpltaddr, nullptr);
    EXPECT_GT(record_->GProbeGen.load(), generation);
    // The logon results and the end flags stay.
    EXPECT_STREQ(record_->GBufUsr, "session-user");
    EXPECT_EQ(record_->GSessionPort, 7400);
    EXPECT_EQ(record_->GToExit.load(), 0);
    EXPECT_EQ(record_->GToLogoff.load(), 0);
}

// A selection thread still walks the centres (under the record lock, as
// discovery does) after the reset began: the reset waits for it before it
// frees them, so the walk never reads freed memory.
TEST_F(ResetThread, WaitsForTheRecordsThreadsBeforeFreeingTheLists)
{
    giveDiscoveredLists();
    std::atomic<bool> walked{false};
    Clock::time_point walkEnd;
    ASSERT_TRUE(start_counted(record_, [this, &walked, &walkEnd] {
        while (!connectionEnded(record_)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        CriticalSectionGuard guard(record_->GLock);
        int n = 0;
        for (const tagCLDPLTADDR_* e = record_->GCldctraddr; e; e = e->next) {
            n += std::strlen(e->address) > 0 ? 1 : 0;
        }
        for (const tagCLDPLTADDR_* e = record_->GCldpltaddr; e; e = e->next) {
            n += std::strlen(e->address) > 0 ? 1 : 0;
        }
        walkEnd = Clock::now();
        walked = n == 2;
    }));
    ASSERT_EQ(startRdpClientToReset(record_), 0);
    ASSERT_TRUE(finished());
    EXPECT_TRUE(walked);
    EXPECT_GE(reports().back().at, walkEnd);
    EXPECT_EQ(runningRecordThreads(record_), 0);
}

// A thread that outlives the bounded wait keeps the lists it may hold:
// they are detached from the record, not freed.
TEST_F(ResetThread, AThreadOutlastingTheWaitKeepsItsListsAlive)
{
    ResetTuning& t = resetTuning();
    t.waitChecks = 5;
    t.waitStepMs = 20;
    giveDiscoveredLists();
    tagCLDPLTADDR_* held = nullptr;
    tagCLDPLTADDR_* tried = nullptr;
    tagDYNPLTREP_* replies = nullptr;
    {
        CriticalSectionGuard guard(record_->GLock);
        held = record_->GCldctraddr;
        tried = record_->GCldctrTry;
        replies = record_->GDynpltrep;
    }
    std::atomic<bool> release{false};
    std::atomic<bool> readAfterReset{false};
    ASSERT_TRUE(start_counted(record_, [&] {
        while (!release) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        readAfterReset = std::strcmp(held->address, "10.1.1.1") == 0;
    }));
    ASSERT_EQ(startRdpClientToReset(record_), 0);
    ASSERT_TRUE(finished());
    EXPECT_EQ(record_->GCldctraddr, nullptr);
    release = true;
    ASSERT_TRUE(eventually([this] { return runningRecordThreads(record_) == 0; }));
    EXPECT_TRUE(readAfterReset);
    // The detached lists are the test's to free now.
    freePlatformEntries(held);
    freePlatformEntries(tried);
    freeDiscoveryReplies(replies);
}

TEST_F(ResetThread, AResetCanRunAgainOnTheSameRecord)
{
    ASSERT_EQ(startRdpClientToReset(record_), 0);
    ASSERT_TRUE(finished());
    {
        std::lock_guard<std::mutex> lock(g_reportsMutex);
        g_reports.clear();
    }
    ASSERT_EQ(startRdpClientToReset(record_), 0);
    ASSERT_TRUE(finished());
    ASSERT_EQ(reports().size(), 2u);
    EXPECT_EQ(record_->GToReset.load(), 0);
}

} // namespace
