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
// With libfreerdp2's Sleep routed here (FreeRdpWaitRoutes.h), the wait ends
// as soon as the connection's transport has something to read -- the socket
// FreeRDP reads from, or its reread event -- and lasts at most the time
// asked for. The bytes on the wire and their order stay the same; only the
// pause between reading an answer and looking for the next one shrinks to
// the time the answer takes to arrive. Time cut short is owed and paid back
// while a later wait finds nothing to read, so the loops' time-outs, counted
// in 100 ms turns, still take at least their wall-clock time when the host
// goes silent. The relayed bytes keep moving meanwhile (ForwardingPoll.h).
//
// Threads: the calling thread's FreeRdpWaitScope names the transport; on a
// thread without one the wait is a plain sleep.
#pragma once

namespace rdp {

// Up to `ms` (plus owed time) for the scope's transport; a plain sleep on a
// thread without a scope. Returns the time waited.
unsigned waitForTransport(unsigned ms);

// The arithmetic of the owed time, kept apart so that it can be checked.
struct ConnectLoopWaitPlan {
    unsigned timeoutMs;
};
// The wait for `askedMs` when `owedMs` are owed: longer by the owed time, at
// most by 400 ms, so that an abort is still seen within the engine's turn.
ConnectLoopWaitPlan planConnectLoopWait(unsigned askedMs, unsigned owedMs);
// The owed time after a wait for `askedMs` that lasted `waitedMs`.
unsigned owedAfterConnectLoopWait(unsigned askedMs, unsigned owedMs, unsigned waitedMs);

} // namespace rdp
