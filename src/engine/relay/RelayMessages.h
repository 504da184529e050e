// Messages of the local relay: the relay target frame that opens every local
// connection to the relay, the far-target request 61 and its reply 62, the
// clean-session request 51, and the 64-byte cloudclt header that opens every
// data connection to the platform.
#pragma once

#include <cstddef>
#include <cstdint>

// The host's own loopback address: the relay's far target is always a port
// on the host itself.
inline constexpr const char kRelayTargetAddress[] = "127.0.0.1";
inline constexpr size_t kCloudcltHeaderSize = 64;

// {s address, w port} with its u32 length and no command (N = 6 + |address|).
// The bytes written (19 for "127.0.0.1"), 0 when they do not fit.
size_t build_relay_target_frame(uint8_t* out, size_t capacity, const char* address, uint16_t port);

struct RelayTarget {
    char address[32]; // at most 31 bytes kept
    uint16_t port;
};
// Reads a relay target frame's body (after the u32 length).
RelayTarget parse_relay_target(const uint8_t* body, size_t length);

// {w 61, q 0, d cloud id, q 0, s address, w port}.
size_t build_far_target_request(uint8_t* out, size_t capacity, int32_t cloudId, const char* address, uint16_t port);
// The result field of reply 62 (100 = refused); -1 for a frame whose
// command is not 62.
int64_t parse_far_target_reply(const uint8_t* body, size_t length);

// {w 51, d 0, s user, w 0}.
size_t build_clean_session_request(uint8_t* out, size_t capacity, const char* user);

struct CloudcltFields {
    int32_t clientId;
    int32_t cloudId;
    const char* targetAddress;
    uint16_t targetPort;
    uint16_t userNumber;
};
void build_cloudclt_header(uint8_t out[kCloudcltHeaderSize], const CloudcltFields& fields);

// The number the platform derives the host's session from: the decimal
// digits that start at the ninth character of the session user (after
// optional blanks and a sign), in 16 bits; 0 when the name is shorter or
// holds no digits there. Never overflows, however long the digits run.
uint16_t relay_user_number(const char* sessionUser);
