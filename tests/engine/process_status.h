// The process's own memory figures from /proc/self/status, for the tests
// that hold what a frame or a host's claim may cost (header-only: each unit
// test is one source file).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace rdptest {

// A field of /proc/self/status ("VmRSS:", "VmHWM:", "VmSize:") in bytes, -1
// when it cannot be read.
inline int64_t statusBytes(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::atoll(line.c_str() + std::strlen(field)) * 1024;
        }
    }
    return -1;
}

} // namespace rdptest
