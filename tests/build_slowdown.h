// How much slower the build under test runs than a plain one, for the timing
// limits and waits of tests: a limit is written for a plain build on an idle
// machine and passed through scaled(), which multiplies it by the build's
// slowdown (kBuildSlowdown) and by room for a machine busy with other builds
// and tests (kLoadAllowance), so the same test holds under AddressSanitizer
// and under ThreadSanitizer on a loaded machine. The factors are generous on
// purpose: a limit catches a wait that is clearly wrong (a missed event, a
// wait for a deadline that should not be waited for), not a slow machine.
// Header only, constants only; usable from any thread.
#pragma once

#include <chrono>

namespace build_slowdown {

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QEV_TEST_BUILD_THREAD_SANITIZER 1
#endif
#if __has_feature(address_sanitizer)
#define QEV_TEST_BUILD_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define QEV_TEST_BUILD_THREAD_SANITIZER 1
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QEV_TEST_BUILD_ADDRESS_SANITIZER 1
#endif

#if defined(QEV_TEST_BUILD_THREAD_SANITIZER)
// ThreadSanitizer slows every memory access and every lock, and loading an
// instrumented program with its shadow memory takes a second or more.
inline constexpr int kBuildSlowdown = 5;
inline constexpr char kBuildName[] = "ThreadSanitizer build";
#elif defined(QEV_TEST_BUILD_ADDRESS_SANITIZER)
inline constexpr int kBuildSlowdown = 4;
inline constexpr char kBuildName[] = "AddressSanitizer build";
#else
inline constexpr int kBuildSlowdown = 1;
inline constexpr char kBuildName[] = "plain build";
#endif

// A CI machine runs other builds and tests beside this one.
inline constexpr int kLoadAllowance = 2;

// A limit written for a plain build on an idle machine, in this build.
template <class Rep, class Period>
constexpr std::chrono::duration<Rep, Period> scaled(std::chrono::duration<Rep, Period> plainLimit)
{
    return plainLimit * (kBuildSlowdown * kLoadAllowance);
}
constexpr int scaledMs(int plainLimitMs)
{
    return plainLimitMs * kBuildSlowdown * kLoadAllowance;
}

} // namespace build_slowdown
