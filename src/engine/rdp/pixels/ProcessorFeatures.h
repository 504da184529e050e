// What the processor the engine runs on can do, for the code that has a
// kernel per instruction set (the NSCodec rows, the 15- and 16-bit rows):
// one answer for all of them, so that every family picks its kernels on the
// same grounds. SSE2 is part of every x86-64 processor and is not asked.
//
// Threads: pure functions; the processor is asked once, safely from any
// thread, and the answer holds for the life of the process.
#pragma once

namespace rdp {

// True where the processor runs AVX2 instructions; false on other
// architectures.
bool hasAvx2();

} // namespace rdp
