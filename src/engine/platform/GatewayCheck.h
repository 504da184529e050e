// The gateway check: whether the gateway named by the chosen platform
// answers, which decides between gateway mode and relay mode. Raw bytes, no
// peer check and no proxy: "QJW7" out, a 64-byte zero-padded text back.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/RdpClientObject.h"

enum GatewayCheckResult {
    GATEWAY_OK = 0,
    GATEWAY_RESOLVE_FAILED = 1, // or no socket
    GATEWAY_NOT_SOCKET = 2,
    GATEWAY_CONNECT_FAILED = 3,
    GATEWAY_SEND_FAILED = 4,
    GATEWAY_CLOSED = 5,     // closed before 64 bytes arrived
    GATEWAY_RECV_ERROR = 6, // receive error or time-out
    GATEWAY_UNEXPECTED = 11,
};

// Whether the gateway's answer text (up to its first zero byte) is one it
// gives when it can reach the host.
bool gateway_answer_passes(const std::string& text);

int callgateway(const char* address, uint16_t port);

// The work of the gateway check thread: copies of the address and port, so
// that a reset rewriting the record's texts cannot race the check.
struct GatewayWork {
    RdpClientObject* record;
    std::string address;
    uint16_t port;
};

// Stores callgateway's result in GGatewayRet; frees the work item first.
void threadproc_callgatway(GatewayWork* work);
