// The listen thread of a connection: platform selection (discovery through
// the cloud centres when the connection names no platform, then the probe
// pass), then the cloud connection, directly in gateway mode and once the
// relay listener listens in relay mode.
#pragma once

#include <cstdint>

#include "engine/core/RdpClientObject.h"

struct ListenWork {
    int32_t first;
    int32_t second;
    RdpClientObject* record;
};

// Fills GPrxpltaddr from the built-in proxy entries when it is empty.
void add_builtin_proxies(RdpClientObject* record);

// Frees the work item first; returns 0.
int threadproc_listen(ListenWork* work);
