/*
 * Builds and parses little-endian frames with a 4-byte length prefix over caller-owned buffers.
 * frame_begin reserves the prefix. Each write checks for room first; a shortage sets a sticky
 * overflow flag that turns every later write into a no-op. frame_end then patches the body length
 * into the prefix, or returns 0 after an overflow. Reads never pass the end: a short read returns
 * 0 and moves the cursor to the end, so every later read also returns 0.
 */
#include "engine/net/Framing.h"

#include <arpa/inet.h>

#include <cstring>

namespace {

bool reserve(FrameWriter& w, size_t n)
{
    // Overflow is sticky: after one refused write, even a smaller later write is refused, so a
    // frame never carries a gap.
    if (w.overflow || static_cast<size_t>(w.end - w.cur) < n) {
        w.overflow = true;
        return false;
    }
    return true;
}

void put_le(FrameWriter& w, uint64_t value, size_t n)
{
    if (!reserve(w, n)) {
        return;
    }
    // Byte i takes bits 8i to 8i+7: value 0x1234 with n = 2 writes 0x34 then 0x12.
    for (size_t i = 0; i < n; ++i) {
        *w.cur++ = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Reads n little-endian bytes; 0 (and the cursor at the end) when fewer
// remain.
uint64_t get_le(FrameReader& r, size_t n)
{
    if (frame_remaining(r) < n) {
        r.cur = r.end;
        return 0;
    }
    uint64_t value = 0;
    for (size_t i = 0; i < n; ++i) {
        value |= static_cast<uint64_t>(r.cur[i]) << (8 * i);
    }
    r.cur += n;
    return value;
}

} // namespace

FrameWriter frame_begin(uint8_t* buffer, size_t capacity)
{
    FrameWriter w{buffer, buffer, buffer + capacity, false};
    put_le(w, 0, 4);
    return w;
}

size_t frame_end(FrameWriter& w)
{
    if (w.overflow) {
        return 0;
    }
    const size_t total = static_cast<size_t>(w.cur - w.begin);
    // The prefix counts only the body. Three write_int calls after frame_begin give total 16, so
    // 12 is stored as 0C 00 00 00.
    const uint32_t body = static_cast<uint32_t>(total - 4);
    for (size_t i = 0; i < 4; ++i) {
        w.begin[i] = static_cast<uint8_t>(body >> (8 * i));
    }
    return total;
}

void write_byte(FrameWriter& w, uint8_t value)
{
    put_le(w, value, 1);
}
void write_short(FrameWriter& w, int value)
{
    put_le(w, static_cast<uint16_t>(value), 2);
}
void write_int(FrameWriter& w, uint32_t value)
{
    put_le(w, value, 4);
}
void write_int64(FrameWriter& w, int64_t value)
{
    put_le(w, static_cast<uint64_t>(value), 8);
}

void write_bytes(FrameWriter& w, const void* bytes, size_t length)
{
    // A zero-length write returns before reserving, so it neither moves the cursor nor sets
    // overflow, even with a null pointer.
    if (length == 0 || !reserve(w, length)) {
        return;
    }
    std::memcpy(w.cur, bytes, length);
    w.cur += length;
}

void write_string(FrameWriter& w, const char* text)
{
    const size_t n = text ? std::strlen(text) : 0;
    // Length and text are reserved together, so an overflow never leaves a length without its
    // text. A null text is written as length 0.
    if (!reserve(w, 4 + n)) {
        return;
    }
    write_int(w, static_cast<uint32_t>(n));
    write_bytes(w, text, n);
}

void write_fixed_text(FrameWriter& w, const char* text, size_t width)
{
    if (!reserve(w, width)) {
        return;
    }
    // The field is zero-padded. A text of width bytes or more is cut to width with no terminator.
    std::memset(w.cur, 0, width);
    if (text) {
        std::memcpy(w.cur, text, strnlen(text, width));
    }
    w.cur += width;
}

void write_ipv4(FrameWriter& w, const char* dotted)
{
    struct in_addr addr = {};
    // A null or unparsable address is written as INADDR_NONE. s_addr is already in network order,
    // so its bytes go out as stored, not little-endian.
    if (!dotted || inet_pton(AF_INET, dotted, &addr) != 1) {
        addr.s_addr = INADDR_NONE;
    }
    write_bytes(w, &addr.s_addr, 4);
}

FrameReader frame_reader(const uint8_t* body, size_t length)
{
    return FrameReader{body, body + length};
}

size_t frame_remaining(const FrameReader& r)
{
    return static_cast<size_t>(r.end - r.cur);
}

uint8_t read_byte(FrameReader& r)
{
    return static_cast<uint8_t>(get_le(r, 1));
}
int read_short(FrameReader& r)
{
    // Sign-extended: bytes FF FF read as -1 here but as 65535 through read_ushort.
    return static_cast<int16_t>(get_le(r, 2));
}
uint16_t read_ushort(FrameReader& r)
{
    return static_cast<uint16_t>(get_le(r, 2));
}
uint32_t read_int(FrameReader& r)
{
    return static_cast<uint32_t>(get_le(r, 4));
}
int64_t read_int64(FrameReader& r)
{
    return static_cast<int64_t>(get_le(r, 8));
}

size_t read_string(FrameReader& r, char* dst, size_t capacity)
{
    const size_t count = frame_remaining(r) >= 4 ? read_int(r) : (r.cur = r.end, 0);
    // A count larger than the bytes left is clamped. The cursor skips the whole text present, even
    // when dst got a shortened copy, so the next field stays aligned. The return value is the
    // number of bytes copied.
    const size_t present = count < frame_remaining(r) ? count : frame_remaining(r);
    size_t copied = 0;
    if (dst && capacity > 0) {
        copied = present < capacity - 1 ? present : capacity - 1;
        std::memcpy(dst, r.cur, copied);
        dst[copied] = '\0';
    }
    r.cur += present;
    return copied;
}

void read_ipv4(FrameReader& r, char* dst, size_t capacity)
{
    struct in_addr addr = {};
    if (frame_remaining(r) >= 4) {
        std::memcpy(&addr.s_addr, r.cur, 4);
        r.cur += 4;
    } else {
        r.cur = r.end;
    }
    if (!inet_ntop(AF_INET, &addr, dst, static_cast<socklen_t>(capacity)) && capacity > 0) {
        dst[0] = '\0';
    }
}
