#include "engine/rdp/session/HostBell.h"

#include "engine/api/CalvoraEvents.h"
#include "engine/core/ClientEvents.h"
#include "engine/rdp/EngineContext.h"

namespace rdp {

// Only raises the event, whose listener is guarded where it is called.
BOOL ringHostBell(rdpContext* context, const PLAY_SOUND_UPDATE* sound)
{
    RdpClientObject* record = context ? recordOf(context) : nullptr;
    if (record && sound) {
        CalvoraRdpMsgEventHandleCallback(record, EVENT_HANDLE_PLAY_SOUND, sound->duration, sound->frequency, nullptr, 0,
                                         nullptr);
    }
    // A bell never costs the session.
    return TRUE;
}

void installHostBell(rdpUpdate* update)
{
    update->PlaySound = ringHostBell;
}

} // namespace rdp
