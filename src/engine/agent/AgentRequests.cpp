// Requests the agent thread and its short sender threads queue in the agent
// send slot.
#include <cstdio>
#include <memory>

#include "engine/agent/AgentConnection.h"
#include "engine/agent/AgentMessages.h"
#include "engine/core/CalvoraRdp.h"
#include "engine/core/RecordText.h"
#include "engine/net/SendSlot.h"
#include "engine/platform/DetachedThread.h"

namespace {

struct SenderWork {
    RdpClientObject* record;
};

int threadproc_snd(SenderWork* item)
{
    const std::unique_ptr<SenderWork> work(item);
    RdpClientObject* record = work->record;
    const int step = agentTuning().slotStepMs;
    if (isinsending(record, step) != 0)
        return 0;
    const std::string user = readRecordTextLocked(record, record->GBufUsr);
    uint8_t frame[RDP_SNDBUF_SIZE];
    const size_t length = build_agent_heartbeat(frame, sizeof(frame), user.c_str());
    std::printf("calvora.rdp\nsend e_command_heartbeat_clt_v2 %s \n", user.c_str());
    if (length > 0)
        queue_slot_frame(record, SendSlot::Agent, frame, length, step);
    return 0;
}

} // namespace

int LogonRequest(RdpClientObject* record, std::vector<uint8_t>* copy)
{
    const int step = agentTuning().slotStepMs;
    if (isinsending(record, step) != 0)
        return kSlotBusy;
    uint8_t frame[RDP_SNDBUF_SIZE];
    size_t length;
    {
        CriticalSectionGuard guard(record->GLock);
        LogonFields f;
        f.user = record->GBufUsr;
        f.password = record->GBufPwd;
        f.serialNumber = record->BufSerialNumber;
        f.productUserId = record->BufPrdUsrId;
        f.deskMode = record->DeskMode;
        f.deskSign = record->DeskSign;
        f.deskTime = record->DeskTime;
        f.deskUserId = record->DeskUserId;
        f.deskConnId = record->DeskConnId;
        f.deskRand = record->DeskRand;
        f.deskPassword = record->DeskPassword;
        length = build_logon_request(frame, sizeof(frame), f);
    }
    const int queued = length > 0 ? queue_slot_frame(record, SendSlot::Agent, frame, length, step) : kSlotBusy;
    if (queued == 0 && copy)
        copy->assign(frame, frame + length);
    wipeBytes(frame, sizeof(frame));
    return queued;
}

int AppLstRequest(RdpClientObject* record)
{
    const int step = agentTuning().slotStepMs;
    if (isinsending(record, step) != 0)
        return kSlotBusy;
    const std::string user = readRecordTextLocked(record, record->GBufUsr);
    uint8_t frame[RDP_SNDBUF_SIZE];
    const size_t length = build_app_list_request(frame, sizeof(frame), user.c_str());
    return length > 0 ? queue_slot_frame(record, SendSlot::Agent, frame, length, step) : kSlotBusy;
}

void Heartbeat(RdpClientObject* record)
{
    if (!start_holding_with(record, threadproc_snd, record))
        std::printf("calvora.rdp\n[FATAL] calloc failed in %s \n", "Heartbeat");
}
