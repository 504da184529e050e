/*
 * Chooses the row kernel: AVX2 on x86-64 when hasAvx2 says so, else SSE2, with other builds fixed
 * at compile time.
 */
#include "engine/rdp/pixels/HighColourRowKernels.h"

#include "engine/rdp/pixels/ProcessorFeatures.h"

namespace rdp {

HighColourRowKernel fastestHighColourRowKernel()
{
#if defined(__x86_64__)
    static const HighColourRowKernel chosen = hasAvx2() ? convertHighColourRowAvx2 : convertHighColourRowSse2;
    return chosen;
#elif defined(__SSE2__)
    return convertHighColourRowSse2;
#else
    return convertHighColourRowScalar;
#endif
}

} // namespace rdp
