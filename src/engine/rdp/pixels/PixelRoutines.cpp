#include "engine/rdp/pixels/PixelRoutines.h"

#include <freerdp/primitives.h>

#include <mutex>

namespace rdp {

void choosePixelRoutinesOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Only an explicit choice skips the benchmark; a caller that chose
        // already keeps its choice.
        if (primitives_get_hints() != PRIMITIVES_AUTODETECT) {
            return;
        }
        // primitives_init answers whether this build has the optimised set
        // (it does not build it; primitives_get does, once the hint is set).
        primitives_t probe{};
        const bool optimised = primitives_init(&probe, PRIMITIVES_ONLY_CPU) == TRUE;
        primitives_set_hints(optimised ? PRIMITIVES_ONLY_CPU : PRIMITIVES_PURE_SOFT);
    });
}

} // namespace rdp
