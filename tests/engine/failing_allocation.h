// Allocation failures on demand for the test programs that link
// failing_allocation.cpp, which replaces the global operator new: armed,
// one allocation throws std::bad_alloc. Arming for the calling thread is
// that thread's own (thread-local); arming for the other threads is one
// process-wide failure, taken by the first other thread that allocates.
#pragma once

namespace failalloc {

// The allocation after `before` more on this thread fails, for the
// object's lifetime; reached() says whether it came.
class OnThisThread {
public:
    explicit OnThisThread(long before);
    ~OnThisThread();
    bool reached() const;
    OnThisThread(const OnThisThread&) = delete;
    OnThisThread& operator=(const OnThisThread&) = delete;
};

// From now on the next allocation of this thread fails (no scope: for a
// callback that arms its own thread and returns).
void failNextOnThisThread();

// The next allocation of any thread but this one fails;
// anotherThreadFailed() says whether one did.
void failNextOnAnotherThread();
bool anotherThreadFailed();

} // namespace failalloc
