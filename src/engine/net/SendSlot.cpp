/*
 * Moves one whole frame at a time from builder threads to the loop thread through a record's agent
 * or cloud slot. queue_slot_frame waits for the slot, claims and fills it under GLock and rings
 * the loop. send_pending_slot, on the loop thread, sends the frame, wipes the buffer and frees the
 * slot. The pending flag is the hand-off: its release store publishes the buffer and length, and
 * the loop's acquire load sees both.
 */
#include "engine/net/SendSlot.h"

#include <cstring>

#include <winpr/synch.h>

#include "engine/core/CalvoraRdp.h"
#include "engine/core/LoopWake.h"
#include "engine/net/SocketIo.h"

namespace {

// These are references into the record, so stores through them change the record's own slot.
struct SlotFields {
    uint8_t* buffer;
    std::atomic<int32_t>& length;
    std::atomic<int32_t>& pending;
};

SlotFields slot_fields(RdpClientObject* record, SendSlot slot)
{
    if (slot == SendSlot::Agent) {
        return {record->GSndBuf, record->GSndLen, record->GInSending};
    }
    return {record->GSndBufCld, record->GSndLenCld, record->GInSendingCld};
}

int wait_for_slot(std::atomic<int32_t>& pending, int stepMs)
{
    // Sleeps only between checks, so 30 checks at 100 ms wait at most about 2.9 s.
    for (int i = 0; i < kSlotWaitChecks; ++i) {
        if (pending.load(std::memory_order_acquire) == 0) {
            return 0;
        }
        if (i + 1 < kSlotWaitChecks) {
            Sleep(static_cast<DWORD>(stepMs));
        }
    }
    return 1;
}

} // namespace

int isinsending(RdpClientObject* record, int stepMs)
{
    return wait_for_slot(record->GInSending, stepMs);
}

int isinsendingcld(RdpClientObject* record, int stepMs)
{
    return wait_for_slot(record->GInSendingCld, stepMs);
}

int queue_slot_frame(RdpClientObject* record, SendSlot slot, const uint8_t* frame, size_t length, int stepMs)
{
    SlotFields f = slot_fields(record, slot);
    // The length is checked before any waiting, so a frame that can never fit fails at once.
    if (length < 4 || length > RDP_SNDBUF_SIZE) {
        return kSlotBusy;
    }
    if (wait_for_slot(f.pending, stepMs) != 0) {
        return kSlotBusy;
    }
    {
        CriticalSectionGuard guard(record->GLock);
        // Checked again under the lock: two builders may both have seen the slot free, and only
        // the first to take the lock claims it.
        if (f.pending.load(std::memory_order_acquire) != 0) {
            return kSlotBusy;
        }
        // The whole buffer is zeroed, so bytes of an earlier, longer frame never trail this one.
        std::memset(f.buffer, 0, RDP_SNDBUF_SIZE);
        std::memcpy(f.buffer, frame, length);
        f.length.store(static_cast<int32_t>(length), std::memory_order_relaxed);
        // Stored last, with release, so the loop never sees pending set before the bytes and
        // length are in place.
        f.pending.store(1, std::memory_order_release);
    }
    // The loop sends it now, not on its next turn.
    ringLoop(record, slot == SendSlot::Agent ? RecordLoop::Agent : RecordLoop::Cloud);
    return 0;
}

SlotSendResult send_pending_slot(RdpClientObject* record, SendSlot slot, int fd)
{
    SlotFields f = slot_fields(record, slot);
    if (f.pending.load(std::memory_order_acquire) != 1) {
        return SLOT_IDLE;
    }
    const size_t length = static_cast<size_t>(f.length.load(std::memory_order_relaxed));
    int rc;
    if (slot == SendSlot::Agent) {
        // The agent socket also takes direct frames from send_agent_frame; this lock keeps the two
        // from interleaving.
        CriticalSectionGuard guard(record->GAgentSendLock);
        rc = send_data(fd, f.buffer, length);
    } else {
        rc = send_data(fd, f.buffer, length);
    }
    // The logon frame carries passwords: nothing stays behind once it is out.
    explicit_bzero(f.buffer, length);
    // The slot is freed only after the wipe, so a builder cannot refill the buffer while it is
    // being cleared.
    f.pending.store(0, std::memory_order_release);
    return rc == 0 ? SLOT_SENT : SLOT_SEND_FAILED;
}

int send_agent_frame(RdpClientObject* record, int fd, const uint8_t* frame, size_t length)
{
    CriticalSectionGuard guard(record->GAgentSendLock);
    return send_data(fd, frame, length);
}
