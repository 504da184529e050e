#include "engine/core/DetachedThread.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

#include "engine/core/ConnectionEnd.h"
#include "engine/core/RecordLifetime.h"

namespace {

// The detached threads whose body has not returned yet. Never destroyed: a
// thread may still end while the process exits.
struct RunningThreads {
    std::mutex mutex;
    std::condition_variable ended;
    int count = 0;
};

RunningThreads& runningThreads()
{
    static RunningThreads* const threads = new RunningThreads();
    return *threads;
}

void countThreadStart()
{
    RunningThreads& threads = runningThreads();
    std::lock_guard<std::mutex> lock(threads.mutex);
    ++threads.count;
}

void countThreadEnd()
{
    RunningThreads& threads = runningThreads();
    std::lock_guard<std::mutex> lock(threads.mutex);
    --threads.count;
    threads.ended.notify_all();
}

} // namespace

bool start_detached(std::function<void()> body)
{
    countThreadStart();
    try {
        std::thread([body = std::move(body)] {
            body();
            countThreadEnd();
        }).detach();
        return true;
    } catch (const std::exception& e) {
        // No thread from the system (std::system_error), or no memory for
        // its state (std::bad_alloc).
        countThreadEnd();
        std::printf("calvora.rdp\nstart_detached|no thread: %s\n", e.what());
        return false;
    }
}

void countOutlivingThreadStart()
{
    countThreadStart();
}

void countOutlivingThreadEnd()
{
    countThreadEnd();
}

bool waitForDetachedThreads(int timeoutMs)
{
    RunningThreads& threads = runningThreads();
    std::unique_lock<std::mutex> lock(threads.mutex);
    return threads.ended.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return threads.count == 0; });
}

namespace {

// Starts `body` through `start`, then deletes `owned` on that thread; false,
// with `owned` deleted, when there is no thread.
template <typename Owned, typename Start>
bool startOwning(Owned* owned, std::function<void()> body, Start start)
{
    try {
        if (start([owned, body = std::move(body)] {
                body();
                delete owned;
            })) {
            return true;
        }
    } catch (const std::bad_alloc&) {
        // The closure did not fit in the function's own storage.
        std::printf("calvora.rdp\nstart_detached|no thread: no memory for its work\n");
    }
    delete owned;
    return false;
}

} // namespace

bool start_holding(RdpClientObject* record, std::function<void()> body)
{
    RecordHold* held = new (std::nothrow) RecordHold(record);
    return held && startOwning(held, std::move(body), start_detached);
}

bool start_counted(RdpClientObject* record, std::function<void()> body)
{
    RecordThreadScope* counted = new (std::nothrow) RecordThreadScope(record);
    return counted && startOwning(counted, std::move(body), [record](std::function<void()> inner) {
               return start_holding(record, std::move(inner));
           });
}
