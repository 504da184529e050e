#include "windows/support/WindowTest.h"

#include "app/session/RemoteDesktopManager.h"
#include "app/session/RemoteDesktopWindow.h"
#include "app/support/FakeEngine.h"
#include "build_slowdown.h"
#include "fake_service/FakeServiceEndpoints.h"
#include "service/net/RequestWorkers.h"

#include <QMouseEvent>
#include <QPointer>
#include <QtTest/QTest>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// A session window belongs to the registry that opened it, and its caret box
// to the window: deleting either here would delete it twice.
bool ownedBySession(QWidget* widget)
{
    return qobject_cast<RemoteDesktopWindow*>(widget) != nullptr ||
           dynamic_cast<RemoteDesktopWindow::FocusLineEdit*>(widget) != nullptr;
}

std::unique_ptr<FakeService> sharedFakeService;

// The fake service's thread must end before the process does: a request
// still open at the end of a test (a silent route) would otherwise reach it
// while Qt's globals are being destroyed. Like the program at shut-down, the
// request workers are then given time to leave libcurl.
class FakeServiceEnvironment : public ::testing::Environment {
public:
    void TearDown() override
    {
        sharedFakeService.reset();
        if (!request_workers::shutDown(build_slowdown::scaled(std::chrono::milliseconds(5000)))) {
            ADD_FAILURE() << request_workers::running() << " service requests still running at exit";
        }
    }
};
::testing::Environment* const fakeServiceEnvironment =
    ::testing::AddGlobalTestEnvironment(new FakeServiceEnvironment());

} // namespace

void WindowTest::SetUp()
{
    ASSERT_TRUE(home.isValid());
    ::setenv("HOME", home.path().toLocal8Bit().constData(), 1);
    reloadSettings();
    // The service base is read at every request: a test with a service of
    // its own points the program elsewhere until the next test starts.
    ::setenv("QEV_SERVICE_BASE_URL", windowFakeService().baseUrl().toUtf8().constData(), 1);
    fake_engine::reset();
}

void WindowTest::TearDown()
{
    fake_engine::joinEngineThreads();
    waitUntil([] { return false; }, 20);
    endSessionsOfTheTest();
    fake_engine::reset();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (ownedBySession(widget)) {
            continue;
        }
        widget->hide();
        widget->deleteLater();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete g_cappSetting;
    g_cappSetting = nullptr;
}

void WindowTest::useRadius(int radius)
{
    g_cappSetting->setWindowRadius(radius);
    reloadSettings();
}

void WindowTest::reloadSettings()
{
    delete g_cappSetting;
    g_cappSetting = new CAppSetting();
}

FakeService& windowFakeService()
{
    if (!sharedFakeService) {
        sharedFakeService = std::make_unique<FakeService>();
        fake_endpoints::serveEndpoints(*sharedFakeService);
        if (!sharedFakeService->start()) {
            ADD_FAILURE() << "the fake service does not listen";
        }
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

QImage grabImage(QWidget* widget)
{
    return widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

void endSessionsOfTheTest()
{
    QList<QPointer<RemoteDesktopWindow>> sessions;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* session = qobject_cast<RemoteDesktopWindow*>(widget)) {
            sessions.append(session);
        }
    }
    for (const QPointer<RemoteDesktopWindow>& session : sessions) {
        if (session) {
            session->close();
        }
    }
    RemoteDesktopManager* registry = RemoteDesktopManager::getInstance();
    std::vector<int> handles;
    for (const FakePrivateConnect& call : fake_engine::privateConnects()) {
        handles.push_back(call.handle);
    }
    for (const FakePublicConnect& call : fake_engine::publicConnects()) {
        handles.push_back(call.handle);
    }
    for (int handle : handles) {
        if (handle >= 0) {
            registry->destroyRdpCode(handle);
        }
    }
    setRdpConnectListener(registry);
    // The registry deletes the controllers (and they their windows) and ends
    // the connect time-outs from the event loop.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void clickWidget(QWidget* widget, Qt::MouseButton button)
{
    const QPoint centre = widget->rect().center();
    QMouseEvent move(QEvent::MouseMove, centre, widget->mapToGlobal(centre), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
    QTest::mousePress(widget, button, Qt::NoModifier, centre);
    QTest::mouseRelease(widget, button, Qt::NoModifier, centre);
}
