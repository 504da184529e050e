// Wake-ups for the loops that own a connection's platform sockets.
//
// The cloud loop and the agent loop wait, at most one turn (500 ms), for
// their socket and for a wake descriptor of their own. Whoever gives such a
// loop something to do -- a frame in its send slot, the registration ids it
// waits for, the end of the connection -- rings that descriptor, so the loop
// acts at once instead of on its next turn. The turn stays the upper bound
// of every wait, so the end flags are still seen within it.
//
// Threads and lifetime: a loop thread owns its descriptor from the
// construction of its LoopWakeScope to the scope's destruction (one eventfd
// per loop run, closed at its end). ringLoop may be called from any thread at
// any time and does nothing while no loop of that kind runs. The record's
// GWakeLock guards the publication, so a ring never writes to a descriptor
// that was closed (or whose number was reused); nothing blocks under it.
#pragma once

#include "engine/core/RdpClientObject.h"

enum class RecordLoop { Agent = 0, Cloud = 1 };

class LoopWakeScope {
public:
    LoopWakeScope(RdpClientObject* record, RecordLoop loop);
    ~LoopWakeScope();
    LoopWakeScope(const LoopWakeScope&) = delete;
    LoopWakeScope& operator=(const LoopWakeScope&) = delete;

    // -1 when no descriptor could be made: the loop then waits its turns.
    int fd() const { return fd_; }

private:
    RdpClientObject* record_;
    RecordLoop loop_;
    int fd_;
};

// Rings the loop of that kind, if one runs.
void ringLoop(RdpClientObject* record, RecordLoop loop);
// Rings both (the connection ends, a reset starts).
void ringAllLoops(RdpClientObject* record);

enum WakeWait { WAKE_TIMEOUT = 0, WAKE_READABLE = 1, WAKE_RUNG = 2, WAKE_SOCKET_GONE = -1, WAKE_FAILED = -2 };
// Waits up to timeoutMs for `socket` to become readable or the loop to be
// rung; a ring is consumed. `socket` may be -1 (only the ring and the time
// count). WAKE_READABLE wins over WAKE_RUNG when both happened; an
// interrupted wait counts as a time-out, so the caller simply turns again.
WakeWait waitSocketOrRing(int socket, const LoopWakeScope& wake, int timeoutMs);
