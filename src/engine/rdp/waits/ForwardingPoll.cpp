/*
 * Polls the caller's descriptors together with those of the thread's relay forwarder, pumping the
 * forwarder whenever one of its own descriptors woke, and repeats until a caller descriptor is
 * ready, the time runs out or poll fails. The forwarder and its CPU-cost counter come from the
 * thread's FreeRdpWaitState.
 */
#include "engine/rdp/waits/ForwardingPoll.h"

#include <algorithm>
#include <cstdint>

#include "engine/platform/SelectionTuning.h"
#include "engine/rdp/ThreadCpuCost.h"
#include "engine/rdp/transport/RelayForwarder.h"
#include "engine/rdp/waits/FreeRdpWaitScope.h"

namespace rdp {

int pollWhileForwarding(struct pollfd* fds, nfds_t count, int timeoutMs)
{
    FreeRdpWaitState& state = freeRdpWaitState();
    RelayForwarder* forwarder = state.forwarder;
    if (!forwarder || count > static_cast<nfds_t>(kMaxForwardedPollFds)) {
        return ::poll(fds, count, timeoutMs);
    }
    // The deadline is fixed once, so every turn shares the caller's original timeout; for a
    // negative timeout it is unused.
    const uint64_t deadline = timeoutMs < 0 ? 0 : monotonicMs() + static_cast<uint64_t>(timeoutMs);
    struct pollfd all[kMaxForwardedPollFds + RelayForwarder::kMaxPollFds];
    for (;;) {
        std::copy(fds, fds + count, all);
        const int extra = forwarder->pollFds(all + count, RelayForwarder::kMaxPollFds);
        int wait = -1;
        if (timeoutMs >= 0) {
            const uint64_t now = monotonicMs();
            // Example: a 50 ms timeout and a first turn of 30 ms leave 20 ms for the next poll;
            // once the deadline has passed, poll only checks and returns.
            wait = now >= deadline ? 0 : static_cast<int>(deadline - now);
        }
        const int got = ::poll(all, count + static_cast<nfds_t>(extra), wait);
        if (got < 0) {
            return got;
        }
        int ready = 0;
        for (nfds_t i = 0; i < count; ++i) {
            fds[i].revents = all[i].revents;
            ready += all[i].revents != 0 ? 1 : 0;
        }
        // got also counts the forwarder's entries, so got above ready means one of them fired.
        if (got > ready) {
            // Once either side has closed, the forwarder shuts FreeRDP's end
            // down: the next poll sees it.
            ThreadCpuCost cost(state.forwardCost);
            forwarder->pump();
        }
        // Returns once any of the caller's descriptors is ready, or 0 on timeout; a wake for the
        // forwarder alone loops again.
        if (ready > 0 || got == 0) {
            return ready;
        }
    }
}

} // namespace rdp
