// One row of the host's 15- or 16-bit pixels (FreeRDP's RGB15 and RGB16,
// little-endian words) into 4-byte B, G, R, 0xFF frame pixels, with the
// widening of FreeRDP's generic copy (freerdp_image_copy): a 5-bit channel
// becomes (c << 3) + c / 4, a 6-bit one (c << 2) + c / 8 cut to 255.
//
// These are the rows most hosts send (the engine asks for 16 bits a pixel),
// so they get a kernel per instruction set rather than what the compiler
// makes of a plain loop. All kernels write the same bytes for every input:
// the scalar one is the reference and handles the pixels a vector kernel
// leaves over at the end of a row. SSE2 is part of every x86-64 processor;
// AVX2 is used only where the processor has it.
//
// Threads: pure functions over their arguments; the kernel choice is made
// once, safely from any thread.
#pragma once

#include <cstdint>

namespace rdp {

enum class HighColourDepth { Bits15, Bits16 };

// `width` pixels of 2 bytes from `in` to 4 bytes each at `out`.
using HighColourRowKernel = void (*)(const uint8_t* in, HighColourDepth depth, uint32_t width, uint8_t* out);

void convertHighColourRowScalar(const uint8_t* in, HighColourDepth depth, uint32_t width, uint8_t* out);
#if defined(__SSE2__)
void convertHighColourRowSse2(const uint8_t* in, HighColourDepth depth, uint32_t width, uint8_t* out);
#endif
#if defined(__x86_64__)
// Only on a processor that has AVX2 (hasAvx2, ProcessorFeatures.h).
void convertHighColourRowAvx2(const uint8_t* in, HighColourDepth depth, uint32_t width, uint8_t* out);
#endif

// The fastest kernel this processor runs.
HighColourRowKernel fastestHighColourRowKernel();

} // namespace rdp
