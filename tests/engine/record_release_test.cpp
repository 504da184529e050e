// Releasing a handle: its RDP client, descriptors, lists and tables go once
// nothing holds the record; until then all of it stays. The record itself
// stays for good and its handle answers; an unknown handle is refused
// without harm.
#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "build_slowdown.h"
#include "engine/api/CalvoraApi.h"
#include "engine/core/CalvoraRdp.h"
#include "engine/core/PlatformLists.h"
#include "engine/core/RecordLifetime.h"
#include "engine/core/DetachedThread.h"

namespace {

using namespace std::chrono_literals;

int64_t newHandle()
{
    apiOnInitLib();
    const int64_t h = apiCreateNewRdpClientSettingById();
    EXPECT_GE(h, 2);
    return h;
}

bool known(int64_t h)
{
    return apiGetRdpClientObject(h) != nullptr;
}

// The release has freed what the handle's connection used.
bool closed(int64_t h)
{
    const RdpClientObject* record = apiGetRdpClientObject(h);
    return record != nullptr && rdpClientClosed(record);
}

// Until done() holds; the time-out is a plain build's, scaled for the build
// and a loaded machine.
template <typename Done>
bool eventually(Done done, std::chrono::milliseconds timeout = 10s)
{
    const auto deadline = std::chrono::steady_clock::now() + build_slowdown::scaled(timeout);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

int openDescriptors()
{
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir)) {
            ++count;
        }
        closedir(dir);
    }
    return count;
}

// A thread of the record that runs until it is let go. The thread shares
// its state, so it may still be waking when this object is gone.
class HoldingThread {
public:
    explicit HoldingThread(RdpClientObject* record) : state_(std::make_shared<State>())
    {
        std::shared_ptr<State> state = state_;
        started_ = start_holding(record, [state] {
            std::unique_lock<std::mutex> lock(state->mutex);
            state->wake.wait(lock, [&state] { return state->letGo; });
        });
    }
    ~HoldingThread() { letGo(); }
    bool started() const { return started_; }
    void letGo()
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->letGo = true;
        state_->wake.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        bool letGo = false;
    };
    std::shared_ptr<State> state_;
    bool started_ = false;
};

// Everything a connection may have hung on its record by its end.
void fillEveryList(RdpClientObject* r)
{
    ASSERT_EQ(apiSetRdpClientGCldpltaddr(r->CliIndex, "127.0.0.1", 8696), 1);
    r->GCldctraddr = newPlatformEntry("centre", "127.0.0.2", 6696);
    r->GCldctrTry = newPlatformEntry("centre", "127.0.0.3", 6696);
    r->GPrxpltaddr = newPlatformEntry("proxy", "127.0.0.4", 8696);
    r->GCldpltconn = new tagCLDPLTCONN_{};
    auto* reply = new tagDYNPLTREP_{};
    reply->entries = newPlatformEntry("found", "127.0.0.5", 8696);
    r->GDynpltrep = reply;
    ASSERT_EQ(apiInitRdpClientGCldappinfoBuf(r->CliIndex), 1);
    r->GCldappinfoBuf[0].iconData = static_cast<uint8_t*>(std::malloc(64));
    r->GCldAppInfoLen = 1;
    r->GRcvBuf = static_cast<uint8_t*>(std::calloc(256, 1));
    r->GRcvBufSize = 256;
}

class RecordRelease : public ::testing::Test {
protected:
    void TearDown() override
    {
        EXPECT_EQ(apiWaitForEngineThreads(10000), 1);
        releaseTuning() = ReleaseTuning{};
    }
};

} // namespace

TEST_F(RecordRelease, AReleasedHandleStillAnswersAndTheNextHandleIsNew)
{
    const int64_t h = newHandle();
    RdpClientObject* record = apiGetRdpClientObject(h);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(apiSetRdpClientGBufUsr(h, "user-7"), 1);
    const int status = apiGetRdpClientConnStatus(h);
    ASSERT_NE(record->ContextPtr.load(), nullptr);
    ASSERT_EQ(apiReleaseRdpClient(h), 1);
    ASSERT_TRUE(eventually([h] { return closed(h); }));

    EXPECT_EQ(apiGetRdpClientObject(h), record);
    EXPECT_EQ(record->CliIndex, h);
    EXPECT_EQ(apiGetRdpClientConnStatus(h), status);
    EXPECT_STREQ(record->GBufUsr, "user-7");
    EXPECT_EQ(apiGetRdpClientTaskBuf(h), record->TaskList);
    EXPECT_EQ(apiGetRdpClientTaskNum(h), 0);
    EXPECT_EQ(apiSetRdpClientToClose(h), 0);
    EXPECT_EQ(apiReleaseRdpClient(h), 0);
    // Its connection is gone: no client, and nothing starts one again.
    EXPECT_EQ(record->ContextPtr.load(), nullptr);
    EXPECT_EQ(apiGetRdpClientGdiBuffer(h), nullptr);
    EXPECT_EQ(apiToStartRdp(h), 0);
    EXPECT_EQ(apiToStopRdp(h), 0);
    EXPECT_EQ(apiStartRdpClientToReset(h), 0);
    EXPECT_EQ(apiStartRdpClientToCommunicationThread(h), 0);
    EXPECT_EQ(apiStartRdpClientListenProc(h, 0, 0), 0);
    EXPECT_EQ(apiInitRdpClientGCldappinfoBuf(h), 0);
    EXPECT_EQ(apiGetRdpClientGCldappinfoBuf(h), nullptr);
    EXPECT_EQ(apiSetRdpClientGCldpltaddr(h, "127.0.0.1", 8696), 0);
    EXPECT_EQ(record->GCldpltaddr, nullptr);
    // Its own fields still take what they are given.
    EXPECT_EQ(apiSetRdpClientGBufUsr(h, "user-8"), 1);
    EXPECT_STREQ(record->GBufUsr, "user-8");
    ASSERT_EQ(apiLockRdpClientFrame(h), 1);
    EXPECT_EQ(apiUnlockRdpClientFrame(h), 1);
    EXPECT_GT(newHandle(), h);
}

TEST_F(RecordRelease, AnUnknownHandleIsRefusedAndNothingElseGoes)
{
    const int64_t kept = newHandle();
    for (int64_t unknown : {int64_t{-1}, int64_t{0}, int64_t{1}, kept + 1000}) {
        EXPECT_EQ(apiReleaseRdpClient(unknown), -1) << unknown;
    }
    EXPECT_TRUE(known(kept));
}

TEST_F(RecordRelease, ASecondReleaseWhileTheFirstWaitsDoesNothing)
{
    const int64_t h = newHandle();
    HoldingThread thread(apiGetRdpClientObject(h));
    ASSERT_TRUE(thread.started());
    EXPECT_EQ(apiReleaseRdpClient(h), 1);
    EXPECT_EQ(apiReleaseRdpClient(h), 0);
    EXPECT_TRUE(known(h));
    EXPECT_FALSE(closed(h));
    thread.letGo();
    EXPECT_TRUE(eventually([h] { return closed(h); }));
    EXPECT_EQ(apiReleaseRdpClient(h), 0);
}

TEST_F(RecordRelease, ARecordIsKeptWhileAThreadOrACallHoldsItAndFreedAfter)
{
    releaseTuning().waitMs = 50;
    const int64_t h = newHandle();
    RdpClientObject* record = apiGetRdpClientObject(h);
    {
        HoldingThread thread(record);
        ASSERT_TRUE(thread.started());
        EXPECT_FALSE(releaseRdpClientObject(record));
        EXPECT_FALSE(closed(h));
        EXPECT_NE(record->ContextPtr.load(), nullptr);
    }
    ASSERT_TRUE(eventually([record] { return record->GHolds.load() == 0; }));
    {
        RecordUse call(h);
        ASSERT_EQ(call.get(), record);
        EXPECT_FALSE(releaseRdpClientObject(record));
        EXPECT_FALSE(closed(h));
    }
    EXPECT_TRUE(releaseRdpClientObject(record));
    EXPECT_TRUE(closed(h));
    EXPECT_EQ(apiGetRdpClientObject(h), record);
}

// A call that comes while the release frees the connection's parts waits
// for it and then finds the record closed, never half freed.
TEST_F(RecordRelease, CallsDuringTheReleaseFindTheRecordWholeOrClosed)
{
    for (int round = 0; round < 20; ++round) {
        const int64_t h = newHandle();
        ASSERT_NO_FATAL_FAILURE(fillEveryList(apiGetRdpClientObject(h)));
        std::atomic<bool> stop{false};
        std::thread caller([h, &stop] {
            tagCLDAPPINFO_ apps[4];
            while (!stop.load()) {
                const int copied = apiCopyRdpClientAppList(h, apps, 4);
                EXPECT_TRUE(copied == 1 || copied == 0) << copied;
                EXPECT_NE(apiGetRdpClientConnStatus(h), -1);
                // Allocates for the connection unless the release is done.
                apiInitRdpClientGCldappinfoBuf(h);
            }
        });
        ASSERT_EQ(apiReleaseRdpClient(h), 1);
        EXPECT_TRUE(eventually([h] { return closed(h); }));
        stop.store(true);
        caller.join();
        EXPECT_EQ(apiCopyRdpClientAppList(h, nullptr, 0), 0);
        // Nothing the caller allocated outlives the release.
        EXPECT_EQ(apiGetRdpClientObject(h)->GCldappinfoBuf, nullptr) << round;
    }
}

// The session window reads frames under the update lock; a release started
// meanwhile frees the buffers only after the reader let go, and the
// reader's unlock still leaves the lock.
TEST_F(RecordRelease, AFrameReaderHoldingTheLockOutlastsTheReleaseAndUnlocks)
{
    const int64_t h = newHandle();
    RdpClientObject* record = apiGetRdpClientObject(h);
    ASSERT_EQ(apiLockRdpClientFrame(h), 1);
    ASSERT_EQ(apiReleaseRdpClient(h), 1);
    // The release waits for the lock to free the client.
    EXPECT_NE(record->ContextPtr.load(), nullptr);
    EXPECT_FALSE(closed(h));
    EXPECT_EQ(apiUnlockRdpClientFrame(h), 1);
    EXPECT_TRUE(eventually([h] { return closed(h); }));
    EXPECT_EQ(apiWaitForEngineThreads(10000), 1);
    // Nobody holds the lock any more: another thread gets it at once.
    const int64_t other = newHandle();
    std::thread reader([other] {
        EXPECT_EQ(apiLockRdpClientFrame(other), 1);
        apiUnlockRdpClientFrame(other);
    });
    reader.join();
}

// The sanitizer build's leak check at exit sees whatever the release forgot.
TEST_F(RecordRelease, TheRecordsListsTablesAndDescriptorsAllGo)
{
    // The libraries open what they keep for the process with the first client.
    const int64_t first = newHandle();
    ASSERT_EQ(apiReleaseRdpClient(first), 1);
    ASSERT_TRUE(eventually([first] { return closed(first); }));
    ASSERT_EQ(apiWaitForEngineThreads(10000), 1);
    const int before = openDescriptors();
    for (int i = 0; i < 5; ++i) {
        const int64_t h = newHandle();
        RdpClientObject* r = apiGetRdpClientObject(h);
        ASSERT_NO_FATAL_FAILURE(fillEveryList(r));
        ASSERT_EQ(apiReleaseRdpClient(h), 1);
        ASSERT_TRUE(eventually([h] { return closed(h); }));
        EXPECT_EQ(r->GCldpltaddr, nullptr);
        EXPECT_EQ(r->GCldappinfoBuf, nullptr);
        EXPECT_EQ(r->GCldAppInfoLen, 0);
        EXPECT_EQ(r->GRcvBuf, nullptr);
        EXPECT_EQ(r->GDynpltrep, nullptr);
        EXPECT_EQ(r->GStopEvent, nullptr);
    }
    ASSERT_EQ(apiWaitForEngineThreads(10000), 1);
    EXPECT_EQ(openDescriptors(), before);
}
