// The reset of a connection that failed while it was being set up: it marks
// the connection ended, reports 204 (the application stops the RDP client),
// shuts the platform sockets down so that their owners end and close them,
// waits for the connection's threads to stop, clears the selection and
// registration state and reports 202. It sends nothing to the host.
//
// Threads: one short detached thread per reset; it runs while the
// connection's other threads may still run. It never closes a socket (their
// owners do) and frees the selection lists only once no thread of the
// record is left to read them; otherwise it detaches and keeps them.
#pragma once

#include "engine/core/RdpClientObject.h"

struct ResetTuning {
    // The wait for the connection's threads: this many checks, each after a
    // pause of this length.
    int waitChecks = 60;
    int waitStepMs = 100;
};

// The process-wide values: written only before connections start.
ResetTuning& resetTuning();

// Starts threadproc_toreset detached: 0 started, 1 not.
int startRdpClientToReset(RdpClientObject* record);
int threadproc_toreset(RdpClientObject* record);
