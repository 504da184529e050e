// The peer check that opens most platform connections: the client proves
// that it knows the shared constants by answering the server's challenge.
// It checks only the client; the server is not verified (the protocol offers
// no way to), so whoever answers at the platform's address is trusted.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kCryptTableSize = 1280;

// Builds the crypt table; runs once per process whoever calls it first.
void PrepareCryptTable();
// The table (built on first use).
const uint32_t* CryptTable();
uint32_t HashBuffer(const uint8_t* bytes, uint16_t length, uint32_t hashType);
// The byte scrambler under the peer key, in place; both directions are the
// same operation.
void __encrypt(uint8_t* bytes, size_t length);
void __decrypt(uint8_t* bytes, size_t length);

enum PeerCheckResult {
    PEER_CHECK_OK = 0,
    PEER_CHECK_CLOSED = 1,
    PEER_CHECK_RECV_ERROR = 2,
    PEER_CHECK_BAD_CHALLENGE = 3,
    PEER_CHECK_SEND_FAILED = 4,
};

// The 64-byte answer block for a challenge (its four bytes as on the wire).
void peer_check_answer(const uint8_t challenge[4], uint8_t block[64]);
// Runs the check on an open connection; closes nothing.
int tcp_sec_verify(int fd);
