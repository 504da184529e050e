// Operations that the engine's other modules provide to the interface: the
// RDP session (rdp/), the connection threads (platform selection, cloud
// connection, host agent, relay), the reset and log-off, and the
// control-channel requests (channels/). Each module defines its functions with
// exactly these signatures.
#pragma once

#include <cstdint>

#include <winpr/wtypes.h>

#include "engine/core/RdpClientObject.h"

// RDP session. configureRdpLogFileOnce points WinPR's file log at the
// engine's log file before its first line; only the first call in the process
// does it. apiOnInitLib calls it first thing, record creation once more for a
// caller that skipped apiOnInitLib.
void configureRdpLogFileOnce();
// CreateContextV2 creates the FreeRDP client context of a record
// (FreeRDP's static add-in provider registered) and links it back to the
// record; null on failure.
rdpContext* CreateContextV2(RdpClientObject* record, int contextSize);
// Applies the RDP settings defaults to a new context; FreeRDP's status.
int ParseCommandLineArgumentsV2(rdpContext* context);
// Raises the embed-window event and starts the RDP client thread; 0 or -1.
// The thread's handle is in GClientThread before the thread does anything
// (it waits for that): the stops, the log-off and the restart, from any
// thread and also from the listener of an event the thread raises, always
// find a thread that has started, and never free the client under it.
int onSetRdpClientStart(rdpContext* context, int width, int height, void* window);
// A restart needs the previous client freed: -1 while a client thread
// still runs (also one that outlived its stop).
int toStartRdp(RdpClientObject* record);
// Waits a bounded time for the client thread; one that outlives the wait
// keeps running on its client, which it frees itself when it ends. Frees the
// client itself only when no thread was started on it or the thread is done
// with it.
void toStopRdp(RdpClientObject* record);
// For the release, after toStopRdp: true while a client thread that outlived
// the stop still runs; it then starts the record's release again once it has
// freed its client. False once there is none (its handle is closed).
bool releaseWaitsForClientThread(RdpClientObject* record);
BOOL client_view_scale_mouse_event(rdpContext* context, UINT16 flags, UINT16 x, UINT16 y);
BOOL client_view_send_keyboard_event(rdpContext* context, UINT16 flags, UINT16 scancode);
// Drops what the RDP session keeps for a record that is being released, once
// toStopRdp has released its client.
void forgetRdpSession(RdpClientObject* record);

// Connection threads, each started detached; 0 started, 1 not.
int startRdpClientListenProc(RdpClientObject* record, int32_t first, int32_t second);
int startRdpClientToCommunicationThread(RdpClientObject* record);
int startRdpClientToReset(RdpClientObject* record);
// Drops the relay's announcements of a record that is being released.
void forgetRelayPeers(RdpClientObject* record);
// Starts the log-off thread when the record has an RDP client context.
// Besides the application's close, the RDP session's own error-info handler
// (rdp/session/SessionEvents.cpp) starts it: a host that reports an error is logged
// off. The log-off then calls back into the session's client-thread code
// (rdp::expectRdpClientEnd, rdp::endRdpClientConnection, rdp/session/RdpClient.h),
// since ending the RDP connection is its last step. The round is a hand-over
// between threads, not a recursion: the handler only starts the thread.
int setRdpClientLogOffAction(RdpClientObject* record);

// Control-channel requests.
int StartupApp(RdpClientObject* record, uint16_t startType, const char* name, const char* path, const char* param,
               const char* fourth, int32_t form, int32_t flag3, int32_t flag4, int64_t idle);
int ActiveRemoteWindow(RdpClientObject* record, uint32_t window);
int SendMsgToFocusWnd(RdpClientObject* record, uint16_t character, uint16_t a, uint16_t b, uint16_t c);
