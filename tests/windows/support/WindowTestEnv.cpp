#include "windows/support/WindowTestEnv.h"

#include "app/support/FakeEngine.h"
#include "fake_service/FakeServiceEndpoints.h"
#include "foundation/qt_test_app.h"
#include "foundation/settings/CAppSetting.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

class SettingsEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        ::setenv("HOME", home.path().toUtf8().constData(), 1);
        g_cappSetting = new CAppSetting();
        g_cappSetting->setWindowRadius(11);
    }

private:
    QTemporaryDir home;
};
::testing::Environment* const settingsEnvironment = ::testing::AddGlobalTestEnvironment(new SettingsEnvironment());

} // namespace

QEV_TEST_QT_APPLICATION(QApplication);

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

QWidget* visibleWindowTitled(const QString& title)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->windowTitle() == title)
            return widget;
    }
    return nullptr;
}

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
    windowFakeService();
    fake_engine::reset();
}

void WindowTest::TearDown()
{
    fake_engine::joinEngineThreads();
    waitUntil([] { return false; }, 20);
    fake_engine::reset();
}
