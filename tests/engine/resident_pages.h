// How much of a range of the process's memory is resident, from the kernel's
// page tables (mincore): what a frame really holds, whatever the code that
// mapped it believes.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace rdptest {

// The resident bytes of [bytes, bytes + size) in whole pages, or nothing
// when part of it is not mapped.
inline std::optional<size_t> residentBytes(const uint8_t* bytes, size_t size)
{
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t first = reinterpret_cast<uintptr_t>(bytes) / page * page;
    const uintptr_t end = reinterpret_cast<uintptr_t>(bytes) + size;
    std::vector<unsigned char> pages((end - first + page - 1) / page);
    if (mincore(reinterpret_cast<void*>(first), end - first, pages.data()) != 0) {
        return std::nullopt;
    }
    size_t resident = 0;
    for (unsigned char p : pages) {
        resident += (p & 1) ? page : 0;
    }
    return resident;
}

} // namespace rdptest
