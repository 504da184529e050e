/*
 * Implements the process logger and its formatting path. A log call checks the two levels, formats
 * the message and a fixed-layout line, then prints it through the console sink or queues it on the
 * LogPipeline. Host, device and app name live in an immutable Fields snapshot that setters replace
 * under a mutex, so a line in progress keeps a consistent set. The process instance is created
 * lazily under a global mutex and stops its upload from an atexit handler.
 */
#include "foundation/log/CommonLog.h"

#include "foundation/log/LogFormat.h"
#include "foundation/log/LogPipeline.h"

#include <cstdlib>
#include <ctime>
#include <utility>

namespace {

// Serialises creation and destruction of the process logger.
std::mutex g_instanceMutex;

} // namespace

// Never destroyed while the program runs (unless freeInstance is called):
// threads that log during exit still find a live logger.
std::atomic<CommonLog*> CommonLog::m_instance{nullptr};

std::string getLogAppName()
{
    return "qev_assistent_for_mac";
}

// The fast path is a single acquire load; only the first callers reach initInstance, whose mutex
// lets exactly one of them create the logger.
CommonLog* CommonLog::instance()
{
    if (CommonLog* existing = m_instance.load(std::memory_order_acquire)) {
        return existing;
    }
    initInstance();
    return m_instance.load(std::memory_order_acquire);
}

void CommonLog::initInstance()
{
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    // A relaxed load is enough here because g_instanceMutex orders this check against any earlier
    // store.
    if (m_instance.load(std::memory_order_relaxed)) {
        return;
    }
    m_instance.store(new CommonLog(LogOptions::fromBuildSettings()), std::memory_order_release);
    // A process that returns from main without stopUpload would otherwise
    // tear down libcurl's and OpenSSL's global state under an upload thread
    // still inside a transfer. Handlers run in reverse order of
    // registration, so this one runs before the cleanup of libraries that
    // were initialised before the logger.
    static bool stopAtExitRegistered = false;
    // The handler is registered at most once, even if the logger is freed and created again.
    if (!stopAtExitRegistered) {
        stopAtExitRegistered = true;
        std::atexit([] {
            if (CommonLog* logger = m_instance.load(std::memory_order_acquire)) {
                logger->stopUpload();
            }
        });
    }
}

void CommonLog::freeInstance()
{
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    delete m_instance.exchange(nullptr, std::memory_order_acq_rel);
}

void CommonLog::stopInstanceUpload()
{
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (CommonLog* logger = m_instance.load(std::memory_order_acquire)) {
        logger->stopUpload();
    }
}

CommonLog::CommonLog(LogOptions options)
    : console(options.console ? options.console : &LogOptions::writeToStdout),
      currentFields(std::make_shared<const Fields>(Fields{"-", "-", getLogAppName()}))
{
    // The pipeline receives the same sink that was chosen above, so its exit lines go where the
    // logger's printed lines go.
    options.console = console;
    pipeline = std::make_unique<LogPipeline>(std::move(options), currentFields->appName);
}

CommonLog::~CommonLog()
{
    stopUpload();
}

void CommonLog::log(LogLevel level, const char* tag, const char* fmt, ...)
{
    // The common case, a line below both levels, costs two relaxed loads.
    const bool toConsole = enableConsoleOutput(level, consoleLevel.load(std::memory_order_relaxed));
    const bool toUpload = enableUploadOutput(level, uploadLevel.load(std::memory_order_relaxed));
    if (!toConsole && !toUpload) {
        return;
    }

    char message[kLogBufferSize];
    va_list args;
    va_start(args, fmt);
    // A message longer than the buffer is cut to kLogBufferSize - 1 bytes.
    str_vformat(message, fmt, args);
    va_end(args);

    char timeField[kTimeFieldSize];
    formatLocalTime(std::time(nullptr), timeField);

    // One snapshot per line: a setHost running at the same time affects later lines, never half of
    // this one.
    const std::shared_ptr<const Fields> f = fields();
    char line[kLogBufferSize];
    // Fields in order: time, host, device, app name, tag, a fixed "-", level name, message; a
    // fresh logger writes "[<time>] - - <app> <tag> - WARN <message>".
    const std::size_t length =
        str_format(line, "[%s] %s %s %s %s %s %s %s", timeField, f->host.c_str(), f->device.c_str(), f->appName.c_str(),
                   tag ? tag : "", "-", toLogLevel(level), message);

    if (toConsole) {
        // Only the printed copy gets a line break; the queued copy has none.
        std::string text(line, length);
        text += '\n';
        console(text);
    }
    if (toUpload) {
        pipeline->enqueue(std::string(line, length));
    }
}

std::shared_ptr<const CommonLog::Fields> CommonLog::fields() const
{
    std::lock_guard<std::mutex> lock(fieldsMutex);
    return currentFields;
}

// Copy-on-write: readers still holding the old snapshot keep it unchanged, and the new one becomes
// visible to later fields() calls.
void CommonLog::replaceFields(const std::function<void(Fields&)>& change)
{
    std::lock_guard<std::mutex> lock(fieldsMutex);
    Fields next = *currentFields;
    change(next);
    currentFields = std::make_shared<const Fields>(std::move(next));
}

void CommonLog::setHost(const std::string& host)
{
    replaceFields([&](Fields& f) { f.host = host; });
}

void CommonLog::setDevice(const std::string& device)
{
    replaceFields([&](Fields& f) { f.device = device; });
}

void CommonLog::setConsoleLevel(LogLevel level)
{
    consoleLevel.store(level, std::memory_order_relaxed);
}

CommonLog* CommonLog::setUploadLevel(LogLevel level)
{
    uploadLevel.store(level, std::memory_order_relaxed);
    return this;
}

void CommonLog::setUploadLevelVal(int level)
{
    // 0 (TEST) and anything above 6 are ignored, so the upload level stays as it was.
    if (level >= DEBUG && level <= FATAL) {
        setUploadLevel(static_cast<LogLevel>(level));
    }
}

void CommonLog::setAppName(const std::string& appName)
{
    replaceFields([&](Fields& f) { f.appName = appName; });
}

std::string CommonLog::getAppName() const
{
    return fields()->appName;
}

void CommonLog::stopUpload()
{
    pipeline->stop();
}

const char* CommonLog::toLogLevel(int level)
{
    switch (level) {
    case TEST:
        return "TEST";
    case DEBUG:
        return "DEBUG";
    case INFO:
        return "INFO";
    case NOTICE:
        return "NOTICE";
    case WARN:
        return "WARN";
    case ERROR:
        return "ERROR";
    case FATAL:
        return "FATAL";
    default:
        return "UNKNOWN";
    }
}
