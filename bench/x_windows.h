// What the benchmark does on a client's X display as a user would: find a
// window by its title, click into it, type, press keys (xdotool: the X test
// extension, so the client gets real input), and ask a window to close as a
// window manager's close button does (WM_DELETE_WINDOW).
//
// Threads: any; each call opens what it needs and closes it again.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace xwindows {

// Visible windows whose title matches the regular expression (xdotool's
// --name), as decimal X window ids.
std::vector<std::string> find(const std::string& display, const std::string& titlePattern);
// Waits for a visible window matching the title that is not in `known`.
std::string waitForNew(const std::string& display, const std::string& titlePattern,
                       const std::vector<std::string>& known, std::chrono::milliseconds timeout);
// Waits until no visible window has this id.
bool waitForGone(const std::string& display, const std::string& titlePattern, const std::string& window,
                 std::chrono::milliseconds timeout);

// A first-button click at a point relative to the window.
bool click(const std::string& display, const std::string& window, int x, int y);
bool type(const std::string& display, const std::string& text);
bool key(const std::string& display, const std::string& keyName);
// Sends the window WM_DELETE_WINDOW.
bool close(const std::string& display, const std::string& window);

} // namespace xwindows
