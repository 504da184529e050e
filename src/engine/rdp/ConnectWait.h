// FreeRDP's connection sequence, woken by the bytes it waits for.
//
// FreeRDP 2.11 runs the RDP connection sequence after the security
// negotiation, and the capability exchange after a server's reactivation,
// as loops of "rdp_check_fds, then Sleep(100)" (rdp_client_connect in
// connection.c, rdp_recv_deactivate_all in activation.c). rdp_check_fds
// reads what is there and answers it; the sleep that follows lasts 100 ms
// whether the next answer comes 1 ms later or not, and the sequence has one
// such exchange per MCS step, per channel joined (one by one), for licensing
// and for the finalisation: 15 and more sleeps per connection. Those two
// loops are libfreerdp2's only callers of WinPR's Sleep (besides the RD
// gateway, which the engine does not use).
//
// installConnectWait() points libfreerdp2's import of Sleep (its GOT slot)
// at a wait that ends as soon as the connection's transport has something to
// read -- the socket FreeRDP reads from, or its reread event -- and lasts at
// most the time asked for. The bytes on the wire and their order stay the
// same; only the pause between reading an answer and looking for the next
// one shrinks to the time the answer takes to arrive. Time cut short is
// owed and paid back while a later wait finds nothing to read, so the loops'
// time-outs, counted in 100 ms turns, still take at least their wall-clock
// time when the host goes silent.
//
// Once connected, the client thread is the only one that moves the relayed
// bytes (RelayForwarder, between two calls of its event loop), and FreeRDP
// also waits inside those calls: the reactivation loop above (a host's
// Deactivate All, which runs the capability exchange and the finalisation
// again inside freerdp_check_event_handles), and its transport's waits for
// a socket that takes no more (BIO_wait_write, a poll of FreeRDP's socket,
// while it flushes its output). Nobody else fills or drains FreeRDP's end of
// the relay then, so each of those waits would last until its time-out.
// libfreerdp2's import of poll is routed as its Sleep is, and once the
// session's forwarder is handed to the scope (forwardWhileWaiting) both
// waits also watch the forwarder's descriptors and move the relayed bytes
// the moment they can, until what FreeRDP waits for is there. That keeps the
// forwarder on the client thread, as between the calls: no other thread
// touches the relay, and the steady session pays nothing for it (a wait
// inside FreeRDP is rare; the event loop's turns are as before). A thread
// that would move the bytes on its own while the client thread is inside
// FreeRDP would wake for every frame, or need a hand-over at every call.
//
// Threads: the wait applies on a thread while a ConnectWaitScope lives on
// it (the client thread, from freerdp_connect to the end of the session);
// elsewhere libfreerdp2's Sleep sleeps and its poll polls as before. The
// forwarder handed to the scope is used only on the scope's thread and must
// outlive the handing over (forwardWhileWaiting(nullptr) takes it back). installConnectWait() is
// idempotent and may be called from any thread; it never fails loudly: when
// libfreerdp2 or its Sleep slot cannot be found the loops keep their 100 ms
// turns and one log line says so.
#pragma once

#include <poll.h>

#include <atomic>
#include <cstdint>

typedef struct rdp_context rdpContext;

namespace rdp {

class RelayForwarder;

// True once libfreerdp2's Sleep is routed to the wait (or was already).
bool installConnectWait();

class ConnectWaitScope {
public:
    explicit ConnectWaitScope(rdpContext* context);
    ~ConnectWaitScope();
    ConnectWaitScope(const ConnectWaitScope&) = delete;
    ConnectWaitScope& operator=(const ConnectWaitScope&) = delete;

    // From now on FreeRDP's waits on this thread also move the forwarder's
    // bytes, adding the CPU time spent to `cost`; null: they no longer do.
    void forwardWhileWaiting(RelayForwarder* forwarder, std::atomic<uint64_t>* cost);

private:
    rdpContext* previous_;
};

// What libfreerdp2's Sleep does now: up to `ms` (plus owed time) for the
// scope's transport; a plain sleep on a thread without a scope. Returns the
// time waited.
unsigned waitForTransport(unsigned ms);

// What libfreerdp2's poll does now: poll(2) on `fds`, which on a thread whose
// scope has a forwarder also moves the relayed bytes until one of `fds` is
// ready or the time is up.
int pollForFreeRdp(struct pollfd* fds, nfds_t count, int timeoutMs);

// How many of FreeRDP's waits on this thread moved relayed bytes or could
// have: a call during which it grew may have read ahead of what it handled
// (FreeRDP stops reading the moment a reactivated connection turns active).
unsigned forwardingWaits();

// The arithmetic of the owed time, kept apart so that it can be checked.
struct ConnectWaitPlan {
    unsigned timeoutMs;
};
// The wait for `askedMs` when `owedMs` are owed: longer by the owed time, at
// most by 400 ms, so that an abort is still seen within the engine's turn.
ConnectWaitPlan planConnectWait(unsigned askedMs, unsigned owedMs);
// The owed time after a wait for `askedMs` that lasted `waitedMs`.
unsigned owedAfterConnectWait(unsigned askedMs, unsigned owedMs, unsigned waitedMs);

} // namespace rdp
