// The status machine and the three ways the engine's modules report events:
// a plain event, a command code, and the custom channels' result hook.
#pragma once

#include <cstdint>

#include "engine/core/RdpClientObject.h"

// The status a record takes when `eventType` with `wParam` arrives in
// `status`. Pure, so the whole table can be checked on its own.
int32_t statusAfterEvent(int32_t status, int32_t eventType, int64_t wParam);

// Updates the record's status from the event, then, when a callback is
// registered, calls it with the record's handle and the other arguments
// unchanged. Returns 0. Every engine module raises its events through this.
int CalvoraRdpMsgEventHandleCallback(RdpClientObject* record, int32_t eventType, int64_t wParam, int64_t lParam,
                                     const char* text, int64_t length, void* data);

// Raises EVENT_HANDLE_SEND_MSG_COMMAND with the code; with no callback
// registered it does nothing at all (the status stays too).
void CalvoraRdpMsgOnCommandCallback(RdpClientObject* record, int64_t code);

// The result hook of every record: turns a channel's kind into its event.
// -1 for an unregistered handle, else 1 (also for unknown kinds).
int OnRdpResultCallback(int64_t handle, int kind, int64_t a, int64_t b);
