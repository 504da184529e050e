#pragma once

#include <cstddef>
#include <cstdint>

// The growing response buffer of one transfer; after every append the byte
// behind the data is 0, so it always holds a terminated text.
struct CppMemoryStruct {
    char* memory = nullptr;
    std::size_t size = 0;
    // The most bytes the buffer takes; overLimit once a write would pass it.
    std::size_t limit = SIZE_MAX;
    bool overLimit = false;
    // Bytes allocated behind memory (doubling, so that a large reply is not
    // copied over and over).
    std::size_t capacity = 0;

    CppMemoryStruct();
    ~CppMemoryStruct();
    CppMemoryStruct(const CppMemoryStruct&) = delete;
    CppMemoryStruct& operator=(const CppMemoryStruct&) = delete;

    // False when the buffer cannot grow or would pass its limit; the data so
    // far stays.
    bool append(const char* data, std::size_t count);
};

// libcurl's write function over a CppMemoryStruct: returns the bytes taken,
// or 0 when the buffer cannot grow, which ends the transfer with a write error.
std::size_t CppWriteMemoryCallback(void* contents, std::size_t size, std::size_t nmemb, void* userp);
