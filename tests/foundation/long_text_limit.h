#pragma once

// Shared by the tests that feed a text of a megabyte from outside (a service
// reply, a remark) through the code that shows or transforms it: the work
// has to grow with the text, not with its square, because it runs on the
// main thread. A linear pass over a megabyte takes a few hundred ms at most
// in the sanitizer build; the limit leaves room for that build while a
// quadratic pass (seconds to minutes) still fails clearly. The time counted
// is the calling thread's processor time, so waiting for a processor does
// not count; but the same pass takes more processor time on a machine busy
// with other work (shared caches, slower page faults), hence the load
// allowance on top of each build's figure.

#include "build_slowdown.h"

#include <chrono>
#include <cstddef>
#include <functional>

#include <time.h>

namespace long_text {

constexpr std::size_t kMegabyte = 1024 * 1024;

#if defined(QEV_TEST_BUILD_THREAD_SANITIZER)
// ThreadSanitizer checks every memory access: a linear pass over a megabyte
// takes up to about 1.5 s there, a quadratic one still far longer.
constexpr std::chrono::milliseconds kBuildLimit{3000};
#elif defined(QEV_TEST_BUILD_ADDRESS_SANITIZER)
constexpr std::chrono::milliseconds kBuildLimit{900};
#else
constexpr std::chrono::milliseconds kBuildLimit{400};
#endif
constexpr std::chrono::milliseconds kLimit = kBuildLimit * build_slowdown::kLoadAllowance;

inline std::chrono::nanoseconds threadTime()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The processor time work() takes on this thread, in milliseconds.
inline std::chrono::milliseconds timed(const std::function<void()>& work)
{
    const auto start = threadTime();
    work();
    return std::chrono::duration_cast<std::chrono::milliseconds>(threadTime() - start);
}

} // namespace long_text
