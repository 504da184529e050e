#include "virtual_display.h"

#include "child_command.h"

#include <X11/Xlib.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>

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

// A display number no X server holds: neither its lock file nor its socket
// exists.
bool isFree(int number)
{
    const std::string n = std::to_string(number);
    return ::access(("/tmp/.X" + n + "-lock").c_str(), F_OK) != 0 &&
           ::access(("/tmp/.X11-unix/X" + n).c_str(), F_OK) != 0;
}

} // namespace

bool VirtualDisplay::start(int width, int height)
{
    // Only free numbers are tried, from a random place on, so that runs at
    // the same time seldom race for one; a number another run has just given
    // up is not taken again: an X server still ending would remove the new
    // one's socket.
    int number = 300 + static_cast<int>(std::random_device{}() % 20000);
    for (int attempt = 0; attempt < 5; ++attempt, ++number) {
        while (!isFree(number))
            ++number;
        if (startOn(number, width, height))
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
    const rdptest::ChildCommand command(
        {"Xvfb", display, "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"}, {});
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(displayPipe[0]);
        command.exec(devNull, devNull);
    }
    if (devNull >= 0)
        ::close(devNull);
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
    rdptest::endChild(pid_);
    number_ = -1;
}
