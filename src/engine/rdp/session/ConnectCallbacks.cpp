/*
 * Implements the FreeRDP connect-phase callbacks of a connection. Each public entry runs its
 * worker in this file through guardCallback, with FALSE or -1 as the fallback value. Pre-connect
 * installs the update handlers, bell and pointer, checks the hostname, applies the settings,
 * subscribes to channel events and loads the channels, and then raises the pre-connect event.
 * Post-connect sets up the frame buffer and raises its own event. The certificate callback accepts
 * only the session's own relay route and stores the certificate's SHA-256 fingerprint on the
 * session.
 */
#include "engine/rdp/session/ConnectCallbacks.h"

#include <cstdio>
#include <string>

#include "engine/api/CalvoraEvents.h"
#include "engine/core/CallbackGuard.h"
#include "engine/core/ClientEvents.h"
#include "engine/rdp/EngineContext.h"
#include "engine/rdp/RdpLog.h"
#include "engine/rdp/session/CertificateRecord.h"
#include "engine/rdp/session/ChannelSetup.h"
#include "engine/rdp/session/HostBell.h"
#include "engine/rdp/session/HostPointer.h"
#include "engine/rdp/session/Paint.h"
#include "engine/rdp/session/RdpSession.h"
#include "engine/rdp/session/SessionEvents.h"
#include "engine/rdp/session/SettingsDefaults.h"

namespace {

BOOL preConnect(freerdp* instance, pRdpPaintHandler beginPaint, pRdpPaintHandler endPaint,
                pRdpPaintHandler desktopResize)
{
    std::printf("===entry===client_view_pre_connect===\r\n");
    rdpContext* context = instance->context;
    rdpUpdate* update = instance->update;
    // A null handler gets the rdp:: default, so client_view_default_pre_connect, which passes
    // three nulls, gets the defaults for all three.
    update->BeginPaint = beginPaint ? beginPaint : rdp::client_view_default_begin_paint;
    update->EndPaint = endPaint ? endPaint : rdp::client_view_default_end_paint;
    update->DesktopResize = desktopResize ? desktopResize : rdp::client_view_default_desktop_resize;
    rdp::installHostBell(update);
    rdp::installHostPointer(context);
    rdpSettings* settings = context->settings;
    // Without a hostname, pre-connect fails before any settings are applied or channels loaded,
    // and no event is raised.
    if (!freerdp_settings_get_string(settings, FreeRDP_ServerHostname)) {
        WLog_ERR(RDP_CLIENT_TAG, "error: server hostname was not specified with /v:<server>[:port]");
        return FALSE;
    }
    rdp::applyPreConnectSettings(settings);
    rdp::subscribeChannelEvents(context);
    // A channel load failure returns FALSE, so the pre-connect event is raised only after every
    // earlier step succeeded.
    if (!rdp::loadConnectionChannels(context)) {
        return FALSE;
    }
    // A context with no record still succeeds; it only skips the event.
    if (RdpClientObject* record = rdp::recordOf(context)) {
        CalvoraRdpMsgEventHandleCallback(record, EVENT_HANDLE_CLIENT_VIEW_PRE_CONNECT, 0, 0, nullptr, 0, instance);
    }
    return TRUE;
}

BOOL postConnect(freerdp* instance)
{
    std::printf("====client_view_post_connect====\r\n");
    // When the frame buffer cannot be set up, post-connect fails without raising its event.
    if (!rdp::initFrameBuffer(instance)) {
        return FALSE;
    }
    if (RdpClientObject* record = rdp::recordOf(instance->context)) {
        CalvoraRdpMsgEventHandleCallback(record, EVENT_HANDLE_CLIENT_VIEW_POST_CONNECT, 0, 0, nullptr, 0, instance);
    }
    return TRUE;
}

int verifyCertificate(freerdp* instance, const BYTE* pem, size_t length, const char* host)
{
    rdp::RdpSession* session = rdp::sessionOfContext(instance->context);
    RdpClientObject* record = session ? session->record : nullptr;
    // Without a session, or a session without a record, the certificate is refused (-1).
    if (!session || !record) {
        return -1;
    }
    const long long handle = static_cast<long long>(record->CliIndex);
    const std::string relayPath = session->relay ? session->relay->path() : std::string();
    // The host must equal the relay path exactly. A null host is refused, and so is any host when
    // the session has no relay, because relayPath is then empty.
    if (!host || relayPath.empty() || relayPath != host) {
        WLog_ERR(RDP_CLIENT_TAG,
                 "connection %lld: refusing TLS with %s (redirected away from "
                 "the connection's own route)",
                 handle, host ? host : "(none)");
        return -1;
    }
    // An empty fingerprint is logged as "(unreadable)" and is still stored and accepted.
    const std::string fingerprint = rdp::pemFingerprintSha256(pem, length);
    const char* name = freerdp_settings_get_string(instance->context->settings, FreeRDP_CertificateName);
    // The engine's logs have no NOTICE level under WLog; WARN is the level
    // that reaches the console by default, where this must be seen.
    WLog_WARN(RDP_CLIENT_TAG,
              "NOTICE connection %lld: host %s presented certificate sha256 %s "
              "(accepted without verification)",
              handle, name ? name : "?", fingerprint.empty() ? "(unreadable)" : fingerprint.c_str());
    // The fingerprint is written under the session's certificateMutex, and each accepted handshake
    // replaces the value stored by the one before.
    std::lock_guard<std::mutex> lock(session->certificateMutex);
    session->certificateFingerprint = fingerprint;
    // 1 tells FreeRDP to accept the certificate.
    return 1;
}

} // namespace

BOOL client_view_pre_connect(freerdp* instance, pRdpPaintHandler beginPaint, pRdpPaintHandler endPaint,
                             pRdpPaintHandler desktopResize)
{
    return guardCallback("PreConnect", FALSE,
                         [&] { return preConnect(instance, beginPaint, endPaint, desktopResize); });
}

BOOL client_view_default_pre_connect(freerdp* instance)
{
    return client_view_pre_connect(instance, nullptr, nullptr, nullptr);
}

BOOL client_view_post_connect(freerdp* instance)
{
    return guardCallback("PostConnect", FALSE, [&] { return postConnect(instance); });
}

// Answers TRUE and leaves username, password and domain as FreeRDP passed them.
BOOL client_view_authenticate(freerdp*, char**, char**, char**)
{
    return TRUE;
}

namespace rdp {

// -1 refuses the certificate, and FreeRDP ends the connect.
int verifyHostCertificate(freerdp* instance, const BYTE* pem, size_t length, const char* host, UINT16, DWORD)
{
    // The fallback -1 makes a failing guarded call refuse the certificate as well.
    return guardCallback("VerifyX509Certificate", -1, [&] { return verifyCertificate(instance, pem, length, host); });
}

} // namespace rdp
