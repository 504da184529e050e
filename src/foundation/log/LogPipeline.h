#pragma once

#include "foundation/log/LogOptions.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The background half of a logger: a queue of finished lines, a collector
// thread that gathers them into the next batch, and an upload thread that
// POSTs batches of three or more lines to the log collector. Callers only
// ever take the lock for a push; the network is used with the lock released.
class CHttpUtils;

class LogPipeline {
public:
    // Batches carry appName and are keyed "<appName>.log". Starts both threads.
    LogPipeline(LogOptions options, std::string appName);
    ~LogPipeline();
    LogPipeline(const LogPipeline&) = delete;
    LogPipeline& operator=(const LogPipeline&) = delete;

    // Queues one line for upload; false (and nothing queued) once stopped.
    bool enqueue(std::string line);
    // Terminal: stops queueing and waits until both threads have ended. A
    // batch being posted finishes first (bounded by the total time-out);
    // lines not yet posted are dropped.
    void stop();

private:
    void startAutoCollectorLogThread();
    void startAutoUploadLogThread();
    void autoCollectorLogThread();
    void autoUploadLogThread();
    void post(CHttpUtils& http, const std::string& body) const;

    const LogOptions options;
    const std::string appName;

    // The lock, line stores, signals and exit flags carry the g_ names of
    // the process logger's state; every logger (a test's too) has its own.
    std::mutex g_logMutex;
    // Guarded by g_logMutex.
    std::deque<std::string> g_logCollectorQueue;
    std::vector<std::string> g_uploadVect;
    bool uploadStopped = false;
    bool g_exit_collect = false;
    bool g_exit_upload = false;

    std::condition_variable g_logCollectorConVar;
    std::condition_variable g_uploadConVar;
    std::condition_variable g_logExitConVar;

    std::thread collector;
    std::thread uploader;
    std::mutex stopMutex; // makes concurrent or repeated stop() calls wait for the same end
};
