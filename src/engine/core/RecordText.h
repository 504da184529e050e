// Fixed-size text fields: every store clears the whole array and cuts a
// longer text to capacity - 1 bytes, so the field always stays terminated.
#pragma once

#include <cstddef>
#include <cstring>

inline void copyText(char* dst, size_t capacity, const char* src)
{
    if (capacity == 0) {
        return;
    }
    std::memset(dst, 0, capacity);
    if (!src) {
        return;
    }
    const size_t n = strnlen(src, capacity - 1);
    std::memcpy(dst, src, n);
}

template <size_t N>
inline void copyText(char (&dst)[N], const char* src)
{
    copyText(dst, N, src);
}

// Overwrites a secret so that it does not outlive its use in memory. The
// volatile writes keep the compiler from dropping the clearing of a buffer
// that is not read afterwards.
inline void wipeBytes(void* p, size_t n)
{
    volatile unsigned char* b = static_cast<volatile unsigned char*>(p);
    while (n--) {
        *b++ = 0;
    }
}

template <size_t N>
inline void wipeText(char (&dst)[N])
{
    wipeBytes(dst, N);
}
