/*
 * Fixed-buffer printf formatting, the local-time field of each line and a seconds clock.
 */
#include "foundation/log/LogFormat.h"

#include <chrono>
#include <cstdio>

std::size_t str_vformat(char (&buffer)[kLogBufferSize], const char* fmt, va_list args)
{
    const int written = std::vsnprintf(buffer, kLogBufferSize, fmt, args);
    if (written < 0) {
        buffer[0] = '\0';
        return 0;
    }
    // vsnprintf returns the length the full text would have had; for a 7000-byte message the
    // buffer keeps 6143 bytes plus a NUL and 6143 is returned.
    return static_cast<std::size_t>(written) < kLogBufferSize ? static_cast<std::size_t>(written) : kLogBufferSize - 1;
}

std::size_t str_format(char (&buffer)[kLogBufferSize], const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const std::size_t length = str_vformat(buffer, fmt, args);
    va_end(args);
    return length;
}

void formatLocalTime(std::time_t when, char (&field)[kTimeFieldSize])
{
    std::tm local{};
    // localtime_r fills the caller's struct, so threads logging at once never share a result.
    if (!localtime_r(&when, &local)) {
        std::snprintf(field, kTimeFieldSize, "-");
        return;
    }
    std::snprintf(field, kTimeFieldSize, "%d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

std::int64_t curGetTickCount()
{
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    // duration_cast truncates, so the fractional second is dropped.
    return std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch).count();
}
