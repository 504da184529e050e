// The server side of the platform peer check, computed independently of the
// engine from the shared constants of build_settings.h.
#pragma once

#include <array>
#include <cstdint>

#include "peers/platform_codec.h"

namespace peers {

class PeerConnection;

// Unscrambles (complement first, then toggle the key bits) in place.
void peerUnscramble(uint8_t* bytes, size_t length);
// Scrambles (toggle the key bits, then complement) in place.
void peerScramble(uint8_t* bytes, size_t length);
uint32_t peerHash(const uint8_t* bytes, size_t length, uint32_t type);
uint32_t peerHashTypeC();
uint32_t peerHashTypeD();

// The 64-byte block a correct client answers to the challenge bytes.
Bytes expectedPeerReply(const std::array<uint8_t, 4>& challenge);
// The challenge frame {w 0, q 0, d challenge}; `bodyLength` other than 14
// pads or cuts the body to test the client's length check.
Bytes challengeFrame(const std::array<uint8_t, 4>& challenge, size_t bodyLength = 14);

enum class PeerCheckOutcome { Passed, NoRequest, WrongAnswer };
// Reads "cloudreq", sends the challenge, reads and checks the answer. On a
// wrong answer the caller should close, as a real server would.
PeerCheckOutcome servePeerCheck(PeerConnection& c, const std::array<uint8_t, 4>& challenge = {0x12, 0x34, 0x56, 0x78});

} // namespace peers
