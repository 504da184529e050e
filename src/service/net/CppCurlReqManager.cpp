#include "service/net/CppCurlReqManager.h"

#include "foundation/looper/InvokeByName.h"
#include "foundation/looper/MainLooper.h"
#include "service/net/CurlRequestor.h"

#include <mutex>
#include <thread>

// Shared by the manager, its worker's callback and its looper's function, so
// that none of them depends on the lifetime of another.
struct CppCurlReqManager::HandBack {
    std::mutex mutex;
    MainLooper* looper = nullptr; // null once the manager is gone
    std::thread::id looperThread; // where the looper lives
    bool finished = false;        // the caller's callback ran or never will
    bool queued = false;          // the worker's result waits for the looper
    bool running = false;         // the looper's function is on the stack
    std::string body;
    int status = 0;
    NetCallback callback; // the caller's
};

namespace {

// Runs on the caller's thread: delivers the worker's result unless the
// request was cancelled or its manager destroyed meanwhile.
void deliverQueued(const std::shared_ptr<CppCurlReqManager::HandBack>& handBack)
{
    NetCallback callback;
    std::string body;
    int status = 0;
    {
        std::lock_guard<std::mutex> lock(handBack->mutex);
        if (handBack->finished || !handBack->queued) {
            return;
        }
        handBack->finished = true;
        handBack->queued = false;
        callback = std::move(handBack->callback);
        body = std::move(handBack->body);
        status = handBack->status;
        handBack->running = true;
    }
    // The callback may destroy the manager, or start or cancel others.
    if (callback) {
        callback(body, status);
    }
    std::lock_guard<std::mutex> lock(handBack->mutex);
    handBack->running = false;
}

} // namespace

CppCurlReqManager::CppCurlReqManager() : handBack(std::make_shared<HandBack>()), requestor(CurlRequestor::create()) {}

CppCurlReqManager::~CppCurlReqManager()
{
    bool insideOwnCallback = false;
    {
        std::lock_guard<std::mutex> lock(handBack->mutex);
        handBack->finished = true;
        handBack->looper = nullptr;
        handBack->callback = nullptr;
        insideOwnCallback = handBack->running;
    }
    requestor->cancel(0);
    if (!looper) {
        return;
    }
    // Qt drops the looper's pending runs when it is deleted; a looper whose
    // run is on the stack right now is deleted once that run has returned.
    if (insideOwnCallback) {
        looper->deleteLater();
    } else {
        delete looper;
    }
}

void CppCurlReqManager::setHeads(const HttpHeaders& heads)
{
    CppBaseNetRequest::setHeads(heads);
    requestor->setHeads(heads);
}

void CppCurlReqManager::setReplyLimit(std::size_t bytes)
{
    CppBaseNetRequest::setReplyLimit(bytes);
    requestor->setReplyLimit(bytes);
}

bool CppCurlReqManager::prepareStart(NetCallback callback)
{
    if (started) {
        return false;
    }
    started = true;
    looper = new MainLooper([handBack = handBack] { deliverQueued(handBack); });
    std::lock_guard<std::mutex> lock(handBack->mutex);
    handBack->looper = looper;
    handBack->looperThread = std::this_thread::get_id();
    handBack->callback = std::move(callback);
    return true;
}

namespace {

// The worker's side of the hand-back: store the result and wake the looper.
NetCallback handBackOnWorker(std::shared_ptr<CppCurlReqManager::HandBack> handBack)
{
    return [handBack = std::move(handBack)](std::string& body, int status) {
        // The lock keeps the manager from deleting the looper while it is posted to.
        std::lock_guard<std::mutex> lock(handBack->mutex);
        if (handBack->finished || !handBack->looper) {
            return;
        }
        handBack->body = body;
        handBack->status = status;
        handBack->queued = true;
        // Compared by id: asking Qt for the current QThread would make it
        // adopt the worker, whose Qt objects then outlive its last step.
        if (std::this_thread::get_id() == handBack->looperThread) {
            // Only when no worker could be started: never call back from inside get/post.
            invokeByName(handBack->looper, "run", Qt::QueuedConnection);
        } else {
            handBack->looper->addTask();
        }
    };
}

} // namespace

void CppCurlReqManager::get(const std::string& url, NetCallback callback)
{
    if (prepareStart(std::move(callback))) {
        requestor->get(url, handBackOnWorker(handBack));
    }
}

void CppCurlReqManager::post(const std::string& url, const HttpParams& params, const HttpHeaders& moreHeads,
                             NetCallback callback)
{
    if (prepareStart(std::move(callback))) {
        requestor->post(url, params, moreHeads, handBackOnWorker(handBack));
    }
}

void CppCurlReqManager::cancel(int code)
{
    NetCallback callback;
    {
        std::lock_guard<std::mutex> lock(handBack->mutex);
        if (!started || handBack->finished) {
            return;
        }
        handBack->finished = true;
        handBack->queued = false;
        callback = std::move(handBack->callback);
    }
    requestor->cancel(code);
    // Last: the callback may destroy this manager.
    std::string empty;
    if (callback) {
        callback(empty, code);
    }
}

bool CppCurlReqManager::hasQueuedResult() const
{
    std::lock_guard<std::mutex> lock(handBack->mutex);
    return handBack->queued && !handBack->finished;
}
