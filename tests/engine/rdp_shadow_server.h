// A real RDP server for the engine's end-to-end tests: Xvfb on a display of
// its own choosing plus FreeRDP's shadow server on a free port of 127.0.0.1
// (no authentication). Keeps both pids and ends exactly those.
#pragma once

#include "xdisplay/VirtualDisplay.h"

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace rdptest {

class ShadowServer {
public:
    struct Options {
        int width = 1024;
        int height = 768;
        // Extra arguments for freerdp-shadow-cli (e.g. "/sec:tls").
        std::vector<std::string> extraArgs;
    };

    ShadowServer() = default;
    ~ShadowServer() { stop(); }
    ShadowServer(const ShadowServer&) = delete;
    ShadowServer& operator=(const ShadowServer&) = delete;

    // Starts both and waits until the server accepts connections. False, with
    // error() saying why, when a binary is missing or either does not come up.
    bool start(const Options& options);
    bool start() { return start(Options{}); }
    // Ends the shadow server only (SIGKILL), as a host that goes away.
    void killServer();
    // Ends both processes (if running) and removes the scratch folder.
    void stop();

    int port() const { return port_; }
    std::string display() const { return xvfb_.name(); }
    const std::string& error() const { return error_; }

    // The shadow server's log so far.
    std::string log() const;
    // The messages of its log lines (the text after "] - ").
    std::vector<std::string> logMessages() const;
    // Waits until the log contains text.
    bool waitForLog(const std::string& text, std::chrono::milliseconds timeout) const;

    // Runs an X client (xsetroot, xdotool, ...) on the display; its exit code
    // (-1 when it could not run) and, when output is given, its standard output.
    int runX(const std::vector<std::string>& argv, std::string* output = nullptr) const;

    // Starts an X client on the display in the background; its pid, which
    // endX ends (the harness also ends every one still running at stop).
    pid_t startX(const std::vector<std::string>& argv);
    void endX(pid_t pid);

private:
    std::vector<pid_t> xClients_;
    std::string scratch_;
    VirtualDisplay xvfb_;
    pid_t shadowPid_ = -1;
    int port_ = 0;
    std::string error_;
};

// True when an executable of that name is on PATH.
bool haveProgram(const std::string& name);
// A TCP port on 127.0.0.1 that was free a moment ago.
int freeTcpPort();

} // namespace rdptest
