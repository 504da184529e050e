// The selection page on the fake engine: what the list and its field show
// (whole characters before the field's "..") and which entry an enter
// press starts, every kind of outcome, and what closing the main
// window does to an attempt.

#include "app/session/RdpManager.h"
#include "app/support/FakeEngine.h"
#include "foundation/qt_test_app.h"
#include "service/pojo/AccountData.h"
#include "widgets/button/ImageView.h"
#include "widgets/dialog/ProgressDialog.h"
#include "widgets/popup/AdjustLengthPushButton.h"
#include "widgets/popup/ExpandListPop.h"
#include "widgets/support/character_cases.h"
#include "widgets/toast/ToastWidget.h"
#include "windows/main/MainWindow.h"
#include "windows/select/AccountSelectWindow.h"
#include "windows/support/WindowTest.h"

#include <QApplication>
#include <algorithm>

#include <memory>

namespace {

// Drives the account selection page inside a real MainWindow set to mode 4, against fake_engine,
// which records private connect calls and closed handles and lets a test raise engine events. The
// helpers fill the page with three entries, click the enter button, wait for a connect call and
// return its handle, and poll the toast history and the progress overlay. The tests cover listing
// and picking entries, replacing the list, success closing the main window, and failure toasts by
// status. They also cover refused ids, a failed handle, repeated and overlapping presses, closing
// while pending, the account-set row, elision by whole characters and the empty list.
class AccountSelectTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        useRadius(11);
        window = std::make_unique<MainWindow>();
        window->show();
        // This pointer is not owned by the fixture; it is used only while window lives, which
        // TearDown ends.
        page = window->getAccountSelectWindow();
    }
    void TearDown() override
    {
        window.reset();
        WindowTest::TearDown();
    }

    // The third entry has an empty remark, so it shows as "K1003()". Mode 4 is the mode the
    // failure tests expect the main window to stay in.
    void showThree()
    {
        page->setData("1001", {listEntry("K1001", "财务"), listEntry("K1002", "人事"), listEntry("K1003", "")});
        window->setShowMode(4);
    }
    AdjustLengthPushButton* entryButton() const
    {
        return page->findChild<AdjustLengthPushButton*>(QStringLiteral("enterpriseButton"));
    }
    // ASSERT_NE inside a void helper returns only from the helper, so the calling test goes on
    // even when the button is missing.
    void pressEnter() const
    {
        QWidget* enter = page->findChild<QWidget*>(QStringLiteral("enterButton"));
        ASSERT_NE(enter, nullptr);
        clickWidget(enter);
    }
    // Waits for the attempt's connect call; its handle.
    int awaitConnect(size_t count = 1) const
    {
        EXPECT_TRUE(waitUntil([count] { return fake_engine::privateConnects().size() >= count; }));
        const auto connects = fake_engine::privateConnects();
        return connects.empty() ? -1 : connects.back().handle;
    }
    bool toastSays(const QString& text) const
    {
        return waitUntil([this, text] { return page->toastWidget()->messageHistory().contains(text); });
    }
    // Polls until progressDialog() is null, and returns false if waitUntil's default timeout
    // passes first.
    bool overlayGone() const
    {
        return waitUntil([this] { return page->progressDialog() == nullptr; });
    }

    std::unique_ptr<MainWindow> window;
    AccountSelectWindow* page = nullptr;
};

TEST_F(AccountSelectTest, ListShowsEveryEntryInOrderAndThePickIsWhatTheNextEnterStarts)
{
    showThree();
    ASSERT_NE(entryButton(), nullptr);
    EXPECT_EQ(entryButton()->userText(), QStringLiteral("K1001(财务)"));
    // Right after setData the first entry is selected and shown in the field.
    EXPECT_EQ(page->selectedIndex(), 0);
    EXPECT_EQ(page->userId(), "1001");

    clickWidget(entryButton());
    ASSERT_TRUE(waitUntil([this] { return page->dropDown() != nullptr && page->dropDown()->isVisible(); }));
    ExpandListPop* pop = page->dropDown();
    ASSERT_EQ(pop->rowCount(), 3);
    EXPECT_EQ(pop->rowLabel(0)->userText(), QStringLiteral("K1001(财务)"));
    EXPECT_EQ(pop->rowLabel(1)->userText(), QStringLiteral("K1002(人事)"));
    EXPECT_EQ(pop->rowLabel(2)->userText(), QStringLiteral("K1003()"));
    AdjustLengthPushButton* third = pop->rowLabel(2);
    // Choosing a row closes the drop-down, copies the row's text into the field and moves
    // selectedIndex to that row, here 2.
    clickWidget(third);
    EXPECT_TRUE(waitUntil([this] { return page->dropDown() == nullptr; }));
    EXPECT_EQ(entryButton()->userText(), QStringLiteral("K1003()"));
    EXPECT_EQ(page->selectedIndex(), 2);

    pressEnter();
    ASSERT_NE(page->progressDialog(), nullptr);
    // The overlay is up as soon as the press returns, before any connect call has been recorded.
    EXPECT_EQ(page->progressDialog()->label(), QStringLiteral("进入中.."));
    awaitConnect();
    const FakePrivateConnect call = fake_engine::privateConnects().front();
    EXPECT_EQ(call.serverId, "K1003");
    // Entries started from this page use desk mode 0, while the connection-id road in the login
    // tests uses 1.
    EXPECT_EQ(call.deskMode, 0);
}

TEST_F(AccountSelectTest, SetDataAgainReplacesTheListAndGoesBackToEntryZero)
{
    showThree();
    // A second setData replaces both the user id and the entries, and the selection goes back to
    // index 0.
    page->setData("2002", {listEntry("K2001", "甲"), listEntry("K2002", "乙")});
    EXPECT_EQ(entryButton()->userText(), QStringLiteral("K2001(甲)"));
    EXPECT_EQ(page->selectedIndex(), 0);
    EXPECT_EQ(page->userId(), "2002");
    EXPECT_EQ(page->entries().size(), 2u);
}

TEST_F(AccountSelectTest, AConnectedRemoteDesktopClosesTheMainWindow)
{
    showThree();
    pressEnter();
    const int handle = awaitConnect();
    // A connected status raised on the attempt's handle ends it successfully: the main window
    // hides, the overlay goes and no toast appears.
    fake_engine::raise(engineEvent(handle, EVENT_HANDLE_SEND_MSG_COMMAND, CLI_STATUS_CONNECTED, 0, 0, "连接成功"));
    EXPECT_TRUE(waitUntil([this] { return !window->isVisible(); }));
    EXPECT_TRUE(overlayGone());
    EXPECT_TRUE(page->toastWidget()->messageHistory().isEmpty());
    // Closing after the connection leaves the session alone.
    EXPECT_TRUE(fake_engine::closedHandles().empty());
}

// One failing outcome: the connection status raised with the error event, the event's text and the
// toast that is expected; name is used to name the test.
struct FailureCase {
    const char* name;
    int connStatus;
    const char* text;
    const char* toast;
};

// Lets gtest print a case as its name in failure messages.
void PrintTo(const FailureCase& c, std::ostream* out)
{
    *out << c.name;
}

class AccountSelectFailureTest : public AccountSelectTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(AccountSelectFailureTest, AFailedAttemptToastsAndThePageStays)
{
    const FailureCase& c = GetParam();
    showThree();
    pressEnter();
    const int handle = awaitConnect();
    // An error event on the attempt's handle ends it with a toast, while the page stays in mode 4
    // with the main window shown.
    fake_engine::raise(engineEvent(handle, EVENT_HANDLE_CON_ERROR, c.connStatus, 0, 0, c.text));
    EXPECT_TRUE(toastSays(QString::fromUtf8(c.toast)));
    EXPECT_TRUE(overlayGone());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->getCurrentMode(), 4);
}

// The last lambda names each instance after its case, e.g.
// Outcomes/AccountSelectFailureTest.AFailedAttemptToastsAndThePageStays/FailedWithText.
INSTANTIATE_TEST_SUITE_P(Outcomes, AccountSelectFailureTest,
                         ::testing::Values(FailureCase{"FailedWithText", CLI_STATUS_CONNECT_FAILED, "无法连接服务器",
                                                       "无法连接服务器"},
                                           // An event without text still tells the user something.
                                           FailureCase{"DisconnectedWithoutText", CLI_STATUS_DISCONNECTED, "",
                                                       AccountSelectWindow::kFallbackFailureText}),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(AccountSelectTest, AnIdThatIsNoPrivateCloudIdIsRefusedWithoutAnEngineCall)
{
    // The id starts with a lower-case k, so it is refused with RdpManager's version-mismatch text
    // and no engine call is made.
    page->setData("1001", {listEntry("k1001", "小写")});
    window->setShowMode(4);
    pressEnter();
    EXPECT_TRUE(toastSays(QString::fromUtf8(RdpManager::kVersionMismatchText)));
    EXPECT_TRUE(overlayGone());
    EXPECT_TRUE(fake_engine::privateConnects().empty());
}

TEST_F(AccountSelectTest, AnEngineThatCannotConnectIsReportedAtOnce)
{
    showThree();
    // The next connect returns handle -1, which the page reports at once with the connect-failed
    // text.
    fake_engine::scriptHandles({-1});
    pressEnter();
    EXPECT_TRUE(toastSays(QString::fromUtf8(RdpManager::kConnectFailedText)));
    EXPECT_TRUE(overlayGone());
    EXPECT_TRUE(window->isVisible());
}

TEST_F(AccountSelectTest, PressingAgainAfterAFailureStartsTheEntryChosenThen)
{
    showThree();
    pressEnter();
    int handle = awaitConnect(1);
    fake_engine::raise(engineEvent(handle, EVENT_HANDLE_CON_ERROR, CLI_STATUS_CONNECT_FAILED, 0, 0, "无法连接服务器"));
    ASSERT_TRUE(overlayGone());

    // Once the first attempt has failed the overlay is gone, so the field can be reopened and the
    // second row picked.
    clickWidget(entryButton());
    ASSERT_TRUE(waitUntil([this] { return page->dropDown() != nullptr; }));
    AdjustLengthPushButton* second = page->dropDown()->rowLabel(1);
    clickWidget(second);
    pressEnter();
    handle = awaitConnect(2);
    // back() is the second attempt, K1002, and front() the first, K1001, so each press reads the
    // selection current at that moment.
    EXPECT_EQ(fake_engine::privateConnects().back().serverId, "K1002");
    EXPECT_EQ(fake_engine::privateConnects().front().serverId, "K1001");
}

TEST_F(AccountSelectTest, APressUnderTheOverlayStartsNoSecondAttempt)
{
    showThree();
    pressEnter();
    awaitConnect();
    // A direct onClick with null arguments stands for a second press while the overlay is up.
    // After 100 ms there is still one connect and the overlay remains.
    page->onClick(nullptr, nullptr);
    spinFor(100);
    EXPECT_EQ(fake_engine::privateConnects().size(), 1u);
    EXPECT_NE(page->progressDialog(), nullptr);
}

TEST_F(AccountSelectTest, ClosingTheMainWindowWhilePendingEndsTheConnection)
{
    showThree();
    pressEnter();
    const int handle = awaitConnect();
    // Closing before any connected event must close the pending handle, unlike the connected case,
    // where closedHandles stays empty.
    window->close();
    EXPECT_TRUE(waitUntil([handle] {
        const auto closed = fake_engine::closedHandles();
        return std::find(closed.begin(), closed.end(), handle) != closed.end();
    }));
}

TEST_F(AccountSelectTest, TheAccountSetLabelIsTheNameAndTheProductJoinedByADash)
{
    // The label is acctname, a dash, then productname, with empty parts left empty, so two empty
    // strings give just "-".
    struct Case {
        const char* acctname;
        const char* productname;
        const char* label;
    };
    for (const Case& c :
         {Case{"财务账套", "QEV标准版", "财务账套-QEV标准版"}, Case{"财务账套", "", "财务账套-"}, Case{"", "", "-"}}) {
        AccountData account;
        account.acctname = c.acctname;
        account.productname = c.productname;
        EXPECT_EQ(AccountSelectWindow::getAccLabelText(&account), QString::fromUtf8(c.label)) << c.label;
    }
    EXPECT_TRUE(AccountSelectWindow::getAccLabelText(nullptr).isEmpty());
}

// The account-set row no road builds: its button shows the account set and
// its drop-down only the connect id of the entry chosen in the entry row.
TEST_F(AccountSelectTest, TheAccountSetRowListsOnlyTheChosenEntrysConnectId)
{
    EXPECT_EQ(AccountSelectWindow::getTargetSize(), QSize(431, 331));
    showThree();
    clickWidget(entryButton());
    ASSERT_TRUE(waitUntil([this] { return page->dropDown() != nullptr && page->dropDown()->isVisible(); }));
    // Entry row 1 (K1002) is chosen first, because the account-set drop-down lists only the chosen
    // entry's connect id.
    clickWidget(page->dropDown()->rowLabel(1));
    ASSERT_TRUE(waitUntil([this] { return page->dropDown() == nullptr; }));

    AccountData account;
    account.acctname = "人事账套";
    account.productname = "QEV专业版";
    // accSelectItems returns a row with no parent, so this unique_ptr owns it and deletes it at
    // the end of the scope.
    const std::unique_ptr<QWidget> row(page->accSelectItems(&account));
    EXPECT_EQ(row->parentWidget(), nullptr);
    row->show();
    auto* button = row->findChild<AdjustLengthPushButton*>(QStringLiteral("accSelectButton"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->userText(), QStringLiteral("人事账套-QEV专业版"));
    // The expected width is 420 - 80 - 35 = 305, where 35 matches the icon's width checked below.
    EXPECT_EQ(button->size(), QSize(420 - 80 - 35, 25));
    auto* icon = row->findChild<ImageView*>(QStringLiteral("accSelectIcon"));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->size(), QSize(35, 35));

    // The button and the icon both open the same one-row drop-down, and picking that row sets the
    // button to K1002 each time.
    for (QWidget* opener : {static_cast<QWidget*>(button), static_cast<QWidget*>(icon)}) {
        clickWidget(opener);
        ASSERT_TRUE(waitUntil([this] { return page->dropDown() != nullptr && page->dropDown()->isVisible(); }));
        ExpandListPop* pop = page->dropDown();
        ASSERT_EQ(pop->rowCount(), 1);
        EXPECT_EQ(pop->rowLabel(0)->userText(), QStringLiteral("K1002"));
        clickWidget(pop->rowLabel(0));
        ASSERT_TRUE(waitUntil([this] { return page->dropDown() == nullptr; }));
        EXPECT_EQ(button->userText(), QStringLiteral("K1002"));
    }
    // The entry row's choice stays as it was.
    EXPECT_EQ(page->selectedIndex(), 1);
    EXPECT_EQ(entryButton()->userText(), QStringLiteral("K1002(人事)"));
}

// The selection field shortens an entry in whole characters: a remark of
// thumbs-up and flags, or of families, flags and dashes, keeps each one
// whole before the "..". Ids of 1 to 12 letters move the cut through every
// code unit of them.
TEST_F(AccountSelectTest, TheFieldShortensAnEntryInWholeCharacters)
{
    // For each remark kind and each id length from 1 to 12, the field must be elided. Chopping the
    // two-character ".." leaves the kept prefix, which must start the full text and end on a
    // character boundary of the remark.
    window->setShowMode(4);
    for (const CharacterCase& remarkCase :
         {CharacterCase{"FlagAfterEmoji", {kThumb, kFlag}}, CharacterCase{"FlagAfterFamily", {kFamily, kFlag, "-"}}}) {
        const CharacterText remark = repeatedCharacters(remarkCase, 12);
        for (int idLength = 1; idLength <= 12; ++idLength) {
            // idLength 1 gives "K", 3 gives "K11", and 12 gives "K" followed by eleven ones.
            const std::string id = "K" + std::string(idLength - 1, '1');
            page->setData("1001", {listEntry(id, remark.text.toStdString()), listEntry("K2", "")});
            AdjustLengthPushButton* field = entryButton();
            ASSERT_NE(field, nullptr);
            ASSERT_TRUE(field->isElided()) << remarkCase.name << " " << id;
            const QString kept = field->text().chopped(2);
            // For example, id "K11" gives 3 + 1 = 4 code units before the remark begins.
            const int beforeRemark = idLength + 1; // the id and "("
            ASSERT_TRUE(field->userText().startsWith(kept)) << remarkCase.name << " " << id;
            ASSERT_GT(kept.size(), beforeRemark) << remarkCase.name << " " << id;
            // remark.ends holds the code-unit offsets where whole characters end. kept.size() -
            // beforeRemark is how much of the remark was kept, and it must be one of those
            // offsets.
            EXPECT_EQ(remark.ends.count(kept.size() - beforeRemark), 1U)
                << remarkCase.name << " " << id << ": cut at " << kept.size() << " inside a character";
        }
    }
}

TEST_F(AccountSelectTest, AnEmptyListMakesEnterSayThereIsNothingToEnter)
{
    // With no entries the field is empty, and enter only toasts kNoEntryText, with no overlay and
    // no connect call.
    page->setData("1001", {});
    window->setShowMode(4);
    EXPECT_TRUE(entryButton()->userText().isEmpty());
    pressEnter();
    EXPECT_TRUE(toastSays(QString::fromUtf8(AccountSelectWindow::kNoEntryText)));
    EXPECT_EQ(page->progressDialog(), nullptr);
    EXPECT_TRUE(fake_engine::privateConnects().empty());
    // Nor has the account-set row anything to list.
    page->showAccInfos();
    EXPECT_EQ(page->dropDown(), nullptr);
}

} // namespace
