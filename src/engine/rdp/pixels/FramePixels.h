// Rows of the host's pixels written into the frame, whose pixels are 4 bytes
// B, G, R, 0xFF in memory.
//
// They give the frame the bytes FreeRDP's generic copy (freerdp_image_copy)
// writes into a BGRX32 picture, without its per-pixel read, split and
// compose: 5- and 6-bit channels widened as FreeRDP widens them (its
// (c << 3) + c / 4 and (c << 2) + c / 8 cut to 255), 24-bit B, G, R bytes
// taken as they are. The fourth byte is always 0xFF: the window shows the frame as an
// opaque picture, and where FreeRDP would copy a 32-bit source's fourth byte
// along, the opaque byte is written in its place.
//
// Threads: none of their own; a call touches only its arguments.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/rdp/pixels/HighColourRowKernels.h"

namespace rdp {

// How the host's pixels lie in memory (FreeRDP's RGB15, RGB16, BGR24 and
// BGRA32 / BGRX32, little-endian).
enum class HostPixels { Rgb15, Rgb16, Bgr24, Bgr32 };

size_t bytesPerHostPixel(HostPixels format);

// Source rows: `first` is the first row's first pixel, `stride` the signed
// distance in bytes to the next row (negative for a bottom-up bitmap).
struct HostRows {
    const uint8_t* first = nullptr;
    ptrdiff_t stride = 0;
    HostPixels format = HostPixels::Rgb16;
};

// width x height pixels of `source` into `frame` (its top-left pixel) at
// `frameStride` bytes a row. highColourRow converts the 15- and 16-bit
// rows; every kernel writes the same bytes.
void writeFramePixels(const HostRows& source, uint8_t* frame, size_t frameStride, uint32_t width, uint32_t height,
                      HighColourRowKernel highColourRow = fastestHighColourRowKernel());

// The fourth byte of width x height frame pixels set to 0xFF.
void makeOpaque(uint8_t* frame, size_t frameStride, uint32_t width, uint32_t height);

} // namespace rdp
