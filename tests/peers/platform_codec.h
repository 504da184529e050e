// Byte-level encoder and decoder of the fake platform peers: little-endian
// integers, IPv4 octets in dotted order, u32-counted strings, frames of a
// u32 body length and the body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace peers {

using Bytes = std::vector<uint8_t>;

class PeerEncoder {
public:
    PeerEncoder& u8(uint8_t v);
    PeerEncoder& u16(uint16_t v);
    PeerEncoder& u32(uint32_t v);
    PeerEncoder& u64(uint64_t v);
    PeerEncoder& str(const std::string& s);
    PeerEncoder& ipv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d);
    PeerEncoder& raw(const Bytes& b);
    PeerEncoder& fixedText(const std::string& s, size_t width);
    const Bytes& body() const { return body_; }
    // The body with its u32 length in front.
    Bytes frame() const;

private:
    Bytes body_;
};

// Reads a body; running past the end throws, so a test sees the fault.
class PeerDecoder {
public:
    explicit PeerDecoder(Bytes body) : body_(std::move(body)) {}
    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    uint64_t u64();
    std::string str();
    std::string ipv4();
    std::string fixedText(size_t width);
    size_t remaining() const { return body_.size() - pos_; }

private:
    void need(size_t n) const;
    Bytes body_;
    size_t pos_ = 0;
};

Bytes bytesOf(const std::string& s);
std::string hex(const Bytes& b);

} // namespace peers
