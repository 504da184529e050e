// One relay connection: a local connection the relay listener accepted,
// carried to a port on the host over a data connection to the platform.
#pragma once

#include "engine/core/RdpClientObject.h"

struct RelayWork {
    int socket;
    RdpClientObject* record;
};

// Frees the work item first; closes the accepted socket at its end and
// reports a failure code (400-412) when it stopped for one.
int threadproc_tcp_cps(RelayWork* work);
