// Little-endian building of one request for the host into a fixed buffer.
// A field that does not fit fails the whole request: nothing is ever
// written past the buffer, and a failed request is not sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace channels {

class RequestWriter {
public:
    RequestWriter(uint8_t* buffer, size_t capacity) : buf_(buffer), cap_(capacity) { std::memset(buf_, 0, cap_); }

    RequestWriter& u16(uint16_t v)
    {
        if (room(2)) {
            buf_[len_++] = static_cast<uint8_t>(v);
            buf_[len_++] = static_cast<uint8_t>(v >> 8);
        }
        return *this;
    }
    RequestWriter& u32(uint32_t v)
    {
        if (room(4)) {
            for (int i = 0; i < 4; ++i) {
                buf_[len_++] = static_cast<uint8_t>(v >> (8 * i));
            }
        }
        return *this;
    }
    // u32 byte count, then the bytes without a terminator; the text is cut
    // to maxBytes first.
    RequestWriter& string(const char* text, size_t maxBytes)
    {
        size_t n = text ? strnlen(text, maxBytes) : 0;
        u32(static_cast<uint32_t>(n));
        if (room(n)) {
            std::memcpy(buf_ + len_, text, n);
            len_ += n;
        }
        return *this;
    }

    // Appends the u32 trailer holding the bytes before it. The count of bytes
    // before the trailer, or 0 when the request did not fit.
    size_t finish()
    {
        const size_t before = len_;
        u32(static_cast<uint32_t>(before));
        return ok_ ? before : 0;
    }

    bool ok() const { return ok_; }

private:
    bool room(size_t n)
    {
        if (!ok_ || cap_ - len_ < n) {
            ok_ = false;
        }
        return ok_;
    }

    uint8_t* buf_;
    size_t cap_;
    size_t len_ = 0;
    bool ok_ = true;
};

} // namespace channels
