/*
 * Holds the single process-wide tuning instance and reads a millisecond clock that never runs
 * backwards.
 */
#include "engine/platform/SelectionTuning.h"

#include <chrono>

SelectionTuning& selectionTuning()
{
    static SelectionTuning tuning;
    return tuning;
}

uint64_t monotonicMs()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
