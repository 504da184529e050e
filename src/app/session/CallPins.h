// Lets an owner remove an object that other threads may be calling right
// now: every call on a registered object is pinned, and removal waits until
// the calls of other threads have ended.
//
// Lock: every function runs under the owner's one mutex, which the owner
// passes in; the call itself runs without it. A thread that removes an
// object from inside a call on that same object does not wait (it would wait
// for itself); such a caller must not destroy the object before its call
// returns. Removal must not happen while holding anything that a pinned call
// may wait for.
#pragma once

#include <condition_variable>
#include <mutex>

// The bookkeeping of one registered object.
struct PinnedTarget {
    int callsInFlight = 0;
    bool removed = false;
};

class CallPins {
public:
    // False when the target is already removed (then nothing is pinned).
    bool pin(PinnedTarget& target);
    void unpin(PinnedTarget& target);
    // Marks the target removed; returns once no other thread is inside a
    // call on it. The lock is released while waiting.
    void retire(PinnedTarget& target, std::unique_lock<std::mutex>& lock);

private:
    std::condition_variable callEnded;
};

// One pinned call: pins on construction, unpins on destruction, each under
// the owner's mutex.
class PinnedCall {
public:
    PinnedCall(std::mutex& mutex, CallPins& pins, PinnedTarget& target);
    ~PinnedCall();
    PinnedCall(const PinnedCall&) = delete;
    PinnedCall& operator=(const PinnedCall&) = delete;

    // False when the target was removed before the call: skip it.
    bool active() const { return pinned; }

private:
    std::mutex& mutex;
    CallPins& pins;
    PinnedTarget& target;
    bool pinned;
};
