// Releasing a handle: the record, its RDP client and its descriptors go once
// nothing holds it; until then it stays, and a handle that is unknown (or
// gone) is refused without harm.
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

// Until done() holds; the time-out is a plain build's, scaled for the build
// and a loaded machine.
template <typename Done>
bool eventually(Done done, std::chrono::milliseconds timeout = 10s)
{
    const auto deadline = std::chrono::steady_clock::now() + build_slowdown::scaled(timeout);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

int openDescriptors()
{
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir))
            ++count;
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

TEST_F(RecordRelease, AReleasedHandleIsUnknownAndTheNextHandleIsNew)
{
    const int64_t h = newHandle();
    ASSERT_EQ(apiReleaseRdpClient(h), 1);
    ASSERT_TRUE(eventually([h] { return !known(h); }));
    EXPECT_EQ(apiGetRdpClientConnStatus(h), -1);
    EXPECT_EQ(apiSetRdpClientToClose(h), -1);
    EXPECT_EQ(apiGetRdpClientGdiBuffer(h), nullptr);
    EXPECT_EQ(apiLockRdpClientFrame(h), -1);
    EXPECT_EQ(apiReleaseRdpClient(h), -1);
    EXPECT_GT(newHandle(), h);
}

TEST_F(RecordRelease, AnUnknownHandleIsRefusedAndNothingElseGoes)
{
    const int64_t kept = newHandle();
    for (int64_t unknown : {int64_t{-1}, int64_t{0}, int64_t{1}, kept + 1000})
        EXPECT_EQ(apiReleaseRdpClient(unknown), -1) << unknown;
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
    thread.letGo();
    EXPECT_TRUE(eventually([h] { return !known(h); }));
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
        EXPECT_TRUE(known(h));
    }
    ASSERT_TRUE(eventually([record] { return record->GHolds.load() == 0; }));
    {
        RecordUse call(h);
        ASSERT_EQ(call.get(), record);
        EXPECT_FALSE(releaseRdpClientObject(record));
        EXPECT_TRUE(known(h));
    }
    EXPECT_TRUE(releaseRdpClientObject(record));
    EXPECT_FALSE(known(h));
}

// The session window reads frames under the update lock; a release that
// unlinks the record meanwhile frees the buffers only after the reader let
// go, and the reader's unlock still leaves the lock.
TEST_F(RecordRelease, AFrameReaderHoldingTheLockOutlastsTheReleaseAndUnlocks)
{
    const int64_t h = newHandle();
    ASSERT_EQ(apiLockRdpClientFrame(h), 1);
    ASSERT_EQ(apiReleaseRdpClient(h), 1);
    EXPECT_TRUE(eventually([h] { return !known(h); }));
    EXPECT_EQ(apiUnlockRdpClientFrame(h), 1);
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
    ASSERT_TRUE(eventually([first] { return !known(first); }));
    ASSERT_EQ(apiWaitForEngineThreads(10000), 1);
    const int before = openDescriptors();
    for (int i = 0; i < 5; ++i) {
        const int64_t h = newHandle();
        ASSERT_NO_FATAL_FAILURE(fillEveryList(apiGetRdpClientObject(h)));
        ASSERT_EQ(apiReleaseRdpClient(h), 1);
        ASSERT_TRUE(eventually([h] { return !known(h); }));
    }
    ASSERT_EQ(apiWaitForEngineThreads(10000), 1);
    EXPECT_EQ(openDescriptors(), before);
}
