// The host's pointer shapes. The window shows the local cursor, so a shape
// the host sends (Color, New, Large, Cached, System, Position) is kept in
// FreeRDP's pointer cache and drawn nowhere. FreeRDP's own pointer
// prototype is unfit for that: its New copies the prototype over the new
// pointer, which drops the shape's masks the cache had just copied (lost
// memory at every shape). The engine's prototype makes, sets and moves
// nothing and succeeds, so every pointer message is handled and its masks
// are freed with the cache entry.
// Threads: install on the client thread before connecting; the functions
// run on that thread, where FreeRDP reads the pointer messages.
#pragma once

#include <freerdp/freerdp.h>

namespace rdp {

void installHostPointer(rdpContext* context);

} // namespace rdp
