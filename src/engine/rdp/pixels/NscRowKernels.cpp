/*
 * Chooses the row kernel for this build and processor.
 */
#include "engine/rdp/pixels/NscRowKernels.h"

#include "engine/rdp/pixels/ProcessorFeatures.h"

namespace rdp {

NscRowKernel fastestNscRowKernel()
{
#if defined(__x86_64__)
    // Tested only once, because initialising a function-local static is thread-safe.
    static const NscRowKernel chosen = hasAvx2() ? convertNscRowAvx2 : convertNscRowSse2;
    return chosen;
#elif defined(__SSE2__)
    return convertNscRowSse2;
#else
    return convertNscRowScalar;
#endif
}

} // namespace rdp
