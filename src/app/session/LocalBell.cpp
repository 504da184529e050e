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
        QMetaObject::invokeMethod(app, [] { QApplication::beep(); }, Qt::QueuedConnection);
    }
}

} // namespace

LocalBell::LocalBell() : LocalBell(Options()) {}

LocalBell::LocalBell(Options options) : options_(std::move(options))
{
    if (!options_.now) {
        options_.now = [] { return std::chrono::steady_clock::now(); };
    }
    if (!options_.sound) {
        options_.sound = beepOnMainThread;
    }
}

bool LocalBell::ring()
{
    const auto now = options_.now();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (lastSound_ && now - *lastSound_ < options_.gap) {
            return false;
        }
        lastSound_ = now;
    }
    CommonLog::instance()->log(NOTICE, "LocalBell", "the host's bell rings the local bell");
    options_.sound();
    return true;
}
