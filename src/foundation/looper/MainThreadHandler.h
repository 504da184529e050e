#pragma once

#include <QMetaMethod>
#include <QObject>
#include <QVariant>

// Which hand-over to the main thread: MainThreadHandler when the receiver is
// a Qt object that takes each value as a QVariant through a signal; otherwise
// MainLooper (one function per post) or TmpMainLoop (typed payload batches).
//
// Hand-over by signal: a receiver on the main thread connects to task (or
// run) with the automatic connection type; a worker's addTaskToThread is then
// queued to the receiver's thread with a copy of the value.
// Thread rule: the handler lives on the main thread and must outlive every
// poster; addTaskToThread and addToMainThreadTask from any thread (no lock:
// each value travels in its own queued signal); setListener on the main thread.
class MainThreadHandler : public QObject {
    Q_OBJECT
public:
    explicit MainThreadHandler(QObject* parent = nullptr);

    void addTaskToThread(QVariant value);
    void addToMainThreadTask();
    // Connects one of this handler's signals to one of its own methods.
    void setListener(const QMetaMethod& signal, const QMetaMethod& method);

signals:
    void run();
    void task(QVariant data);
};
