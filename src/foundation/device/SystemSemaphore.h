#pragma once

#include <QString>
#include <QSystemSemaphore>

// A counting semaphore shared between processes by a text key (Qt's
// QSystemSemaphore: a System V semaphore on Linux and macOS).
//
// Access mode 0 opens the semaphore of that key as it is (made with the
// initial count when none exists yet); any other mode creates it, setting
// its count to the initial count even when it existed. The object that
// created the semaphore removes it from the system when it is destroyed;
// the other handles then fail.
//
// Threads: one object may be shared by threads (acquire blocks only the
// caller); it must outlive every call on it.
class SystemSemaphore {
public:
    static constexpr int kOpen = 0;
    static constexpr int kCreate = 1;

    SystemSemaphore(const QString& key, int initialValue, int accessMode);
    SystemSemaphore(const SystemSemaphore&) = delete;
    SystemSemaphore& operator=(const SystemSemaphore&) = delete;

    // Waits until the count is above 0 and takes one; false on a failure
    // (errorString() says which).
    bool acquire();
    // Adds n (at least 1) to the count; false on a failure.
    bool release(int n = 1);
    QString key() const;
    // Empty while nothing failed.
    QString errorString() const;

private:
    QSystemSemaphore semaphore;
};
