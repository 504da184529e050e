// The proxy hop: after a peer check on a connection, frame 107 asks the
// server at the far end to forward the rest of the stream to a next hop.
// A first proxy (built-in, chosen only on request) is connected to instead
// of the target; a second proxy (named by the platform's registration reply)
// is reached through the target. No answer is read.
#pragma once

#include <netdb.h>

#include <cstddef>
#include <cstdint>

#include "engine/core/RdpClientObject.h"

inline constexpr size_t kHopFrameLength = 20;

// Frame {w 107, q 0, IPv4 next hop, w port}; an invalid dotted text gives
// 255.255.255.255. Returns the 20 bytes written.
size_t build_hop_frame(uint8_t* out, size_t capacity, const char* nextHop, uint16_t port);

// When a first proxy is set, resolves it into `*result` (resolver error in
// `*error`) and returns 1, so that the caller connects to it; else 0 and the
// caller resolves its target itself.
int proxy_bgn(RdpClientObject* record, const struct addrinfo* hints, struct addrinfo** result, int* error);
// One hop on `fd`: 0 requested; 2 its peer check failed; 1 its send failed.
int proxy_end_ex(int fd, const char* nextHop, uint16_t port);
// The hops of a connection to `target`: through the first proxy to the
// target, then (when no hop was made or it succeeded) to the second proxy.
// The last hop's result, 0 when none applies.
int proxy_end(RdpClientObject* record, int fd, const char* target, uint16_t targetPort);

// Chooses a first proxy for `target` from the built-in addresses: the
// private test address for a private target, else one of the public ones
// at random. Leaves the record without one when none is configured.
void SetPrxSrv(RdpClientObject* record, const char* target);
