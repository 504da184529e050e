/*
 * Answers the platform's peer-check challenge on a connected socket. tcp_sec_verify sends a
 * request block, reads the 14-byte challenge frame and hands its last four bytes to
 * peer_check_answer. peer_check_answer unscrambles them, adds two 16-bit halves, scrambles the sum
 * again and fills the reply block with it and two HashBuffer digests. HashBuffer reads the
 * process-wide crypt table, which PrepareCryptTable fills once from a linear congruential
 * sequence, so any caller may be the one that builds it.
 */
#include "engine/net/PeerCheck.h"

#include <cstring>
#include <mutex>

#include "engine/net/ProtocolConstants.h"
#include "engine/net/SocketIo.h"

namespace {

uint32_t g_crypt_table[kCryptTableSize];
std::once_flag g_crypt_table_once;

// Self-inverse: XOR with the mask and then NOT, done twice, restores the byte, which is why
// encrypt and decrypt share it. With a key byte of 19, a is 3 and b is 2, so the mask is 0x0C and
// 0x00 becomes 0xF3. A key byte whose a equals b puts only one bit in the mask.
void scramble(uint8_t* bytes, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        const uint8_t k = static_cast<uint8_t>(protocol::kPeerKey[i % protocol::kPeerKeyLength]);
        const unsigned a = k % 8;
        const unsigned b = (k / 8) % 8;
        uint8_t mask = static_cast<uint8_t>(1u << a);
        if (b != a) {
            mask = static_cast<uint8_t>(mask | (1u << b));
        }
        bytes[i] = static_cast<uint8_t>(~(bytes[i] ^ mask));
    }
}

void put_u32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

} // namespace

void PrepareCryptTable()
{
    std::call_once(g_crypt_table_once, [] {
        uint64_t seed = protocol::kCryptSeed;
        auto next = [&seed] {
            // The seed is kept in 64 bits so that the 32-bit product plus the addend cannot wrap
            // before the modulus is taken.
            seed = (seed * protocol::kCryptMultiplier + protocol::kCryptAddend) % protocol::kCryptModulus;
            return static_cast<uint32_t>(seed);
        };
        // Columns are the outer loop and rows the inner one, so each column takes ten successive
        // values; swapping the loops gives a different table. Each entry joins the low 16 bits of
        // two values, the first becoming the high half.
        for (unsigned c = 0; c < 256; ++c) {
            for (unsigned r = 0; r < 5; ++r) {
                const uint32_t high = next() & 0xFFFF;
                const uint32_t low = next() & 0xFFFF;
                g_crypt_table[r * 256 + c] = high << 16 | low;
            }
        }
    });
}

const uint32_t* CryptTable()
{
    PrepareCryptTable();
    return g_crypt_table;
}

uint32_t HashBuffer(const uint8_t* bytes, uint16_t length, uint32_t hashType)
{
    const uint32_t* table = CryptTable();
    uint32_t acc1 = protocol::kHashSeed1;
    uint32_t acc2 = protocol::kHashSeed2;
    for (uint16_t i = 0; i < length; ++i) {
        const uint32_t v = bytes[i];
        // For a hash type below 5 the index stays inside that type's 256-entry row.
        acc1 = table[(hashType * 256 + v) % kCryptTableSize] ^ (acc1 + acc2);
        acc2 = v + acc1 + acc2 + (acc2 << protocol::kHashShift) + protocol::kHashAddend;
    }
    return acc1;
}

void __encrypt(uint8_t* bytes, size_t length)
{
    scramble(bytes, length);
}
void __decrypt(uint8_t* bytes, size_t length)
{
    scramble(bytes, length);
}

void peer_check_answer(const uint8_t challenge[4], uint8_t block[64])
{
    uint8_t u[4];
    std::memcpy(u, challenge, 4);
    __decrypt(u, 4);
    // The halves are little-endian and built from alternate bytes. u = {1, 2, 3, 4} gives a =
    // 0x0301 and b = 0x0402, so the sum 0x0703 goes out as 03 07 00 00 before scrambling.
    const uint32_t a = u[0] | static_cast<uint32_t>(u[2]) << 8;
    const uint32_t b = u[1] | static_cast<uint32_t>(u[3]) << 8;
    uint8_t answer[4];
    put_u32(answer, a + b);
    __encrypt(answer, 4);

    // Layout: the reply literal at 0 (8 bytes, no terminator), the answer at 8, its two hashes at
    // 12 and 16, and the rest zero.
    std::memset(block, 0, protocol::kRawBlockSize);
    std::memcpy(block, protocol::kPeerReply, 8);
    std::memcpy(block + 8, answer, 4);
    put_u32(block + 12, HashBuffer(answer, 4, protocol::HASH_C));
    put_u32(block + 16, HashBuffer(answer, 4, protocol::HASH_D));
}

int tcp_sec_verify(int fd)
{
    uint8_t block[protocol::kRawBlockSize] = {};
    std::memcpy(block, protocol::kPeerRequest, 8);
    if (send_data(fd, block, sizeof(block)) != 0) {
        return PEER_CHECK_SEND_FAILED;
    }

    // The challenge waits on the socket's own time-out when it has one;
    // without one the frame time-out bounds it.
    uint8_t header[4];
    // A result of 1 means the peer closed; any other failure counts as a receive error.
    int rc = recv_exact(fd, header, sizeof(header));
    if (rc != 0) {
        return rc == 1 ? PEER_CHECK_CLOSED : PEER_CHECK_RECV_ERROR;
    }
    const uint32_t n = header[0] | header[1] << 8 | header[2] << 16 | static_cast<uint32_t>(header[3]) << 24;
    if (n != protocol::kChallengeLength) {
        return PEER_CHECK_BAD_CHALLENGE;
    }
    uint8_t body[protocol::kChallengeLength];
    rc = recv_exact(fd, body, sizeof(body));
    if (rc != 0) {
        return rc == 1 ? PEER_CHECK_CLOSED : PEER_CHECK_RECV_ERROR;
    }

    // The challenge body is {w, q, d}. Its 2 + 8 leading bytes put the d's four bytes at offset
    // 10.
    peer_check_answer(body + 10, block);
    return send_data(fd, block, sizeof(block)) != 0 ? PEER_CHECK_SEND_FAILED : PEER_CHECK_OK;
}
