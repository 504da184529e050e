// An X server of the benchmark's own (Xvfb) on a free display number it
// picks, for one client under test. Keeps the server's pid and ends exactly
// that process.
//
// Threads: one owner thread; not copyable.
#pragma once

#include <sys/types.h>

#include <string>

class VirtualDisplay {
public:
    VirtualDisplay() = default;
    ~VirtualDisplay() { stop(); }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // Starts Xvfb with one screen of width x height at 24 bits and waits until
    // an X client can open it. False, with error() saying why, otherwise.
    bool start(int width, int height);
    void stop();

    // ":N"
    std::string name() const { return ":" + std::to_string(number_); }
    pid_t pid() const { return pid_; }
    const std::string& error() const { return error_; }

private:
    bool startOn(int number, int width, int height);

    pid_t pid_ = -1;
    int number_ = -1;
    std::string error_;
};
