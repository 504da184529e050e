/*
 * Builds and parses the peers' byte format. PeerEncoder appends each integer as two halves of the
 * next smaller width, low half first, down to single bytes. PeerDecoder reads the same way from a
 * position that advances through its body. Strings carry a u32 count, fixed text is zero-padded to
 * a width, and frame() puts the body's length in front. Every decoder read checks the remaining
 * bytes first, so a short body throws out_of_range instead of reading past the end.
 */
#include "peers/platform_codec.h"

#include <cstdio>
#include <stdexcept>

namespace peers {

PeerEncoder& PeerEncoder::u8(uint8_t v)
{
    body_.push_back(v);
    return *this;
}

PeerEncoder& PeerEncoder::u16(uint16_t v)
{
    // Low byte first, so 0x1234 becomes 34 12.
    return u8(v & 0xFF).u8(v >> 8);
}

PeerEncoder& PeerEncoder::u32(uint32_t v)
{
    return u16(v & 0xFFFF).u16(v >> 16);
}

PeerEncoder& PeerEncoder::u64(uint64_t v)
{
    return u32(static_cast<uint32_t>(v)).u32(static_cast<uint32_t>(v >> 32));
}

PeerEncoder& PeerEncoder::str(const std::string& s)
{
    u32(static_cast<uint32_t>(s.size()));
    body_.insert(body_.end(), s.begin(), s.end());
    return *this;
}

PeerEncoder& PeerEncoder::ipv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    return u8(a).u8(b).u8(c).u8(d);
}

PeerEncoder& PeerEncoder::raw(const Bytes& b)
{
    body_.insert(body_.end(), b.begin(), b.end());
    return *this;
}

PeerEncoder& PeerEncoder::fixedText(const std::string& s, size_t width)
{
    for (size_t i = 0; i < width; ++i) {
        // Longer text is cut to the width and shorter text is padded with zeros, so "ab" with
        // width 4 gives 61 62 00 00.
        u8(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
    }
    return *this;
}

Bytes PeerEncoder::frame() const
{
    PeerEncoder out;
    // A 3-byte body becomes 03 00 00 00 followed by the body.
    out.u32(static_cast<uint32_t>(body_.size())).raw(body_);
    return out.body();
}

void PeerDecoder::need(size_t n) const
{
    if (remaining() < n) {
        throw std::out_of_range("frame too short");
    }
}

uint8_t PeerDecoder::u8()
{
    need(1);
    return body_[pos_++];
}

uint16_t PeerDecoder::u16()
{
    // The low byte is read in its own statement because the two operands of | are unsequenced.
    // With both reads in one expression, the wire order would not be guaranteed.
    const uint16_t lo = u8();
    return static_cast<uint16_t>(lo | u8() << 8);
}

uint32_t PeerDecoder::u32()
{
    const uint32_t lo = u16();
    return lo | static_cast<uint32_t>(u16()) << 16;
}

uint64_t PeerDecoder::u64()
{
    const uint64_t lo = u32();
    return lo | static_cast<uint64_t>(u32()) << 32;
}

std::string PeerDecoder::str()
{
    const uint32_t n = u32();
    // Checking before copying makes a count larger than the rest of the body throw, not copy past
    // the end.
    need(n);
    std::string s(body_.begin() + static_cast<long>(pos_), body_.begin() + static_cast<long>(pos_ + n));
    pos_ += n;
    return s;
}

std::string PeerDecoder::ipv4()
{
    char text[16];
    // Each declarator's initializer is sequenced in order, so a to d are taken in wire order.
    const unsigned a = u8(), b = u8(), c = u8(), d = u8();
    std::snprintf(text, sizeof(text), "%u.%u.%u.%u", a, b, c, d);
    return text;
}

std::string PeerDecoder::fixedText(size_t width)
{
    // The whole width is consumed even when a zero ends the text early, so the next read starts
    // after the field.
    need(width);
    std::string s;
    for (size_t i = 0; i < width; ++i) {
        const char c = static_cast<char>(body_[pos_ + i]);
        if (c == '\0') {
            break;
        }
        s.push_back(c);
    }
    pos_ += width;
    return s;
}

Bytes bytesOf(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

std::string hex(const Bytes& b)
{
    std::string out;
    char byte[4];
    for (size_t i = 0; i < b.size(); ++i) {
        // Every byte after the first gets a leading space, so {0x0A, 0xFF} gives "0A FF". Four
        // chars hold the space, two digits and the terminator.
        std::snprintf(byte, sizeof(byte), i ? " %02X" : "%02X", b[i]);
        out += byte;
    }
    return out;
}

} // namespace peers
