/*
 * Wraps QSystemSemaphore so that each failure is logged where it happens and reported as a
 * boolean. The integer access mode maps to Qt's Open or Create, and errorString hides Qt's last
 * message while no error is recorded.
 */
#include "foundation/device/SystemSemaphore.h"

#include "foundation/log/CommonLog.h"

namespace {

QSystemSemaphore::AccessMode qtModeOf(int accessMode)
{
    // Only kOpen (0) maps to Open; every other value, kCreate or not, creates.
    return accessMode == SystemSemaphore::kOpen ? QSystemSemaphore::Open : QSystemSemaphore::Create;
}

} // namespace

SystemSemaphore::SystemSemaphore(const QString& key, int initialValue, int accessMode)
    : semaphore(key, initialValue, qtModeOf(accessMode))
{
    if (semaphore.error() != QSystemSemaphore::NoError) {
        CommonLog::instance()->log(ERROR, "SystemSemaphore", "semaphore %s: %s", key.toUtf8().constData(),
                                   semaphore.errorString().toUtf8().constData());
    }
}

bool SystemSemaphore::acquire()
{
    if (semaphore.acquire()) {
        return true;
    }
    CommonLog::instance()->log(ERROR, "SystemSemaphore", "acquire failed: %s",
                               semaphore.errorString().toUtf8().constData());
    return false;
}

bool SystemSemaphore::release(int n)
{
    // A count below 1 is refused before Qt sees it, so release(0) or release(-2) returns false
    // without touching the semaphore.
    if (n < 1) {
        CommonLog::instance()->log(WARN, "SystemSemaphore", "release of %d refused", n);
        return false;
    }
    if (semaphore.release(n)) {
        return true;
    }
    CommonLog::instance()->log(ERROR, "SystemSemaphore", "release failed: %s",
                               semaphore.errorString().toUtf8().constData());
    return false;
}

QString SystemSemaphore::key() const
{
    return semaphore.key();
}

QString SystemSemaphore::errorString() const
{
    return semaphore.error() == QSystemSemaphore::NoError ? QString() : semaphore.errorString();
}
