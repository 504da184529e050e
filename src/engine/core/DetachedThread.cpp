#include "engine/core/DetachedThread.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>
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
    } catch (const std::system_error& e) {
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

bool start_holding(RdpClientObject* record, std::function<void()> body)
{
    RecordHold* held = new (std::nothrow) RecordHold(record);
    if (!held) {
        return false;
    }
    if (start_detached([held, body = std::move(body)] {
            body();
            delete held;
        })) {
        return true;
    }
    delete held;
    return false;
}

bool start_counted(RdpClientObject* record, std::function<void()> body)
{
    RecordThreadScope* counted = new (std::nothrow) RecordThreadScope(record);
    if (!counted) {
        return false;
    }
    if (start_holding(record, [counted, body = std::move(body)] {
            body();
            delete counted;
        })) {
        return true;
    }
    delete counted;
    return false;
}
