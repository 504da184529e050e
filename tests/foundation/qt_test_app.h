#pragma once

// Shared by the foundation tests that need a Qt application object and its
// event loop: one application for the whole test program, made on the main
// thread before the first test, and a wait that spins the event loop until a
// condition holds or a deadline passes.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>
#include <memory>

template <typename App>
class QtAppEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { app = std::make_unique<App>(argc, argv); }
    void TearDown() override { app.reset(); }

private:
    int argc = 1;
    char name[16] = "foundation_test";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<App> app;
};

// Registers the application environment from a static initialiser.
#define QEV_TEST_QT_APPLICATION(AppType)                                                            \
    static ::testing::Environment* const qevQtAppEnvironment =                                     \
        ::testing::AddGlobalTestEnvironment(new QtAppEnvironment<AppType>())

// Runs the event loop until condition() is true; false after timeoutMs.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000)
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
