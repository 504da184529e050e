// Whether an NSCodec message's alpha plane is opaque all over. The frame is
// shown as an opaque picture, so an NSCodec bitmap that carries other alpha
// values has its fourth bytes made 0xFF after it is drawn; the planes hosts
// send (none, or one run of 0xFF) are found opaque from a few bytes, without
// reading the pixels.
//
// The plane is read by the decoder's own reader (NscPlaneReader), its runs
// checked without being expanded. True only when every byte the plane
// decodes to is 0xFF; false for anything else, a damaged message or a
// plane larger than the decoder draws included (drawing the bitmap fails
// then anyway).
//
// Threads: none of its own; a call touches only its arguments.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rdp {

bool nscAlphaIsOpaque(const uint8_t* message, size_t length, uint32_t width, uint32_t height);

} // namespace rdp
