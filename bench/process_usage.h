// What a running child process has used so far, read from /proc: CPU time
// of all its threads (those that ended included) and its peak resident set.
#pragma once

#include <sys/types.h>

struct ProcessUsage {
    double cpuSeconds = 0;  // user + system
    long maxResidentKb = 0; // VmHWM
};

// False when the process is gone or /proc cannot be read.
bool readProcessUsage(pid_t pid, ProcessUsage& usage);
