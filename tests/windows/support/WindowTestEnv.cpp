/*
 * Gives every window test program a temporary HOME with settings at window radius 11 before the
 * first test. It starts one fake service on first use, which also sets the service base, and stops
 * it and waits for request workers at the end. WindowTest ensures the service exists and clears
 * the fake engine around each test; after each test it also joins the engine's threads.
 */
#include "windows/support/WindowTestEnv.h"

#include "app/support/FakeEngine.h"
#include "fake_service/FakeServiceEndpoints.h"
#include "foundation/qt_test_app.h"
#include "foundation/settings/CAppSetting.h"
#include "service/net/RequestWorkers.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace {

class SettingsEnvironment : public ::testing::Environment {
public:
    // This runs once, before the first test. HOME is set before the settings are made, so they
    // read from the temporary folder.
    void SetUp() override
    {
        ::setenv("HOME", home.path().toUtf8().constData(), 1);
        g_cappSetting = new CAppSetting();
        g_cappSetting->setWindowRadius(11);
    }

private:
    // This folder lives as long as the environment does, which gtest keeps until the program ends.
    QTemporaryDir home;
};
::testing::Environment* const settingsEnvironment = ::testing::AddGlobalTestEnvironment(new SettingsEnvironment());

std::unique_ptr<FakeService> sharedFakeService;

// The fake service's thread must end before the process does: a request
// still open at the end of a test (a silent route) would otherwise reach it
// while Qt's globals are being destroyed. Like the program at shut-down, the
// request workers are then given time to leave libcurl.
class FakeServiceEnvironment : public ::testing::Environment {
public:
    void TearDown() override
    {
        // The service is ended first. The workers then get a scaled time budget, and any still
        // running are reported by count.
        sharedFakeService.reset();
        if (!request_workers::shutDown(build_slowdown::scaled(std::chrono::milliseconds(5000))))
            ADD_FAILURE() << request_workers::running() << " service requests still running at exit";
    }
};
::testing::Environment* const fakeServiceEnvironment =
    ::testing::AddGlobalTestEnvironment(new FakeServiceEnvironment());

} // namespace

QEV_TEST_QT_APPLICATION(QApplication);

// The service is made lazily. The service base is set only when the service is created, even if
// start fails, and stays for every later test.
FakeService& windowFakeService()
{
    if (!sharedFakeService) {
        sharedFakeService = std::make_unique<FakeService>();
        fake_endpoints::serveEndpoints(*sharedFakeService);
        if (!sharedFakeService->start())
            ADD_FAILURE() << "the fake service does not listen";
        ::setenv("QEV_SERVICE_BASE_URL", sharedFakeService->baseUrl().toUtf8().constData(), 1);
    }
    return *sharedFakeService;
}

RMCConnectInfo listEntry(const std::string& connectId, const std::string& remark)
{
    RMCConnectInfo entry;
    entry.connectId = connectId;
    entry.connectRemark = remark;
    entry.connectCode = "code-" + connectId;
    entry.secretKey = "key-" + connectId;
    return entry;
}

QWidget* visibleWindowTitled(const QString& title)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->windowTitle() == title)
            return widget;
    }
    return nullptr;
}

// The events are delivered synchronously. The move to the centre comes first, as a real pointer's
// would. On release the button is left and no button stays down.
void clickWidget(QWidget* widget)
{
    const QPoint local = widget->rect().center();
    const QPoint global = widget->mapToGlobal(local);
    QMouseEvent enter(QEvent::MouseMove, local, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &enter);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

void WindowTest::SetUp()
{
    // This is called for its side effect: the first test starts the service and sets the service
    // base.
    windowFakeService();
    fake_engine::reset();
}

void WindowTest::TearDown()
{
    fake_engine::joinEngineThreads();
    // The predicate never holds, so this runs the event loop for the whole wait before the engine
    // is reset.
    waitUntil([] { return false; }, 20);
    fake_engine::reset();
}
