/*
 * Chooses the platform to use. get_best_cldplatform probes every entry of GCldpltaddr on its own
 * thread, polls until enough answers are in and picks the fastest; apply_choice stores what that
 * answer says and settles gateway or relay mode. decide_gateway holds the mode rule without
 * touching the record, and gateway_reachable checks the decided gateway on a further thread,
 * clearing it when it does not answer. Record fields are read and written under GLock, while the
 * waits run outside it.
 */
#include "engine/platform/PlatformSelection.h"

#include <arpa/inet.h>

#include <cstdio>
#include <vector>

#include <winpr/synch.h>

#include "engine/api/CalvoraEvents.h"
#include "engine/core/CalvoraRdp.h"
#include "engine/core/ClientEvents.h"
#include "engine/core/RecordText.h"
#include "engine/net/SocketIo.h"
#include "engine/core/DetachedThread.h"
#include "engine/platform/GatewayCheck.h"
#include "engine/platform/PlatformProbe.h"
#include "engine/platform/SelectionTuning.h"

namespace {

// A connection mode that decide_gateway treats like kConnModeRelay, clearing the gateway.
constexpr int32_t kConnModeRelayRequested = 1;

bool is_private_ipv4(const char* text)
{
    struct in_addr addr = {};
    // Null or unparsable text counts as not private; the address is turned into host order for
    // IsInternalIp.
    return text && inet_pton(AF_INET, text, &addr) == 1 && IsInternalIp(ntohl(addr.s_addr));
}

bool ending(RdpClientObject* record)
{
    // Any nonzero reset counts here, while the poll loop stops only on reset 1; ending decides
    // whether an error is still reported.
    return record->GToExit.load() == 2 || record->GToReset.load() != 0;
}

// What the chosen answer and its entry say, copied out under GLock.
struct Choice {
    // Copied out of the record under GLock so apply_choice can work after the lock is released.
    std::string platformIp;
    int32_t platformPort = 0;
    tagCLDPLTCONN_ answer = {};
};

struct Target {
    tagCLDPLTADDR_* entry;
    std::string address;
    uint16_t port;
};

void start_probes(RdpClientObject* record, const std::vector<Target>& targets, int32_t generation)
{
    for (const Target& t : targets) {
        // As in getdynplt, a probe thread that cannot start counts as a failed probe with a local
        // network error.
        if (!start_counted_with(record, &threadproc_callcldsrv, record, t.entry, t.address, t.port, generation)) {
            CriticalSectionGuard guard(record->GLock);
            ++record->GProbeFailCnt;
            record->GProbeLastErr = CMD_CODE_LOCAL_NETWORK_ERROR;
        }
    }
}

// The answer with the smallest elapsed time; the earlier one on a tie.
const tagCLDPLTCONN_* fastest(const tagCLDPLTCONN_* answers)
{
    const tagCLDPLTCONN_* best = nullptr;
    for (const tagCLDPLTCONN_* a = answers; a; a = a->next) {
        // Elapsed times 40, 25, 25 pick the second answer.
        if (!best || a->elapsedMs < best->elapsedMs) {
            best = a;
        }
    }
    return best;
}

// Runs the gateway check against `gateway` and waits for it within its
// bound; true when the gateway answered as expected.
bool gateway_reachable(RdpClientObject* record, const std::string& gateway, uint16_t port)
{
    const SelectionTuning& tuning = selectionTuning();
    // -1 marks the check as still running; the thread overwrites it with its GatewayCheckResult,
    // of which only 0 means the gateway passed.
    record->GGatewayRet.store(-1);
    if (!start_counted_with(record, &threadproc_callgatway, record, gateway, port)) {
        return false;
    }
    // Waits at most gatewayWaitSteps × gatewayWaitStepMs, e.g. 20 steps of 50 ms for one second; a
    // check still running after that counts as unreachable.
    for (int i = 0; i < tuning.gatewayWaitSteps && record->GGatewayRet.load() == -1; ++i) {
        Sleep(static_cast<DWORD>(tuning.gatewayWaitStepMs));
    }
    return record->GGatewayRet.load() == 0;
}

void clear_gateway(RdpClientObject* record)
{
    CriticalSectionGuard guard(record->GLock);
    copyText(record->GDesSvrIp, "");
    record->GDesPort = 0;
}

int apply_choice(RdpClientObject* record, const Choice& c)
{
    const tagCLDPLTCONN_& a = c.answer;
    int32_t cloudMode;
    {
        CriticalSectionGuard guard(record->GLock);
        copyText(record->GCldpltIp, c.platformIp.c_str());
        record->GCldpltPort = c.platformPort;
        record->GCldpltFlags = a.flags;
        copyText(record->GDesSvrIp, a.gatewayIp);
        record->GDesPort = a.gatewayPort;
        copyText(record->BufUniqueCldgp, a.group);
        record->GCsport = a.csPort;
        cloudMode = record->GCloudmode;
    }
    // A refusing platform is still stored in the record before the code is returned.
    if (a.flags & PLATFORM_FLAG_REFUSE) {
        return CMD_CODE_PLATFORM_FLAG_40;
    }

    const GatewayDecision d =
        decide_gateway(cloudMode, c.platformIp.c_str(), a.gatewayIp, a.flags, record->GConnMode.load());
    record->GConnMode.store(d.connMode);
    // When the rule leaves no gateway, the record's gateway fields are emptied and no check runs.
    if (d.gatewayIp.empty()) {
        clear_gateway(record);
        return 0;
    }
    // The decided address can differ from the answer's gateway (cloud mode 1 substitutes the
    // platform IP), so it replaces what was stored above before the check.
    writeRecordTextLocked(record, record->GDesSvrIp, sizeof(record->GDesSvrIp), d.gatewayIp.c_str());
    if (!gateway_reachable(record, d.gatewayIp, a.gatewayPort)) {
        std::printf("get_best_cldplatform|gateway %s:%u not reachable, relay mode.\n", d.gatewayIp.c_str(),
                    a.gatewayPort);
        // An unreachable gateway is cleared but apply_choice still returns 0, so the connection
        // goes on without it.
        clear_gateway(record);
    }
    return 0;
}

} // namespace

GatewayDecision decide_gateway(int32_t cloudMode, const char* platformIp, const char* gatewayIp, uint32_t flags,
                               int32_t connMode)
{
    // Starts from the caller's mode and the answer's gateway; a null gateway becomes empty.
    GatewayDecision d{connMode, gatewayIp ? gatewayIp : ""};
    if (flags & PLATFORM_FLAG_FORCE_RELAY) {
        d.connMode = kConnModeRelay;
    }
    if (d.gatewayIp.empty()) {
        return d;
    }
    if (cloudMode == 1) {
        if (!is_private_ipv4(platformIp)) {
            d.connMode = kConnModeRelay;
        } else if (d.gatewayIp != platformIp) {
            d.gatewayIp = std::string(platformIp).substr(0, sizeof(RdpClientObject{}.GDesSvrIp) - 1);
        }
    }
    // Either relay mode, however it was reached, leaves no gateway.
    if (d.connMode == kConnModeRelayRequested || d.connMode == kConnModeRelay) {
        d.gatewayIp.clear();
    }
    return d;
}

int get_best_cldplatform(RdpClientObject* record)
{
    const SelectionTuning& tuning = selectionTuning();
    std::vector<Target> targets;
    int32_t generation;
    int expected;
    {
        // Clears the previous choice and answers and opens a new generation in one locked step;
        // the entries are copied as targets so the probes can start after the lock is released.
        CriticalSectionGuard guard(record->GLock);
        copyText(record->GCldpltIp, "");
        record->GCldpltPort = 0;
        record->GCldpltFlags = 0;
        freeProbeAnswers(record->GCldpltconn);
        record->GCldpltconn = nullptr;
        record->GProbeFailCnt = 0;
        record->GProbeLastErr = 0;
        generation = ++record->GProbeGen;
        for (tagCLDPLTADDR_* e = record->GCldpltaddr; e; e = e->next) {
            targets.push_back({e, e->address, e->port});
        }
        // A positive wanted count from discovery sets how many answers end the wait; the count is
        // read as int16_t, and 0 or less means every entry. Example: wanted 2 with 5 entries ends
        // the wait at the second answer.
        const int16_t wanted = static_cast<int16_t>(record->GCldpltCnt);
        expected = wanted > 0 ? wanted : static_cast<int>(targets.size());
    }
    const int entries = static_cast<int>(targets.size());
    const uint64_t start = monotonicMs();

    int result = 0;
    Choice choice;
    bool chosen = false;
    if (entries == 0) {
        // Nothing to probe is no platform: report it instead of "chosen".
        std::printf("get_best_cldplatform|no platform entry to probe.\n");
        result = CMD_CODE_PLATFORM_NO_ANSWER;
    } else {
        start_probes(record, targets, generation);
    }
    while (result == 0 && !chosen) {
        if (record->GToExit.load() == 2) {
            return kSelectionStopped;
        }
        if (record->GToReset.load() == 1) {
            std::printf("get_best_cldplatform|1 == g_to_reset.\n");
            return kSelectionStopped;
        }
        {
            CriticalSectionGuard guard(record->GLock);
            int answers = 0;
            for (const tagCLDPLTCONN_* a = record->GCldpltconn; a; a = a->next) {
                ++answers;
            }
            const uint64_t elapsed = monotonicMs() - start;
            // Exactly expected answers, or one answer after earlyEndMs, decide the pass; the
            // fastest answer's entry supplies the platform address and port.
            if (answers == expected || (elapsed >= uint64_t(tuning.earlyEndMs) && answers >= 1)) {
                const tagCLDPLTCONN_* best = fastest(record->GCldpltconn);
                choice.answer = *best;
                choice.platformIp = best->entry->address;
                choice.platformPort = best->entry->port;
                chosen = true;
            } else if (elapsed >= uint64_t(tuning.giveUpMs)) {
                result = CMD_CODE_PLATFORM_NO_ANSWER;
            } else if (record->GProbeFailCnt == entries) {
                result = record->GProbeLastErr;
            }
            // A decided pass is closed, so that answers still on their way
            // are dropped instead of joining the list.
            if (chosen || result != 0) {
                ++record->GProbeGen;
            }
        }
        if (!chosen && result == 0) {
            Sleep(static_cast<DWORD>(tuning.pollMs));
        }
    }
    if (chosen) {
        result = apply_choice(record, choice);
    }
    // Errors are reported only while the record is not exiting or resetting; the stop returns
    // above skip the report as well.
    if (result != 0 && !ending(record)) {
        CalvoraRdpMsgOnCommandCallback(record, result);
    }
    return result;
}
