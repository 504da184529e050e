// Stops and starts the separate local web-service program after its
// certificate changed. No shell is involved: the process table is read
// directly and only processes whose executable's file name is exactly the
// program's, that belong to our user and are not this process, are stopped
// (SIGTERM, then SIGKILL for those still there after the grace time). The
// start command is a fixed argument list run with posix_spawn.
//
// Blocking calls for the installation thread; no state of its own.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class WebServiceProcess {
public:
    struct Options {
        std::string programName;
        std::vector<std::string> startCommand; // absolute program path first; empty: nothing is started
        std::chrono::milliseconds stopGrace{1000};
        // The real user id a process runs as; none when it is gone.
        std::function<std::optional<uid_t>(pid_t)> ownerOf = realOwnerOf;
    };
    // The program name and start command of the build.
    static Options defaults();

    explicit WebServiceProcess(Options options);

    // Our own running copies of the program.
    std::vector<pid_t> find() const;
    // Stops them; returns how many were signalled.
    int stop() const;
    // Runs the start command without waiting for it; false when there is none
    // or it could not be started.
    bool start() const;

    // From /proc/<pid>/status.
    static std::optional<uid_t> realOwnerOf(pid_t pid);
    // The file name of the process's executable (" (deleted)" dropped); empty
    // when it cannot be read.
    static std::string executableNameOf(pid_t pid);
    // "a;b;c" as {"a", "b", "c"}; empty parts are dropped.
    static std::vector<std::string> splitCommand(const std::string& command);

private:
    Options options;
};
