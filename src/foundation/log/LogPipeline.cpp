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
    collector = std::thread([this] { collectLoop(); });
    uploader = std::thread([this] { uploadLoop(); });
}

LogPipeline::~LogPipeline()
{
    stop();
}

bool LogPipeline::enqueue(std::string line)
{
    bool wasEmpty;
    {
        std::lock_guard<std::mutex> lock(logMutex);
        if (uploadStopped) {
            return false;
        }
        wasEmpty = logCollectorQueue.empty();
        logCollectorQueue.push_back(std::move(line));
    }
    // The collector only ever waits for an empty queue to fill, so only the
    // first line after that needs to wake it; the rest spare the system call.
    if (wasEmpty) {
        logCollectorConVar.notify_one();
    }
    return true;
}

void LogPipeline::stop()
{
    std::lock_guard<std::mutex> stopping(stopMutex);
    {
        std::lock_guard<std::mutex> lock(logMutex);
        if (!uploadStopped) {
            uploadStopped = true;
            // The empty line is the collector's stop marker; log() never makes one.
            logCollectorQueue.emplace_back();
        }
    }
    logCollectorConVar.notify_all();
    // The uploader may be waiting for a batch that will never fill up.
    uploadConVar.notify_all();
    {
        std::unique_lock<std::mutex> lock(logMutex);
        logExitConVar.wait(lock, [this] { return exitCollect && exitUpload; });
    }
    // Both loops are over; joining only waits for their exit lines.
    if (collector.joinable()) {
        collector.join();
    }
    if (uploader.joinable()) {
        uploader.join();
    }
}

void LogPipeline::collectLoop()
{
    std::unique_lock<std::mutex> lock(logMutex);
    bool leaving = false;
    while (!leaving) {
        logCollectorConVar.wait(lock, [this] { return !logCollectorQueue.empty(); });
        // Everything queued moves over in one go, oldest first, so busy
        // callers meet the collector at the lock once per wake-up, not per line.
        while (!logCollectorQueue.empty()) {
            std::string line = std::move(logCollectorQueue.front());
            logCollectorQueue.pop_front();
            if (uploadStopped || line.empty()) {
                leaving = true;
                break;
            }
            uploadVect.push_back(std::move(line));
        }
        if (!leaving && uploadVect.size() >= kMinBatchLines) {
            uploadConVar.notify_one();
        }
    }
    exitCollect = true;
    lock.unlock();
    logExitConVar.notify_all();
    options.console("THREAD collect log exit...\r\n");
}

void LogPipeline::uploadLoop()
{
    CHttpUtils http;
    std::unique_lock<std::mutex> lock(logMutex);
    while (true) {
        // The condition is re-checked on every wake-up, so neither a stop nor
        // lines announced while a batch was being posted can be missed.
        uploadConVar.wait(lock, [this] { return uploadStopped || uploadVect.size() >= kMinBatchLines; });
        if (uploadStopped) {
            break;
        }
        std::vector<std::string> batch;
        batch.swap(uploadVect);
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
    exitUpload = true;
    lock.unlock();
    logExitConVar.notify_all();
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
