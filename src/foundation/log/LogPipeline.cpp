#include "foundation/log/LogPipeline.h"

#include "foundation/log/CHttpUtils.h"
#include "foundation/log/LogBatch.h"

#include <utility>

namespace {

// Fewer waiting lines are held back for a later batch.
constexpr std::size_t kMinBatchLines = 3;

} // namespace

LogPipeline::LogPipeline(LogOptions options, std::string appName)
    : options(std::move(options)), appName(std::move(appName))
{
    startAutoCollectorLogThread();
    startAutoUploadLogThread();
}

void LogPipeline::startAutoCollectorLogThread()
{
    collector = std::thread([this] { autoCollectorLogThread(); });
}

void LogPipeline::startAutoUploadLogThread()
{
    uploader = std::thread([this] { autoUploadLogThread(); });
}

LogPipeline::~LogPipeline()
{
    stop();
}

bool LogPipeline::enqueue(std::string line)
{
    bool wasEmpty;
    {
        std::lock_guard<std::mutex> lock(g_logMutex);
        if (uploadStopped) {
            return false;
        }
        wasEmpty = g_logCollectorQueue.empty();
        g_logCollectorQueue.push_back(std::move(line));
    }
    // The collector only ever waits for an empty queue to fill, so only the
    // first line after that needs to wake it; the rest spare the system call.
    if (wasEmpty) {
        g_logCollectorConVar.notify_one();
    }
    return true;
}

void LogPipeline::stop()
{
    std::lock_guard<std::mutex> stopping(stopMutex);
    {
        std::lock_guard<std::mutex> lock(g_logMutex);
        if (!uploadStopped) {
            uploadStopped = true;
            // The empty line is the collector's stop marker; log() never makes one.
            g_logCollectorQueue.emplace_back();
        }
    }
    g_logCollectorConVar.notify_all();
    // The uploader may be waiting for a batch that will never fill up.
    g_uploadConVar.notify_all();
    {
        std::unique_lock<std::mutex> lock(g_logMutex);
        g_logExitConVar.wait(lock, [this] { return g_exit_collect && g_exit_upload; });
    }
    // Both loops are over; joining only waits for their exit lines.
    if (collector.joinable()) {
        collector.join();
    }
    if (uploader.joinable()) {
        uploader.join();
    }
}

void LogPipeline::autoCollectorLogThread()
{
    std::unique_lock<std::mutex> lock(g_logMutex);
    bool leaving = false;
    while (!leaving) {
        g_logCollectorConVar.wait(lock, [this] { return !g_logCollectorQueue.empty(); });
        // Everything queued moves over in one go, oldest first, so busy
        // callers meet the collector at the lock once per wake-up, not per line.
        while (!g_logCollectorQueue.empty()) {
            std::string line = std::move(g_logCollectorQueue.front());
            g_logCollectorQueue.pop_front();
            if (uploadStopped || line.empty()) {
                leaving = true;
                break;
            }
            g_uploadVect.push_back(std::move(line));
        }
        if (!leaving && g_uploadVect.size() >= kMinBatchLines) {
            g_uploadConVar.notify_one();
        }
    }
    g_exit_collect = true;
    lock.unlock();
    g_logExitConVar.notify_all();
    options.console("THREAD collect log exit...\r\n");
}

void LogPipeline::autoUploadLogThread()
{
    CHttpUtils http;
    std::unique_lock<std::mutex> lock(g_logMutex);
    while (true) {
        // The condition is re-checked on every wake-up, so neither a stop nor
        // lines announced while a batch was being posted can be missed.
        g_uploadConVar.wait(lock, [this] { return uploadStopped || g_uploadVect.size() >= kMinBatchLines; });
        if (uploadStopped) {
            break;
        }
        std::vector<std::string> batch;
        batch.swap(g_uploadVect);
        lock.unlock();
        // Built outside the lock: a large batch must not hold up the callers of log().
        const std::string body = makeLogBatchBody(appName, batch);
        lock.lock();
        if (uploadStopped) {
            break;
        }
        lock.unlock();
        post(http, body);
        lock.lock();
    }
    g_exit_upload = true;
    lock.unlock();
    g_logExitConVar.notify_all();
    options.console("THREAD uploader2 exit...\r\n");
}

void LogPipeline::post(CHttpUtils& http, const std::string& body) const
{
    int status = 0;
    std::string response;
    std::size_t length = 0;
    // The reply is of no interest and a failed batch is not sent again: the
    // upload is best effort, and retrying would let an absent collector make
    // the waiting lines pile up.
    if (!http.HttpPostJson(options.uploadUrl, body, status, response, length, options.connectTimeoutMs,
                           options.totalTimeoutMs)) {
        http.Reset();
    }
}
