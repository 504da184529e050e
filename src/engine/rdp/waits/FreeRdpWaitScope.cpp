/*
 * Keeps one FreeRdpWaitState per thread, which a scope fills with its context and restores to the
 * previous context when it ends.
 */
#include "engine/rdp/waits/FreeRdpWaitScope.h"

namespace rdp {

FreeRdpWaitState& freeRdpWaitState()
{
    thread_local FreeRdpWaitState state;
    return state;
}

// previous_ is read before the context is replaced, so a nested scope restores the outer one; owed
// time and the count of instant wakes restart at zero.
FreeRdpWaitScope::FreeRdpWaitScope(rdpContext* context) : previous_(freeRdpWaitState().context)
{
    FreeRdpWaitState& state = freeRdpWaitState();
    state.context = context;
    state.owedMs = 0;
    state.instantWakes = 0;
}

FreeRdpWaitScope::~FreeRdpWaitScope()
{
    FreeRdpWaitState& state = freeRdpWaitState();
    state.context = previous_;
    // Cleared rather than restored, so the end of any scope, even an inner one, stops forwarding
    // on this thread.
    state.forwarder = nullptr;
    state.forwardCost = nullptr;
}

void FreeRdpWaitScope::forwardWhileWaiting(RelayForwarder* forwarder, std::atomic<uint64_t>* cost)
{
    FreeRdpWaitState& state = freeRdpWaitState();
    state.forwarder = forwarder;
    // The counter is kept only together with a forwarder, so a null forwarder drops both.
    state.forwardCost = forwarder ? cost : nullptr;
}

} // namespace rdp
