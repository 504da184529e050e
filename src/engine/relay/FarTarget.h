// The far-target request: on a short connection of its own (peer check
// first), asks the platform to open a port on the host for this client.
#pragma once

#include <cstdint>

#include "engine/core/RdpClientObject.h"

enum FarTargetResult {
    FAR_TARGET_OPENED = 0,
    FAR_TARGET_NO_SOCKET = 1, // the platform did not resolve, or no socket
    FAR_TARGET_FAILED = 2,    // no connection, peer check or exchange failed
    FAR_TARGET_REFUSED = 3,   // result 100, or a reply other than 62
};

int callserver(RdpClientObject* record, const char* address, uint16_t port);
