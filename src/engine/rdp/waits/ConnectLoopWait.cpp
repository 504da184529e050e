#include "engine/rdp/waits/ConnectLoopWait.h"

#include <freerdp/freerdp.h>

#include <poll.h>

#include <cstdint>

#include "engine/platform/SelectionTuning.h"
#include "engine/rdp/waits/ForwardingPoll.h"
#include "engine/rdp/waits/FreeRdpWaitScope.h"

namespace rdp {
namespace {

// A wait that pays back owed time lasts at most this much longer than asked:
// an abort is still seen within the engine's usual turn.
constexpr unsigned kMaxPaybackMs = 400;
// So many waits in a row that end at once make the next one a plain sleep:
// a transport that stays readable without being read must not turn the
// connect loop into a spin that uses up its turns.
constexpr int kMaxInstantWakes = 8;

// Waits up to timeoutMs for a descriptor of the context's transport; true
// when one became readable.
bool pollTransport(rdpContext* context, unsigned timeoutMs)
{
    void* readable[kMaxForwardedPollFds] = {};
    void* writable[kMaxForwardedPollFds] = {};
    int readCount = 0;
    int writeCount = 0;
    if (!context->instance || !freerdp_get_fds(context->instance, readable, &readCount, writable, &writeCount) ||
        readCount <= 0 || readCount > kMaxForwardedPollFds) {
        pollWhileForwarding(nullptr, 0, static_cast<int>(timeoutMs));
        return false;
    }
    struct pollfd fds[kMaxForwardedPollFds];
    for (int i = 0; i < readCount; ++i) {
        fds[i] = {static_cast<int>(reinterpret_cast<intptr_t>(readable[i])), POLLIN, 0};
    }
    return pollWhileForwarding(fds, static_cast<nfds_t>(readCount), static_cast<int>(timeoutMs)) > 0;
}

} // namespace

ConnectLoopWaitPlan planConnectLoopWait(unsigned askedMs, unsigned owedMs)
{
    const unsigned payback = owedMs < kMaxPaybackMs ? owedMs : kMaxPaybackMs;
    return {askedMs + payback};
}

unsigned owedAfterConnectLoopWait(unsigned askedMs, unsigned owedMs, unsigned waitedMs)
{
    if (waitedMs < askedMs) {
        return owedMs + (askedMs - waitedMs);
    }
    const unsigned paid = waitedMs - askedMs;
    return paid >= owedMs ? 0 : owedMs - paid;
}

unsigned waitForTransport(unsigned ms)
{
    FreeRdpWaitState& state = freeRdpWaitState();
    rdpContext* context = state.context;
    if (!context || state.instantWakes >= kMaxInstantWakes) {
        state.instantWakes = 0;
        // A plain sleep, during which a session's relayed bytes still move.
        pollWhileForwarding(nullptr, 0, static_cast<int>(ms));
        return ms;
    }
    const uint64_t start = monotonicMs();
    const bool readable = pollTransport(context, planConnectLoopWait(ms, state.owedMs).timeoutMs);
    const auto waited = static_cast<unsigned>(monotonicMs() - start);
    state.owedMs = owedAfterConnectLoopWait(ms, state.owedMs, waited);
    state.instantWakes = readable && waited == 0 ? state.instantWakes + 1 : 0;
    return waited;
}

} // namespace rdp
