// The host's bell: a Play Sound PDU (a Windows host's system beep, an X
// session's XBell through xrdp) becomes one EVENT_HANDLE_PLAY_SOUND of the
// connection, and the application rings the local bell. FreeRDP 2.11 fails
// the PDU, and with it the connection, when the client has no handler.
// Threads: the handler runs on the connection's client thread, where
// FreeRDP reads the PDU; it only raises the event, which the application
// must take without waiting (its listener hands the ringing elsewhere).
#pragma once

#include <freerdp/freerdp.h>

namespace rdp {

// Puts the engine's handler in update->PlaySound; call before connecting.
void installHostBell(rdpUpdate* update);

// The handler: raises the event with wParam = duration (ms) and lParam =
// frequency (Hz) as the host sent them, and always succeeds, also for a
// context that has no record (then nothing is raised).
BOOL ringHostBell(rdpContext* context, const PLAY_SOUND_UPDATE* sound);

} // namespace rdp
