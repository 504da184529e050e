// Shared set-up of the host-agent and relay tests: short durations, a probe
// in place of the RDP session, a record aimed at the fakes, and the reset's
// effect on a record as the reset thread produces it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "engine/agent/AgentConnection.h"
#include "engine/core/ConnectionEnd.h"
#include "engine/core/RecordText.h"
#include "engine/relay/RelayTuning.h"
#include "engine/tunnel/TunnelUpstream.h"
#include "peers/fake_agent.h"
#include "selection_test_support.h"

// What the RDP-session probe saw when the agent started the session.
struct RdpStartProbe {
    std::atomic<int> starts{0};
    std::atomic<int> tableLength{-1};
    std::atomic<bool> codeZeroBefore{false};
};

inline RdpStartProbe& rdpStartProbe()
{
    static RdpStartProbe probe;
    return probe;
}

inline bool codeRaised(const RdpClientObject* r, int64_t code)
{
    for (int64_t c : raisedCodes(r)) {
        if (c == code) {
            return true;
        }
    }
    return false;
}

inline void useShortAgentTimes(bool probeRdp = true)
{
    AgentTuning& t = agentTuning();
    t = AgentTuning{};
    t.registrationStepMs = 5;
    t.loopWaitMs = 50;
    t.heartbeatMs = 60000;
    t.reconnectPauseMs = 300;
    t.connectPauseMs = 20;
    t.connectTimeoutMs = 2000;
    t.ioTimeoutMs = 3000;
    t.slotStepMs = 10;
    RdpStartProbe& probe = rdpStartProbe();
    probe.starts = 0;
    probe.tableLength = -1;
    probe.codeZeroBefore = false;
    if (probeRdp) {
        t.startRdp = [](RdpClientObject* r) {
            RdpStartProbe& p = rdpStartProbe();
            p.tableLength = r->GCldAppInfoLen;
            p.codeZeroBefore = codeRaised(r, 0);
            ++p.starts;
        };
    }
    RelayTuning& relay = relayTuning();
    relay = RelayTuning{};
    relay.farTargetPauseMs = 200;
    relay.farTargetConnectPauseMs = 20;
    relay.shortIoTimeoutMs = 2000;
    relay.dataConnectTimeoutMs = 2000;
    relay.dataShortPauseMs = 20;
    relay.dataLongPauseMs = 50;
    relay.loopWaitMs = 50;
    relay.pumpIoTimeoutMs = 5000;
    tunnelTuning().connectTimeoutMs = 2000;
    tunnelTuning().replyTimeoutMs = 2000;
}

// A record with platform credentials and desk data, registered (ids set).
inline RdpClientObject* newAgentRecord()
{
    RdpClientObject* r = newRecord();
    const int64_t h = r->CliIndex;
    apiSetRdpClientGBufUsr(h, "platform-user");
    apiSetRdpClientGBufPwd(h, "platform-pass");
    apiSetRdpClientBufPrdUsrId(h, "PRD-9");
    apiSetRdpClientDeskSign(h, "sign");
    apiSetRdpClientDeskTime(h, "20261215");
    apiSetRdpClientDeskUserId(h, "desk-user");
    apiSetRdpClientDeskConnId(h, "conn-1");
    apiSetRdpClientDeskRand(h, "rand-1");
    apiInitRdpClientGCldappinfoBuf(h);
    CriticalSectionGuard guard(r->GLock);
    r->GUniqueIdClt = 1001;
    r->GUniqueIdCld = 2002;
    return r;
}

inline void aimAtGateway(RdpClientObject* r, uint16_t port)
{
    CriticalSectionGuard guard(r->GLock);
    copyText(r->GDesSvrIp, "127.0.0.1");
    r->GDesPort = port;
}

// What the reset does to the loops of a record: GToReset 1 while it shuts
// the platform sockets down, about 100 ms, then 0 again.
inline void simulateReset(RdpClientObject* r)
{
    r->GToReset.store(1);
    markConnectionEnded(r);
    shutdownSocketsAndWait({&r->GSock, &r->GCldSock, &r->GListenSock});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    r->GToReset.store(0);
}

// Ends the record's loops and waits for every thread of it to stop.
inline bool endConnection(RdpClientObject* r, int timeoutMs = 3000)
{
    r->GToExit.store(2);
    shutdownSocketsAndWait({&r->GSock});
    return eventually([r] { return runningRecordThreads(r) == 0; }, timeoutMs);
}

// A port of 127.0.0.1 that was free a moment ago.
inline uint16_t freeLoopbackPort()
{
    struct sockaddr_in addr;
    const int fd = bindLoopback(&addr);
    close(fd);
    return ntohs(addr.sin_port);
}

// A few ordinary applications: two share an icon key, one has none.
inline std::vector<peers::AgentApp> sampleApps()
{
    return {
        {"1", "Ledger", "C:\\qev\\ledger.exe", "icon-ledger", "/fast"},
        {"0", "Reports", "C:\\qev\\reports.exe", "icon-reports", "/r"},
        {"0", "Notes", "C:\\qev\\notes.exe", "", ""},
        {"1", "Ledger 2", "C:\\qev\\ledger2.exe", "icon-ledger", "/slow"},
    };
}
