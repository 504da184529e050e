// libfreerdp2's two waits, Sleep and poll, routed to the engine's: its
// Sleep to the connect loop's wait (ConnectLoopWait.h), its poll to a poll
// that keeps the relay moving (ForwardingPoll.h). Only libfreerdp2's own
// calls are routed (ImportRedirect.h); every other caller in the process
// sleeps and polls as before, and so does libfreerdp2 on a thread without a
// FreeRdpWaitScope.
//
// Threads: routeFreeRdpWaits() is idempotent and may be called from any
// thread. It never fails loudly: a route that cannot be had leaves FreeRDP
// with its own wait (the connect loop keeps its 100 ms turns; nothing is
// relayed while FreeRDP waits inside a call, so a host's reactivation stalls
// until its time-out) and one WARN line names it.
#pragma once

#include <poll.h>

namespace rdp {

// Which of the two are routed (now or by an earlier call).
struct FreeRdpWaitRoutes {
    bool sleep = false;
    bool poll = false;
};

FreeRdpWaitRoutes routeFreeRdpWaits();

// What libfreerdp2's poll does now: pollWhileForwarding, guarded as a
// callback of the library; a plain poll when the forwarding failed.
int pollForFreeRdp(struct pollfd* fds, nfds_t count, int timeoutMs);

} // namespace rdp
