// Weak stand-ins for the operations of EngineModules.h. A module that is
// linked in replaces them with its own definitions; until then the interface
// still links and reports that the operation is not available, so the record,
// event and framing layers can be built and tested on their own.
#include <cstdio>

#include <freerdp/client.h>
#include <freerdp/freerdp.h>

#include "engine/core/EngineModules.h"

#define ENGINE_WEAK __attribute__((weak))

namespace {
void reportMissing(const char* what)
{
    std::printf("calvora.rdp\n%s|not available in this build.\n", what);
}
} // namespace

// Without the RDP session there is no library log to place.
ENGINE_WEAK void configureRdpLogFileOnce() {}

// A bare FreeRDP client context without the session's callbacks: enough for
// a record to exist, to hold its settings and to be freed again.
ENGINE_WEAK rdpContext* CreateContextV2(RdpClientObject*, int contextSize)
{
    RDP_CLIENT_ENTRY_POINTS entryPoints = {};
    entryPoints.Size = sizeof(entryPoints);
    entryPoints.Version = RDP_CLIENT_INTERFACE_VERSION;
    entryPoints.ContextSize = static_cast<DWORD>(contextSize);
    return freerdp_client_context_new(&entryPoints);
}

ENGINE_WEAK int ParseCommandLineArgumentsV2(rdpContext*)
{
    return 0;
}

ENGINE_WEAK int onSetRdpClientStart(rdpContext*, int, int, void*)
{
    reportMissing("onSetRdpClientStart");
    return -1;
}

ENGINE_WEAK int toStartRdp(RdpClientObject*)
{
    reportMissing("toStartRdp");
    return 0;
}

ENGINE_WEAK void toStopRdp(RdpClientObject*)
{
    reportMissing("toStopRdp");
}

ENGINE_WEAK BOOL client_view_scale_mouse_event(rdpContext*, UINT16, UINT16, UINT16)
{
    return FALSE;
}

ENGINE_WEAK BOOL client_view_send_keyboard_event(rdpContext*, UINT16, UINT16)
{
    return FALSE;
}

// Without the RDP session or the relay there is nothing of theirs to drop.
ENGINE_WEAK void forgetRdpSession(RdpClientObject*) {}
ENGINE_WEAK void forgetRelayPeers(RdpClientObject*) {}

ENGINE_WEAK int startRdpClientListenProc(RdpClientObject*, int32_t, int32_t)
{
    reportMissing("startRdpClientListenProc");
    return 1;
}

ENGINE_WEAK int startRdpClientToCommunicationThread(RdpClientObject*)
{
    reportMissing("startRdpClientToCommunicationThread");
    return 1;
}

ENGINE_WEAK int StartupApp(RdpClientObject*, uint16_t, const char*, const char*, const char*, const char*, int32_t,
                           int32_t, int32_t, int64_t)
{
    reportMissing("StartupApp");
    return 9;
}

ENGINE_WEAK int ActiveRemoteWindow(RdpClientObject*, uint32_t)
{
    reportMissing("ActiveRemoteWindow");
    return 9;
}

ENGINE_WEAK int SendMsgToFocusWnd(RdpClientObject*, uint16_t, uint16_t, uint16_t, uint16_t)
{
    reportMissing("SendMsgToFocusWnd");
    return 9;
}

// Without the connection threads none is running.
ENGINE_WEAK bool waitForDetachedThreads(int)
{
    return true;
}
