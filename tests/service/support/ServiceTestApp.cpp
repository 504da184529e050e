/*
 * Test scaffolding for the whole process. It sets up HOME, the Qt application, libcurl and the
 * logger once. It offers event-loop waits that poll a condition, and a callback that records what
 * a request delivers and on which thread. It also offers a capture of standard output through
 * gtest, and a start of the fake service that makes it the process's service base through an
 * environment variable.
 */
#include "service/support/ServiceTestApp.h"

#include "fake_service/FakeService.h"
#include "foundation/log/CommonLog.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThread>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdlib>

void ensureServiceTestApp()
{
    // The flag is set before the work, so any later call returns at once. This keeps
    // QCoreApplication and curl_global_init to a single run per process.
    static bool ready = false;
    if (ready) {
        return;
    }
    ready = true;
    // HOME is redirected before the application and the logger start, so anything stored under it
    // lands in a temporary directory that is removed when the process exits.
    static QTemporaryDir home;
    setenv("HOME", home.path().toLocal8Bit().constData(), 1);
    // argc and argv are static because QCoreApplication keeps references to them for its whole
    // life.
    static int argc = 1;
    static char name[] = "service_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    curl_global_init(CURL_GLOBAL_ALL);
    CommonLog::initInstance();
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            // The condition is asked once more after the deadline, so a condition that became true
            // during the last sleep still counts as success.
            return done();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

void runEventsFor(int ms)
{
    // A condition that is never true makes the wait use the whole period.
    waitUntil([] { return false; }, ms);
}

NetCallback recordInto(CallbackRecord& record)
{
    return [&record](std::string& body, int status) {
        ++record.calls;
        record.body = body;
        record.status = status;
        // Compares against the application's thread, which ensureServiceTestApp created on the
        // test's own thread.
        record.onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    };
}

StdoutCapture::StdoutCapture()
{
    testing::internal::CaptureStdout();
}

StdoutCapture::~StdoutCapture()
{
    // Ends a capture still running, so output after this object's life is not swallowed. The call
    // is skipped once take() has already ended the capture.
    if (active) {
        take();
    }
}

std::string StdoutCapture::take()
{
    active = false;
    return testing::internal::GetCapturedStdout();
}

bool startAsTheService(FakeService& fake)
{
    ensureServiceTestApp();
    if (!fake.start()) {
        return false;
    }
    // Set only after a successful start, so a failed start leaves the previous base in place.
    setenv("QEV_SERVICE_BASE_URL", fake.baseUrl().toStdString().c_str(), 1);
    return true;
}

int countOf(const std::string& text, const std::string& part)
{
    int count = 0;
    // Each search resumes after the end of the last match, so matches never overlap: "aaaa" holds
    // "aa" twice, not three times.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}
