// The one-frame send slots of a record. A slot carries one frame from any
// thread to the loop thread that owns the connection's socket: builders
// claim and fill it holding GLock and publish it by setting the pending
// flag last (release) and ring the loop (LoopWake.h); the loop reads the
// flag (acquire), sends the slot and frees it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/RdpClientObject.h"

enum class SendSlot { Agent, Cloud };

inline constexpr int kSlotWaitChecks = 30;
inline constexpr int kSlotWaitStepMs = 100;
// The result of a builder whose frame was dropped because the slot stayed
// busy.
inline constexpr int kSlotBusy = 10;

// 0 the slot is free; 1 still pending after 30 checks (29 waits of
// `stepMs`).
int isinsending(RdpClientObject* record, int stepMs = kSlotWaitStepMs);
int isinsendingcld(RdpClientObject* record, int stepMs = kSlotWaitStepMs);

// Waits for the slot and queues a whole frame (length field included, at
// most 4096 bytes): 0 queued, kSlotBusy dropped (busy, or too long).
int queue_slot_frame(RdpClientObject* record, SendSlot slot, const uint8_t* frame, size_t length,
                     int stepMs = kSlotWaitStepMs);

enum SlotSendResult { SLOT_IDLE = 0, SLOT_SENT = 1, SLOT_SEND_FAILED = 2 };
// Called by the loop thread on each turn: sends a pending frame on `fd` and
// frees the slot. A failed send also frees it (the frame is dropped); the
// caller decides what happens to the connection.
SlotSendResult send_pending_slot(RdpClientObject* record, SendSlot slot, int fd);

// Sends a whole frame on the agent socket directly, holding the record's
// agent-send lock so that it never interleaves with another frame: 0 sent,
// 1 failed.
int send_agent_frame(RdpClientObject* record, int fd, const uint8_t* frame, size_t length);
