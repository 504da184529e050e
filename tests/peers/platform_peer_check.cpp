/*
 * Computes, from build_settings constants, the answers the engine's peer check expects. Scrambling
 * XORs each byte with a two-bit mask drawn from the key string and complements it. peerHash mixes
 * bytes through one 256-word row of a lazily built 1280-word table made by a linear congruential
 * generator. expectedPeerReply unscrambles the challenge, adds its halves, scrambles the sum and
 * lays it out with two hashes in a 64-byte block. servePeerCheck uses that block to judge a client
 * after sending the challenge frame.
 */
#include "peers/platform_peer_check.h"

#include <cstring>
#include <string>
#include <vector>

#include "build_settings.h"
#include "peers/platform_listener.h"

namespace peers {
namespace {

uint32_t number(const char* text)
{
    // Base 0 accepts decimal, 0x hex or leading-0 octal text; stoul throws on text that is not a
    // number.
    return static_cast<uint32_t>(std::stoul(text, nullptr, 0));
}

std::vector<uint8_t> keyBitMasks(size_t length)
{
    const std::string key = build_settings::QEV_ENGINE_PEER_KEY;
    std::vector<uint8_t> masks(length);
    for (size_t i = 0; i < length; ++i) {
        const uint8_t k = static_cast<uint8_t>(key[i % key.size()]);
        const uint8_t lowBit = k & 7;
        const uint8_t highBit = (k >> 3) & 7;
        // Each key byte picks two bit positions, from its low three bits and the next three. Key
        // byte 0x29 (101001) gives positions 1 and 5, so mask 0x22. When both positions match,
        // only one bit is set.
        masks[i] = static_cast<uint8_t>((1u << lowBit) | (1u << highBit));
    }
    return masks;
}

const std::vector<uint32_t>& table()
{
    // A function-local static is built once, on first use, and C++ makes that first use
    // thread-safe.
    static const std::vector<uint32_t> t = [] {
        std::vector<uint32_t> words(1280);
        uint64_t x = number(build_settings::QEV_ENGINE_CRYPT_SEED);
        const uint64_t mul = number(build_settings::QEV_ENGINE_CRYPT_MULTIPLIER);
        const uint64_t add = number(build_settings::QEV_ENGINE_CRYPT_ADDEND);
        const uint64_t mod = number(build_settings::QEV_ENGINE_CRYPT_MODULUS);
        for (size_t column = 0; column < 256; ++column) {
            for (size_t row = 0; row < 5; ++row) {
                x = (x * mul + add) % mod;
                const uint32_t first = static_cast<uint32_t>(x);
                x = (x * mul + add) % mod;
                const uint32_t second = static_cast<uint32_t>(x);
                // Each word takes the low 16 bits of two successive generator values, the first in
                // the upper half. The table holds five rows of 256 words, indexed by byte value.
                words[row * 256 + column] = ((first & 0xFFFFu) << 16) + (second & 0xFFFFu);
            }
        }
        return words;
    }();
    return t;
}

} // namespace

void peerUnscramble(uint8_t* bytes, size_t length)
{
    const std::vector<uint8_t> masks = keyBitMasks(length);
    for (size_t i = 0; i < length; ++i) {
        // Both functions come down to byte ^ 0xFF ^ mask, since XOR order does not matter.
        // Applying either one twice restores the bytes.
        bytes[i] = static_cast<uint8_t>((bytes[i] ^ 0xFF) ^ masks[i]);
    }
}

void peerScramble(uint8_t* bytes, size_t length)
{
    const std::vector<uint8_t> masks = keyBitMasks(length);
    for (size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<uint8_t>((bytes[i] ^ masks[i]) ^ 0xFF);
    }
}

uint32_t peerHash(const uint8_t* bytes, size_t length, uint32_t type)
{
    uint32_t h1 = number(build_settings::QEV_ENGINE_HASH_SEED1);
    uint32_t h2 = number(build_settings::QEV_ENGINE_HASH_SEED2);
    const uint32_t shift = number(build_settings::QEV_ENGINE_HASH_SHIFT);
    const uint32_t addend = number(build_settings::QEV_ENGINE_HASH_ADDEND);
    for (size_t i = 0; i < length; ++i) {
        // at() throws out_of_range for a type above 4, since 5 * 256 passes the 1280 words.
        h1 = table().at(type * 256 + bytes[i]) ^ (h1 + h2);
        // All arithmetic is unsigned 32-bit and wraps.
        h2 = bytes[i] + h1 + h2 + (h2 << shift) + addend;
    }
    return h1;
}

uint32_t peerHashTypeC()
{
    return number(build_settings::QEV_ENGINE_HASH_C);
}
uint32_t peerHashTypeD()
{
    return number(build_settings::QEV_ENGINE_HASH_D);
}

Bytes expectedPeerReply(const std::array<uint8_t, 4>& challenge)
{
    uint8_t u[4] = {challenge[0], challenge[1], challenge[2], challenge[3]};
    peerUnscramble(u, 4);
    // Adds the two little-endian 16-bit halves. {01, 02, 03, 04} gives 0x0301 + 0x0402 = 0x0703,
    // so the answer is 03 07 00 00. The sum never exceeds 0x1FFFE.
    const uint32_t sum = (u[0] + 256u * u[2]) + (u[1] + 256u * u[3]);
    uint8_t answer[4] = {static_cast<uint8_t>(sum), static_cast<uint8_t>(sum >> 8), static_cast<uint8_t>(sum >> 16),
                         static_cast<uint8_t>(sum >> 24)};
    peerScramble(answer, 4);
    PeerEncoder e;
    // 8 + 4 + 4 + 4 + 44 gives the 64 bytes that servePeerCheck compares.
    e.fixedText("cloudrep", 8)
        .raw(Bytes(answer, answer + 4))
        .u32(peerHash(answer, 4, peerHashTypeC()))
        .u32(peerHash(answer, 4, peerHashTypeD()))
        .fixedText("", 44);
    return e.body();
}

Bytes challengeFrame(const std::array<uint8_t, 4>& challenge, size_t bodyLength)
{
    PeerEncoder e;
    // 2 + 8 + 4 gives 14 bytes, the default length. A bodyLength of 10 would cut off the challenge
    // entirely.
    e.u16(0).u64(0).raw(Bytes(challenge.begin(), challenge.end()));
    Bytes body = e.body();
    body.resize(bodyLength, 0);
    return PeerEncoder().raw(body).frame();
}

PeerCheckOutcome servePeerCheck(PeerConnection& c, const std::array<uint8_t, 4>& challenge)
{
    // Fewer than 64 bytes before the timeout also fails the comparison.
    Bytes request = c.readRaw(64);
    if (request != PeerEncoder().fixedText("cloudreq", 64).body()) {
        return PeerCheckOutcome::NoRequest;
    }
    c.send(challengeFrame(challenge));
    // The reply must match byte for byte, padding included; a short or late reply counts as
    // WrongAnswer.
    return c.readRaw(64) == expectedPeerReply(challenge) ? PeerCheckOutcome::Passed : PeerCheckOutcome::WrongAnswer;
}

} // namespace peers
