// The host-agent connection: one TCP connection per record to the agent on
// the cloud host, straight to the gateway (greeting "QJW1") or through the
// engine's local relay (relay target frame for the host's cs port). Over it
// the engine logs the platform user on, receives the session user, password
// and ports, fetches the remote applications and their icons, starts the
// RDP session, sends heartbeats and learns that the session has ended.
//
// One thread owns the socket (threadproc_communication). Other threads hand
// frames over through the record's agent send slot, or send a whole frame
// directly under the record's agent-send lock, so frames never interleave.
//
// The logon data and the session password travel over plain TCP: the agent
// protocol offers nothing else. They are never logged.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/core/RdpClientObject.h"

struct AgentTuning {
    // Wait for the registration ids: at most this many steps of this length
    // (the ids, a failed selection or the end cut it short).
    int registrationSteps = 600;
    int registrationStepMs = 100;
    // The loop wakes at least this often (and whenever its ring sounds).
    int loopWaitMs = 500;
    int heartbeatMs = 10000;
    int reconnectPauseMs = 10000;
    int connectAttempts = 3;
    int connectPauseMs = 300;
    int connectTimeoutMs = 20000;
    // Send and receive time-outs of the agent socket.
    int ioTimeoutMs = 20000;
    // Step of the wait for a busy send slot (30 checks).
    int slotStepMs = 100;
    // Starts the RDP session once the application table is complete; empty:
    // the tunnelled RDP session of the engine (tests put a probe here).
    std::function<void(RdpClientObject*)> startRdp;
};

// The process-wide values: written only before connections start.
AgentTuning& agentTuning();

// Starts threadproc_communication detached: 0 started, 1 not.
int startRdpClientToCommunicationThread(RdpClientObject* record);
int threadproc_communication(RdpClientObject* record);

// 0 connected and opened (GSock set); 1 failed (GSock -1).
int ConnectServer(RdpClientObject* record);
// 1 reconnected; 0 the connection ended meanwhile.
int ToReconnect(RdpClientObject* record);

// What the agent thread learnt so far.
struct AgentProgress {
    bool logonAnswered = false;
    bool logonAccepted = false; // a logon reply of status 0 came
    bool appListHandled = false;
};
// Reads one frame from GSock and handles it: 0 read (handled or ignored),
// 1 the read failed or the length is garbage.
int ReplyFromServer(RdpClientObject* record, AgentProgress& progress);

// Queue their frame in the agent send slot: 0 queued, 10 the slot stayed
// busy and the frame was dropped. LogonRequest also hands back the frame it
// queued, so that it can be queued again after an early reconnection.
int LogonRequest(RdpClientObject* record, std::vector<uint8_t>* frame = nullptr);
int AppLstRequest(RdpClientObject* record);
// Each starts one short thread that queues its frame in the agent send slot
// (dropped when the slot stays busy): heartbeat 194, log-off 268. Nothing
// calls LogoffUser: the log-off thread sends its 268 itself.
void Heartbeat(RdpClientObject* record);
void LogoffUser(RdpClientObject* record);

// Handlers of the frame in GRcvBuf (N at offset 0, the body from 4).
void LogonReply(RdpClientObject* record, AgentProgress& progress);
void AppLstReply(RdpClientObject* record, AgentProgress& progress);
void ParseAppIcons(RdpClientObject* record);
// Sends request 264 at once on the agent socket.
int SendRequestAppIcon(RdpClientObject* record, const char* iconKey);
