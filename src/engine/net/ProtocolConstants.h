// Literals and numbers of the platform protocol, and the shared constants
// that come from the build settings (parsed here at compile time).
#pragma once

#include <cstddef>
#include <cstdint>

#include "build_settings.h"

namespace protocol {

// Decimal or 0x-prefixed hexadecimal text to a number, at compile time.
constexpr uint32_t parseNumber(const char* text)
{
    // Every character after any prefix is taken as a digit, so the text must hold digits only. For
    // example, "0x1F" gives 1 * 16 + 15 = 31.
    uint32_t value = 0;
    // Only an x or X right after a leading 0 selects base 16. A plain leading 0 stays decimal, so
    // "010" is ten.
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        for (const char* p = text + 2; *p; ++p) {
            const char c = *p;
            const uint32_t digit = c >= '0' && c <= '9'   ? uint32_t(c - '0')
                                   : c >= 'a' && c <= 'f' ? uint32_t(c - 'a' + 10)
                                                          : uint32_t(c - 'A' + 10);
            value = value * 16 + digit;
        }
        return value;
    }
    // Decimal text builds up digit by digit: "255" runs 2, 25, 255.
    for (const char* p = text; *p; ++p) {
        value = value * 10 + uint32_t(*p - '0');
    }
    return value;
}

// A constexpr strlen, so that the key's length can be checked at compile time.
constexpr size_t textLength(const char* text)
{
    size_t n = 0;
    while (text[n]) {
        ++n;
    }
    return n;
}

// Points at the build setting itself; its bytes drive scramble.
inline constexpr const char* kPeerKey = build_settings::QEV_ENGINE_PEER_KEY;
// scramble uses key byte i % 39, so the key repeats every 39 bytes. The assertion below keeps the
// setting and this count in step.
inline constexpr size_t kPeerKeyLength = 39;
static_assert(textLength(build_settings::QEV_ENGINE_PEER_KEY) == kPeerKeyLength,
              "QEV_ENGINE_PEER_KEY must be exactly 39 characters");

// All of these are evaluated at compile time. Changing any of them changes the crypt table or the
// hashes, and so every peer-check answer.
inline constexpr uint32_t kCryptSeed = parseNumber(build_settings::QEV_ENGINE_CRYPT_SEED);
inline constexpr uint32_t kCryptMultiplier = parseNumber(build_settings::QEV_ENGINE_CRYPT_MULTIPLIER);
inline constexpr uint32_t kCryptAddend = parseNumber(build_settings::QEV_ENGINE_CRYPT_ADDEND);
inline constexpr uint32_t kCryptModulus = parseNumber(build_settings::QEV_ENGINE_CRYPT_MODULUS);
inline constexpr uint32_t kHashSeed1 = parseNumber(build_settings::QEV_ENGINE_HASH_SEED1);
inline constexpr uint32_t kHashSeed2 = parseNumber(build_settings::QEV_ENGINE_HASH_SEED2);
inline constexpr uint32_t kHashShift = parseNumber(build_settings::QEV_ENGINE_HASH_SHIFT);
inline constexpr uint32_t kHashAddend = parseNumber(build_settings::QEV_ENGINE_HASH_ADDEND);
inline constexpr uint32_t HASH_C = parseNumber(build_settings::QEV_ENGINE_HASH_C);
inline constexpr uint32_t HASH_D = parseNumber(build_settings::QEV_ENGINE_HASH_D);
// HashBuffer indexes row hashType of the five-row table, and the answer block carries two distinct
// hashes.
static_assert(HASH_C < 5 && HASH_D < 5 && HASH_C != HASH_D, "the two peer-check hash types are different rows 0-4");
// The table generator reduces each value modulo this number, and a zero divisor is undefined.
static_assert(kCryptModulus != 0, "the crypt-table modulus is not 0");
// Shifting a 32-bit value by 32 or more bits is undefined.
static_assert(kHashShift < 32, "the hash shift is below 32");

inline constexpr uint32_t kCloudcltConstant = parseNumber(build_settings::QEV_ENGINE_CLOUDCLT_CONSTANT);
// Only the low 8 bits of the setting are kept.
inline constexpr uint8_t kTunnelSubtrahend =
    static_cast<uint8_t>(parseNumber(build_settings::QEV_ENGINE_TUNNEL_SUBTRAHEND));

// Raw blocks.
inline constexpr size_t kRawBlockSize = 64;
// kPeerRequest and kPeerReply are 8 characters each, matching the 8-byte copies into the raw
// block; their terminators are never sent.
inline constexpr const char kPeerRequest[] = "cloudreq";
inline constexpr const char kPeerReply[] = "cloudrep";
inline constexpr const char kDataConnection[] = "cloudclt";
inline constexpr const char kGatewayAgentGreeting[] = "QJW1";
inline constexpr const char kGatewayTunnel[] = "QJW5";
inline constexpr const char kRelayTunnel[] = "QJW6";
inline constexpr const char kGatewayCheck[] = "QJW7";
inline constexpr const char kGatewayCheckReply[] = "replyfromgateway";
inline constexpr const char kNoMacAddress[] = "00-00-00-00-00-00";

// Peer check: the server's challenge frame {w, q, d}.
inline constexpr uint32_t kChallengeLength = 14;

// Frame commands.
enum Command : uint16_t {
    // These are the wire values of the u16 that opens every frame body, and both ends must agree
    // on each number.
    CMD_CLOUD_HEARTBEAT = 31,
    CMD_CLOUD_REGISTER = 33,
    CMD_CLOUD_REGISTER_REPLY = 35,
    CMD_CLEAN_SESSION = 51,
    CMD_PROBE = 55,
    CMD_PROBE_REPLY = 56,
    CMD_FAR_TARGET = 61,
    CMD_FAR_TARGET_REPLY = 62,
    CMD_CONN_TYPE = 70,
    CMD_CLOUD_USER = 75,
    CMD_DISCOVERY = 77,
    CMD_DISCOVERY_REPLY = 78,
    CMD_HOP = 107,
    CMD_AGENT_HEARTBEAT = 194,
    CMD_APP_LIST_REQUEST = 262,
    CMD_APP_LIST = 263,
    CMD_ICON_REQUEST = 264,
    CMD_ICON_REPLY = 265,
    CMD_LOGON_REPLY = 267,
    CMD_LOGOFF = 268,
    CMD_SESSION_ENDED = 269,
    CMD_LOGON = 286,
};

// A frame is a u32 body length followed by the body.
inline constexpr size_t kFrameHeader = 4;

} // namespace protocol
