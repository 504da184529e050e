// An NSCodec bitmap decoded straight into the frame, a row at a time.
//
// FreeRDP's decoder (nsc_process_message) first expands the four colour
// planes into buffers of their own and converts them into a picture of its
// own, 8 bytes a pixel of the largest bitmap ever seen, kept for the whole
// connection (16 MiB for a whole 1920x1080 desktop), and only then copies
// the picture into the frame. Here each plane is read from the message in
// step with the others, one row at a time, and every row is converted into
// the frame where it belongs: a few rows of scratch, no copy.
//
// What is drawn is what FreeRDP's GDI draws: the rows come bottom-up (the
// GDI flips them), each pixel's luma and chroma (chroma of a 2 x 2 block
// when the host subsampled it, shifted by the colour loss level) become
// blue, green and red clamped to 0-255, and the fourth byte is the alpha
// plane's (0xFF where the message has none). Only the first `target.width`
// columns and `target.height` rows of the bitmap are written.
//
// Bad input (a message shorter than its header or its planes say, a colour
// loss level outside 1-7, a run longer than its plane) returns false. A
// plane found broken part way may leave the rows before it drawn; the
// connection ends on false anyway.
//
// Threads: none of its own; a call touches only its arguments.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/rdp/pixels/NscRowKernels.h"

namespace rdp {

// Where a decoded bitmap goes: rows of 4-byte B, G, R, A pixels.
struct NscTarget {
    uint8_t* pixels = nullptr; // the bitmap's top-left pixel
    size_t stride = 0;         // bytes from one row to the next
    uint32_t width = 0;        // columns written, at most the bitmap's width
    uint32_t height = 0;       // rows written, at most the bitmap's height
};

// convertRow turns each decoded row into pixels; every kernel draws the same
// bytes, the default is the fastest one.
bool decodeNscBitmap(const uint8_t* data, size_t length, uint32_t width, uint32_t height, const NscTarget& target,
                     NscRowKernel convertRow = fastestNscRowKernel());

} // namespace rdp
