#pragma once

// Shared by the foundation tests that need a Qt application object and its
// event loop: one application for the whole test program, made on the main
// thread before the first test, and a wait that spins the event loop until a
// condition holds or a deadline passes. Also ends the logger's threads before
// the test program exits, as the program itself does at shut-down.

#include "build_slowdown.h"
#include "foundation/log/CommonLog.h"
#include "leak_check_pause.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdlib>
#include <functional>

// Lines logged by the code under test start the process logger with its
// upload thread; like the program at shut-down, stop it before exit, while
// everything it uses still exists. It is stopped, not freed: a request
// worker of a test that ended with its request unanswered may still log a
// line while the program exits.
class LoggerShutdownEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Keep the logger's uploads (of WARN and ERROR lines) off the network.
        ::setenv("QEV_LOG_UPLOAD_URL", "http://127.0.0.1:9/log/upload", 0);
    }
    void TearDown() override { CommonLog::stopInstanceUpload(); }
};

#define QEV_TEST_STOP_LOGGER_AT_EXIT()                                                                                 \
    static ::testing::Environment* const qevLoggerEnvironment =                                                        \
        ::testing::AddGlobalTestEnvironment(new LoggerShutdownEnvironment())

template <typename App>
class QtAppEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (app == nullptr) {
            const LeakCheckPause paused;
            app = new App(argc, argv);
        }
    }
    // The application lives until the process ends: Qt's offscreen platform
    // loses track of its screen when a GUI application is destroyed. Even
    // kept, the screen objects it makes at start are held only by Qt's own
    // statics, which are gone before the leak checker's exit scan, so what
    // the application allocates while it starts is not reported.

private:
    int argc = 1;
    char name[16] = "foundation_test";
    char* argv[2] = {name, nullptr};
    static inline App* app = nullptr;
};

// fontconfig keeps its caches to the end of the process on purpose; the leak
// checker of the sanitizer build would otherwise fail every test that lays
// out text. Read by LeakSanitizer when the program starts.
extern "C" __attribute__((used)) inline const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

// Registers the application environment from a static initialiser.
#define QEV_TEST_QT_APPLICATION(AppType)                                                                               \
    QEV_TEST_STOP_LOGGER_AT_EXIT();                                                                                    \
    static ::testing::Environment* const qevQtAppEnvironment =                                                         \
        ::testing::AddGlobalTestEnvironment(new QtAppEnvironment<AppType>())

// Runs the event loop until condition() is true; false after timeoutMs (by
// default five seconds of a plain build, longer under a sanitizer).
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = build_slowdown::scaledMs(5000))
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
    return true;
}

// Runs the event loop for a fixed time: used to show that something does NOT
// happen within a window that is several intervals long.
inline void spinFor(int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::msleep(1);
    }
}
