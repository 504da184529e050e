// Tells ThreadSanitizer about the engine's WinPR critical sections. WinPR
// takes an uncontended critical section with one atomic operation inside
// its own (uninstrumented) library, so without these the sanitizer sees no
// order between two threads that hold the same lock one after the other.
// Nothing in a build without ThreadSanitizer.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define QEV_TSAN_ENABLED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QEV_TSAN_ENABLED 1
#endif
#endif

#ifdef QEV_TSAN_ENABLED
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
inline void tsanAcquired(void* lock)
{
    __tsan_acquire(lock);
}
inline void tsanReleasing(void* lock)
{
    __tsan_release(lock);
}
#else
inline void tsanAcquired(void*) {}
inline void tsanReleasing(void*) {}
#endif
