// The relayed connection a running session moves on its own client thread:
// adopted from the relay (the copy thread hands its live pair over), moved
// by a RelayForwarder in the event loop and inside FreeRDP's waits, and
// given back to the relay, which closes its sockets, when this ends -- on
// every road out of the session, an exception's too.
//
// Threads: the client thread of the connection only (the thread whose
// FreeRdpWaitScope it is handed to). Lifetime: inside that scope's and
// before the relay's end.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "engine/rdp/transport/RelayForwarder.h"

namespace rdp {

class FreeRdpWaitScope;
class UnixSocketRelay;

class AdoptedForwarder {
public:
    // Adopts the relay's live pair (none when `relay` is null or has none)
    // and hands its forwarder to `waits`, whose CPU time goes to `cost`.
    AdoptedForwarder(UnixSocketRelay* relay, FreeRdpWaitScope& waits, std::atomic<uint64_t>* cost);
    // Takes the forwarder back from the waits and releases the pair.
    ~AdoptedForwarder();
    AdoptedForwarder(const AdoptedForwarder&) = delete;
    AdoptedForwarder& operator=(const AdoptedForwarder&) = delete;

    // Null when nothing was adopted.
    RelayForwarder* get() { return forwarder_ ? &*forwarder_ : nullptr; }

private:
    UnixSocketRelay* relay_;
    FreeRdpWaitScope& waits_;
    std::optional<RelayForwarder> forwarder_;
};

} // namespace rdp
