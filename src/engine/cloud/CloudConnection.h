// The cloud connection: one long-lived connection per record to the chosen
// platform, over which the client registers (and receives the ids that the
// agent connection and the relay need), reports its connection type and
// user name, sends heartbeats, and receives the platform's commands.
//
// Only the cloud thread writes to the socket; every other sender hands its
// frame over through the record's cloud send slot.
#pragma once

#include <cstdint>

#include "engine/core/RdpClientObject.h"

struct CloudTuning {
    // A heartbeat is queued once more than this has passed since the last.
    int heartbeatMs = 5000;
    // The loop wakes at least this often.
    int loopWaitMs = 500;
    // Pause between the connect attempts, and the bound of one attempt.
    int connectPauseMs = 300;
    int connectTimeoutMs = 30000;
    // Step of the wait for a busy send slot (30 checks).
    int slotStepMs = 100;
};

// The process-wide values: written only before connections start.
CloudTuning& cloudTuning();

// Starts threadproc_communication_cld detached: 0 started, 1 not.
int startCloudConnection(RdpClientObject* record);
void threadproc_communication_cld(RdpClientObject* record);

// Queues registration 33 from the cloud thread: 0 queued, 10 the slot stayed
// busy (the frame is dropped).
int CltAddRequest(RdpClientObject* record);
// Each queues its frame from a short sender thread; they return 0.
int SetConnType(RdpClientObject* record);
int SendUserName(RdpClientObject* record);
int CltHeartbeat(RdpClientObject* record);

// Reads one frame from `fd` and handles it: 0 read (handled or ignored),
// 1 the read failed.
int ReplyFromCloud(RdpClientObject* record, int fd);
