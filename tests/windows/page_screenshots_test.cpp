// Pictures of the pages no road of the program shows (private-cloud login,
// QR-code login, settings), drawn offscreen as the main window hosts them,
// into artifacts/windows/ of the build folder for a person to look at.
#include "foundation/data/CLoginHistories.h"
#include "foundation/qt_test_app.h"
#include "foundation/settings/CAppSetting.h"
#include "widgets/button/ImageView.h"
#include "widgets/input/MouseInOutEvWidget.h"
#include "widgets/input/QMLineEdit.h"
#include "widgets/popup/ExpandListPop.h"
#include "widgets/qr/QrLabel.h"
#include "windows/main/MainWindow.h"
#include "windows/private/LoginPriWindow.h"
#include "windows/qr/QrLoginWindow.h"
#include "windows/settings/SettingPage.h"
#include "windows/support/WindowTest.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPointer>
#include <QTimeLine>
#include <QtTest/QTest>

#include <memory>

namespace {

QDir artifacts()
{
    const QString path = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../../artifacts/windows");
    QDir().mkpath(path);
    return QDir(path);
}

// Saves the widget as it paints itself; the picture's size.
QSize save(QWidget* widget, const QString& name)
{
    QCoreApplication::processEvents();
    const QImage image = widget->grab().toImage();
    EXPECT_TRUE(image.save(artifacts().filePath(name + ".png"))) << name.toStdString();
    return image.size();
}

class PageScreenshots : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        useRadius(11);
    }
    void TearDown() override
    {
        window.reset();
        WindowTest::TearDown();
    }
    MainWindow* openWindow()
    {
        window = std::make_unique<MainWindow>();
        window->show();
        return window.get();
    }
    std::unique_ptr<MainWindow> window;
};

TEST_F(PageScreenshots, PrivateCloudPage)
{
    CLoginHistories* histories = g_cappSetting->getLoginHistoryManager();
    histories->addPricloudLoginAccIfNoExist("192.168.10.20:8696");
    histories->addPricloudLoginAccIfNoExist("qev.example.cn");
    openWindow();
    LoginPriWindow* page = window->getLoginPriWindow();
    // Built before the history was written: as a later start would show it.
    page->getAddressEdit()->setText("qev.example.cn");
    window->setShowMode(ShowModePrivateCloud);
    EXPECT_EQ(save(window.get(), "private_cloud"), window->size());

    page->getAddressEdit()->clear();
    save(window.get(), "private_cloud_empty");

    QTest::mouseClick(page->findChild<ImageView*>("historyIcon"), Qt::LeftButton);
    QCoreApplication::processEvents();
    QPointer<ExpandListPop> pop;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == "priHistoryPop" && widget->isVisible())
            pop = qobject_cast<ExpandListPop*>(widget);
    }
    ASSERT_FALSE(pop.isNull());
    // The list opens with a short expansion.
    spinFor(400);
    save(pop, "private_cloud_history");
    pop->dismiss();
}

TEST_F(PageScreenshots, QrCodePage)
{
    openWindow();
    window->setShowMode(ShowModeQrCode);
    QrLoginWindow* page = window->getQrLoginWindow();
    ASSERT_TRUE(waitUntil([page] { return page->progressText().isEmpty(); }, 10000));
    EXPECT_EQ(save(window.get(), "qr_code"), window->size());

    emit page->findChild<MouseInOutEvWidget*>("qrHoverArea")->mouseEvent(true);
    ASSERT_TRUE(waitUntil([page] {
        return page->getSlideTimeLine()->state() == QTimeLine::NotRunning && page->getQrLabel()->getImageX() == 0;
    }));
    save(window.get(), "qr_code_hint");

    page->loadQrData();
    save(window.get(), "qr_code_loading");
}

TEST_F(PageScreenshots, SettingsPage)
{
    g_cappSetting->setBrokenTime(30);
    for (const int radius : {11, 0}) {
        g_cappSetting->setWindowRadius(radius);
        QPointer<SettingPage> page = new SettingPage(nullptr);
        page->show(40, 40);
        EXPECT_EQ(save(page, radius > 0 ? "settings" : "settings_square"), QSize(390, 300));
        page->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace
