#pragma once

#include "foundation/log/LogLevel.h"
#include "foundation/log/LogOptions.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

class LogPipeline;

// The fixed application name written into every line and naming the upload batch.
std::string getLogAppName();

// The process-wide logger: formats one line per call, prints it when its level
// reaches the console level and hands it to the background upload when it
// reaches the upload level. Any thread may log.
//
// The process uses the one instance(); a test builds its own CommonLog with
// its own collector and console and stops it, independent of the others.
class CommonLog {
public:
    // The process logger, created (with its threads) on first use.
    static CommonLog* instance();
    // Creates the process logger unless it exists; the entry point calls it
    // before anything else logs, after the environment is final (the upload
    // URL is read here).
    static void initInstance();
    // Destroys the process logger (stopping its upload first). Only where no
    // other thread can still be logging: one that is would use it after it
    // was freed.
    static void freeInstance();
    // Stops the process logger's upload, if it exists, and leaves it in
    // place for threads that still log (as the program does at exit).
    static void stopInstanceUpload();

    explicit CommonLog(LogOptions options);
    ~CommonLog();
    CommonLog(const CommonLog&) = delete;
    CommonLog& operator=(const CommonLog&) = delete;

    // printf-style; the format must be a literal so that outside text can never
    // act as a format (the attribute makes a non-literal format a warning).
    void log(LogLevel level, const char* tag, const char* fmt, ...) __attribute__((format(printf, 4, 5)));

    void setHost(const std::string& host);
    void setDevice(const std::string& device);
    void setConsoleLevel(LogLevel level);
    CommonLog* setUploadLevel(LogLevel level);
    // The service's log-level answer: only 1 (DEBUG) to 6 (FATAL) are taken.
    void setUploadLevelVal(int level);
    // Renames the application in later lines; upload batches keep the name
    // the logger started with.
    void setAppName(const std::string& appName);
    std::string getAppName() const;

    // Stops queueing for upload and waits for both background threads to end.
    // Lines logged afterwards are still printed. Safe to call more than once.
    void stopUpload();

    // "TEST" .. "FATAL", "UNKNOWN" for any other number.
    static const char* toLogLevel(int level);

private:
    struct Fields {
        std::string host;
        std::string device;
        std::string appName;
    };

    std::shared_ptr<const Fields> fields() const;
    void replaceFields(const std::function<void(Fields&)>& change);

    // The process logger; atomic so that instance() costs one load per call.
    static std::atomic<CommonLog*> m_instance;

    std::atomic<int> consoleLevel{DEBUG};
    std::atomic<int> uploadLevel{WARN};
    LogOptions::ConsoleSink console;

    mutable std::mutex fieldsMutex;
    std::shared_ptr<const Fields> currentFields;

    std::unique_ptr<LogPipeline> pipeline;
};
