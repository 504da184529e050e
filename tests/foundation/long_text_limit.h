#pragma once

// Shared by the tests that feed a text of a megabyte from outside (a service
// reply, a remark) through the code that shows or transforms it: the work
// has to grow with the text, not with its square, because it runs on the
// main thread. A linear pass over a megabyte takes milliseconds; the limit
// leaves room for the sanitizer build and a loaded machine while a quadratic
// pass (seconds to minutes) still fails clearly.

#include <chrono>
#include <cstddef>
#include <functional>

namespace long_text {

constexpr std::size_t kMegabyte = 1024 * 1024;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::chrono::milliseconds kLimit{900};
#else
constexpr std::chrono::milliseconds kLimit{400};
#endif

// How long work() takes, in milliseconds.
inline std::chrono::milliseconds timed(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

} // namespace long_text
