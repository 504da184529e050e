// The largest bitmap a host may claim for a frame. A bitmap's width and
// height come from the wire before any of its data is read, and decoding it
// needs a buffer of that size (the engine's and FreeRDP's own), so a claim no
// session needs is refused before anything is sized from it. The bound is
// tied to the frame: no side longer than the frame's rounded up to a whole
// 64-pixel tile. Hosts send tiles of at most 64 x 64 or strips as wide as
// the desktop padded to 4 pixels, and none of a longer side could be shown;
// what a bitmap within the bound needs is at most what a frame-sized one
// needs, give or take a tile's row and column.
//
// Threads: none of its own; a pure function.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rdp {

bool claimFitsFrame(uint32_t width, uint32_t height, uint32_t frameWidth, uint32_t frameHeight);

// The most bytes a bitmap the frame accepts can need to be decoded in its
// own depth (at most 4 bytes a pixel): the bound's area at 4 bytes.
size_t claimBoundBytes(uint32_t frameWidth, uint32_t frameHeight);

} // namespace rdp
