#pragma once

#include <QMetaMethod>
#include <QObject>
#include <QVariant>

// Hand-over by signal: a receiver on the main thread connects to task (or
// run) with the automatic connection type; a worker's addTaskToThread is then
// queued to the receiver's thread with a copy of the value.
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
