/*
 * Returns the fastest high-colour row converter this build and CPU support; on x86-64 the AVX2
 * check runs once, at the first call.
 */
#include "engine/rdp/HighColourRowKernels.h"

namespace rdp {

HighColourRowKernel fastestHighColourRowKernel()
{
#if defined(__x86_64__)
    static const HighColourRowKernel chosen =
        __builtin_cpu_supports("avx2") ? convertHighColourRowAvx2 : convertHighColourRowSse2;
    return chosen;
#elif defined(__SSE2__)
    return convertHighColourRowSse2;
#else
    return convertHighColourRowScalar;
#endif
}

} // namespace rdp
