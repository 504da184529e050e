// The last step of NSCodec decoding: one row of the decoded luma, chroma
// and alpha planes into 4-byte B, G, R, A pixels, with the arithmetic of
// FreeRDP's decoder. The chroma bytes lose their top `shift` bits (the
// colour loss level less one) and what is left is a signed value; blue,
// green and red are luma minus both, luma plus green chroma and luma plus
// orange minus green chroma, each clamped to 0-255.
//
// There is one kernel per instruction set, and all of them write the same
// bytes for every input: the scalar one is the reference and handles the
// columns a vector kernel leaves over at the end of a row. SSE2 is part of
// every x86-64 processor; AVX2 is used only where the processor has it.
//
// Threads: pure functions over their arguments; the kernel choice is made
// once, safely from any thread.
#pragma once

#include <cstdint>

namespace rdp {

// One row of planes. With subsampling each chroma byte serves two columns,
// so co and cg hold (columns + 1) / 2 bytes; otherwise one byte a column.
struct NscRowPlanes {
    const uint8_t* luma = nullptr;
    const uint8_t* co = nullptr;
    const uint8_t* cg = nullptr;
    const uint8_t* alpha = nullptr;
};

using NscRowKernel = void (*)(const NscRowPlanes& row, bool subsampled, int shift, uint32_t columns, uint8_t* out);

void convertNscRowScalar(const NscRowPlanes& row, bool subsampled, int shift, uint32_t columns, uint8_t* out);
#if defined(__SSE2__)
void convertNscRowSse2(const NscRowPlanes& row, bool subsampled, int shift, uint32_t columns, uint8_t* out);
#endif
#if defined(__x86_64__)
// Only on a processor that has AVX2 (hasAvx2, ProcessorFeatures.h).
void convertNscRowAvx2(const NscRowPlanes& row, bool subsampled, int shift, uint32_t columns, uint8_t* out);
#endif

// The fastest kernel this processor runs.
NscRowKernel fastestNscRowKernel();

} // namespace rdp
