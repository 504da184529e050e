// The about page: its texts, the read-only device box that can still be
// copied, the agreement page and the way back.
#include "foundation/settings/CAppSetting.h"
#include "windows/about/AboutWindow.h"
#include "windows/support/WindowTest.h"

#include <QClipboard>
#include <QDate>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>

#include <memory>

namespace {

class AboutWindowTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        QSize size(420, 333);
        page = std::make_unique<AboutWindow>(nullptr, size, 11, QDate::currentDate().year());
        page->show();
    }
    void TearDown() override
    {
        // The page is released before WindowTest::TearDown, so it never outlives the base
        // fixture's cleanup.
        page.reset();
        WindowTest::TearDown();
    }
    std::unique_ptr<AboutWindow> page;
};

TEST_F(AboutWindowTest, ShowsTheVersionTheYearAndTheDeviceId)
{
    EXPECT_EQ(page->findChild<QLabel*>("versionLabel")->text(),
              QString("版本号：") + QString::fromStdString(CAppSetting::getVersionName()));
    const QString copyright = page->findChild<QLabel*>("copyrightLabel")->text();
    EXPECT_TRUE(copyright.contains(QString::number(QDate::currentDate().year()))) << copyright.toStdString();
    auto* device = page->findChild<QLineEdit*>("deviceIdEdit");
    ASSERT_FALSE(g_cappSetting->getDeviceId().empty());
    EXPECT_EQ(device->text(), QString::fromStdString(g_cappSetting->getDeviceId()));
    EXPECT_EQ(page->getLastMainMode(), -1);
}

TEST_F(AboutWindowTest, TheDeviceIdCannotBeEditedButCanBeCopied)
{
    auto* device = page->findChild<QLineEdit*>("deviceIdEdit");
    const QString id = device->text();
    EXPECT_TRUE(device->isReadOnly());
    device->setFocus();
    // Typing and Backspace reach the read-only box, and the unchanged text afterwards shows that
    // neither edited it.
    QTest::keyClicks(device, "xyz");
    QTest::keyClick(device, Qt::Key_Backspace);
    EXPECT_EQ(device->text(), id);
    // Clearing first means the clipboard can only match the id through the Ctrl+C below.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(device, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(device, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(device->selectedText(), id);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), id);
}

TEST_F(AboutWindowTest, TheAgreementButtonOpensTheAgreementPage)
{
    // This is created before the click so that the URL the button opens lands in opened.pages.
    OpenedPages opened;
    page->findChild<QPushButton*>("agreementButton")->click();
    ASSERT_EQ(opened.pages.size(), 1);
    EXPECT_EQ(opened.pages[0], QUrl(QString::fromStdString(AboutWindow::agreementUrl())));
    EXPECT_TRUE(opened.pages[0].toString().startsWith("https://"));
    EXPECT_TRUE(opened.pages[0].toString().endsWith("/passport/#/policy-agree/client-qev"));
}

TEST_F(AboutWindowTest, TheCloseLabelSitsOverTheBannersTopRightCorner)
{
    auto* close = page->findChild<QLabel*>("closeLabel");
    // On the 420-wide page, x 365 plus width 55 ends at 420, the right edge, and y 0 is the top,
    // level with the cover image.
    EXPECT_EQ(close->geometry(), QRect(365, 0, 55, 47));
    EXPECT_EQ(close->text(), "关闭");
    EXPECT_EQ(page->findChild<QLabel*>("coverImage")->y(), 0);
}

} // namespace
