// The session's relay kept moving while FreeRDP waits. Once connected, the
// client thread is the only one that moves the relayed bytes
// (RelayForwarder, between two calls of its event loop), and FreeRDP also
// waits inside those calls: the reactivation loop (a host's Deactivate All,
// which runs the capability exchange and the finalisation again inside
// freerdp_check_event_handles, ConnectLoopWait.h), and its transport's waits
// for a socket that takes no more (BIO_wait_write, a poll of FreeRDP's
// socket, while it flushes its output). Nobody else fills or drains
// FreeRDP's end of the relay then, so each of those waits would last until
// its time-out. Every one of them comes here (FreeRdpWaitRoutes.h): with the
// forwarder handed to the thread's FreeRdpWaitScope, the wait also watches
// the forwarder's descriptors and moves the relayed bytes the moment they
// can, until what FreeRDP waits for is there. That keeps the forwarder on
// the client thread, as between the calls: no other thread touches the
// relay, and the steady session pays nothing for it (a wait inside FreeRDP
// is rare; the event loop's turns are as before). A thread that would move
// the bytes on its own while the client thread is inside FreeRDP would wake
// for every frame, or need a hand-over at every call.
//
// Threads: the calling thread's scope only. The forwarder's pump may throw
// (its buffers grow): the routes that FreeRDP calls guard it.
#pragma once

#include <poll.h>

namespace rdp {

// The most of FreeRDP's descriptors a forwarding poll takes beside the
// forwarder's own; the connect loop's wait gathers no more than this.
inline constexpr int kMaxForwardedPollFds = 64;

// Polls `fds` as poll(2) would, up to timeoutMs (negative: no limit), while
// the scope's forwarder moves the relayed bytes whenever its own descriptors
// are ready; returns poll's result for `fds`. Without a forwarder, or for
// more descriptors than it takes, a plain poll.
int pollWhileForwarding(struct pollfd* fds, nfds_t count, int timeoutMs);

} // namespace rdp
