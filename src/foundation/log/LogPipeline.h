#pragma once

#include "foundation/log/LogOptions.h"

#include <string>

// The background half of a logger: a queue of finished lines, a collector
// thread that gathers them into the next batch, and an upload thread that
// POSTs batches of three or more lines to the log collector.
class LogPipeline {
public:
    LogPipeline(LogOptions options, std::string appName);
    ~LogPipeline();
    LogPipeline(const LogPipeline&) = delete;
    LogPipeline& operator=(const LogPipeline&) = delete;

    // Queues one line for upload; false (and nothing queued) once stopped.
    bool enqueue(std::string line);
    // Terminal: stops queueing and waits until both threads have ended.
    void stop();

private:
    LogOptions options;
    std::string appName;
};
