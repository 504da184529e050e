#pragma once

#include <cstddef>

// The growing response buffer of one transfer; after every append the byte
// behind the data is 0, so it always holds a terminated text.
struct CppMemoryStruct {
    char* memory = nullptr;
    std::size_t size = 0;

    CppMemoryStruct();
    ~CppMemoryStruct();
    CppMemoryStruct(const CppMemoryStruct&) = delete;
    CppMemoryStruct& operator=(const CppMemoryStruct&) = delete;

    // False when the buffer cannot grow; the data so far stays.
    bool append(const char* data, std::size_t count);
};

// libcurl's write function over a CppMemoryStruct: returns the bytes taken,
// or 0 when the buffer cannot grow, which ends the transfer with a write error.
std::size_t CppWriteMemoryCallback(void* contents, std::size_t size, std::size_t nmemb, void* userp);
