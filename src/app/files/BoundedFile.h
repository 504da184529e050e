// Reads a small file of the user's folder whole, but never more than a valid
// one can hold: a larger file (damaged, or planted to stall the start) is
// not read at all. Free functions, no state, any thread.
#pragma once

#include <cstddef>
#include <string>

namespace bounded_file {

enum class Status {
    Read,     // bytes holds the whole file
    Missing,  // no such file, or it cannot be opened or read
    TooLarge, // larger than maxBytes; nothing was read
};

struct Contents {
    Status status = Status::Missing;
    std::string bytes;
};

// The file's bytes when it holds at most maxBytes. A regular file is judged
// by its size before anything is read; another kind (a pipe, a device) by
// reading at most maxBytes + 1.
Contents read(const std::string& path, std::size_t maxBytes);

} // namespace bounded_file
