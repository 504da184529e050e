// Small pieces shared by the fake platform, cloud centre and gateway.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "peers/platform_codec.h"

namespace peers {

class PeerConnection;

// Milliseconds of the steady clock (the same clock as the engine's).
int64_t steadyMs();

// Sleeps `ms` in short steps; false when `stop` was raised meanwhile.
bool pauseUnlessStopped(int ms, const std::atomic<bool>& stop);

// Holds the connection without answering until the client closes it or
// `stop` is raised.
void holdUntilClientLeaves(PeerConnection& c, const std::atomic<bool>& stop);

// Whether the client's next bytes have arrived within `timeoutMs`
// (or it closed).
bool clientReadable(PeerConnection& c, int timeoutMs);

// Dotted IPv4 text into the encoder as four octets.
PeerEncoder& putIpv4(PeerEncoder& e, const std::string& dotted);

} // namespace peers
