#pragma once

#include <functional>
#include <string>

// Where a logger writes and sends its lines. The process logger takes them
// from the build settings; tests give their own collector and console.
struct LogOptions {
    // Receives each printed text exactly as it is to appear, line break included.
    using ConsoleSink = std::function<void(const std::string& text)>;

    std::string uploadUrl;
    int connectTimeoutMs = 5000;
    int totalTimeoutMs = 5000;
    ConsoleSink console;

    // The endpoint from QEV_LOG_UPLOAD_URL (environment first), printing to stdout.
    static LogOptions fromBuildSettings();
    // Writes the text to stdout in one call, so lines of different threads never mix.
    static void writeToStdout(const std::string& text);
};
