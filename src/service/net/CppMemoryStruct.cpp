/*
 * A growing, always zero-terminated byte buffer that libcurl fills through CppWriteMemoryCallback.
 * append refuses data on overflow, on a failed allocation or past limit, setting overLimit only in
 * the last case. The callback then returns 0, which makes libcurl end the transfer.
 */
#include "service/net/CppMemoryStruct.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

// One byte makes the buffer a valid empty C string at once; if malloc fails, memory stays null and
// every append is refused.
CppMemoryStruct::CppMemoryStruct() : memory(static_cast<char*>(std::malloc(1)))
{
    if (memory) {
        memory[0] = '\0';
        capacity = 1;
    }
}

CppMemoryStruct::~CppMemoryStruct()
{
    std::free(memory);
}

bool CppMemoryStruct::append(const char* data, std::size_t count)
{
    // Guards size + count + 1 against wrapping round.
    if (!memory || count > std::numeric_limits<std::size_t>::max() - size - 1) {
        return false;
    }
    // The min keeps the subtraction from wrapping when size already exceeds limit; with limit 10
    // and size 8, a count of 3 is over (3 > 2).
    if (count > limit - std::min(limit, size)) {
        overLimit = true;
        return false;
    }
    const std::size_t needed = size + count + 1;
    if (needed > capacity) {
        const std::size_t doubled = capacity > std::numeric_limits<std::size_t>::max() / 2 ? needed : capacity * 2;
        // Doubles but stops at limit + 1 (room for the terminator), never below needed: capacity
        // 64 and needed 70 give 128, while capacity 1 and needed 101 give 101.
        const std::size_t wanted = std::max(needed, std::min(doubled, limit == SIZE_MAX ? doubled : limit + 1));
        char* grown = static_cast<char*>(std::realloc(memory, wanted));
        if (!grown) {
            // realloc leaves the old block in place on failure, so the buffer keeps its contents
            // and size.
            return false;
        }
        memory = grown;
        capacity = wanted;
    }
    std::memcpy(memory + size, data, count);
    size += count;
    memory[size] = '\0';
    return true;
}

std::size_t CppWriteMemoryCallback(void* contents, std::size_t size, std::size_t nmemb, void* userp)
{
    // A product that would overflow returns 0, which ends the transfer.
    if (nmemb != 0 && size > std::numeric_limits<std::size_t>::max() / nmemb) {
        return 0;
    }
    const std::size_t count = size * nmemb;
    auto* buffer = static_cast<CppMemoryStruct*>(userp);
    return buffer->append(static_cast<const char*>(contents), count) ? count : 0;
}
