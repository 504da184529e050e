// FreeRDP's client entry points for the engine's connections and the
// creation of a connection's context.
#include <freerdp/client.h>
#include <freerdp/freerdp.h>

#include <csignal>
#include <mutex>

#include "engine/api/CalvoraEvents.h"
#include "engine/core/ClientEvents.h"
#include "engine/core/EngineModules.h"
#include "engine/rdp/EngineContext.h"
#include "engine/rdp/RdpLog.h"
#include "engine/rdp/pixels/PixelRoutines.h"
#include "engine/rdp/session/ChannelSetup.h"
#include "engine/rdp/session/ConnectCallbacks.h"
#include "engine/rdp/session/LiveContexts.h"
#include "engine/rdp/session/RdpClient.h"
#include "engine/rdp/session/RdpSession.h"

namespace {

// FreeRDP's own freerdp_handle_signals would take over SIGINT, SIGTERM,
// SIGSEGV and more for the whole application on every context creation;
// the engine only needs writes to a closed socket not to kill the process.
BOOL freerdp_client_view_global_init()
{
    std::signal(SIGPIPE, SIG_IGN);
    return TRUE;
}

void freerdp_client_view_global_uninit() {}

BOOL freerdp_client_view_new(freerdp* instance, rdpContext* context)
{
    instance->PreConnect = client_view_default_pre_connect;
    instance->PostConnect = client_view_post_connect;
    instance->Authenticate = client_view_authenticate;
    instance->VerifyX509Certificate = rdp::verifyHostCertificate;
    rdpSettings* settings = context->settings;
    // Every TLS handshake goes through verifyHostCertificate, so the engine
    // sees what each host presented (and a redirection away from the relay).
    freerdp_settings_set_bool(settings, FreeRDP_ExternalCertificateManagement, TRUE);
    freerdp_settings_set_bool(settings, FreeRDP_AsyncInput, TRUE);
    // Updates are processed on the client thread: with AsyncUpdate FreeRDP
    // 2.11 runs its own update thread, which would process messages outside
    // the engine's control.
    freerdp_settings_set_bool(settings, FreeRDP_AsyncUpdate, FALSE);
    return TRUE;
}

void freerdp_client_view_free(freerdp*, rdpContext*) {}

int freerdp_client_view_start(rdpContext* context)
{
    if (RdpClientObject* record = rdp::recordOf(context)) {
        rdpSettings* s = context->settings;
        CalvoraRdpMsgEventHandleCallback(record, EVENT_HANDLE_CLIENT_START_ACTION,
                                         freerdp_settings_get_uint32(s, FreeRDP_DesktopWidth),
                                         freerdp_settings_get_uint32(s, FreeRDP_DesktopHeight), nullptr, 0, context);
    }
    return TRUE;
}

int freerdp_client_view_stop(rdpContext* context)
{
    if (RdpClientObject* record = rdp::recordOf(context)) {
        CalvoraRdpMsgEventHandleCallback(record, EVENT_HANDLE_CLIENT_STOP_ACTION, 0, 0, nullptr, 0, context);
    }
    return TRUE;
}

} // namespace

int RdpClientEntry(RDP_CLIENT_ENTRY_POINTS* entryPoints, int contextSize)
{
    entryPoints->GlobalInit = freerdp_client_view_global_init;
    entryPoints->GlobalUninit = freerdp_client_view_global_uninit;
    // The context carries the engine's link back to the connection.
    const int minimum = static_cast<int>(sizeof(rdp::EngineContext));
    entryPoints->ContextSize = static_cast<DWORD>(contextSize > minimum ? contextSize : minimum);
    entryPoints->ClientNew = freerdp_client_view_new;
    entryPoints->ClientFree = freerdp_client_view_free;
    entryPoints->ClientStart = freerdp_client_view_start;
    entryPoints->ClientStop = freerdp_client_view_stop;
    return 0;
}

rdpContext* CreateContextV2(RdpClientObject* record, int contextSize)
{
    if (!record) {
        return nullptr;
    }
    // Before FreeRDP's first log line, for a caller that skipped apiOnInitLib.
    configureRdpLogFileOnce();
    // Before FreeRDP first asks for its pixel routines (during the connect).
    rdp::choosePixelRoutinesOnce();
    RDP_CLIENT_ENTRY_POINTS entryPoints{};
    entryPoints.Size = sizeof(entryPoints);
    entryPoints.Version = RDP_CLIENT_INTERFACE_VERSION;
    RdpClientEntry(&entryPoints, contextSize);
    rdpContext* context = nullptr;
    {
        // freerdp_client_context_new resets the process-wide add-in provider.
        std::lock_guard<std::mutex> lock(rdp::addinProviderMutex());
        context = freerdp_client_context_new(&entryPoints);
    }
    if (!context) {
        WLog_ERR(RDP_CLIENT_TAG, "[ERROR]===freerdp_client_context_new== freerdp_context_new null %d ", 0);
        return nullptr;
    }
    rdp::RdpSession& session = rdp::sessionOf(record);
    session.stopRequested = false;
    session.paintHeld = 0;
    rdp::EngineContext* engineContext = rdp::engineContextOf(context);
    engineContext->record = record;
    engineContext->session = &session;
    engineContext->decodeScratch = &session.decodeScratch;
    // The host sees every client under this name.
    freerdp_settings_set_string(context->settings, FreeRDP_ClientHostname, "macos");
    rdp::markContextLive(context);
    return context;
}
