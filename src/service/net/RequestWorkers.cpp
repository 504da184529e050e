/*
 * Keeps one process-wide counter under a mutex. enter and leave move the counter, while shutDown
 * closes admission for good and waits on the condition variable until the count reaches zero or
 * the time runs out.
 */
#include "service/net/RequestWorkers.h"

#include <condition_variable>
#include <mutex>

namespace request_workers {

namespace {

struct State {
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;
    bool closed = false;
};

// Never destroyed: a worker abandoned at shut-down may still leave after
// static destruction has begun.
State& state()
{
    static State* const shared = new State();
    return *shared;
}

} // namespace

bool enter()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.closed) {
        return false;
    }
    ++s.running;
    return true;
}

void leave()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (--s.running == 0) {
        s.idle.notify_all();
    }
}

bool shutDown(std::chrono::milliseconds wait)
{
    State& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    s.closed = true;
    // wait_for with a predicate returns the predicate's value, so false means workers were still
    // inside when the wait ran out.
    return s.idle.wait_for(lock, wait, [&s] { return s.running == 0; });
}

int running()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.running;
}

} // namespace request_workers
