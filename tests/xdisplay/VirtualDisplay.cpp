#include "xdisplay/VirtualDisplay.h"

#include "engine/child_command.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace {

using Clock = std::chrono::steady_clock;

// A loaded machine with sanitizer builds may take a while to bring a server
// up; one that fails ends at once and closes its end of the pipe.
constexpr std::chrono::seconds kReadyWait{20};
constexpr int kAttempts = 5;

std::string socketPath(int number)
{
    return "/tmp/.X11-unix/X" + std::to_string(number);
}

// A display number no X server holds: neither its lock file nor its socket
// exists.
bool isFree(int number)
{
    return ::access(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), F_OK) != 0 &&
           ::access(socketPath(number).c_str(), F_OK) != 0;
}

// Reads the display number Xvfb writes once it is ready; empty when it ended
// first or the wait ran out.
std::string readDisplayNumber(int fd)
{
    std::string number;
    pollfd source{fd, POLLIN, 0};
    const auto deadline = Clock::now() + kReadyWait;
    while (Clock::now() < deadline && number.find('\n') == std::string::npos) {
        if (::poll(&source, 1, 100) > 0) {
            char chunk[16];
            const ssize_t n = ::read(fd, chunk, sizeof(chunk));
            if (n <= 0) {
                break;
            }
            number.append(chunk, static_cast<size_t>(n));
        }
    }
    return number;
}

// The server's own socket takes connections: another server's end cannot
// have removed it meanwhile.
bool accepts(int number)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socketPath(number);
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return connected;
}

} // namespace

bool VirtualDisplay::start(int width, int height)
{
    Options options;
    options.width = width;
    options.height = height;
    return start(options);
}

bool VirtualDisplay::start(const Options& options)
{
    stop();
    error_.clear();
    // A display number another run has just given up is not taken again: an
    // X server that is still ending would remove the new one's socket. So
    // each attempt starts at a random place of a wide range, and passes over
    // numbers whose lock file or socket exists.
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        int number = 200 + static_cast<int>(std::random_device{}() % 20000);
        while (!isFree(number)) {
            ++number;
        }
        if (startOn(number, options)) {
            return true;
        }
    }
    error_ = "Xvfb did not start (is the xvfb package installed?)";
    if (!options.logPath.empty()) {
        error_ += ": " + rdptest::childLog(options.logPath);
    }
    return false;
}

bool VirtualDisplay::startOn(int number, const Options& options)
{
    // The write end stays open across exec: -displayfd writes to it.
    int displayPipe[2];
    if (::pipe(displayPipe) != 0) {
        return false;
    }
    ::fcntl(displayPipe[0], F_SETFD, FD_CLOEXEC);
    // -noreset: the server would otherwise reset (and drop its listeners for
    // a moment) each time its last client leaves.
    const std::string screen = std::to_string(options.width) + "x" + std::to_string(options.height) + "x24";
    std::vector<std::string> argv = {"Xvfb", ":" + std::to_string(number), "-displayfd",
                                     std::to_string(displayPipe[1])};
    argv.insert(argv.end(), {"-screen", "0", screen, "-nolisten", "tcp", "-noreset"});
    if (options.whiteRoot) {
        argv.push_back("-wr");
    }
    const rdptest::ChildCommand command(argv, {});
    const int output = options.logPath.empty()
                           ? ::open("/dev/null", O_WRONLY | O_CLOEXEC)
                           : ::open(options.logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    pid_ = ::fork();
    if (pid_ == 0) {
        command.exec(output, output);
    }
    if (output >= 0) {
        ::close(output);
    }
    ::close(displayPipe[1]);
    const std::string answer = readDisplayNumber(displayPipe[0]);
    ::close(displayPipe[0]);
    if (pid_ > 0 && !answer.empty() && std::atoi(answer.c_str()) == number && running() && accepts(number)) {
        number_ = number;
        return true;
    }
    stop();
    return false;
}

bool VirtualDisplay::running()
{
    if (rdptest::childRunning(pid_)) {
        return true;
    }
    // Ended and reaped (or never started): its display number is free again.
    number_ = -1;
    return false;
}

void VirtualDisplay::stop()
{
    rdptest::endChild(pid_);
    number_ = -1;
}
