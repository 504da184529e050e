// An X server of a test's or a benchmark's own: Xvfb on a display number no
// other X server holds, ready once Xvfb says so (-displayfd) and its socket
// accepts connections. Keeps the server's pid and ends exactly that process.
// The tests' end-to-end harnesses and the benchmarks all start their X
// servers through it.
//
// Threads: one owner thread; not copyable. start() forks: the child only
// redirects descriptors and execs (see child_command.h), so the owner may
// run other threads.
#pragma once

#include <sys/types.h>

#include <string>

class VirtualDisplay {
public:
    struct Options {
        int width = 1024;
        int height = 768;
        // A white root window in place of Xvfb's grey weave.
        bool whiteRoot = false;
        // Where Xvfb's own output goes; discarded when empty.
        std::string logPath;
    };

    VirtualDisplay() = default;
    ~VirtualDisplay() { stop(); }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // Starts Xvfb with one screen of width x height at 24 bits and waits until
    // it accepts connections. False, with error() saying why, otherwise.
    bool start(const Options& options);
    bool start(int width, int height);
    // Ends the server (SIGTERM, SIGKILL after a grace period); nothing when
    // none runs.
    void stop();

    // ":N", or "" while none runs.
    std::string name() const { return number_ < 0 ? std::string() : ":" + std::to_string(number_); }
    int number() const { return number_; }
    pid_t pid() const { return pid_; }
    // True while the server process runs.
    bool running();
    const std::string& error() const { return error_; }

private:
    bool startOn(int number, const Options& options);

    pid_t pid_ = -1;
    int number_ = -1;
    std::string error_;
};
