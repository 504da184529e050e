/*
 * Wraps a parentless QTimer whose time-outs run a replaceable callback on the thread that created
 * the TTimer. start and cancel touch the QTimer only on that thread: onTimerThread logs and
 * refuses any other caller. The OnMainLooper forms store the interval under intervalMutex and post
 * a MainLooper task, whose function reads the interval and calls start or cancel on the timer's
 * thread.
 */
#include "foundation/timer/TTimer.h"

#include "foundation/log/CommonLog.h"
#include "foundation/looper/MainLooper.h"

#include <QThread>
#include <QTimer>

#include <utility>

// The QTimer is created without a parent, so the destructor disposes of it itself.
TTimer::TTimer(std::function<void()> callbackFunction) : timer(new QTimer()), callback(std::move(callbackFunction))
{
    // The TTimer is the context: once it is destroyed no time-out reaches it.
    connect(timer, &QTimer::timeout, this, [this]() {
        if (callback) {
            callback();
        }
    });
    // The interval is read when the task runs, not when it is posted, so the value stored last
    // wins.
    startLooper = std::make_unique<MainLooper>([this]() {
        int interval = 0;
        {
            std::lock_guard<std::mutex> lock(intervalMutex);
            interval = pendingInterval;
        }
        start(interval);
    });
    cancelLooper = std::make_unique<MainLooper>([this]() { cancel(); });
}

TTimer::~TTimer()
{
    if (timer != nullptr) {
        timer->stop();
        timer->setParent(nullptr);
        // Deleted later by its own thread's event loop rather than here.
        timer->deleteLater();
        timer = nullptr;
    }
    callback = {};
    // Deleting the loopers on their own thread discards any start or stop
    // still queued for this timer.
    cancelLooper.reset();
    startLooper.reset();
}

void TTimer::listener(std::function<void()> callbackFunction)
{
    callback = std::move(callbackFunction);
}

void TTimer::setSingleShot(bool singleShot)
{
    // No thread check, unlike start and cancel.
    timer->setSingleShot(singleShot);
}

void TTimer::start(int milliseconds)
{
    if (!onTimerThread("start")) {
        return;
    }
    timer->stop();
    timer->start(milliseconds);
}

void TTimer::cancel()
{
    if (!onTimerThread("cancel")) {
        return;
    }
    timer->stop();
}

bool TTimer::isActive() const
{
    return timer->isActive();
}

void TTimer::startOnMainLooper(int milliseconds)
{
    {
        std::lock_guard<std::mutex> lock(intervalMutex);
        pendingInterval = milliseconds;
    }
    startLooper->addTask();
}

void TTimer::cancelOnMainLooper()
{
    cancelLooper->addTask();
}

bool TTimer::onTimerThread(const char* operation) const
{
    // Compared with the QTimer's thread, the one on which it can be started and stopped.
    if (QThread::currentThread() == timer->thread()) {
        return true;
    }
    CommonLog::instance()->log(ERROR, "TTimer", "%s called off the timer's thread; use the OnMainLooper form",
                               operation);
    return false;
}
