#include "windows/support/WindowTest.h"

#include "app/session/RemoteDesktopWindow.h"
#include "app/support/FakeEngine.h"
#include "fake_service/FakeServiceEndpoints.h"

#include <QMouseEvent>
#include <QtTest/QTest>

#include <cstdlib>

namespace {

// A session window belongs to the registry that opened it, and its caret box
// to the window: deleting either here would delete it twice.
bool ownedBySession(QWidget* widget)
{
    return qobject_cast<RemoteDesktopWindow*>(widget) != nullptr ||
           dynamic_cast<RemoteDesktopWindow::FocusLineEdit*>(widget) != nullptr;
}

} // namespace

void WindowTest::SetUp()
{
    ASSERT_TRUE(home.isValid());
    ::setenv("HOME", home.path().toLocal8Bit().constData(), 1);
    reloadSettings();
    windowFakeService();
    fake_engine::reset();
}

void WindowTest::TearDown()
{
    fake_engine::joinEngineThreads();
    waitUntil([] { return false; }, 20);
    fake_engine::reset();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (ownedBySession(widget))
            continue;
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
    static FakeService* fake = [] {
        auto* service = new FakeService();
        fake_endpoints::serveEndpoints(*service);
        if (!service->start())
            ADD_FAILURE() << "the fake service does not listen";
        ::setenv("QEV_SERVICE_BASE_URL", service->baseUrl().toUtf8().constData(), 1);
        return service;
    }();
    return *fake;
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

void clickWidget(QWidget* widget, Qt::MouseButton button)
{
    const QPoint centre = widget->rect().center();
    QMouseEvent move(QEvent::MouseMove, centre, widget->mapToGlobal(centre), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
    QTest::mousePress(widget, button, Qt::NoModifier, centre);
    QTest::mouseRelease(widget, button, Qt::NoModifier, centre);
}
