// The machine's load as a test sees it, for bounds the program promises in
// wall-clock time (a stop that returns within a second): such a bound is held
// to on a machine with room for the test; on one busier than twice its cores
// over the last minute no program keeps a wall-clock promise, so a test
// reports a miss there with the load instead of failing.
// Header only; usable from any thread.
#pragma once

#include <cstdlib>
#include <thread>

namespace machine_load {

// The load average of the last minute; 0 when the system does not tell.
inline double lastMinute()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : 0;
}

inline bool tooBusyForWallClockBounds()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return lastMinute() > 2.0 * (cores == 0 ? 1 : cores);
}

} // namespace machine_load
