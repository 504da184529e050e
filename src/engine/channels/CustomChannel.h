// The entry FreeRDP calls to load custom channel `number` (1 to 7). Each
// channel has an entry function of its own: FreeRDP skips an entry function
// it has loaded already, so a shared one would load only the first name.
#pragma once

#include <freerdp/svc.h>

namespace channels {

PVIRTUALCHANNELENTRYEX customChannelEntry(int number);

} // namespace channels
