/*
 * Drives a client's X display through xdotool child processes and one direct Xlib request. Each
 * xdotool call runs with only DISPLAY added to its environment and a 10 s limit. find turns
 * xdotool's output into window ids, and waitForNew and waitForGone call find every 20 ms until
 * their condition holds or the timeout passes. close does not use xdotool; it sends its client
 * message over a connection of its own.
 */
#include "x_windows.h"

#include "bench_child.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace xwindows {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kToolTimeout = std::chrono::seconds(10);

// Puts the program name in front so that arguments becomes the full command line. Returns
// runToEnd's result, which the callers below treat as success only when it is 0.
int xdotool(const std::string& display, std::vector<std::string> arguments, std::string* output = nullptr)
{
    arguments.insert(arguments.begin(), "xdotool");
    return runToEnd(arguments, {"DISPLAY=" + display}, kToolTimeout, output);
}

} // namespace

std::vector<std::string> find(const std::string& display, const std::string& titlePattern)
{
    std::string output;
    // The exit code is not looked at; only the printed lines count, each non-empty line being one
    // window id.
    xdotool(display, {"search", "--onlyvisible", "--name", titlePattern}, &output);
    std::vector<std::string> windows;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) {
            windows.push_back(line);
        }
    }
    return windows;
}

std::string waitForNew(const std::string& display, const std::string& titlePattern,
                       const std::vector<std::string>& known, std::chrono::milliseconds timeout)
{
    // Returns the first matching id not in known: with known {"100"} and a search printing 100 and
    // 205, the result is "205". An empty string means the timeout passed.
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        for (const std::string& window : find(display, titlePattern)) {
            if (std::find(known.begin(), known.end(), window) == known.end()) {
                return window;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
}

bool waitForGone(const std::string& display, const std::string& titlePattern, const std::string& window,
                 std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        // Because the search has --onlyvisible, a window that is unmapped, or whose title stops
        // matching, also counts as gone.
        const std::vector<std::string> windows = find(display, titlePattern);
        if (std::find(windows.begin(), windows.end(), window) == windows.end()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool click(const std::string& display, const std::string& window, int x, int y)
{
    // Moves the pointer relative to the window and clicks in the same xdotool run, so the click
    // lands at that point.
    return xdotool(display, {"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"}) == 0;
}

bool type(const std::string& display, const std::string& text)
{
    // 5 ms between keystrokes.
    return xdotool(display, {"type", "--delay", "5", text}) == 0;
}

bool key(const std::string& display, const std::string& keyName)
{
    return xdotool(display, {"key", keyName}) == 0;
}

bool close(const std::string& display, const std::string& window)
{
    Display* d = XOpenDisplay(display.c_str());
    if (!d) {
        return false;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    // Turns the decimal id from find back into an X Window. A string with no digits gives 0.
    event.xclient.window = static_cast<Window>(std::strtoul(window.c_str(), nullptr, 10));
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // True only means the request was queued; XFlush sends it before the connection closes. The
    // window may still stay open.
    const bool sent = XSendEvent(d, event.xclient.window, False, NoEventMask, &event) != 0;
    XFlush(d);
    XCloseDisplay(d);
    return sent;
}

} // namespace xwindows
