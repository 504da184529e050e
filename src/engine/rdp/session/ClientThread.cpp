// Starting, running and stopping the RDP client of a connection.
#include <freerdp/client.h>
#include <freerdp/error.h>
#include <freerdp/gdi/gdi.h>
#include <freerdp/freerdp.h>
#include <winpr/synch.h>
#include <winpr/thread.h>

#include <pthread.h>

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "engine/api/CalvoraEvents.h"
#include "engine/core/CalvoraRdp.h"
#include "engine/core/CallbackGuard.h"
#include "engine/core/ClientEvents.h"
#include "engine/core/DetachedThread.h"
#include "engine/core/EngineModules.h"
#include "engine/core/RecordLifetime.h"
#include "engine/rdp/EngineContext.h"
#include "engine/rdp/RdpLog.h"
#include "engine/rdp/ThreadCpuCost.h"
#include "engine/rdp/session/AdoptedForwarder.h"
#include "engine/rdp/session/DriveS.h"
#include "engine/rdp/session/LiveContexts.h"
#include "engine/rdp/session/Paint.h"
#include "engine/rdp/session/RdpClient.h"
#include "engine/rdp/session/RdpSession.h"
#include "engine/rdp/session/SessionEvents.h"
#include "engine/rdp/transport/FreeRdpBioTables.h"
#include "engine/rdp/transport/RelayForwarder.h"
#include "engine/rdp/transport/RelaySocketFolder.h"
#include "engine/rdp/waits/FreeRdpWaitRoutes.h"
#include "engine/rdp/waits/FreeRdpWaitScope.h"

namespace {

constexpr int kFreshContextSize = 1024;
constexpr DWORD kMaxWaitHandles = 64;

long long handleOf(const RdpClientObject* record)
{
    return static_cast<long long>(record->CliIndex);
}

// Points FreeRDP at the connection's relay socket; the relay reaches the
// real host. False when the relay cannot be set up.
bool applyTarget(RdpClientObject* record, rdpContext* context)
{
    rdp::RdpSession& session = rdp::sessionOf(record);
    if (!session.relay) {
        auto relay = std::make_unique<rdp::UnixSocketRelay>(
            record, session.connector ? session.connector : rdp::defaultUpstreamConnector());
        const std::string folder = rdp::relaySocketFolder();
        if (folder.empty() || !relay->start(folder, rdp::RelaySocketFolder::socketName(handleOf(record)))) {
            return false;
        }
        session.relay = std::move(relay);
    }
    rdpSettings* s = context->settings;
    const std::string host = readRecordTextLocked(record, record->GBufSvrIp);
    freerdp_settings_set_uint32(s, FreeRDP_ServerPort, static_cast<UINT32>(record->GSvrPort));
    freerdp_settings_set_string(s, FreeRDP_ServerHostname, session.relay->path().c_str());
    // TLS then names the socket path; the certificate belongs to the host.
    freerdp_settings_set_string(s, FreeRDP_CertificateName, host.c_str());
    // An https_proxy in the environment would otherwise route around the relay.
    freerdp_settings_set_uint32(s, FreeRDP_ProxyType, PROXY_TYPE_IGNORE);
    return true;
}

// A connection that fails before it reaches the host (no relay socket, a
// failing pre-connect) raises nothing the application shows but the failed
// connection result. It is reported at once as the local failure it is,
// rather than by the application's connect time-out a minute later.
void reportFailureBeforeTheHost(rdpContext* context, RdpClientObject* record, const rdp::RdpSession& session)
{
    if (session.stopRequested || freerdp_get_last_error(context) != FREERDP_ERROR_PRE_CONNECT_FAILED) {
        return;
    }
    WLog_ERR(RDP_CLIENT_TAG, "connection %lld: failed before it reached the host", handleOf(record));
    CalvoraRdpMsgOnCommandCallback(record, CMD_CODE_LOCAL_NETWORK_ERROR);
}

// Runs FreeRDP's events until the connection ends or a stop is requested.
// FreeRDP 2.11 has no transport thread: this loop receives, paints, flushes
// channel writes and sends queued input, and turns the end of the transport
// into error info 4502 and an abort.
void runSession(rdpContext* context, RdpClientObject* record, rdp::RdpSession& session, rdp::RelayForwarder* forwarder)
{
    freerdp* instance = context->instance;
    HANDLE handles[kMaxWaitHandles];
    // FreeRDP stops reading the moment the connection turns active, and its
    // TLS layer reads ahead: the host's first frame can already sit in its
    // buffers, where no handle signals. The first turn handles them unasked.
    bool waitForHandles = false;
    while (!freerdp_shall_disconnect(instance)) {
        handles[0] = record->GStopEvent;
        DWORD base = 1;
        if (forwarder) {
            base += forwarder->handles(&handles[base], kMaxWaitHandles - base);
        }
        const DWORD count = freerdp_get_event_handles(context, &handles[base], kMaxWaitHandles - base);
        if (count == 0) {
            WLog_ERR(RDP_CLIENT_TAG, "freerdp_get_event_handles failed");
            break;
        }
        const DWORD status = WaitForMultipleObjects(base + count, handles, FALSE, waitForHandles ? INFINITE : 0);
        waitForHandles = true;
        if (status == WAIT_FAILED || status == WAIT_OBJECT_0) {
            break;
        }
        // Bytes from the host reach FreeRDP's socket before it reads, and
        // what it wrote goes out right after, all on this thread.
        if (forwarder) {
            rdp::ThreadCpuCost cost(&session.relayForwardNanos);
            forwarder->pump();
        }
        // A reactivation in here replaces the input proxy: the session
        // keeps the old one at the state change that follows
        // (Calvora_ConnectionStateChangeEventHandler).
        const BOOL handled = freerdp_check_event_handles(context);
        if (!handled) {
            if (!freerdp_shall_disconnect(instance) && !session.stopRequested) {
                WLog_INFO(RDP_CLIENT_TAG, "freerdp_check_event_handles failed");
            }
            break;
        }
        if (forwarder) {
            rdp::ThreadCpuCost cost(&session.relayForwardNanos);
            forwarder->pump();
        }
    }
    if (!session.stopRequested) {
        WLog_INFO(RDP_CLIENT_TAG, "connection %lld: transport closed", handleOf(record));
        freerdp_set_error_info(context->rdp, ERRINFO_PEER_DISCONNECTED);
        freerdp_abort_connect(instance);
    }
}

// Clears the record's context when it is still `context`.
void forgetContext(RdpClientObject* record, rdpContext* context)
{
    rdpContext* expected = context;
    record->ContextPtr.compare_exchange_strong(expected, nullptr);
}

// Takes the client away from the application's calls (input, the frame
// buffer): they find no context from now on. Under endMutex, so that the
// context is still alive: only its client thread or a stop frees it, and
// either hides it first, under that lock.
void hideClient(RdpClientObject* record, rdpContext* context)
{
    if (!context) {
        return;
    }
    rdp::markContextGone(context);
    forgetContext(record, context);
}

// Frees the client once nothing uses it any more; the frame buffers go
// with it, under the update lock that every reader of them holds.
void releaseClient(RdpClientObject* record, rdp::RdpSession& session, rdpContext* context)
{
    if (session.relay) {
        session.relay->stop();
    }
    if (context) {
        rdp::markContextGone(context);
        {
            // A reader of the frame that found the context has done with it.
            CriticalSectionGuard guard(g_synclock_upd);
            forgetContext(record, context);
        }
        freerdp_client_context_free(context);
        session.retiredInputProxies.freeAll();
    }
    session.relay.reset();
    CriticalSectionGuard guard(g_synclock_upd);
    session.frames.releaseAll();
    session.decodeScratch.release();
}

// A stop that cannot wait for the client thread to end hands its client
// over: the thread frees it when it ends, and counts among the engine's
// running threads until then. Under endMutex.
void handOverClient(rdp::RdpSession& session)
{
    if (!session.end.freeOnExit) {
        session.end.freeOnExit = true;
        countOutlivingThreadStart();
    }
}

// The end of the client thread, once it no longer uses its client: frees
// the client when a stop handed it over, and starts the record's release
// again when that waited for this.
void endClientThread(RdpClientObject* record, rdp::RdpSession& session, rdpContext* context)
{
    {
        std::lock_guard<std::mutex> lock(session.endMutex);
        session.end.clientDone = true;
        if (!session.end.freeOnExit) {
            return;
        }
        hideClient(record, context);
    }
    // A release that fails part-way (the relay's stop copies its list) still
    // ends this thread's hand-over below: a stop and a release waiting for
    // it would otherwise wait for ever.
    guardCallback("client thread end", [&] { releaseClient(record, session, context); });
    bool release = false;
    {
        std::lock_guard<std::mutex> lock(session.endMutex);
        session.end.clientFreed = true;
        release = session.end.releaseOnExit;
    }
    WLog_INFO(RDP_CLIENT_TAG, "connection %lld: client thread ended late; its client is freed", handleOf(record));
    // Started before this thread stops counting, so that an exit never
    // finds the engine's threads all ended in between.
    if (release && !start_detached([record] { releaseRdpClientObject(record); })) {
        std::printf("calvora.rdp\nreleaseRdpClient|%lld no thread for the release: kept.\n", handleOf(record));
    }
    countOutlivingThreadEnd();
}

// Connects, runs the session until it is stopped and disconnects.
void runClient(rdpContext* context, RdpClientObject* record, rdp::RdpSession& session)
{
    freerdp* instance = context->instance;
    // Two connections starting together would otherwise race to build them.
    rdp::makeFreeRdpBioTables();
    // FreeRDP's connect and reactivation loops wake for the host's answers.
    rdp::routeFreeRdpWaits();
    rdp::FreeRdpWaitScope waits(context);
    // Ends before the scope, on every road out of here.
    std::optional<rdp::AdoptedForwarder> forwarder;
    if (!freerdp_connect(instance)) {
        record->GViewConnected = 0;
        reportFailureBeforeTheHost(context, record, session);
    } else {
        record->GViewConnected = 1;
        // A host whose screen does not change sends nothing of its own.
        rdp::requestWholeScreen(context);
        // From now on this thread moves the relayed bytes itself, and inside
        // FreeRDP's waits too, where it answers a reactivation.
        forwarder.emplace(session.relay.get(), waits, &session.relayForwardNanos);
        runSession(context, record, session, forwarder->get());
        // The record keeps its client until toStopRdp, as after a log-off.
        WaitForSingleObject(record->GStopEvent, INFINITE);
    }
    if (const auto& beforeDisconnect = clientStopTuning().beforeDisconnect) {
        beforeDisconnect(record);
    }
    freerdp_disconnect(instance);
    forwarder.reset();
    rdp::releaseGdi(context);
}

// Returns once the start has stored this thread's handle in the record and
// no start report holds it. A connect that fails at once raises its events
// (and a listener stops or resets from them) right away; a stop that found
// no handle then would free the client under this thread.
void waitUntilThreadKnown(RdpClientObject* record, rdp::RdpSession& session)
{
    if (const auto& awaiting = clientStopTuning().awaitingPublication) {
        awaiting(record);
    }
    std::unique_lock<std::mutex> lock(session.endMutex);
    session.clientThreadKnownChanged.wait(lock,
                                          [&session] { return session.clientThreadKnown && !session.clientStartHeld; });
}

void setClientStartHeld(RdpClientObject* record, bool held)
{
    rdp::RdpSession& session = rdp::sessionOf(record);
    {
        std::lock_guard<std::mutex> lock(session.endMutex);
        session.clientStartHeld = held;
    }
    session.clientThreadKnownChanged.notify_all();
}

DWORD WINAPI client_view_thread(LPVOID arg)
{
    rdpContext* context = static_cast<rdpContext*>(arg);
    rdp::RdpSession* session = rdp::sessionOfContext(context);
    RdpClientObject* record = session->record;
    session->clientThreadId = GetCurrentThreadId();
    pthread_setname_np(pthread_self(), "rdp-client");
    waitUntilThreadKnown(record, *session);
    // WinPR's thread start has no handler: a failure inside ends the
    // connection as a closed transport does (error info, then the log-off,
    // and the client kept until toStopRdp), and the thread's end still runs.
    if (!guardCallback("client thread", [&] { runClient(context, record, *session); })) {
        if (!session->stopRequested) {
            freerdp_set_error_info(context->rdp, ERRINFO_PEER_DISCONNECTED);
            freerdp_abort_connect(context->instance);
            WaitForSingleObject(record->GStopEvent, INFINITE);
        }
        freerdp_disconnect(context->instance);
        rdp::releaseGdi(context);
    }
    session->clientThreadId = 0;
    guardCallback("client thread end", [&] { endClientThread(record, *session, context); });
    return 0;
}

// Closes the handle of a client thread that a stop handed its client to,
// once it has freed it; false while it still runs. With `releaseLater`, a
// thread still running starts the record's release again when it has freed
// its client. Under stopMutex.
bool closeThreadThatFreedItsClient(RdpClientObject* record, rdp::RdpSession& session, bool releaseLater)
{
    HANDLE thread = record->GClientThread;
    if (!thread) {
        return true;
    }
    {
        std::lock_guard<std::mutex> lock(session.endMutex);
        if (!session.end.freeOnExit) {
            return false;
        }
        if (!session.end.clientFreed) {
            session.end.releaseOnExit = session.end.releaseOnExit || releaseLater;
            return false;
        }
    }
    // It only returns now.
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    record->GClientThread = nullptr;
    return true;
}

} // namespace

ClientStopTuning& clientStopTuning()
{
    static ClientStopTuning tuning;
    return tuning;
}

void setRdpCliSettingInitParam(RdpClientObject* record)
{
    rdpContext* context = record ? record->ContextPtr.load() : nullptr;
    if (!context) {
        return;
    }
    if (!applyTarget(record, context)) {
        WLog_ERR(RDP_CLIENT_TAG, "connection %lld: no route to the host", handleOf(record));
    }
    const std::string folder = readRecordTextLocked(record, record->SharedDiskPath);
    rdp::registerDriveS(context->settings, folder.c_str());
    rdp::subscribeStartEvents(context);
    freerdp_client_start(context);
}

int onSetRdpClientStart(rdpContext* context, int width, int height, void* window)
{
    RdpClientObject* record = rdp::recordOf(context);
    if (!record) {
        return -1;
    }
    EmbedWindowEventArgs e;
    EventArgsInit(&e, "mfreerdp");
    e.embed = TRUE;
    e.handle = window;
    PubSub_OnEmbedWindow(context->pubSub, context, &e);
    rdpSettings* s = context->settings;
    if (freerdp_settings_get_bool(s, FreeRDP_Fullscreen)) {
        freerdp_settings_set_uint32(s, FreeRDP_DesktopWidth, static_cast<UINT32>(width));
        freerdp_settings_set_uint32(s, FreeRDP_DesktopHeight, static_cast<UINT32>(height));
    }
    rdp::RdpSession& session = rdp::sessionOf(record);
    // A stop from another thread finds no thread or its handle; one from the
    // thread's own events finds it, as the thread waits for it to be stored.
    std::lock_guard<std::mutex> stopping(session.stopMutex);
    if (record->GClientThread) {
        // A second application list on a running client: one thread per context.
        WLog_ERR(RDP_CLIENT_TAG, "connection %lld: client thread already started", handleOf(record));
        return -1;
    }
    {
        std::lock_guard<std::mutex> lock(session.endMutex);
        session.end = rdp::ClientThreadEnd{};
        session.clientThreadKnown = false;
    }
    HANDLE thread = CreateThread(nullptr, 0, client_view_thread, context, 0, nullptr);
    if (!thread) {
        WLog_ERR(RDP_CLIENT_TAG, "failed to create client thread");
        return -1;
    }
    if (const auto& beforePublished = clientStopTuning().beforeThreadPublished) {
        beforePublished(record);
    }
    record->GClientThread = thread;
    {
        std::lock_guard<std::mutex> lock(session.endMutex);
        session.clientThreadKnown = true;
    }
    session.clientThreadKnownChanged.notify_all();
    return 0;
}

void toStopRdp(RdpClientObject* record)
{
    if (!record) {
        return;
    }
    rdp::RdpSession& session = rdp::sessionOf(record);
    // The client thread itself never waits below, so it takes no lock.
    const bool onClientThread = session.clientThreadId == GetCurrentThreadId();
    std::unique_lock<std::mutex> stopping(session.stopMutex, std::defer_lock);
    if (!onClientThread) {
        stopping.lock();
    }
    HANDLE thread = record->GClientThread;
    if (!thread) {
        // No client thread was started on this client (its start stores the
        // handle before the thread runs), or it was joined: nothing uses it.
        releaseClient(record, session, record->ContextPtr.load());
        return;
    }
    session.stopRequested = true;
    SetEvent(record->GStopEvent);
    // A thread that frees its client may be at it right now.
    rdp::withLiveContext(record->ContextPtr.load(), [](rdpContext* context) {
        freerdp_abort_connect(context->instance);
        return true;
    });
    bool handedOver = false;
    {
        std::lock_guard<std::mutex> lock(session.endMutex);
        if (onClientThread) {
            // Called from one of this connection's own callbacks: the thread
            // cannot wait for itself, so it frees the client when it ends.
            handOverClient(session);
            return;
        }
        handedOver = session.end.freeOnExit;
    }
    // Ends the connect in progress too: FreeRDP's reads fail at once. A
    // client handed over to its thread is that thread's to stop.
    if (!handedOver && session.relay) {
        session.relay->stop();
    }
    const bool ended = WaitForSingleObject(thread, static_cast<DWORD>(clientStopTuning().joinMs)) == WAIT_OBJECT_0;
    bool stopFrees = false;
    {
        std::lock_guard<std::mutex> lock(session.endMutex);
        const bool threadFrees = session.end.freeOnExit;
        if (!ended && (threadFrees || !session.end.clientDone)) {
            // Freeing the client under its running thread would crash it,
            // and terminating a thread inside FreeRDP or OpenSSL is no
            // better: the thread frees the client when it ends.
            handOverClient(session);
            hideClient(record, record->ContextPtr.load());
            WLog_ERR(RDP_CLIENT_TAG, "connection %lld: client thread did not end; it frees its client when it ends",
                     handleOf(record));
            return;
        }
        stopFrees = !threadFrees;
    }
    // Ended, or done with its client and only returning.
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    record->GClientThread = nullptr;
    if (stopFrees) {
        releaseClient(record, session, record->ContextPtr.load());
    }
}

int toStartRdp(RdpClientObject* record)
{
    if (!record) {
        return -1;
    }
    rdp::RdpSession& session = rdp::sessionOf(record);
    if (session.clientThreadId == GetCurrentThreadId()) {
        return -1; // from a callback of the client that runs
    }
    {
        std::lock_guard<std::mutex> stopping(session.stopMutex);
        // A client runs, or the thread a stop handed its client to has not
        // freed it yet: one client per record.
        if (!closeThreadThatFreedItsClient(record, session, false)) {
            WLog_ERR(RDP_CLIENT_TAG, "connection %lld: its client thread still runs; no restart", handleOf(record));
            return -1;
        }
    }
    rdpContext* context = record->ContextPtr.load();
    if (!context) {
        // The previous stop freed the client: start on a fresh one.
        context = CreateContextV2(record, kFreshContextSize);
        if (!context) {
            return -1;
        }
        ParseCommandLineArgumentsV2(context);
        ResetEvent(record->GStopEvent);
        record->ContextPtr = context;
    }
    applyTarget(record, context);
    freerdp_settings_set_bool(context->settings, FreeRDP_AutoLogonEnabled, FALSE);
    rdp::subscribeStartEvents(context);
    return freerdp_client_start(context);
}

bool releaseWaitsForClientThread(RdpClientObject* record)
{
    rdp::RdpSession& session = rdp::sessionOf(record);
    std::lock_guard<std::mutex> stopping(session.stopMutex);
    return !closeThreadThatFreedItsClient(record, session, true);
}

namespace rdp {

void holdClientThreadStart(RdpClientObject* record)
{
    setClientStartHeld(record, true);
}

void releaseClientThreadStart(RdpClientObject* record)
{
    setClientStartHeld(record, false);
}

void expectRdpClientEnd(RdpClientObject* record)
{
    sessionOf(record).stopRequested = true;
}

void endRdpClientConnection(RdpClientObject* record)
{
    RdpSession& session = sessionOf(record);
    std::unique_lock<std::mutex> stopping(session.stopMutex, std::defer_lock);
    if (session.clientThreadId != GetCurrentThreadId()) {
        stopping.lock();
    }
    HANDLE thread = record->GClientThread;
    if (!thread) {
        return;
    }
    session.stopRequested = true;
    SetEvent(record->GStopEvent);
    withLiveContext(record->ContextPtr.load(), [](rdpContext* context) {
        freerdp_abort_connect(context->instance);
        return true;
    });
    if (session.clientThreadId == GetCurrentThreadId()) {
        return;
    }
    if (WaitForSingleObject(thread, static_cast<DWORD>(clientStopTuning().joinMs)) != WAIT_OBJECT_0) {
        WLog_ERR(RDP_CLIENT_TAG, "connection %lld: client thread did not end after the log-off", handleOf(record));
        return;
    }
    if (session.relay) {
        session.relay->stop();
    }
}

bool frameInfo(RdpClientObject* record, int* width, int* height, int* bytesPerPixel, int* stride)
{
    CriticalSectionGuard guard(g_synclock_upd);
    rdpContext* context = record ? record->ContextPtr.load() : nullptr;
    if (!context || !context->gdi) {
        return false;
    }
    if (width) {
        *width = context->gdi->width;
    }
    if (height) {
        *height = context->gdi->height;
    }
    if (bytesPerPixel) {
        *bytesPerPixel = static_cast<int>(GetBytesPerPixel(context->gdi->dstFormat));
    }
    if (stride) {
        *stride = static_cast<int>(context->gdi->stride);
    }
    return true;
}

std::string hostCertificateFingerprint(RdpClientObject* record)
{
    RdpSession& session = sessionOf(record);
    std::lock_guard<std::mutex> lock(session.certificateMutex);
    return session.certificateFingerprint;
}

} // namespace rdp
