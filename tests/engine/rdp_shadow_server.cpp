#include "rdp_shadow_server.h"

#include "build_slowdown.h"
#include "child_command.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

namespace rdptest {
namespace {

using Clock = std::chrono::steady_clock;

int openLog(const std::string& path)
{
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

bool accepts(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    ::close(fd);
    return ok;
}

} // namespace

bool haveProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (::access((dir + "/" + name).c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

int freeTcpPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    ::close(fd);
    return port;
}

bool ShadowServer::start(const Options& options)
{
    for (const char* program : {"Xvfb", "freerdp-shadow-cli"}) {
        if (!haveProgram(program)) {
            error_ = std::string(program) + " is not installed (./scripts/install-deps.sh)";
            return false;
        }
    }
    char scratch[] = "/tmp/rdp-shadow-XXXXXX";
    if (!::mkdtemp(scratch)) {
        error_ = "no scratch folder";
        return false;
    }
    scratch_ = scratch;

    // -wr: a white desktop until a test paints its own.
    VirtualDisplay::Options screen;
    screen.width = options.width;
    screen.height = options.height;
    screen.whiteRoot = true;
    screen.logPath = scratch_ + "/xvfb.log";
    if (!xvfb_.start(screen)) {
        error_ = xvfb_.error();
        stop();
        return false;
    }

    for (int attempt = 0; attempt < 3; ++attempt) {
        port_ = freeTcpPort();
        // Line-buffered: WinPR writes INFO lines to stdout, which would
        // otherwise sit in a buffer until the server exits.
        std::vector<std::string> argv = {
            "stdbuf", "-oL", "freerdp-shadow-cli", "/bind-address:127.0.0.1", "/port:" + std::to_string(port_),
            "-auth"};
        argv.insert(argv.end(), options.extraArgs.begin(), options.extraArgs.end());
        const ChildCommand command(argv, {"DISPLAY=" + display(), "WLOG_LEVEL=INFO"});
        const int logFd = openLog(scratch_ + "/shadow.log");
        shadowPid_ = ::fork();
        if (shadowPid_ == 0) {
            command.exec(logFd, logFd);
        }
        if (logFd >= 0) {
            ::close(logFd);
        }
        // Ready once it says it listens on its port: a connection alone could
        // reach another test's server that took the port meanwhile, while
        // this one is still setting up and about to fail its bind. A server
        // that is still starting is waited for: on a busy machine its start
        // takes seconds of waiting for the processor (4 s at a load of 33
        // for 0.3 s of its own time), and its first start on a machine also
        // makes its 2048-bit certificate. Only a server that has ended, its
        // bind refused, is retried on another port.
        const std::string listening = "Listening on [127.0.0.1]:" + std::to_string(port_) + "\n";
        const auto ready = Clock::now() + build_slowdown::scaled(std::chrono::seconds(10));
        while (Clock::now() < ready && childRunning(shadowPid_) && log().find(listening) == std::string::npos) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (childRunning(shadowPid_) && log().find(listening) != std::string::npos && accepts(port_)) {
            return true;
        }
        if (childRunning(shadowPid_)) {
            break; // neither listening nor ended within the bound: no retry would do better
        }
    }
    error_ = "freerdp-shadow-cli did not start (Xvfb " + std::string(xvfb_.running() ? "running" : "gone") + ", " +
             (childRunning(shadowPid_) ? "server still starting" : "server ended") + "): " + log() +
             "\nXvfb: " + childLog(scratch_ + "/xvfb.log");
    stop();
    return false;
}

void ShadowServer::killServer()
{
    endChild(shadowPid_, SIGKILL);
}

pid_t ShadowServer::startX(const std::vector<std::string>& argv)
{
    const ChildCommand command(argv, {"DISPLAY=" + display()});
    const pid_t pid = ::fork();
    if (pid == 0) {
        command.exec();
    }
    if (pid > 0) {
        xClients_.push_back(pid);
    }
    return pid;
}

void ShadowServer::endX(pid_t pid)
{
    for (auto it = xClients_.begin(); it != xClients_.end(); ++it) {
        if (*it == pid) {
            endChild(*it, SIGTERM);
            xClients_.erase(it);
            return;
        }
    }
}

void ShadowServer::stop()
{
    for (pid_t& pid : xClients_) {
        endChild(pid, SIGTERM);
    }
    xClients_.clear();
    endChild(shadowPid_, SIGTERM);
    xvfb_.stop();
    if (!scratch_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(scratch_, ignored);
        scratch_.clear();
    }
}

std::string ShadowServer::log() const
{
    return childLog(scratch_ + "/shadow.log");
}

std::vector<std::string> ShadowServer::logMessages() const
{
    std::vector<std::string> messages;
    std::stringstream lines(log());
    std::string line;
    while (std::getline(lines, line)) {
        const size_t at = line.find("] - ");
        if (at != std::string::npos) {
            messages.push_back(line.substr(at + 4));
        }
    }
    return messages;
}

bool ShadowServer::waitForLog(const std::string& text, std::chrono::milliseconds timeout) const
{
    const auto deadline = Clock::now() + timeout;
    while (log().find(text) == std::string::npos) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

int ShadowServer::runX(const std::vector<std::string>& argv, std::string* output) const
{
    int out[2];
    if (::pipe(out) != 0) {
        return -1;
    }
    const ChildCommand command(argv, {"DISPLAY=" + display()});
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        command.exec(out[1]);
    }
    ::close(out[1]);
    std::string text;
    char buf[512];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof(buf))) > 0) {
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (output) {
        *output = text;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace rdptest
