#pragma once

#include "foundation/log/LogLevel.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <ctime>

// Size of the two formatting buffers of a log call: a message, and the whole
// line, each keep at most kLogBufferSize - 1 bytes.
constexpr std::size_t kLogBufferSize = 6144;

// printf-style formatting into a kLogBufferSize buffer, cut to fit. Returns the
// number of bytes kept; an encoding error leaves an empty text.
std::size_t str_format(char (&buffer)[kLogBufferSize], const char* fmt, ...) __attribute__((format(printf, 2, 3)));
std::size_t str_vformat(char (&buffer)[kLogBufferSize], const char* fmt, va_list args)
    __attribute__((format(printf, 2, 0)));

// The local time as "2024-03-05 09:07:02", or "-" when it cannot be read.
// The buffer must hold at least kTimeFieldSize bytes.
constexpr std::size_t kTimeFieldSize = 80;
void formatLocalTime(std::time_t when, char (&field)[kTimeFieldSize]);

// The current time in whole seconds since the epoch, from the system clock.
std::int64_t curGetTickCount();

// Whether a line of that level is printed, and whether it is uploaded: TEST
// lines never leave the machine, whatever the upload level. Inline: every
// log call asks both, most of them for a line that goes nowhere.
inline bool enableConsoleOutput(int level, int consoleLevel)
{
    return level >= consoleLevel;
}

inline bool enableUploadOutput(int level, int uploadLevel)
{
    return level >= uploadLevel && level > TEST;
}
