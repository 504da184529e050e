/*
 * Asks an x86-64 processor once whether it runs AVX2; elsewhere the answer is false.
 */
#include "engine/rdp/pixels/ProcessorFeatures.h"

namespace rdp {

bool hasAvx2()
{
#if defined(__x86_64__)
    static const bool answer = __builtin_cpu_supports("avx2");
    return answer;
#else
    return false;
#endif
}

} // namespace rdp
