// What the engine keeps per RDP connection beyond the record: the relay that
// carries FreeRDP's connection, the frame buffers, the paint state and the
// life of the client thread. One session per record, made on first use and
// freed when the record is released (forgetRdpSession, after toStopRdp has released its
// buffers and relay).
#pragma once

#include <freerdp/freerdp.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "engine/rdp/FrameBuffers.h"
#include "engine/rdp/UnixSocketRelay.h"
#include "engine/rdp/UpstreamConnector.h"

struct RdpClientObject;

namespace rdp {

struct RdpSession {
    explicit RdpSession(RdpClientObject* owner) : record(owner) {}

    RdpClientObject* const record;

    // Set before the relay starts; empty means the process-wide default.
    UpstreamConnector connector;
    std::unique_ptr<UnixSocketRelay> relay;

    // Owned by the engine rather than by FreeRDP's GDI, so that a buffer a
    // caller still holds outlives a desktop resize. Guarded by g_synclock_upd.
    FrameBuffers frames;
    // How many BeginPaint calls of this connection entered g_synclock_upd and
    // wait for their EndPaint. Only the thread processing updates touches it.
    int paintHeld = 0;
    // CPU time spent in the engine's own paint handlers (not in FreeRDP's
    // decoding between them), for the frame benchmark.
    std::atomic<uint64_t> paintHandlerNanos{0};
    // The same for moving the relayed bytes on the client thread.
    std::atomic<uint64_t> relayForwardNanos{0};

    // Set by toStopRdp before it wakes the client thread, so the thread can
    // tell a requested stop from the end of the connection.
    std::atomic<bool> stopRequested{false};
    // The client thread's id while it runs (0 otherwise).
    std::atomic<DWORD> clientThreadId{0};
    // toStopRdp was called on the client thread itself (from a callback):
    // the thread frees the context when it ends.
    std::atomic<bool> freeOnExit{false};
    std::atomic<bool> subscribed{false};
    // Serialises the stops of the client thread from other threads
    // (toStopRdp, endRdpClientConnection), so one of them never waits on a
    // thread handle the other has just closed.
    std::mutex stopMutex;

    // What the host presented for TLS (hex SHA-256 of the DER certificate).
    std::mutex certificateMutex;
    std::string certificateFingerprint;
};

// The session of a record, made on first use.
RdpSession& sessionOf(RdpClientObject* record);

// Gives connector to the connection of record: its next start uses it.
void setUpstreamConnector(RdpClientObject* record, UpstreamConnector connector);

// The folder under which the per-connection relay sockets live (made 0700).
// Defaults to "$HOME/.QevremoteDesk/.rdp"; tests and the application may set
// it before a connection starts.
void setRelaySocketFolder(const std::string& folder);
std::string relaySocketFolder();

} // namespace rdp
