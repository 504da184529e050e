// The main window's menu: its rows, the documentation pages it opens, the
// update check against the fake service and its alert, and the about page.
#include "app/update/GlobalManager.h"
#include "fake_service/FakeService.h"
#include "widgets/button/ImageView.h"
#include "widgets/dialog/AlertDialog.h"
#include "widgets/popup/PopupMenuWindow.h"
#include "windows/main/DocumentationPages.h"
#include "windows/main/MainWindow.h"
#include "windows/support/WindowTest.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <cstdlib>

namespace {

class MainMenuTest : public WindowTest {
protected:
    // Starts the fake service and points the environment at it before the window is built, so
    // every update check in these tests reaches the fake; a failed start stops the test before its
    // body runs.
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(fake.start());
        // Read at every request, so the process's update manager follows it.
        ::setenv("QEV_SERVICE_BASE_URL", fake.baseUrl().toLocal8Bit().constData(), 1);
        // The radius is set before the window is made; the alert geometry checked in the update
        // test starts at (11, 11).
        useRadius(11);
        window = new MainWindow(nullptr, true);
        window->show();
    }

    // Clicks the arrow and processes events so the popup is shown, then finds it among the
    // top-level widgets by name; callers assert it is not null.
    PopupMenuWindow* openMenu()
    {
        clickWidget(window->findChild<ImageView*>("showFunBtn"));
        QCoreApplication::processEvents();
        return topLevel<PopupMenuWindow>("mainMenu");
    }

    // Chooses the row as the menu reports it; the menu is gone afterwards.
    void choose(int row)
    {
        PopupMenuWindow* menu = openMenu();
        ASSERT_NE(menu, nullptr);
        QPointer<PopupMenuWindow> alive(menu);
        window->popSelected(menu, row);
        // Runs only the pending deferred deletions, so a menu removed with deleteLater is
        // destroyed here without spinning the whole event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(alive.isNull());
    }

    // Returns the first visible alert named updateAlert, or null; hidden ones are skipped, so a
    // stale alert from an earlier case never counts.
    AlertDialog* visibleAlert()
    {
        for (AlertDialog* alert : window->findChildren<AlertDialog*>("updateAlert")) {
            if (alert->isVisible()) {
                return alert;
            }
        }
        return nullptr;
    }

    FakeService fake;
    MainWindow* window = nullptr;
};

TEST_F(MainMenuTest, TheMenuOpensAtTheArrowWithSevenRows)
{
    PopupMenuWindow* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->width(), 175);
    // Rows 1, 3 and 5 are separators, so the height is four item rows (0, 2, 4 and 6) plus 3 for
    // the separators.
    EXPECT_EQ(menu->measureHeight(), 4 * menu->getItemHeight() + 3);
}

TEST_F(MainMenuTest, HelpAndFeedbackOpenTheDocumentationPages)
{
    OpenedPages opened;
    choose(0);
    choose(2);
    ASSERT_EQ(opened.pages.size(), 2);
    EXPECT_EQ(opened.pages[0], QUrl(QString::fromStdString(documentation_pages::helpManual())));
    EXPECT_EQ(opened.pages[1], QUrl(QString::fromStdString(documentation_pages::feedback())));
    // The suffix checks pin the addresses themselves, not only their match with
    // documentation_pages.
    EXPECT_TRUE(opened.pages[0].toString().endsWith("/web/#/84?page_id=1329"));
    EXPECT_TRUE(opened.pages[1].toString().endsWith("/web/#/84?page_id=1344"));
}

TEST_F(MainMenuTest, ASeparatorOnlyClosesTheMenu)
{
    OpenedPages opened;
    for (const int separator : {1, 3, 5}) {
        choose(separator);
    }
    EXPECT_TRUE(opened.pages.isEmpty());
    // A separator neither switches the page nor starts the update check, so the fake service sees
    // no request.
    EXPECT_EQ(window->getCurrentMode(), ShowModeLogin);
    EXPECT_TRUE(fake.requests().isEmpty());
}

TEST_F(MainMenuTest, AboutShowsTheAboutPage)
{
    choose(6);
    EXPECT_EQ(window->getCurrentMode(), ShowModeAbout);
}

TEST_F(MainMenuTest, TheUpdateCheckReportsNoUpdateAndFailureInAnAlert)
{
    struct Case {
        FakeReply reply;
        QString message;
    };
    // Row 4 runs the update check: a 200 reply with code 300 ends in the up-to-date message, and a
    // 500 reply in the failure message.
    const std::vector<Case> cases = {
        {FakeReply::text(200, R"({"code":"300"})"), "当前已是最新版本！"},
        {FakeReply::text(500, "broken"), "检查更新失败，请检查网络后重试！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        fake.setRoute("/web/version/index", c.reply);
        choose(4);
        ASSERT_TRUE(waitUntil([this] { return visibleAlert() != nullptr; }, 20000));
        AlertDialog* alert = visibleAlert();
        QStringList texts;
        for (QLabel* label : alert->findChildren<QLabel*>()) {
            texts << label->text();
        }
        EXPECT_TRUE(texts.contains("提示"));
        EXPECT_TRUE(texts.contains(c.message));
        EXPECT_EQ(alert->geometry(), QRect(11, 11, 422, 335));
        ASSERT_EQ(alert->buttons().size(), 1);
        EXPECT_EQ(alert->buttons().front()->text(), "确定");
        QPointer<AlertDialog> alive(alert);
        alert->buttons().front()->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(alive.isNull()) << "a dismissed alert is deleted";
    }
}

TEST_F(MainMenuTest, AnOfferedUpdateShowsTheNoticeAndNoAlert)
{
    fake.setRoute("/web/version/index",
                  FakeReply::text(200, R"({"code":"200","data":{"is_update":1,"upgrade_point":"x"}})"));
    choose(4);
    // The offered update makes the global manager create its update dialog; the 200 ms spin gives
    // any alert time to appear before checking that none did.
    ASSERT_TRUE(waitUntil([] { return GlobalManager::getInstance()->updateDialog() != nullptr; }, 20000));
    spinFor(200);
    EXPECT_EQ(visibleAlert(), nullptr);
}

} // namespace
