// The upstream of the RDP session in the host-agent modes. FreeRDP connects
// to the session's private Unix socket; for every connection it makes there
// (first connect, retry, security fall-back, reconnect) this connector opens
// a fresh TCP connection to the address the agent connection used (the
// gateway, or the engine's relay listener) and writes the tunnel preamble
// on it before any RDP byte.
#pragma once

#include "engine/core/RdpClientObject.h"
#include "engine/rdp/transport/UpstreamConnector.h"

struct TunnelTuning {
    int connectTimeoutMs = 15000;
    // Bound of the wait for the gateway's 9-byte reply.
    int replyTimeoutMs = 10000;
};
TunnelTuning& tunnelTuning();

// The connected socket with its preamble written, or -1.
int connectTunnelUpstream(const rdp::UpstreamRequest& request);

// Gives the record's RDP session the tunnel connector and starts it.
void startTunnelledRdp(RdpClientObject* record);
