// Which of FreeRDP's pixel routines (colour conversion, copies, YUV) the
// process uses, chosen without FreeRDP's start-up benchmark.
//
// Left alone, libfreerdp2 2.11 picks its routines the first time a
// connection needs them (primitives_get, on the client thread during
// freerdp_connect): it fills three 1024x768 planes with random bytes and
// converts them to RGB over and over, 150 ms with the plain C routines and
// 150 ms with the SSE ones, and keeps the faster. That costs every program
// start about half a second of its first connection before the first byte
// goes out (more on a busy machine, where the race can also be lost by the
// faster set). The SSE set is the one that race picks on any x86 machine,
// and it checks the processor's features itself; where the library was
// built without it, the plain set is all there is.
//
// Threads: choosePixelRoutinesOnce() may be called from any thread; only the
// first call in the process acts, and it must come before FreeRDP's first
// primitives_get (record creation calls it before the first client context).
// The routines only compute on local pixels: nothing on the wire changes.
#pragma once

namespace rdp {

void choosePixelRoutinesOnce();

} // namespace rdp
