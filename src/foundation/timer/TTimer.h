#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>

class MainLooper;
class QTimer;

// A timer with a callback that runs on the thread that created the TTimer
// (the main thread in this program). start and cancel work only on that
// thread, because a QTimer cannot be started or stopped from another one;
// startOnMainLooper and cancelOnMainLooper may be called from any thread.
class TTimer : public QObject {
    Q_OBJECT
public:
    explicit TTimer(std::function<void()> callback = [] {});
    ~TTimer() override;

    // Replaces the function run on every time-out.
    void listener(std::function<void()> callback);
    // A new timer repeats; single-shot fires once per start.
    void setSingleShot(bool singleShot);

    // Stops, then starts with the interval: a running timer restarts from zero.
    void start(int milliseconds);
    void cancel();
    bool isActive() const;

    // Any thread: the start or stop is handed to the timer's thread. Two quick
    // starts from another thread may both run with the interval stored last.
    void startOnMainLooper(int milliseconds);
    void cancelOnMainLooper();

private:
    bool onTimerThread(const char* operation) const;

    int pendingInterval = 0;
    std::mutex intervalMutex;
    QTimer* timer = nullptr;
    std::function<void()> callback;
    std::unique_ptr<MainLooper> startLooper;
    std::unique_ptr<MainLooper> cancelLooper;
};
