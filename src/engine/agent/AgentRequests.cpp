// Requests the agent thread and its short sender threads queue in the agent
// send slot.
#include <cstdio>
#include <memory>

#include "engine/agent/AgentConnection.h"
#include "engine/agent/AgentMessages.h"
#include "engine/core/CalvoraRdp.h"
#include "engine/core/RecordText.h"
#include "engine/net/SendSlot.h"
#include "engine/core/DetachedThread.h"

namespace {

// What a short sender thread queues.
enum SenderKind : int32_t { SEND_HEARTBEAT = 1, SEND_LOGOFF = 2 };

// Work handed to one sender thread; threadproc_snd takes ownership of it.
struct SenderWork {
    int32_t kind;
    RdpClientObject* record;
};

// Entry point of a short sender thread. It builds a heartbeat or log-off frame for the record's
// user and queues it in the agent slot.
int threadproc_snd(SenderWork* item)
{
    // Owning the item here deletes it on every return path, including the early one.
    const std::unique_ptr<SenderWork> work(item);
    RdpClientObject* record = work->record;
    const int step = agentTuning().slotStepMs;
    // A nonzero result means the slot is still taken, so this heartbeat or log-off is dropped
    // rather than queued.
    if (isinsending(record, step) != 0) {
        return 0;
    }
    // The user text is copied under the record's lock, so a setter running at the same time cannot
    // change it while the frame is built.
    const std::string user = readRecordTextLocked(record, record->GBufUsr);
    uint8_t frame[RDP_SNDBUF_SIZE];
    size_t length = 0;
    if (work->kind == SEND_HEARTBEAT) {
        length = build_agent_heartbeat(frame, sizeof(frame), user.c_str());
        std::printf("calvora.rdp\nsend e_command_heartbeat_clt_v2 %s \n", user.c_str());
    } else if (work->kind == SEND_LOGOFF) {
        length = build_agent_logoff(frame, sizeof(frame), user.c_str());
        std::printf("calvora.rdp\n===threadproc_snd== send g_buf_usr %s logoff 268\r\n", user.c_str());
    }
    // A zero length, whether from a builder failing or from an unknown kind, queues nothing.
    if (length > 0) {
        queue_slot_frame(record, SendSlot::Agent, frame, length, step);
    }
    return 0;
}

// Starts one sender thread of `kind`; `who` names the caller in the line
// logged when it cannot start.
void startSender(RdpClientObject* record, SenderKind kind, const char* who)
{
    // On failure no thread runs, and the request is only logged.
    if (!start_holding_with(record, threadproc_snd, kind, record)) {
        std::printf("calvora.rdp\n[FATAL] calloc failed in %s \n", who);
    }
}

} // namespace

// Queues the logon frame and returns queue_slot_frame's result, or kSlotBusy when the slot is
// taken or the frame could not be built. On success it also hands the frame to `copy`, which
// AgentLoop keeps so it can resend the logon after a reconnect.
int LogonRequest(RdpClientObject* record, std::vector<uint8_t>* copy)
{
    const int step = agentTuning().slotStepMs;
    if (isinsending(record, step) != 0) {
        return kSlotBusy;
    }
    uint8_t frame[RDP_SNDBUF_SIZE];
    size_t length;
    {
        // All credentials are read under one hold of GLock, so the frame never mixes old and new
        // values.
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
    // The copy is made only once the frame is queued, so a busy or failed attempt leaves the
    // caller's vector unchanged.
    if (queued == 0 && copy) {
        copy->assign(frame, frame + length);
    }
    // The frame holds the password, so the stack buffer is cleared before returning, whatever the
    // outcome.
    wipeBytes(frame, sizeof(frame));
    return queued;
}

// Asks the agent for the application list for the current user. It returns kSlotBusy when the slot
// is taken or the frame comes out empty.
int AppLstRequest(RdpClientObject* record)
{
    const int step = agentTuning().slotStepMs;
    if (isinsending(record, step) != 0) {
        return kSlotBusy;
    }
    const std::string user = readRecordTextLocked(record, record->GBufUsr);
    uint8_t frame[RDP_SNDBUF_SIZE];
    const size_t length = build_app_list_request(frame, sizeof(frame), user.c_str());
    return length > 0 ? queue_slot_frame(record, SendSlot::Agent, frame, length, step) : kSlotBusy;
}

// Called by the agent loop once per heartbeatMs. The frame is built on its own thread, so the loop
// never waits for the slot.
void Heartbeat(RdpClientObject* record)
{
    startSender(record, SEND_HEARTBEAT, "Heartbeat");
}

// Like Heartbeat, but queues a log-off frame for the user.
void LogoffUser(RdpClientObject* record)
{
    startSender(record, SEND_LOGOFF, "LogoffUser");
}
