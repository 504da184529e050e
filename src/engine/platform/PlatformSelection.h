// The probe pass: every platform entry is probed at once, the fastest answer
// wins, and a gateway check settles gateway mode (the host is reached
// through the gateway) or relay mode (through the local relay).
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/RdpClientObject.h"

// Probe-answer flags.
enum : uint32_t {
    PLATFORM_FLAG_CONN_TYPE_3A = 0x01,
    PLATFORM_FLAG_CONN_TYPE_3B = 0x02,
    PLATFORM_FLAG_CONN_TYPE_4 = 0x04,
    PLATFORM_FLAG_REFUSE = 0x40,
    PLATFORM_FLAG_FORCE_RELAY = 0x80,
};

// Connection mode that routes through the local relay.
inline constexpr int32_t kConnModeRelay = 2;

// The result of a pass that ended because the connection is ending or
// resetting; nothing is raised for it.
inline constexpr int kSelectionStopped = 100;

// How the chosen answer's gateway is to be used.
struct GatewayDecision {
    int32_t connMode;      // the connection mode after the answer
    std::string gatewayIp; // the address to check; empty: relay mode
};

// In cloud mode 1 a public platform never hands out its gateway (relay
// mode), and a private one is its own gateway. Pure, for the table test.
GatewayDecision decide_gateway(int32_t cloudMode, const char* platformIp, const char* gatewayIp, uint32_t flags,
                               int32_t connMode);

// 0 a platform was chosen (GCldpltIp, GCldpltPort, GCldpltFlags, GDesSvrIp,
// GDesPort, BufUniqueCldgp, GCsport, GConnMode set); else the code raised,
// or kSelectionStopped. A record without platform entries gives code 1.
int get_best_cldplatform(RdpClientObject* record);
