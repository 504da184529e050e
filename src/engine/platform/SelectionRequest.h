// One request of a selection pass (a probe or a discovery request): connect
// to the entry, make the peer check, send one frame, read one reply frame,
// close. The pass that started it is identified by its generation; a
// request whose pass is over ends quietly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "engine/core/RdpClientObject.h"
#include "engine/platform/PlatformDial.h"

// Probe and discovery replies never exceed this (length field included).
inline constexpr size_t kSelectionReplyCapacity = 1024;

// The request ended because its pass is over; nothing is to be recorded.
inline constexpr int kRequestAbandoned = -1;

// Writes the request frame for the connected socket into the buffer and
// returns its size; 0 when it cannot be built (other failure).
using RequestBuilder = std::function<size_t(const DialedSocket& socket, uint8_t* buffer, size_t capacity)>;

// 0 and the reply frame in `reply` (its body length in `*bodyLength`); else
// the failure code of the outcome (6, 7, 8, 9 or 3), or kRequestAbandoned.
// `who` names the request in log lines.
int run_selection_request(RdpClientObject* record, const char* who, const char* host, uint16_t port, int32_t generation,
                          const RequestBuilder& build, uint8_t (&reply)[kSelectionReplyCapacity], uint32_t* bodyLength);

// Records the outcome of a request of the pass `generation` under GLock:
// a failure counts in GProbeFailCnt / GProbeLastErr. False when the pass is
// over (the caller then drops its result). `onSuccess` runs under GLock.
bool record_request_outcome(RdpClientObject* record, int32_t generation, int code,
                            const std::function<void()>& onSuccess);
