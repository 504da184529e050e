/*
 * Reads a process's CPU time and peak resident memory from its /proc entries: user plus system
 * clock ticks from stat, divided by the tick rate, and the VmHWM line of status in kilobytes.
 */
#include "process_usage.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

bool readProcessUsage(pid_t pid, ProcessUsage& usage)
{
    const std::string base = "/proc/" + std::to_string(pid);
    std::ifstream statFile(base + "/stat");
    std::string stat;
    if (!std::getline(statFile, stat)) {
        return false;
    }
    // The command name (field 2) may hold spaces: count fields after its ')'.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) {
        return false;
    }
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // Fields 3 to 13 come first; utime and stime are fields 14 and 15.
    for (int i = 3; i <= 13 && fields >> field; ++i) {
    }
    if (!(fields >> utime >> stime)) {
        return false;
    }
    // With 100 ticks a second, a utime of 250 and an stime of 50 give 3.0 seconds.
    const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    usage.cpuSeconds = static_cast<double>(utime + stime) / ticks;

    std::ifstream status(base + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            // std::stol skips the spaces after the colon and stops at the unit, so "VmHWM:   2048
            // kB" gives 2048.
            usage.maxResidentKb = std::stol(line.substr(6));
            return true;
        }
    }
    // If there is no VmHWM line this returns false, even though cpuSeconds has already been
    // written.
    return false;
}
