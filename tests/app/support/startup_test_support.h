#pragma once

// Helpers of the start-up, hand-over and web-service tests: what the code
// under test prints, free ports, waiting for a condition, small files.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// Everything the process writes to standard output while it lives, kept in
// a temporary file; the old output comes back after.
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;
    // All of it up to now.
    std::string text() const;

private:
    int savedStdout = -1;
    std::string path;
};

// A port of 127.0.0.1 that was free a moment ago, below the ports the kernel
// gives connections of its own choosing where there is room, so that none of
// the machine's connections takes it before the test does.
uint16_t freeLoopbackPort();
// count consecutive free ports; returns the first.
uint16_t freeLoopbackPorts(int count);

// Polls condition until true or the time is up; its last answer.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10));

std::string readTextFile(const std::string& path);
void writeTextFile(const std::string& path, const std::string& text);
int countOf(const std::string& text, const std::string& part);
