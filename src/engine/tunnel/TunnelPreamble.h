// The preamble that opens every RDP connection to the host, written on a
// fresh upstream socket before FreeRDP's first byte. Gateway mode: the
// 123-byte QJW5 request naming the host's ports and the session user, and
// the gateway's 9-byte reply. Relay mode: the relay target frame for the
// host's RDP port.
//
// The "scrambling" of the request's texts is a fixed byte subtraction, not
// encryption: the user name and app server are readable by anyone on the
// path.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/RdpClientObject.h"

inline constexpr size_t kTunnelRequestSize = 123;
inline constexpr size_t kTunnelRequestQjw6Size = 19;
inline constexpr size_t kTunnelReplySize = 9;

struct TunnelRequestFields {
    const char* appServer;
    uint16_t rdpPort;
    uint16_t sessionPort;
    const char* user;
    uint8_t a, b, c;
    uint16_t d;
    uint64_t e; // not 0: the QJW6 form
};
// The request's bytes (123 for QJW5, 19 for QJW6) written to `out`, which
// holds at least kTunnelRequestSize bytes.
size_t build_tunnel_request(uint8_t* out, const TunnelRequestFields& f);
// Subtracts the tunnel's constant from every non-zero byte, in place.
void tunnel_scramble(uint8_t* bytes, size_t length);

// Sends the request: 0 sent, 1 the send failed.
int channel_info_req2(RdpClientObject* record, int fd, uint8_t a, uint8_t b, uint8_t c, uint16_t d, uint64_t e);
// Reads the 9-byte reply: 0 read and value not 0; 1 receive error; 2 peer
// closed; 3 value 0. `cancelFd` (or -1) ends the wait early, as an error.
int channel_info_rep2(int fd, uint8_t* kind, uint64_t* value, int timeoutMs, int cancelFd);
// Gateway mode: request, then reply; 0 done, 1 not sent, 2 reply failed.
int nimbrel_speed2(RdpClientObject* record, int fd, int timeoutMs, int cancelFd);
// Relay mode: the relay target frame for GRdpPort; 0 sent, 1 failed.
int OnCloudMode(RdpClientObject* record, int fd);
