// The log-off of a connection that the application closes or that FreeRDP
// reports as failed: it tells the host's agent (message 268) and the RDP
// session (the control channel's log-off) that the user logs off, stops the
// RDP client, waits a bounded time for the host's confirmation, ends every
// loop of the connection and finally the RDP connection itself.
//
// Threads: one short detached thread per log-off, at most one per
// connection (claimed under g_client_free_lock). Message 268 goes straight
// on the agent socket under the record's agent-send lock, so it never
// interleaves with a frame of the agent thread. The RDP client's context and
// frame buffers are not freed here: a window may still be painting them; the
// client thread only disconnects and ends. They go with the record once its
// caller has released the handle (core/RecordLifetime.h).
#pragma once

#include "engine/core/RdpClientObject.h"

struct LogoffTuning {
    // Time the control channel's log-off request gets to reach the host
    // before message 268, whose confirmation ends the relay under the RDP
    // connection.
    int channelGraceMs = 200;
    // The wait for the host's confirmation (reply 269), while the logon
    // reply has arrived: this many checks of this length.
    int confirmChecks = 6;
    int confirmStepMs = 500;
    // The wait for the cloud connection and the relay listener to close.
    int socketChecks = 6;
    int socketStepMs = 500;
};

// The process-wide values: written only before connections start.
LogoffTuning& logoffTuning();

// Starts threadproc_logoff detached when the record has an RDP client
// context: 0 started, 1 not.
int setRdpClientLogOffAction(RdpClientObject* record);
int threadproc_logoff(RdpClientObject* record);
