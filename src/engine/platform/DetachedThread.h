// Starting an engine thread that nobody joins.
#pragma once

#include <functional>
#include <new>
#include <utility>

// False when the system could not create the thread.
bool start_detached(std::function<void()> body);

// Runs `body` on a detached thread with a work item of its own, which the
// thread frees. False, with nothing left behind, when the item or the thread
// could not be had (the caller then counts the work as failed).
template <typename Work, typename Result, typename... Args>
bool start_detached_with(Result (*body)(Work*), Args&&... args)
{
    Work* work = new (std::nothrow) Work{std::forward<Args>(args)...};
    if (!work)
        return false;
    if (start_detached([body, work] { body(work); }))
        return true;
    delete work;
    return false;
}
