// Bounded little-endian reading of one message from the host. The host
// chooses every byte, counts included, so each read checks what is left
// first and fails instead of reading past the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace channels {

class ReadCursor {
public:
    ReadCursor(const uint8_t* data, size_t size) : cur_(data), end_(data + size) {}

    size_t remaining() const { return static_cast<size_t>(end_ - cur_); }

    bool readU8(uint8_t& out)
    {
        if (remaining() < 1) {
            return false;
        }
        out = *cur_++;
        return true;
    }
    bool readU16(uint16_t& out)
    {
        if (remaining() < 2) {
            return false;
        }
        out = static_cast<uint16_t>(cur_[0] | (cur_[1] << 8));
        cur_ += 2;
        return true;
    }
    bool readU32(uint32_t& out)
    {
        if (remaining() < 4) {
            return false;
        }
        out = static_cast<uint32_t>(cur_[0]) | (static_cast<uint32_t>(cur_[1]) << 8) |
              (static_cast<uint32_t>(cur_[2]) << 16) | (static_cast<uint32_t>(cur_[3]) << 24);
        cur_ += 4;
        return true;
    }

    // A string field: u32 byte count N, then N bytes without a terminator.
    // Stores the first min(N, capacity - 1) bytes and a terminator. Fails,
    // storing nothing and consuming nothing, when N exceeds what is left.
    bool readString(char* out, size_t capacity)
    {
        const uint8_t* start = cur_;
        uint32_t count = 0;
        if (capacity == 0 || !readU32(count)) {
            return false;
        }
        if (count > remaining()) {
            cur_ = start;
            return false;
        }
        const size_t kept = count < capacity - 1 ? count : capacity - 1;
        std::memcpy(out, cur_, kept);
        out[kept] = '\0';
        cur_ += count;
        return true;
    }

private:
    const uint8_t* cur_;
    const uint8_t* end_;
};

} // namespace channels
