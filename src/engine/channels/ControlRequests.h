// The engine's requests to the host on the control channel "84A42FF": each
// is a u16 command, its fields (little-endian; strings as a u32 byte count
// and the bytes) and a u32 trailer holding the byte count before it. They
// may be sent from any thread while the channel is connected; otherwise
// they are logged and dropped (nothing is queued for later). Each returns
// 0 when FreeRDP accepted the write, 9 without a control channel, 12 when
// out of memory or FreeRDP's refusal code.
//
// StartupApp, ActiveRemoteWindow and SendMsgToFocusWnd are declared with
// the engine's other module operations in engine/core/EngineModules.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/EngineModules.h"

struct RdpClientObject;

// Sends the n bytes of request plus the 4-byte trailer already written
// after them.
int vc6_send_channel_data(RdpClientObject* record, const uint8_t* request, size_t n);

int CloseRemoteActiveWindow(RdpClientObject* record); // nothing once a log-off was asked for
int CloseRemoteAllWindow(RdpClientObject* record);    // nothing once a log-off was asked for
int Disconnect(RdpClientObject* record);
// Marks the connection as logging off (GToLogoff), then asks the host.
int Logoff(RdpClientObject* record);
int SendCommand(RdpClientObject* record, uint32_t value);

namespace channels {

// The idle level StartupApp derives from the idle time-out in seconds.
int idleLevel(int32_t clientType, int64_t idleSeconds);
// The options word of StartupApp.
uint32_t startupOptions(bool flag3, bool flag4, int level);

} // namespace channels
