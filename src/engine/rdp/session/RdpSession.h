// What the engine keeps per RDP connection beyond the record: the relay that
// carries FreeRDP's connection, the frame buffers, the paint state and the
// life of the client thread. One session per record, made on first use and
// freed when the record is released (forgetRdpSession, once the client with
// its buffers and relay is freed: by toStopRdp, or by a client thread that
// outlived its stop, when it ends).
#pragma once

#include <freerdp/freerdp.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "engine/rdp/pixels/DecodeScratch.h"
#include "engine/rdp/pixels/FrameBuffers.h"
#include "engine/rdp/session/RetiredInputProxies.h"
#include "engine/rdp/transport/UnixSocketRelay.h"
#include "engine/rdp/transport/UpstreamConnector.h"

struct RdpClientObject;

namespace rdp {

// How the client thread of a session ends; guarded by RdpSession::endMutex,
// cleared when a client thread starts.
struct ClientThreadEnd {
    bool clientDone = false;    // the thread no longer uses its client
    bool freeOnExit = false;    // the thread frees its client when it ends
    bool clientFreed = false;   // ... and has done so
    bool releaseOnExit = false; // the record's release waits for that: the
                                // thread starts it again then
};

struct RdpSession {
    explicit RdpSession(RdpClientObject* owner) : record(owner) {}

    RdpClientObject* const record;

    // Set before the relay starts; empty means the process-wide default.
    UpstreamConnector connector;
    std::unique_ptr<UnixSocketRelay> relay;

    // Owned by the engine rather than by FreeRDP's GDI, so that the address
    // a caller still holds stays readable for one desktop resize, and every
    // earlier frame goes back to the system. Guarded by g_synclock_upd.
    FrameBuffers frames;
    // Where the bitmap handler decodes, kept for the session up to the
    // frame's claim bound; given back with the frame buffers.
    DecodeScratch decodeScratch;
    // How many BeginPaint calls of this connection entered g_synclock_upd and
    // wait for their EndPaint. Only the thread processing updates touches it.
    int paintHeld = 0;
    // CPU time spent in the engine's own paint handlers (not in FreeRDP's
    // decoding between them), for the frame benchmark.
    std::atomic<uint64_t> paintHandlerNanos{0};
    // The same for moving the relayed bytes on the client thread.
    std::atomic<uint64_t> relayForwardNanos{0};
    // What FreeRDP's reactivations left of the client's input; freed with
    // the client.
    RetiredInputProxies retiredInputProxies;

    // Set by toStopRdp before it wakes the client thread, so the thread can
    // tell a requested stop from the end of the connection.
    std::atomic<bool> stopRequested{false};
    // The client thread's id while it runs (0 otherwise).
    std::atomic<DWORD> clientThreadId{0};
    std::atomic<bool> subscribed{false};
    // Serialises the stops of the client thread from other threads
    // (toStopRdp, endRdpClientConnection, and the release and restart when
    // they close the handle of a thread that freed its client), so one of
    // them never waits on a thread handle another has just closed. The start
    // (onSetRdpClientStart) creates the thread and stores its handle in
    // GClientThread under it too: a stop from another thread finds no thread
    // or its handle, never a thread without one.
    std::mutex stopMutex;
    // Who frees the client of a thread that a stop did not wait for to the
    // end (it outlived the stop's wait, or the stop ran on the thread
    // itself): the stop hands the client over and the thread looks at its
    // end, both under endMutex (held for a few flags, never while waiting
    // or calling out), so exactly one of them frees it, whichever comes
    // last.
    std::mutex endMutex;
    ClientThreadEnd end;
    // Set under endMutex once the start has stored the client thread's
    // handle in GClientThread, cleared before it creates the next one. The
    // thread waits for it (clientThreadKnownChanged) before anything else:
    // every event it raises, and every stop, log-off or restart a listener
    // makes of one on any thread, finds the handle and so never frees the
    // client under the running thread. Only that wait happens under
    // endMutex, and the condition variable releases it while waiting.
    bool clientThreadKnown = false;
    // Set under endMutex while the host-agent connection reports the
    // application list it started the client for (code 0): the thread waits
    // for that too, so that a connect that fails at once is told after it,
    // and the report does not take a failed connection back to connecting.
    bool clientStartHeld = false;
    std::condition_variable clientThreadKnownChanged;

    // What the host presented for TLS (hex SHA-256 of the DER certificate).
    std::mutex certificateMutex;
    std::string certificateFingerprint;
};

// The session of a record, made on first use.
RdpSession& sessionOf(RdpClientObject* record);

// Gives connector to the connection of record: its next start uses it.
void setUpstreamConnector(RdpClientObject* record, UpstreamConnector connector);

// The folder under which the per-connection relay sockets live (made 0700);
// empty when there is none. By default the one RelaySocketFolder chooses
// when a connection starts; tests may set one before a connection starts.
void setRelaySocketFolder(const std::string& folder);
std::string relaySocketFolder();

} // namespace rdp
