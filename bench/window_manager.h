// A window manager (openbox) on one of the benchmark's X displays, so that
// every client is placed, maximised and given the keyboard as on a desktop.
// Undecorated, a maximised window covers the whole screen: a client whose
// remote desktop is the screen's size shows it 1:1. Decorated, a title bar
// takes part of the height, and a maximised session window is smaller than
// the desktop it shows.
//
// Threads: one owner thread; ends exactly the process it started.
#pragma once

#include <sys/types.h>

#include <string>

class WindowManager {
public:
    WindowManager() = default;
    ~WindowManager() { stop(); }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    static bool available();

    // Writes its configuration into folder and starts it on display; false
    // when it did not come up.
    bool start(const std::string& display, bool decorated, const std::string& folder);
    void stop();

private:
    pid_t pid_ = -1;
};
