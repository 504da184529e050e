/*
 * Counts each target's calls in flight and keeps, per thread, the targets that thread is inside.
 * PinnedCall pins and unpins under the owner's mutex; retire marks the target removed so later
 * pins fail, then waits on callEnded until the count reaches zero.
 */
#include "app/session/CallPins.h"

#include <algorithm>
#include <vector>

namespace {

// The targets whose calls this thread is inside, innermost last.
thread_local std::vector<const PinnedTarget*> callsOfThisThread;

int callsOfThisThreadOn(const PinnedTarget& target)
{
    return static_cast<int>(std::count(callsOfThisThread.begin(), callsOfThisThread.end(), &target));
}

} // namespace

bool CallPins::pin(PinnedTarget& target)
{
    if (target.removed) {
        return false;
    }
    ++target.callsInFlight;
    callsOfThisThread.push_back(&target);
    return true;
}

void CallPins::unpin(PinnedTarget& target)
{
    --target.callsInFlight;
    auto last = std::find(callsOfThisThread.rbegin(), callsOfThisThread.rend(), &target);
    if (last != callsOfThisThread.rend()) {
        // The reverse iterator's base points one past the match, so std::next(last).base() erases
        // the innermost entry.
        callsOfThisThread.erase(std::next(last).base());
    }
    if (target.removed) {
        callEnded.notify_all();
    }
}

void CallPins::retire(PinnedTarget& target, std::unique_lock<std::mutex>& lock)
{
    target.removed = true;
    // A pin held by this thread keeps the count above zero, so waiting here would never end.
    if (callsOfThisThreadOn(target) > 0) {
        return;
    }
    callEnded.wait(lock, [&target] { return target.callsInFlight == 0; });
}

PinnedCall::PinnedCall(std::mutex& ownerMutex, CallPins& ownerPins, PinnedTarget& pinnedTarget)
    : mutex(ownerMutex), pins(ownerPins), target(pinnedTarget)
{
    std::lock_guard<std::mutex> lock(mutex);
    pinned = pins.pin(target);
}

PinnedCall::~PinnedCall()
{
    if (pinned) {
        std::lock_guard<std::mutex> lock(mutex);
        pins.unpin(target);
    }
}
