// Repaints an X display's whole screen at a fixed period, each time in the
// next colour of the screen palette, with a black square that moves along
// the palette's band: the remote desktop that never stops changing.
//
// Threads: start and stop on the owner's thread; the painting runs on a
// thread of its own with an X connection of its own. framesPainted may be
// read from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

class ScreenPainter {
public:
    ScreenPainter() = default;
    ~ScreenPainter() { stop(); }
    ScreenPainter(const ScreenPainter&) = delete;
    ScreenPainter& operator=(const ScreenPainter&) = delete;

    // False when the display cannot be opened.
    bool start(const std::string& display, std::chrono::milliseconds period);
    void stop();
    int framesPainted() const { return painted_.load(); }

private:
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> painted_{0};
};
