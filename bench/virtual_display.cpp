#include "virtual_display.h"

#include <X11/Xlib.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Reads the display number Xvfb writes once it is ready (-displayfd).
std::string readDisplayNumber(int fd)
{
    std::string number;
    pollfd p{fd, POLLIN, 0};
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline && number.find('\n') == std::string::npos) {
        if (::poll(&p, 1, 100) > 0) {
            char buf[16];
            const ssize_t n = ::read(fd, buf, sizeof(buf));
            if (n <= 0)
                break;
            number.append(buf, static_cast<size_t>(n));
        }
    }
    return number;
}

bool opens(const std::string& display)
{
    Display* d = XOpenDisplay(display.c_str());
    if (!d)
        return false;
    XCloseDisplay(d);
    return true;
}

} // namespace

bool VirtualDisplay::start(int width, int height)
{
    // A number another run has just given up is not taken again: an X server
    // still ending would remove the new one's socket.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (startOn(300 + static_cast<int>(std::random_device{}() % 20000), width, height))
            return true;
    }
    error_ = "Xvfb did not start (is the xvfb package installed?)";
    return false;
}

bool VirtualDisplay::startOn(int number, int width, int height)
{
    int displayPipe[2];
    if (::pipe(displayPipe) != 0)
        return false;
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const std::string display = ":" + std::to_string(number);
    const std::string fd = std::to_string(displayPipe[1]);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(displayPipe[0]);
        const int devNull = ::open("/dev/null", O_WRONLY);
        ::dup2(devNull, 1);
        ::dup2(devNull, 2);
        std::vector<const char*> argv = {"Xvfb",         display.c_str(), "-displayfd", fd.c_str(), "-screen", "0",
                                         screen.c_str(), "-nolisten",     "tcp",        "-noreset", nullptr};
        ::execvp(argv[0], const_cast<char* const*>(argv.data()));
        ::_exit(127);
    }
    ::close(displayPipe[1]);
    const std::string answer = readDisplayNumber(displayPipe[0]);
    ::close(displayPipe[0]);
    if (pid_ > 0 && !answer.empty() && std::atoi(answer.c_str()) == number && opens(display)) {
        number_ = number;
        return true;
    }
    stop();
    return false;
}

void VirtualDisplay::stop()
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    number_ = -1;
}
