/*
 * Fills in the default clock and sound, then lets ring() sound only once the gap has passed since
 * the last sound; the check and update happen under the mutex.
 */
#include "app/session/LocalBell.h"

#include "foundation/log/CommonLog.h"

#include <QApplication>
#include <QMetaObject>

#include <utility>

namespace {

void beepOnMainThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app != nullptr) {
        QMetaObject::invokeMethod(
            app, [] { QApplication::beep(); }, Qt::QueuedConnection);
    }
}

} // namespace

LocalBell::LocalBell(Options options) : settings(std::move(options))
{
    if (!settings.now) {
        settings.now = [] { return std::chrono::steady_clock::now(); };
    }
    if (!settings.sound) {
        settings.sound = beepOnMainThread;
    }
}

bool LocalBell::ring()
{
    const auto now = settings.now();
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (lastSound && now - *lastSound < settings.gap) {
            return false;
        }
        // The time is stored before the lock is released, so two threads racing within the gap
        // sound once; with a 500 ms gap, rings at 0, 300 and 600 ms sound at 0 and 600.
        lastSound = now;
    }
    CommonLog::instance()->log(NOTICE, "LocalBell", "the host's bell rings the local bell");
    settings.sound();
    return true;
}
