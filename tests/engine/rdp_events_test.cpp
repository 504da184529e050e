// FreeRDP's notifications of a connection turned into engine events.
#include <gtest/gtest.h>

#include <freerdp/client.h>
#include <freerdp/error.h>
#include <freerdp/event.h>
#include <freerdp/input.h>

#include <cstdlib>

#include "build_slowdown.h"
#include "engine/core/CalvoraRdp.h"
#include "engine/rdp/session/RdpSession.h"
#include "engine/rdp/session/SessionEvents.h"
#include "rdp_event_capture.h"

#if defined(QEV_TEST_BUILD_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif

namespace {

class RdpEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        // SetUp makes a fresh client record for each test. If the record lookup fails, ASSERT_NE
        // returns early and context_ stays null.
        handle_ = apiCreateNewRdpClientSettingById();
        record_ = getRdpClientObject(handle_);
        ASSERT_NE(record_, nullptr);
        context_ = record_->ContextPtr.load();
    }
    // This runs even after a test has stopped the handle itself. A repeated stop finds nothing
    // left to do, as the stop-without-a-client-thread test checks.
    void TearDown() override { apiToStopRdp(handle_); }

    // Builds the args as FreeRDP would and calls the engine's handler directly, with no PubSub in
    // between, so every call raises exactly one event.
    void errorInfo(UINT32 code)
    {
        ErrorInfoEventArgs e;
        EventArgsInit(&e, "freerdp");
        e.code = code;
        Calvora_ErrorInfoEventHandler(context_, &e);
    }
    void connectionResult(int result)
    {
        ConnectionResultEventArgs e;
        EventArgsInit(&e, "freerdp");
        e.result = result;
        Calvora_ConnectionResultEventHandler(context_, &e);
    }

    rdptest::EventCapture events_;
    int64_t handle_ = -1;
    RdpClientObject* record_ = nullptr;
    rdpContext* context_ = nullptr;
};

// Two identical errors raise two error events, but GToLogoff stays at 1: the log-off is started
// only once.
TEST_F(RdpEvents, PeerLostGivesItsTextDisconnectsAndStartsTheLogOffOnce)
{
    errorInfo(ERRINFO_PEER_DISCONNECTED);
    errorInfo(ERRINFO_PEER_DISCONNECTED);
    const auto errors = events_.of(EVENT_HANDLE_CON_ERROR);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].wParam, 4502);
    EXPECT_EQ(errors[0].text, "The peer connection was lost.");
    // The length carried with each event is the byte count of its text.
    EXPECT_EQ(errors[0].length, static_cast<int64_t>(errors[0].text.size()));
    EXPECT_EQ(apiGetRdpClientConnStatus(handle_), CLI_STATUS_DISCONNECTED);
    EXPECT_EQ(record_->GToLogoff.load(), 1);
}

TEST_F(RdpEvents, ErrorCodeMinusOneIsAnUnderscore)
{
    // Casting -1 to UINT32 gives the largest code. The event still carries a one-character text
    // rather than an empty one.
    errorInfo(static_cast<UINT32>(-1));
    const auto errors = events_.of(EVENT_HANDLE_CON_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text, "_");
    EXPECT_EQ(errors[0].length, 1);
}

TEST_F(RdpEvents, NoLogOffWhileResettingOrEnded)
{
    // A log-off is suppressed while GToReset is set and while GToExit is 2. The error event itself
    // is raised in both cases.
    record_->GToReset = 1;
    errorInfo(ERRINFO_PEER_DISCONNECTED);
    EXPECT_EQ(record_->GToLogoff.load(), 0);
    record_->GToReset = 0;
    record_->GToExit = 2;
    errorInfo(ERRINFO_PEER_DISCONNECTED);
    EXPECT_EQ(record_->GToLogoff.load(), 0);
    EXPECT_EQ(events_.of(EVENT_HANDLE_CON_ERROR).size(), 2u);
}

TEST_F(RdpEvents, ConnectionResultTexts)
{
    // A result of 0 carries empty text. A -1 result carries the text of the last error set on the
    // context, and the connect-failed error gives "_".
    connectionResult(0);
    freerdp_set_last_error(context_, FREERDP_ERROR_AUTHENTICATION_FAILED);
    connectionResult(-1);
    freerdp_set_last_error(context_, FREERDP_ERROR_CONNECT_FAILED);
    connectionResult(-1);
    const auto results = events_.of(EVENT_HANDLE_CON_RESULT);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].wParam, 0);
    EXPECT_EQ(results[0].text, "");
    EXPECT_EQ(results[0].length, 0);
    EXPECT_EQ(results[1].wParam, -1);
    EXPECT_EQ(results[1].text, "Authentication failure, check credentials.");
    EXPECT_EQ(results[2].text, "_");
    // A failed result after a success leaves the status as it was.
    EXPECT_EQ(apiGetRdpClientConnStatus(handle_), CLI_STATUS_CONNECTED);
}

TEST_F(RdpEvents, ClientStartAndStopRaiseTheirEvents)
{
    // The desktop size set in the settings comes out as the start event's wParam (width) and
    // lParam (height).
    freerdp_settings_set_uint32(context_->settings, FreeRDP_DesktopWidth, 1600);
    freerdp_settings_set_uint32(context_->settings, FreeRDP_DesktopHeight, 900);
    freerdp_client_start(context_);
    const auto starts = events_.of(EVENT_HANDLE_CLIENT_START_ACTION);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].wParam, 1600);
    EXPECT_EQ(starts[0].lParam, 900);
    EXPECT_EQ(apiGetRdpClientConnStatus(handle_), CLI_STATUS_CONNECTING);
    freerdp_client_stop(context_);
    EXPECT_EQ(events_.of(EVENT_HANDLE_CLIENT_STOP_ACTION).size(), 1u);
    // A stop without any connection taking place leaves the status as connect-failed.
    EXPECT_EQ(apiGetRdpClientConnStatus(handle_), CLI_STATUS_CONNECT_FAILED);
}

TEST_F(RdpEvents, StopWithoutAClientThreadFreesTheContextOnceAndInputIsRefused)
{
    // Input is refused with 0 before any connection exists, and again after the stop has freed the
    // context.
    EXPECT_EQ(apiSendRdpClientMouseEvent(handle_, 0x0800, 1, 1), 0); // not connected
    apiToStopRdp(handle_);
    EXPECT_EQ(record_->ContextPtr.load(), nullptr);
    // The second stop must not touch the context the first one already freed.
    apiToStopRdp(handle_);
    EXPECT_EQ(apiSendRdpClientMouseEvent(handle_, 0x0800, 1, 1), 0);
    EXPECT_EQ(apiSendRdpClientKeyboardEvent(handle_, 0x4000, 0x1E), 0);
    EXPECT_EQ(apiGetRdpClientGdiData(handle_, nullptr, nullptr, nullptr), 0);
}

// Two Demand Actives inside one call of FreeRDP's event loop (two Deactivate
// All read in a row) replace the input proxy twice: both replaced ones are
// kept at the state changes that follow them and freed with the client; the
// one in use stays FreeRDP's.
TEST_F(RdpEvents, EveryInputProxyADemandActiveReplacedIsFreedWithTheClient)
{
#if !defined(QEV_TEST_BUILD_ADDRESS_SANITIZER)
    // The freed check relies on AddressSanitizer's poisoning of freed memory, so the test cannot
    // run without it.
    GTEST_SKIP() << "tells a freed block by AddressSanitizer's poison";
#else
    // Subscribing first is needed so that the published state change reaches the engine's handler.
    rdp::subscribeStartEvents(context_);
    rdpInputProxy* const original = context_->input->proxy;
    auto demandActive = [this] {
        // Each call installs a zeroed block as the current proxy before the state change, acting
        // as one Demand Active.
        auto* proxy = static_cast<rdpInputProxy*>(std::calloc(1, 64));
        context_->input->proxy = proxy;
        ConnectionStateChangeEventArgs e;
        EventArgsInit(&e, "libfreerdp");
        PubSub_OnConnectionStateChange(context_->pubSub, context_, &e);
        return proxy;
    };
    rdpInputProxy* const first = demandActive();
    rdpInputProxy* const second = demandActive();
    rdpInputProxy* const third = demandActive();
    // Putting the original proxy back leaves FreeRDP's own proxy in place for the teardown stop.
    context_->input->proxy = original;
    rdp::sessionOf(record_).retiredInputProxies.freeAll();
    EXPECT_TRUE(__asan_address_is_poisoned(first)) << "the first replaced proxy was not freed";
    EXPECT_TRUE(__asan_address_is_poisoned(second)) << "the second replaced proxy was not freed";
    // The third proxy was never replaced, so it was never retired, and the test frees it itself.
    EXPECT_FALSE(__asan_address_is_poisoned(third)) << "the proxy in use was freed";
    std::free(third);
#endif
}

} // namespace
