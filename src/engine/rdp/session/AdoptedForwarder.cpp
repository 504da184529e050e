/*
 * Ties an adopted relay pair to this object's lifetime: construction hands its forwarder to the
 * waits, and destruction undoes both.
 */
#include "engine/rdp/session/AdoptedForwarder.h"

#include <utility>

#include "engine/rdp/transport/UnixSocketRelay.h"
#include "engine/rdp/waits/FreeRdpWaitScope.h"

namespace rdp {

AdoptedForwarder::AdoptedForwarder(UnixSocketRelay* relay, FreeRdpWaitScope& waits, std::atomic<uint64_t>* cost)
    : relay_(relay), waits_(waits)
{
    AdoptedPair pair;
    if (relay_ && relay_->adopt(&pair)) {
        forwarder_.emplace(std::move(pair));
        waits_.forwardWhileWaiting(&*forwarder_, cost);
    }
}

AdoptedForwarder::~AdoptedForwarder()
{
    if (forwarder_) {
        // Done before the release, so no wait pumps a forwarder whose sockets are gone.
        waits_.forwardWhileWaiting(nullptr, nullptr);
        relay_->release(forwarder_->pair());
    }
}

} // namespace rdp
