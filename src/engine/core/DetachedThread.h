// Starting an engine thread that nobody joins, and the count of those that
// still run. Any thread may start one; the count has a lock of its own. The
// starts never throw (their callers include C libraries' callbacks): no
// thread, or no memory for one, is a false answer and one log line. (A
// caller's body that captures more than two pointers is allocated by the
// caller's own conversion to std::function.)
#pragma once

#include <functional>
#include <new>
#include <utility>

#include "engine/core/RdpClientObject.h"

// False when the system could not create the thread, or had no memory for it.
bool start_detached(std::function<void()> body);

// Every thread of start_detached counts as running from before it starts
// until its body has returned. Waits until every one has ended, at most
// timeoutMs; false when some still run.
bool waitForDetachedThreads(int timeoutMs);

// A thread started elsewhere that nobody joins any more (an RDP client
// thread that outlived its stop and frees its client when it ends) counts
// as running between these two calls, so that an exit that finds it still
// running leaves the libraries it may be inside alone.
void countOutlivingThreadStart();
void countOutlivingThreadEnd();

// Runs `body` on a detached thread with a work item of its own, which the
// thread frees. False, with nothing left behind, when the item or the thread
// could not be had (the caller then counts the work as failed).
template <typename Work, typename Result, typename... Args>
bool start_detached_with(Result (*body)(Work*), Args&&... args)
{
    Work* work = new (std::nothrow) Work{std::forward<Args>(args)...};
    if (!work) {
        return false;
    }
    if (start_detached([body, work] { body(work); })) {
        return true;
    }
    delete work;
    return false;
}

// As start_detached, and the thread holds the record (RecordHold) from
// before it starts until its body returns, so that a release waits for it.
// Every thread that is given a record starts this way (or counted, below).
bool start_holding(RdpClientObject* record, std::function<void()> body);

template <typename Work, typename Result, typename... Args>
bool start_holding_with(RdpClientObject* record, Result (*body)(Work*), Args&&... args)
{
    Work* work = new (std::nothrow) Work{std::forward<Args>(args)...};
    if (!work) {
        return false;
    }
    if (start_holding(record, [body, work] { body(work); })) {
        return true;
    }
    delete work;
    return false;
}

// As start_holding, and the thread counts among the record's running
// threads (RecordThreadScope) from before it starts until its body returns,
// so that a reset looking in between still sees it.
bool start_counted(RdpClientObject* record, std::function<void()> body);

template <typename Work, typename Result, typename... Args>
bool start_counted_with(RdpClientObject* record, Result (*body)(Work*), Args&&... args)
{
    Work* work = new (std::nothrow) Work{std::forward<Args>(args)...};
    if (!work) {
        return false;
    }
    if (start_counted(record, [body, work] { body(work); })) {
        return true;
    }
    delete work;
    return false;
}
