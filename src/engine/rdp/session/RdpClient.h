// The RDP session of a connection on FreeRDP 2.11: the parts other engine
// modules call besides those declared in engine/core/EngineModules.h.
#pragma once

#include <freerdp/client.h>

#include <cstdint>
#include <functional>
#include <string>

struct RdpClientObject;

struct ClientStopTuning {
    // How long a stop, and the end of the RDP connection after a log-off,
    // wait for the client thread to end.
    int joinMs = 5000;
    // Runs on the client thread right before it disconnects; empty: nothing
    // (tests hold the thread here, as a host that stalls the disconnect or a
    // loaded machine does).
    std::function<void(RdpClientObject*)> beforeDisconnect;
    // Runs on the starting thread between the client thread's creation and
    // the publication of its handle, with the stop lock held; and on the
    // client thread when it begins to wait for that publication. Empty:
    // nothing (tests hold the start here, as a loaded machine may).
    std::function<void(RdpClientObject*)> beforeThreadPublished;
    std::function<void(RdpClientObject*)> awaitingPublication;
};
// The process-wide values: written only before connections start.
ClientStopTuning& clientStopTuning();

// Fills FreeRDP's client entry points for a context of contextSize bytes (at
// least the engine's extended context).
int RdpClientEntry(RDP_CLIENT_ENTRY_POINTS* entryPoints, int contextSize);

// Called by the host-agent connection once the application list is in: sets
// the target (through the connection's relay), drive S and the event
// subscriptions, and starts the client (event 14, whose answer starts the
// client thread).
void setRdpCliSettingInitParam(RdpClientObject* record);

namespace rdp {

// Between these two calls a client thread started for the record waits
// before it does anything: the host-agent connection reports the
// application list (code 0) after it started the client, and a connect
// that fails at once is told after that report, not overwritten by it.
void holdClientThreadStart(RdpClientObject* record);
void releaseClientThreadStart(RdpClientObject* record);

// The log-off (logoff/LogoffThread.cpp) calls these two, and the session's
// error-info handler (rdp/session/SessionEvents.cpp) starts a log-off through
// setRdpClientLogOffAction (core/EngineModules.h): so the calls go round from
// this folder to the log-off and back. A host's error ends the session by a
// log-off, and the log-off's last step is ending the RDP connection, which
// only the client thread's code can do. The round crosses threads: the
// handler returns once the log-off thread has started, and that thread, not
// the client thread, waits here for the client thread to end (called on the
// client thread itself, endRdpClientConnection only asks it to stop).

// Marks the end of the RDP connection as requested: from now on its
// transport closing (the relay ends with the connection's loops) is not
// reported as a failure.
void expectRdpClientEnd(RdpClientObject* record);
// Ends the RDP connection after a log-off without freeing the client: the
// client thread disconnects and ends, the relay stops, while the context and
// the frame buffers stay for a window that may still be painting them
// (toStopRdp frees them later, at the latest the handle's release). Waits a
// bounded time for the thread.
void endRdpClientConnection(RdpClientObject* record);

// The client record's frame: sizes and buffer, read under g_synclock_upd.
// False (outputs untouched) while there is no surface.
bool frameInfo(RdpClientObject* record, int* width, int* height, int* bytesPerPixel, int* stride);

// SHA-256 fingerprint the host presented on the last TLS handshake; empty
// before one.
std::string hostCertificateFingerprint(RdpClientObject* record);

} // namespace rdp
