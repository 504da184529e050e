// A connection that fails before it reaches the host (no relay socket can be
// made, so pre-connect fails) raises its local network error (code 6) on its
// client thread at once, and a listener stops the client from it: on that
// thread, or through the wrapper's reset on the reset thread. That ends only
// the connection: the client is freed once its thread is done with it.
//
// The start is held between the client thread's creation and the
// publication of its handle, as a loaded machine may hold it, until the
// listener's stop has returned or the thread waits for its handle. The
// thread is held before its disconnect until the start goes on: a stop that
// found no handle has freed the client by then, which the thread finds gone
// from the record there, and the disconnect uses it (AddressSanitizer
// reports it; a build without may survive it).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "engine/api/CalvoraApi.h"
#include "engine/api/CalvoraEvents.h"
#include "engine/core/CalvoraRdp.h"
#include "engine/rdp/session/RdpClient.h"
#include "engine/rdp/session/RdpSession.h"
#include "engine/wrapper/EngineEventCallback.h"
#include "engine/wrapper/WrapperState.h"

#include "build_slowdown.h"
#include "rdp_e2e_support.h"
#include "rdp_test_folders.h"

using namespace std::chrono_literals;
using rdptest::EngineConnection;
using rdptest::RecordedEvent;

namespace {

// What the held start, the client thread and the listener tell each other
// about one record.
class StartWindow {
public:
    void watch(RdpClientObject* record)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        record_ = record;
        stopped_ = threadWaits_ = published_ = disconnectReached_ = clientAtDisconnect_ = false;
    }
    void forget()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        record_ = nullptr;
        changed_.notify_all();
    }
    // The listener's stop has returned.
    void stopReturned() { set(&stopped_); }
    bool stopHasReturned()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return stopped_;
    }

    // The hooks, on the starting thread and on the client thread.
    void holdStart(RdpClientObject* record)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (record != record_) {
            return;
        }
        changed_.wait_for(lock, build_slowdown::scaled(10s), [this] { return stopped_ || threadWaits_ || !record_; });
        published_ = true;
        changed_.notify_all();
    }
    void threadWaits(RdpClientObject* record)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (record == record_) {
            threadWaits_ = true;
            changed_.notify_all();
        }
    }
    void holdDisconnect(RdpClientObject* record)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (record != record_) {
            return;
        }
        changed_.wait_for(lock, build_slowdown::scaled(10s), [this] { return published_ || !record_; });
        disconnectReached_ = true;
        clientAtDisconnect_ = record->ContextPtr.load() != nullptr;
    }
    // Whether the client thread reached its disconnect, and its client was
    // still the record's then (no stop had freed it).
    bool disconnectReached()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return disconnectReached_;
    }
    bool clientAtDisconnect()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return clientAtDisconnect_;
    }

private:
    void set(bool* flag)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        *flag = true;
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    RdpClientObject* record_ = nullptr;
    bool stopped_ = false;
    bool threadWaits_ = false;
    bool published_ = false;
    bool disconnectReached_ = false;
    bool clientAtDisconnect_ = false;
};

// Outlives every client thread, also one a failing test leaves behind.
StartWindow& window()
{
    static auto* const w = new StartWindow();
    return *w;
}

// The user messages the wrapper hands its listener.
class MessageListener : public RdpConnectListener {
public:
    void rdpStatusChanged(RdpRemoteConnectInfo& info) override
    {
        if (info.eventType == EVENT_HANDLE_SEND_MSG_COMMAND) {
            std::lock_guard<std::mutex> lock(mutex_);
            messages_.push_back(info.text);
        }
    }
    std::vector<std::string> messages()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> messages_;
};

std::atomic<RdpClientEventCallback> g_recorder{nullptr};

// Stops the client inside the code-6 event, on the client thread.
int64_t stopOnTheClientThread(int64_t handle, int32_t type, int64_t wParam, int64_t lParam, const char* text,
                              int64_t length, void* data)
{
    const int64_t answer = g_recorder.load()(handle, type, wParam, lParam, text, length, data);
    if (type == EVENT_HANDLE_SEND_MSG_COMMAND && wParam == CMD_CODE_LOCAL_NETWORK_ERROR) {
        apiToStopRdp(handle);
        window().stopReturned();
    }
    return answer;
}

// The wrapper's own handling of the command codes: code 6 starts a reset,
// whose start (code 204) stops the client on the reset thread.
int64_t stopThroughTheWrappersReset(int64_t handle, int32_t type, int64_t wParam, int64_t lParam, const char* text,
                                    int64_t length, void* data)
{
    const int64_t answer = g_recorder.load()(handle, type, wParam, lParam, text, length, data);
    if (type == EVENT_HANDLE_SEND_MSG_COMMAND) {
        sendMsgCommandCallback(handle, wParam);
        if (wParam == CMD_CODE_RESET_STARTED) {
            window().stopReturned();
        }
    }
    return answer;
}

struct ListenerCase {
    const char* name;
    RdpClientEventCallback listener;
};

void PrintTo(const ListenerCase& c, std::ostream* os)
{
    *os << c.name;
}

class RdpFailureBeforeTheHostE2E : public ::testing::TestWithParam<ListenerCase> {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(scratch_.path().empty());
        // Longer than a socket address holds: the relay cannot start.
        rdp::setRelaySocketFolder(scratch_ / std::string(120, 'x'));
        saved_ = clientStopTuning();
        // Long enough that no stop gives up on the thread and hides its
        // client while the thread still disconnects.
        clientStopTuning().joinMs = build_slowdown::scaledMs(20000);
        clientStopTuning().beforeThreadPublished = [](RdpClientObject* record) { window().holdStart(record); };
        clientStopTuning().awaitingPublication = [](RdpClientObject* record) { window().threadWaits(record); };
        clientStopTuning().beforeDisconnect = [](RdpClientObject* record) { window().holdDisconnect(record); };
        storeRdpConnectListener(&messages_);
    }
    void TearDown() override
    {
        window().forget();
        if (g_recorder.load()) {
            apiSetRdpClientEventCallback(g_recorder.load());
        }
        // Every thread of the case (client, reset) has ended before the
        // hooks and the listener go.
        EXPECT_EQ(apiWaitForEngineThreads(build_slowdown::scaledMs(20000)), 1);
        storeRdpConnectListener(nullptr);
        clientStopTuning() = saved_;
    }

    rdptest::ScratchFolder scratch_{"rdp-prehost"};
    ClientStopTuning saved_;
    MessageListener messages_;
};

int localFailures(const std::vector<RecordedEvent>& events)
{
    return static_cast<int>(std::count_if(events.begin(), events.end(), [](const RecordedEvent& e) {
        return e.type == EVENT_HANDLE_SEND_MSG_COMMAND && e.wParam == CMD_CODE_LOCAL_NETWORK_ERROR;
    }));
}

TEST_P(RdpFailureBeforeTheHostE2E, AStopFromTheLocalFailureEndsOnlyTheConnection)
{
    // Nothing listens there: no byte may leave for the host.
    EngineConnection c("127.0.0.1", 9);
    ASSERT_NE(c.record(), nullptr);
    g_recorder = pRdpCliEventCallback.load();
    ASSERT_NE(g_recorder.load(), nullptr);
    apiSetRdpClientEventCallback(GetParam().listener);
    window().watch(c.record());

    c.start();
    ASSERT_TRUE(rdptest::eventually([] { return window().stopHasReturned(); }, 10s)) << "no stop on the failure";
    ASSERT_TRUE(rdptest::eventually([] { return window().disconnectReached(); }, 10s));
    // The stop left the client to its running thread (a build without
    // AddressSanitizer may survive the disconnect on a freed client).
    EXPECT_TRUE(window().clientAtDisconnect()) << "the stop freed the client of a running thread";
    // The client is freed once its thread is done with it, by the stop or
    // by the thread itself.
    EXPECT_TRUE(rdptest::eventually([&] { return c.record()->ContextPtr.load() == nullptr; }, 10s));
    EXPECT_EQ(apiWaitForEngineThreads(build_slowdown::scaledMs(10000)), 1);

    const std::vector<RecordedEvent> events = c.events();
    EXPECT_EQ(localFailures(events), 1);
    const auto result = std::find_if(events.begin(), events.end(),
                                     [](const RecordedEvent& e) { return e.type == EVENT_HANDLE_CON_RESULT; });
    ASSERT_NE(result, events.end());
    EXPECT_EQ(result->wParam, -1);
    EXPECT_EQ(c.count(EVENT_HANDLE_CLIENT_VIEW_POST_CONNECT), 0);
    if (GetParam().listener == stopThroughTheWrappersReset) {
        const std::vector<std::string> shown = messages_.messages();
        EXPECT_EQ(std::count(shown.begin(), shown.end(), "本地网络错误，请重试!"), 1);
    }
    // A second stop, as the caller's own at the end, finds nothing to do.
    c.stop();
    EXPECT_EQ(c.record()->ContextPtr.load(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Listeners, RdpFailureBeforeTheHostE2E,
                         ::testing::Values(ListenerCase{"OnTheClientThread", stopOnTheClientThread},
                                           ListenerCase{"ThroughTheWrappersReset", stopThroughTheWrappersReset}),
                         [](const ::testing::TestParamInfo<ListenerCase>& info) { return info.param.name; });

} // namespace
