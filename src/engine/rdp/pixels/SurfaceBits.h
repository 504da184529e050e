// NSCodec surface commands drawn where the host put them. FreeRDP 2.11.7 as
// Debian ships it keeps an NSCodec bitmap inside "the destination" by reading
// the last two size arguments of nsc_process_message as the surface's right
// and bottom limits, while its own GDI handler passes the command
// rectangle's width and height there. A rectangle that does not start at the
// origin is then drawn only in part (its copy is cut to width - left columns
// and height - top rows), and one that starts further right than it is wide,
// or lower than it is high, fails to decode: FreeRDP logs "Failed to process
// NSCodec message" and drops the connection. A host that updates a part of
// its screen in NSCodec (FreeRDP's shadow server does, at 16 bits per pixel
// too) hits this within seconds. So the engine draws NSCodec commands itself,
// as the library's GDI would with the limits it expects (the rectangle's own
// right and bottom edges), and leaves every other codec to the library.
// The bitmap is decoded row by row straight into the frame (NscDecoding),
// which spares the library decoder's buffers of 8 bytes a pixel of the
// largest bitmap seen (16 MiB for a whole 1920x1080 desktop). The frame is
// shown opaque: a bitmap whose alpha plane is not all 0xFF has its fourth
// bytes made 0xFF once drawn (NscOpacity). A bitmap larger than the frame
// allows (BitmapClaim) is refused before it is read, and no allocation
// failure or exception leaves the handler: the command is refused with one
// log line.
// Threads: the handler runs on the connection's client thread inside
// BeginPaint/EndPaint, like every GDI handler; install on that thread too.
#pragma once

#include <freerdp/freerdp.h>

namespace rdp {

// Puts the engine's SurfaceBits handler in place of the GDI's; call once the
// GDI exists (gdi_init registers its own handler).
// The handler draws NSCodec commands and hands the rest to the GDI's; it
// returns false, as the GDI's, for a rectangle outside the surface or a
// bitmap that is refused or does not decode; FreeRDP then ends the
// connection.
void installSurfaceBits(rdpContext* context);

} // namespace rdp
