// Every place where FreeRDP or WinPR calls into the engine keeps C++
// exceptions to itself: an application listener that throws, or an
// allocation that fails inside the engine, never unwinds into the C
// libraries' frames. Each boundary runs in a child process, called from a
// noexcept frame as from C: an exception that leaves it ends the child, so a
// missing guard shows as a child killed by SIGABRT, not as a failed
// assertion the parent might never see. The child also looks for leaks
// before it exits (in the AddressSanitizer build).
//
// The allocation failures come from the global operator new of this test
// program (failing_allocation.cpp; a program of its own for that reason),
// and a frame's from a capped address space (the frames are mappings).
#include <gtest/gtest.h>

#include <freerdp/client.h>
#include <freerdp/event.h>
#include <freerdp/gdi/gdi.h>
#include <winpr/synch.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "address_space_cap.h"
#include "channel_test_support.h"
#include "engine/api/CalvoraApi.h"
#include "engine/api/CalvoraEvents.h"
#include "engine/core/CalvoraRdp.h"
#include "engine/core/DetachedThread.h"
#include "engine/rdp/EngineContext.h"
#include "engine/rdp/session/ConnectCallbacks.h"
#include "engine/rdp/session/Paint.h"
#include "engine/rdp/session/RdpSession.h"
#include "engine/rdp/session/SessionEvents.h"
#include "engine/rdp/transport/RelayForwarder.h"
#include "engine/rdp/transport/UnixSocketRelay.h"
#include "engine/rdp/waits/FreeRdpWaitRoutes.h"
#include "engine/rdp/waits/FreeRdpWaitScope.h"
#include "failing_allocation.h"
#include "peers/fake_cloud_host_messages.h"
#include "rdp_test_folders.h"

#if defined(QEV_TEST_BUILD_ADDRESS_SANITIZER)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

enum class Listener { Quiet, ThrowsError, ThrowsBadAlloc };

std::atomic<Listener> g_listener{Listener::Quiet};
std::atomic<int> g_listenerCalls{0};

int64_t listener(int64_t, int32_t, int64_t, int64_t, const char*, int64_t, void*)
{
    ++g_listenerCalls;
    switch (g_listener.load()) {
    case Listener::ThrowsError:
        throw std::runtime_error("listener failed");
    case Listener::ThrowsBadAlloc:
        throw std::bad_alloc();
    default:
        return 0;
    }
}

bool holdsUpdateLock()
{
    return g_synclock_upd.OwningThread == reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(GetCurrentThreadId()));
}

// One connection's record with its FreeRDP context, as record creation
// makes it; stopped (context and frame buffers freed) at the end.
struct Connection {
    Connection()
    {
        apiOnInitLib();
        g_cur_screenw = 1024;
        g_cur_screenh = 768;
        handle = apiCreateNewRdpClientSettingById();
        record = getRdpClientObject(handle);
        context = record ? record->ContextPtr.load() : nullptr;
    }
    ~Connection() { apiToStopRdp(handle); }
    int64_t handle = -1;
    RdpClientObject* record = nullptr;
    rdpContext* context = nullptr;
};

// What a boundary's child checks; false, with a line on stderr, when a
// check fails.
using Check = std::function<bool(Connection&)>;

bool expect(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "child: %s\n", what);
    }
    return condition;
}

bool endPaintAfterDrawing(Connection& c)
{
    rdpGdi gdi{};
    gdiBitmap primary{};
    GDI_DC hdc{};
    GDI_WND hwnd{};
    GDI_RGN invalid{};
    hwnd.invalid = &invalid;
    hdc.hwnd = &hwnd;
    primary.hdc = &hdc;
    gdi.primary = &primary;
    c.context->gdi = &gdi;
    bool ok = expect(rdp::client_view_default_begin_paint(c.context), "BeginPaint failed");
    invalid = GDI_RGN{};
    invalid.x = 10;
    invalid.y = 10;
    invalid.w = 20;
    invalid.h = 20;
    hwnd.ninvalid = 1;
    const BOOL ended = rdp::client_view_default_end_paint(c.context);
    c.context->gdi = nullptr;
    ok &= expect(ended == TRUE, "EndPaint did not go on past its listener");
    ok &= expect(!holdsUpdateLock(), "EndPaint left the update lock held");
    return ok & expect(g_listenerCalls.load() == 1, "EndPaint raised no redraw");
}

bool postConnectThenResize(Connection& c, BOOL expectedResize)
{
    freerdp* instance = c.context->instance;
    bool ok = expect(client_view_post_connect(instance) == TRUE, "PostConnect did not go on past its listener");
    if (!c.context->gdi) {
        return expect(false, "PostConnect made no frame buffer");
    }
    uint8_t* before = rdp::sessionOf(c.record).frames.current();
    // Out of memory: a frame far larger than the address space left.
    const UINT32 width = expectedResize ? 800 : 8192;
    const UINT32 height = expectedResize ? 600 : 8192;
    freerdp_settings_set_uint32(c.context->settings, FreeRDP_DesktopWidth, width);
    freerdp_settings_set_uint32(c.context->settings, FreeRDP_DesktopHeight, height);
    BOOL resized = FALSE;
    if (expectedResize) {
        resized = rdp::client_view_default_desktop_resize(c.context);
    } else {
        const rdptest::AddressSpaceCap cap(64 << 20);
        ok &= expect(cap.held(), "could not cap the address space");
        resized = rdp::client_view_default_desktop_resize(c.context);
    }
    ok &= expect(resized == expectedResize, "DesktopResize answered otherwise");
    if (!expectedResize) {
        ok &= expect(rdp::sessionOf(c.record).frames.current() == before, "a failed resize replaced the frame");
        ok &= expect(c.context->gdi->width == 1024, "a failed resize changed the surface");
        ok &= expect(g_listenerCalls.load() == 1, "a failed resize raised its event");
    }
    ok &= expect(!holdsUpdateLock(), "DesktopResize left the update lock held");
    rdp::releaseGdi(c.context);
    return ok;
}

bool preConnect(Connection& c)
{
    freerdp_settings_set_string(c.context->settings, FreeRDP_ServerHostname, "127.0.0.1");
    const BOOL answer = client_view_default_pre_connect(c.context->instance);
    // What FreeRDP's disconnect does with the channels pre-connect loaded.
    freerdp_disconnect(c.context->instance);
    return expect(answer == TRUE, "PreConnect did not go on past its listener");
}

template <typename Args>
Args namedChannel(const char* name)
{
    Args e{};
    e.name = name;
    return e;
}

bool pubSubEvents(Connection& c)
{
    rdp::subscribeStartEvents(c.context);
    rdp::subscribeChannelEvents(c.context);
    wPubSub* pubSub = c.context->pubSub;
    ConnectionResultEventArgs connected{};
    connected.result = 0;
    PubSub_OnConnectionResult(pubSub, c.context, &connected);
    ConnectionResultEventArgs failed{};
    failed.result = -1;
    PubSub_OnConnectionResult(pubSub, c.context, &failed);
    // No log-off thread in this child: a reset is under way.
    c.record->GToReset = 1;
    ErrorInfoEventArgs error{};
    error.code = 4502;
    PubSub_OnErrorInfo(pubSub, c.context, &error);
    EmbedWindowEventArgs embed{};
    PubSub_OnEmbedWindow(pubSub, c.context, &embed);
    ChannelConnectedEventArgs channelUp = namedChannel<ChannelConnectedEventArgs>("rdpsnd");
    PubSub_OnChannelConnected(pubSub, c.context, &channelUp);
    ChannelDisconnectedEventArgs channelDown = namedChannel<ChannelDisconnectedEventArgs>("rdpsnd");
    PubSub_OnChannelDisconnected(pubSub, c.context, &channelDown);
    bool ok = expect(c.record->GViewConnected == 1, "the connection result was not taken");
    return ok & expect(g_listenerCalls.load() == 6, "a PubSub event did not reach the listener");
}

bool clientStartAndStop(Connection& c)
{
    bool ok = expect(freerdp_client_start(c.context) == TRUE, "ClientStart did not go on past its listener");
    ok &= expect(freerdp_client_stop(c.context) == TRUE, "ClientStop did not go on past its listener");
    return ok & expect(g_listenerCalls.load() == 2, "ClientStart or ClientStop raised no event");
}

// Channel 1 opened on a stand-in of FreeRDP's channel table; `deliver`
// hands it messages, and the channel is closed and released after.
bool onChannelWorker(Connection& c, const std::function<bool(channeltest::FakeChannelTable&)>& deliver)
{
    channeltest::FakeChannelTable table(c.context);
    if (!expect(table.load(1) == TRUE, "channel 1 did not load")) {
        return false;
    }
    table.connect(1);
    const bool ok = deliver(table);
    table.disconnect(1); // the worker handles what is queued, then ends
    table.terminate(1);
    return ok;
}

bool heartbeatsThroughAThrowingListener(Connection& c)
{
    return onChannelWorker(c, [](channeltest::FakeChannelTable& table) {
        table.deliver(1, fakehost::heartbeat());
        table.deliver(1, fakehost::heartbeat());
        table.disconnect(1);
        // Both messages reached the listener: the worker outlived the first.
        return expect(g_listenerCalls.load() == 2, "the worker ended at the listener's exception");
    });
}

bool reportWhoseHandlingRunsOutOfMemory(Connection& c)
{
    return onChannelWorker(c, [&c](channeltest::FakeChannelTable& table) {
        failalloc::failNextOnAnotherThread();
        table.deliver(1, fakehost::openUrl("https://example.test/a/url/longer/than/a/short/string"));
        table.disconnect(1);
        bool ok = expect(failalloc::anotherThreadFailed(), "the worker made no allocation");
        ok &= expect(g_listenerCalls.load() == 0, "the URL was reported though its copy failed");
        return ok & expect(getChannelError(c.context) == ERROR_INTERNAL_ERROR, "no channel error reported");
    });
}

// Every allocation of a channel's load and of a host message's chunks fails
// in turn: the load is refused, or the message dropped with a channel
// error, or both go through; never an exception.
bool channelLoadAndChunksOutOfMemory(Connection& c)
{
    const std::vector<uint8_t> message = fakehost::heartbeat();
    long failures = 0;
    for (long before = 0;; ++before) {
        channeltest::FakeChannelTable table(c.context);
        bool loaded = false;
        bool reached = false;
        {
            failalloc::OnThisThread failure(before);
            loaded = table.load(1) == TRUE;
            if (loaded) {
                table.connect(1);
                table.deliver(1, message, 7);
            }
            reached = failure.reached();
        }
        if (loaded) {
            table.disconnect(1);
            table.terminate(1);
        }
        if (!reached) {
            // Both checks run, so each failure is told.
            const bool wasLoaded = expect(loaded, "the channel without a failure did not load");
            const bool allocated = expect(failures > 0, "the channel's load and chunks made no allocation");
            return wasLoaded && allocated;
        }
        ++failures;
    }
}

// Every allocation of the check in turn fails: each answer is FreeRDP's
// refusal or the acceptance, never an exception.
bool certificateCheckOutOfMemory(Connection& c)
{
    static const char kPem[] = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
    rdptest::ScratchFolder scratch("boundary-cert");
    auto& session = rdp::sessionOf(c.record);
    session.relay = std::make_unique<rdp::UnixSocketRelay>(c.record, [](const rdp::UpstreamRequest&) { return -1; });
    if (!expect(session.relay->start(scratch / "sock", "v.sock"), "relay did not start")) {
        return false;
    }
    const std::string host = session.relay->path();
    bool ok = true;
    long failures = 0;
    for (long before = 0;; ++before) {
        int answer = 0;
        bool reached = false;
        {
            failalloc::OnThisThread failure(before);
            answer = rdp::verifyHostCertificate(c.context->instance, reinterpret_cast<const BYTE*>(kPem),
                                                sizeof(kPem) - 1, host.c_str(), 3389, 0);
            reached = failure.reached();
        }
        if (!reached) {
            ok &= expect(answer == 1, "the check without a failure refused");
            break;
        }
        ++failures;
        ok &= expect(answer == -1 || answer == 1, "a failed allocation gave another answer");
    }
    session.relay->stop();
    session.relay.reset();
    return ok & expect(failures > 0, "the check made no allocation");
}

// Every allocation of the log-off's start in turn fails under the host's
// error info: each failed start gives the claim back, and the error info
// after the last failure starts the log-off.
bool errorInfoLogoffOutOfMemory(Connection& c)
{
    rdp::subscribeStartEvents(c.context);
    ErrorInfoEventArgs error{};
    error.code = 4502;
    bool ok = true;
    long failures = 0;
    for (long before = 0;; ++before) {
        bool reached = false;
        {
            failalloc::OnThisThread failure(before);
            PubSub_OnErrorInfo(c.context->pubSub, c.context, &error);
            reached = failure.reached();
        }
        if (!reached) {
            ok &= expect(waitForDetachedThreads(60000), "the log-off did not end");
            ok &= expect(c.record->GLogoffStarted == 1, "no log-off ran after the failed starts");
            return ok & expect(failures > 0, "the log-off's start made no allocation");
        }
        ++failures;
        ok &= expect(c.record->GToLogoff.load() == 0, "a failed start kept the log-off claimed");
    }
}

// Every allocation of libfreerdp2's poll in turn fails while the session's
// forwarder has the host's bytes to move: a failed forwarding is a plain
// poll, and the poll after the last failure brings the bytes.
bool replacedPollOutOfMemory(Connection&)
{
    int freerdpSide[2];
    int hostSide[2];
    if (!expect(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, freerdpSide) == 0 &&
                    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, hostSide) == 0,
                "no socket pairs")) {
        return false;
    }
    bool ok = true;
    long failures = 0;
    {
        rdp::AdoptedPair pair;
        pair.local = freerdpSide[1];
        pair.upstream = hostSide[0];
        rdp::RelayForwarder forwarder(std::move(pair));
        rdp::FreeRdpWaitScope waits(nullptr);
        waits.forwardWhileWaiting(&forwarder, nullptr);
        ok &= expect(::send(hostSide[1], "demand", 6, 0) == 6, "the host could not send");
        for (long before = 0;; ++before) {
            struct pollfd fd = {freerdpSide[0], POLLIN, 0};
            int answer = 0;
            bool reached = false;
            {
                failalloc::OnThisThread failure(before);
                answer = rdp::pollForFreeRdp(&fd, 1, 100);
                reached = failure.reached();
            }
            if (!reached) {
                ok &= expect(answer == 1 && (fd.revents & POLLIN), "the host's bytes did not arrive");
                break;
            }
            ++failures;
            ok &= expect(answer == 0 || answer == 1, "a failed forwarding gave another answer");
        }
        waits.forwardWhileWaiting(nullptr, nullptr);
    }
    for (int fd : {freerdpSide[0], freerdpSide[1], hostSide[0], hostSide[1]}) {
        ::close(fd);
    }
    return ok & expect(failures > 0, "the forwarding made no allocation");
}

struct Boundary {
    const char* name;
    Listener listener;
    Check check;
};

void PrintTo(const Boundary& b, std::ostream* os)
{
    *os << b.name;
}

// The boundary, called as from C: whatever leaves it ends the process.
bool callAsFromC(const Boundary& b, Connection& c) noexcept
{
    return b.check(c);
}

bool noLeaks()
{
#if defined(QEV_TEST_BUILD_ADDRESS_SANITIZER)
    return __lsan_do_recoverable_leak_check() == 0;
#else
    return true;
#endif
}

class CallbackBoundary : public ::testing::TestWithParam<Boundary> {};

TEST_P(CallbackBoundary, KeepsExceptionsOutOfTheCLibraries)
{
    const Boundary& b = GetParam();
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int rc = 0;
        {
            Connection c;
            if (!c.context) {
                std::fprintf(stderr, "child: no connection record\n");
                ::_exit(3);
            }
            g_listener = b.listener;
            apiSetRdpClientEventCallback(listener);
            rc = callAsFromC(b, c) ? 0 : 1;
            apiSetRdpClientEventCallback(nullptr);
        }
        if (!noLeaks()) {
            rc |= 2;
        }
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(rc);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_FALSE(WIFSIGNALED(status)) << b.name << ": the child was ended by signal " << WTERMSIG(status)
                                      << " (an exception reached the C frames)";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status) & 1, 0) << b.name << ": a check failed (see the child's lines)";
    EXPECT_EQ(WEXITSTATUS(status) & 2, 0) << b.name << ": the child leaked";
    EXPECT_EQ(WEXITSTATUS(status) & ~3, 0) << b.name << ": the child could not set up";
}

INSTANTIATE_TEST_SUITE_P(
    Boundaries, CallbackBoundary,
    ::testing::Values(Boundary{"EndPaintListenerThrows", Listener::ThrowsError, endPaintAfterDrawing},
                      Boundary{"EndPaintListenerOutOfMemory", Listener::ThrowsBadAlloc, endPaintAfterDrawing},
                      Boundary{"PreConnectListenerThrows", Listener::ThrowsError, preConnect},
                      Boundary{"PostConnectAndResizeListenerThrows", Listener::ThrowsError,
                               [](Connection& c) { return postConnectThenResize(c, TRUE); }},
                      Boundary{"ResizeOutOfMemoryKeepsTheFrame", Listener::Quiet,
                               [](Connection& c) { return postConnectThenResize(c, FALSE); }},
                      Boundary{"ClientStartAndStopListenerThrows", Listener::ThrowsBadAlloc, clientStartAndStop},
                      Boundary{"PubSubListenerThrows", Listener::ThrowsError, pubSubEvents},
                      Boundary{"ChannelWorkerListenerThrows", Listener::ThrowsBadAlloc,
                               heartbeatsThroughAThrowingListener},
                      Boundary{"ChannelWorkerOutOfMemory", Listener::Quiet, reportWhoseHandlingRunsOutOfMemory},
                      Boundary{"ChannelLoadAndChunksOutOfMemory", Listener::Quiet, channelLoadAndChunksOutOfMemory},
                      Boundary{"CertificateCheckOutOfMemory", Listener::Quiet, certificateCheckOutOfMemory},
                      Boundary{"ErrorInfoLogoffStartOutOfMemory", Listener::Quiet, errorInfoLogoffOutOfMemory},
                      Boundary{"ReplacedPollOutOfMemory", Listener::Quiet, replacedPollOutOfMemory}),
    [](const ::testing::TestParamInfo<Boundary>& info) { return std::string(info.param.name); });

} // namespace
