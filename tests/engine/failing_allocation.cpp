/*
 * Replaces the global operator new and delete so that every form allocates with malloc and frees
 * with free, and decides before each allocation whether it throws std::bad_alloc instead. A
 * thread-local countdown arms the calling thread, and an atomic flag arms one failure for
 * whichever other thread allocates first. The nothrow forms turn that throw into a null return.
 */
#include "failing_allocation.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

namespace {

// Allocations before the one that fails on this thread; -1: none armed.
thread_local long t_allocationsBeforeFailure = -1;
std::atomic<bool> g_failOtherThread{false};
std::atomic<bool> g_otherThreadFailed{false};
std::atomic<std::thread::id> g_armingThread{};

bool failThisAllocation()
{
    // The countdown fails exactly one allocation. With before 2, two allocations succeed, the
    // third fails, and the count falls to -1, which reached() reports.
    if (t_allocationsBeforeFailure >= 0 && t_allocationsBeforeFailure-- == 0) {
        return true;
    }
    if (g_failOtherThread.load() && std::this_thread::get_id() != g_armingThread.load() &&
        g_failOtherThread.exchange(false)) {
        g_otherThreadFailed = true;
        return true;
    }
    return false;
}

void* allocate(std::size_t size)
{
    if (failThisAllocation()) {
        throw std::bad_alloc();
    }
    // A zero-size request takes 1 byte so that operator new still returns a non-null pointer.
    if (void* p = std::malloc(size ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}

void* allocateOrNull(std::size_t size) noexcept
{
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace

namespace failalloc {

OnThisThread::OnThisThread(long before)
{
    t_allocationsBeforeFailure = before;
}

OnThisThread::~OnThisThread()
{
    t_allocationsBeforeFailure = -1;
}

bool OnThisThread::reached() const
{
    return t_allocationsBeforeFailure < 0;
}

void failNextOnThisThread()
{
    t_allocationsBeforeFailure = 0;
}

void failNextOnAnotherThread()
{
    g_armingThread = std::this_thread::get_id();
    // Cleared before arming, so an earlier arming's failure doesn't read as this one's.
    g_otherThreadFailed = false;
    g_failOtherThread = true;
}

bool anotherThreadFailed()
{
    return g_otherThreadFailed.load();
}

} // namespace failalloc

// Every form goes through malloc and free, so that each delete matches its
// new whichever form made it.
void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return allocateOrNull(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return allocateOrNull(size);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
