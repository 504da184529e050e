// Pictures of the pages no road of the program shows (private-cloud login,
// QR-code login, settings), and of the selection page with its drop-down
// open as an X server without a compositor shows it, drawn offscreen as the
// main window hosts them, into artifacts/windows/ of the build folder for a
// person to look at.
#include "foundation/data/CLoginHistories.h"
#include "foundation/qt_test_app.h"
#include "foundation/settings/CAppSetting.h"
#include "widgets/button/ImageView.h"
#include "widgets/input/MouseInOutEvWidget.h"
#include "widgets/input/QMLineEdit.h"
#include "widgets/popup/AdjustLengthPushButton.h"
#include "widgets/popup/ExpandListPop.h"
#include "widgets/qr/QrLabel.h"
#include "widgets/support/without_compositor.h"
#include "windows/main/MainWindow.h"
#include "windows/private/LoginPriWindow.h"
#include "windows/qr/QrLoginWindow.h"
#include "windows/select/AccountSelectWindow.h"
#include "windows/settings/SettingPage.h"
#include "windows/support/WindowTest.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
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

// The rows of the widget's area in the picture that hold its text: those
// with a pixel darker than the grey of the lightest text.
QRect textRows(const QImage& image, const QRect& area)
{
    int top = -1;
    int bottom = -1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (qGray(image.pixel(x, y)) < 160) {
                top = top < 0 ? y : top;
                bottom = y;
                break;
            }
        }
    }
    return top < 0 ? QRect() : QRect(area.left(), top, area.width(), bottom - top + 1);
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
        if (widget->objectName() == "priHistoryPop" && widget->isVisible()) {
            pop = qobject_cast<ExpandListPop*>(widget);
        }
    }
    ASSERT_FALSE(pop.isNull());
    // The list opens with a short expansion.
    spinFor(400);
    save(pop, "private_cloud_history");
    pop->dismiss();
}

// Without a compositor the drop-down is drawn opaque: it shows as its panel
// alone, under the selection box, whose text stays whole above it.
TEST_F(PageScreenshots, SelectionPageWithItsDropDownWithoutACompositor)
{
    const WithoutCompositor noCompositor;
    openWindow();
    AccountSelectWindow* page = window->getAccountSelectWindow();
    page->setData("1001", {listEntry("K1001", "财务"), listEntry("K1002", "人事")});
    window->setShowMode(ShowModeSelectAccount);
    auto* box = page->findChild<AdjustLengthPushButton*>(QStringLiteral("enterpriseButton"));
    ASSERT_NE(box, nullptr);
    QCoreApplication::processEvents();
    const QImage closed = window->grab().toImage();
    const QRect boxArea(box->mapTo(window.get(), QPoint(0, 0)), box->size());
    const QRect text = textRows(closed, boxArea);
    ASSERT_FALSE(text.isEmpty());

    clickWidget(box);
    ASSERT_TRUE(waitUntil([page] { return page->dropDown() != nullptr && page->dropDown()->isVisible(); }));
    ExpandListPop* pop = page->dropDown();
    QCoreApplication::processEvents();
    // The screen: the window, and the pop-up over it where it stands.
    QImage screen = window->grab().toImage();
    {
        QPainter painter(&screen);
        painter.drawImage(pop->pos() - window->pos(), pop->grab().toImage());
    }
    EXPECT_TRUE(screen.save(artifacts().filePath("select_drop_down_without_compositor.png")));
    EXPECT_GT(pop->pos().y() - window->pos().y(), text.bottom());
    EXPECT_EQ(screen.copy(text), closed.copy(text)) << "the pop-up covers the box's text";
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
