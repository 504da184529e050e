// A real RDP server nobody here wrote: Weston with its RDP backend, on a free
// port of 127.0.0.1, with a TLS key and certificate made for the run, a
// runtime folder of its own (0700) and a configuration that gives its
// desktop known colours. Keeps Weston's pid and ends exactly that one (its
// shell and launched clients end with it).
// Threads: one test thread builds, starts and stops it; log() reads files
// only. Lifetime: the destructor stops it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace rdptest {

class WestonServer {
public:
    struct Options {
        // Weston's desktop; with --no-clients-resize every client gets it.
        int width = 1366;
        int height = 768;
        // 0xRRGGBB of the shell's background and of its panel along the top.
        uint32_t background = 0x2080C0;
        uint32_t panel = 0xC04010;
    };

    WestonServer() = default;
    ~WestonServer() { stop(); }
    WestonServer(const WestonServer&) = delete;
    WestonServer& operator=(const WestonServer&) = delete;

    // Starts Weston and waits until it listens on its port. False, with
    // error() saying why, when it does not come up; unavailable() then tells
    // whether this machine lacks Weston or its RDP backend.
    bool start(const Options& options);
    bool start() { return start(Options{}); }
    void stop();

    bool unavailable() const { return unavailable_; }
    int port() const { return port_; }
    const std::string& error() const { return error_; }
    // Weston's log so far (its own --log file and what it printed).
    std::string log() const;

    // The shell's panel is this high; its launcher of a terminal sits at
    // its left end, centred on (kLauncherX, kLauncherY).
    static constexpr int kPanelHeight = 32;
    static constexpr int kLauncherX = 20;
    static constexpr int kLauncherY = 16;

private:
    bool writeFiles(const Options& options);

    std::string scratch_;
    pid_t pid_ = -1;
    int port_ = 0;
    bool unavailable_ = false;
    std::string error_;
};

} // namespace rdptest
