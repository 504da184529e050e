// An allocation that fails on a connection's client thread right after its
// connect (where the thread makes its relay forwarder) ends the connection
// as a closed transport does: error info 4502 and the log-off, the client
// kept until the stop, and the process lives. Without the client thread's
// guard the exception reaches WinPR's thread start, which has no handler,
// and ends this program.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "engine/api/CalvoraApi.h"
#include "engine/api/CalvoraEvents.h"
#include "engine/core/CalvoraRdp.h"
#include "engine/rdp/session/RdpClient.h"
#include "engine/rdp/session/RdpSession.h"

#include "build_slowdown.h"
#include "failing_allocation.h"
#include "rdp_e2e_support.h"
#include "rdp_shadow_server.h"
#include "rdp_test_folders.h"

using namespace std::chrono_literals;
using rdptest::EngineConnection;
using rdptest::RecordedEvent;
using rdptest::ShadowServer;

namespace {

std::atomic<RdpClientEventCallback> g_recorder{nullptr};

// Records as the connection's own callback does; on the connection result,
// which FreeRDP raises on the client thread at the end of its connect, arms
// that thread's next allocation to fail.
int64_t armingListener(int64_t handle, int32_t type, int64_t wParam, int64_t lParam, const char* text, int64_t length,
                       void* data)
{
    const int64_t answer = g_recorder.load()(handle, type, wParam, lParam, text, length, data);
    if (type == EVENT_HANDLE_CON_RESULT && wParam == 0) {
        failalloc::failNextOnThisThread();
    }
    return answer;
}

TEST(RdpClientThreadFailureE2E, AFailedAllocationAfterTheConnectEndsTheConnectionWith4502)
{
    rdptest::ScratchFolder scratch("rdp-e2e");
    ASSERT_FALSE(scratch.path().empty());
    rdp::setRelaySocketFolder(scratch / "sock");
    ShadowServer server;
    ASSERT_TRUE(server.start()) << server.error();
    EngineConnection c("127.0.0.1", server.port());
    g_recorder = pRdpCliEventCallback.load();
    ASSERT_NE(g_recorder.load(), nullptr);
    apiSetRdpClientEventCallback(armingListener);
    c.start();
    const bool ended = c.waitForEvent(EVENT_HANDLE_CON_ERROR, build_slowdown::scaled(20s));
    apiSetRdpClientEventCallback(g_recorder.load());
    ASSERT_TRUE(ended) << server.log();

    const std::vector<RecordedEvent> events = c.events();
    const auto result = std::find_if(events.begin(), events.end(),
                                     [](const RecordedEvent& e) { return e.type == EVENT_HANDLE_CON_RESULT; });
    ASSERT_NE(result, events.end());
    EXPECT_EQ(result->wParam, 0) << "the connect itself succeeded";
    const auto error = std::find_if(events.begin(), events.end(),
                                    [](const RecordedEvent& e) { return e.type == EVENT_HANDLE_CON_ERROR; });
    ASSERT_NE(error, events.end());
    EXPECT_EQ(error->wParam, 4502);
    EXPECT_EQ(apiGetRdpClientConnStatus(c.handle()), CLI_STATUS_DISCONNECTED);
    // The error started the log-off, whose client stop raises its event.
    EXPECT_TRUE(c.waitForEvent(EVENT_HANDLE_CLIENT_STOP_ACTION, build_slowdown::scaled(10s)));
    EXPECT_EQ(c.record()->GToLogoff.load(), 1);
    // The client waited for the stop, which frees it.
    EXPECT_NE(c.record()->ContextPtr.load(), nullptr);
    c.stop();
    EXPECT_EQ(c.record()->ContextPtr.load(), nullptr);
}

} // namespace
