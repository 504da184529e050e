// The login page: its start state from the stored history and settings, the
// remembered-login placeholder, the history drop-downs with their picks and
// deletions, the two halves, the remember box, the banner by its pixels, the
// links and the input checks in front of the sign-in roads.
#include "foundation/data/CLoginHistories.h"
#include "foundation/urls/CppUrls.h"
#include "widgets/button/ImageView.h"
#include "widgets/input/ClickedLabel.h"
#include "widgets/popup/AdjustLengthPushButton.h"
#include "widgets/popup/ExpandListPop.h"
#include "widgets/toast/ToastWidget.h"
#include "windows/login/LoginWindow.h"
#include "windows/login/QMCheckBox.h"
#include "windows/support/WindowTest.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QtTest/QTest>

#include <memory>
#include <string>
#include <vector>

namespace {

// The text the password box holds in place of a remembered credential; tests compare the box
// against this constant, never against a literal.
const QString kPlaceholder = QString::fromLatin1(CLoginHistories::rememberedLoginPlaceholder);

// Each test builds its page through makePage and reads its widgets by object name, so a renamed
// child breaks these lookups rather than the page.
class LoginWindowTest : public WindowTest {
protected:
    CLoginHistories* histories() { return g_cappSetting->getLoginHistoryManager(); }

    // Entries in the order given, so the last one is the newest.
    void seedAccounts(const std::vector<std::pair<std::string, std::string>>& accounts)
    {
        for (const auto& [account, credential] : accounts) {
            histories()->addPubLoginAccIfNoExist(account, "", credential);
        }
    }

    void makePage()
    {
        // makePage can run more than once in a test. The new page is built before the assignment
        // destroys the previous one.
        QSize size = LoginWindow::windowSize();
        page = std::make_unique<LoginWindow>(nullptr, size, g_cappSetting->getWindowRadius());
        page->show();
        // Processing events after show lets visibility and layout settle before the isVisible and
        // geometry checks.
        QCoreApplication::processEvents();
    }

    QWidget* accountRow() { return page->findChild<QWidget*>("accountRow"); }
    QWidget* idRow() { return page->findChild<QWidget*>("connIdRow"); }
    // Both rows name their edit "edit", so the row lookup is what tells the account box from the
    // connection-ID box.
    QLineEdit* account() { return accountRow()->findChild<QLineEdit*>("edit"); }
    QLineEdit* connectionId() { return idRow()->findChild<QLineEdit*>("edit"); }
    QLineEdit* password() { return page->findChild<QLineEdit*>("pwdEdit"); }
    QLineEdit* passphrase() { return page->findChild<QLineEdit*>("connPassEdit"); }
    QWidget* accountHalf() { return page->findChild<QWidget*>("accPawLoginWidget"); }
    QWidget* idHalf() { return page->findChild<QWidget*>("cerLoginWidget"); }
    // The whole history of the page's toasts, so tests compare cumulative lists; for example, two
    // failed openings give a size of 2.
    QStringList toasts() { return page->getToast()->messageHistory(); }

    // Opens the row's drop-down; null when none opened.
    ExpandListPop* openHistory(QWidget* row)
    {
        // A row whose history is empty opens no pop-up and toasts instead, and then topLevel finds
        // nothing and returns null.
        clickWidget(row->findChild<ImageView*>("expand"));
        QCoreApplication::processEvents();
        return topLevel<ExpandListPop>("historyPop");
    }

    void pick(ExpandListPop* pop, int row)
    {
        emit pop->rowLabel(row)->clicked();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::vector<std::string> storedAccounts()
    {
        // Names come in stored order, newest first. Seeding carol, bob, bo stores bo, bob, carol,
        // and deleting row 0 leaves bob, carol.
        std::vector<std::string> names;
        for (const auto& entry : histories()->getPubCloudAcc()) {
            names.push_back(entry.at(0));
        }
        return names;
    }

    void TearDown() override
    {
        // The page is destroyed first, so nothing it owns is still alive when the base teardown
        // runs.
        page.reset();
        WindowTest::TearDown();
    }

    std::unique_ptr<LoginWindow> page;
};

TEST_F(LoginWindowTest, StartStateFollowsTheHistoryAndTheRememberSetting)
{
    struct Case {
        bool remember;
        bool history;
        std::string credential;
        QString account;
        QString password;
    };
    // Each row gives the remember setting, whether history is seeded, alice's credential, and the
    // expected account and password texts. The placeholder appears only when remembering is on and
    // the credential is non-empty.
    const std::vector<Case> cases = {
        {true, true, "tok", "alice", kPlaceholder},
        {true, true, "", "alice", ""},
        {false, true, "tok", "alice", ""},
        {true, false, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "remember " << c.remember << " credential '" << c.credential << "'");
        // The public history is emptied at each case so that entries from earlier cases do not
        // carry over.
        for (const auto& entry : histories()->getPubCloudAcc()) {
            histories()->deletePubCloudAcc(entry.at(0));
        }
        g_cappSetting->setRememberPaw(c.remember);
        if (c.history) {
            // alice is seeded last, so she is newest and fills the box ahead of "older".
            seedAccounts({{"older", "x"}, {"alice", c.credential}});
        }
        makePage();
        EXPECT_EQ(account()->text(), c.account);
        EXPECT_EQ(password()->text(), c.password);
        // The echo mode stays Password even while the placeholder is shown.
        EXPECT_EQ(password()->echoMode(), QLineEdit::Password);
        EXPECT_EQ(page->findChild<QMCheckBox*>("rememberBox")->isChecked(), c.remember);
    }
}

TEST_F(LoginWindowTest, AnEmptyHistoryShowsThePlaceholdersAndNoDropDown)
{
    makePage();
    EXPECT_EQ(account()->placeholderText(), "请输入塔维云账号");
    EXPECT_EQ(password()->placeholderText(), "请输入密码");
    EXPECT_EQ(page->findChild<QMCheckBox*>("rememberBox")->text(), "记住密码");
    EXPECT_EQ(page->findChild<ImageView*>("accountLoginBtn")->label(), "登录");
    EXPECT_EQ(openHistory(accountRow()), nullptr);
    EXPECT_EQ(toasts(), QStringList{"没有登录记录！"});
    // The connection-ID row is empty too and adds a second copy of the same toast.
    EXPECT_EQ(openHistory(idRow()), nullptr);
    EXPECT_EQ(toasts().size(), 2);
}

TEST_F(LoginWindowTest, TheFirstEditOfThePlaceholderEmptiesTheBox)
{
    g_cappSetting->setRememberPaw(true);
    seedAccounts({{"alice", "tok"}});
    makePage();
    ASSERT_EQ(password()->text(), kPlaceholder);
    // The first keystroke on the placeholder empties the box instead of appending to it; the
    // second 'a' then types normally.
    QTest::keyClick(password(), Qt::Key_A);
    EXPECT_EQ(password()->text(), "");
    QTest::keyClick(password(), Qt::Key_A);
    EXPECT_EQ(password()->text(), "a");

    // A deletion is an edit too.
    password()->setText(kPlaceholder);
    QTest::keyClick(password(), Qt::Key_Backspace);
    EXPECT_EQ(password()->text(), "");
}

TEST_F(LoginWindowTest, PicksFillThePlaceholderOnlyForARememberedCredential)
{
    g_cappSetting->setRememberPaw(true);
    // bob is newest, so row 0 is bob with a credential and row 1 is carol without one.
    seedAccounts({{"carol", ""}, {"bob", "tok"}});
    makePage();
    ASSERT_EQ(password()->text(), kPlaceholder);

    ExpandListPop* pop = openHistory(accountRow());
    ASSERT_NE(pop, nullptr);
    ASSERT_EQ(pop->rowCount(), 2);
    pick(pop, 1); // carol, without a credential: bob's placeholder must go
    EXPECT_EQ(account()->text(), "carol");
    EXPECT_EQ(password()->text(), "");
    // The pick has closed the pop-up.
    EXPECT_EQ(topLevel<ExpandListPop>("historyPop"), nullptr);

    pick(openHistory(accountRow()), 0); // bob
    EXPECT_EQ(account()->text(), "bob");
    EXPECT_EQ(password()->text(), kPlaceholder);

    // A typed password stays when the picked account has no credential
    // (the first edit only empties the placeholder).
    password()->clear();
    password()->setText("typed");
    pick(openHistory(accountRow()), 1);
    EXPECT_EQ(password()->text(), "typed");

    // Typing another account over a remembered one drops the placeholder.
    pick(openHistory(accountRow()), 0);
    ASSERT_EQ(password()->text(), kPlaceholder);
    // The account becomes "bobx", which no longer matches the remembered entry, so the placeholder
    // is dropped.
    QTest::keyClick(account(), Qt::Key_X);
    EXPECT_EQ(account()->text(), "bobx");
    EXPECT_EQ(password()->text(), "");
}

TEST_F(LoginWindowTest, WithRememberOffAPickNeverTouchesThePassword)
{
    g_cappSetting->setRememberPaw(false);
    seedAccounts({{"carol", ""}, {"bob", "tok"}});
    makePage();
    password()->setText("typed");
    // Row 0 is bob, who has a credential, yet with remember off the typed password survives.
    pick(openHistory(accountRow()), 0);
    EXPECT_EQ(account()->text(), "bob");
    EXPECT_EQ(password()->text(), "typed");
}

TEST_F(LoginWindowTest, DeletingARowRemovesExactlyThatEntry)
{
    // Stored newest first, the rows are bo, bob, carol.
    seedAccounts({{"carol", ""}, {"bob", "tok"}, {"bo", ""}});
    makePage();
    ExpandListPop* pop = openHistory(accountRow());
    ASSERT_NE(pop, nullptr);
    ASSERT_EQ(pop->rowCount(), 3);
    // Only "bo" goes. bob, whose name starts with "bo", keeps both his row and his credential.
    emit pop->itemMenuClick(0); // "bo", a prefix of "bob"
    EXPECT_EQ(pop->rowCount(), 2);
    EXPECT_EQ(storedAccounts(), (std::vector<std::string>{"bob", "carol"}));
    EXPECT_EQ(histories()->getPubCloudAcc().at(0).at(2), "tok");
    pop->dismiss();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // A fresh pop-up is built from the store, so its two rows show that the deletion persisted.
    pop = openHistory(accountRow());
    ASSERT_NE(pop, nullptr);
    EXPECT_EQ(pop->rowCount(), 2);
}

TEST_F(LoginWindowTest, DeletingTheOnlyRowClosesTheDropDown)
{
    histories()->addCerLoginAccIfNoExist("id-1");
    makePage();
    EXPECT_EQ(connectionId()->text(), "id-1");
    QPointer<ExpandListPop> pop = openHistory(idRow());
    ASSERT_FALSE(pop.isNull());
    emit pop->itemMenuClick(0);
    // The QPointer turns null only once the deleted pop-up has actually been destroyed, which the
    // flush of deferred deletions forces.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(pop.isNull());
    EXPECT_TRUE(histories()->getCerLoginAcc().empty());
    EXPECT_EQ(openHistory(idRow()), nullptr);
    EXPECT_EQ(toasts(), QStringList{"没有登录记录！"});
}

TEST_F(LoginWindowTest, AConnectionIdPickFillsTheBox)
{
    histories()->addCerLoginAccIfNoExist("id-1");
    histories()->addCerLoginAccIfNoExist("id-2");
    makePage();
    // id-2 was added last and leads the list, so row 1 is id-1.
    EXPECT_EQ(connectionId()->text(), "id-2");
    pick(openHistory(idRow()), 1);
    EXPECT_EQ(connectionId()->text(), "id-1");
}

TEST_F(LoginWindowTest, TheModeIconSwitchesHalvesWithoutStoringTheMode)
{
    makePage();
    EXPECT_TRUE(accountHalf()->isVisible());
    EXPECT_FALSE(idHalf()->isVisible());
    auto* icon = page->findChild<ImageView*>("loginTypeIcon");
    clickWidget(icon);
    EXPECT_TRUE(idHalf()->isVisible());
    EXPECT_FALSE(accountHalf()->isVisible());
    EXPECT_EQ(page->getCerLoginMode(), 1);
    clickWidget(icon);
    EXPECT_TRUE(accountHalf()->isVisible());
    // Reloading shows the switch changed only the page's mode, not the stored setting.
    reloadSettings();
    EXPECT_FALSE(g_cappSetting->isCerLoginMode());
}

// Both are built as the page's rows build them, and never placed: no user
// sees or reaches them.
TEST_F(LoginWindowTest, TheRevealButtonAndThePasswordLoginRowAreBuiltButHidden)
{
    makePage();
    ImageView* reveal = page->getPwdRevealButton();
    ASSERT_NE(reveal, nullptr);
    EXPECT_EQ(reveal->size(), QSize(25, 25));
    EXPECT_FALSE(reveal->isVisible());
    // Held down it shows the password; let go it masks it again.
    password()->setText("secret");
    // The events are sent straight to the hidden, unplaced button, since no real click could reach
    // it; (12, 12) lies near the centre of its 25×25 area.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(12, 12), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(reveal, &press);
    EXPECT_EQ(password()->echoMode(), QLineEdit::Normal);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(12, 12), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(reveal, &release);
    EXPECT_EQ(password()->echoMode(), QLineEdit::Password);

    QWidget* row = page->getToPwdLoginRow();
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->isVisible());
    auto* link = row->findChild<ClickedLabel*>("toPwdLoginLabel");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->text(), QStringLiteral("密码登录"));
    clickWidget(page->findChild<ImageView*>("loginTypeIcon"));
    ASSERT_TRUE(idHalf()->isVisible());
    // The link shows the account half but leaves getCerLoginMode at 1, unlike the mode icon.
    emit link->clicked();
    EXPECT_TRUE(accountHalf()->isVisible());
    EXPECT_FALSE(idHalf()->isVisible());
    EXPECT_EQ(page->getCerLoginMode(), 1) << "the link leaves the page's mode alone";
}

TEST_F(LoginWindowTest, TheStoredModeChoosesTheFirstHalf)
{
    // The stored mode is set before makePage because the page reads it when built.
    g_cappSetting->setCerLoginMode(true);
    makePage();
    EXPECT_TRUE(idHalf()->isVisible());
    EXPECT_FALSE(accountHalf()->isVisible());
}

TEST_F(LoginWindowTest, TheRememberBoxIsStoredAtOnce)
{
    g_cappSetting->setRememberPaw(true);
    makePage();
    auto* box = page->findChild<QMCheckBox*>("rememberBox");
    box->click();
    // A freshly built CAppSetting reads from storage, so this proves the box writes the setting at
    // once rather than only into g_cappSetting.
    EXPECT_FALSE(CAppSetting().isRememberPaw());
    box->click();
    EXPECT_TRUE(CAppSetting().isRememberPaw());
}

TEST_F(LoginWindowTest, TheBannerRoundsOnlyItsTopCornersAndCarriesTheModeIcon)
{
    for (const int radius : {11, 0}) {
        SCOPED_TRACE(radius);
        // The radius is set before makePage, which reads it from the settings.
        useRadius(radius);
        makePage();
        auto* banner = page->findChild<QLabel*>("coverImage");
        const QImage image = banner->pixmap(Qt::ReturnByValue).toImage();
        ASSERT_GT(image.height(), 63) << "the mode icon would lie under the main window's top bar";
        EXPECT_EQ(image.width(), 420);
        // The top corners are transparent only when rounded, while the bottom corners stay opaque
        // for both radii.
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), radius > 0 ? 0 : 255);
        EXPECT_EQ(image.pixelColor(image.width() - 1, 0).alpha(), radius > 0 ? 0 : 255);
        EXPECT_EQ(image.pixelColor(0, image.height() - 1).alpha(), 255);
        EXPECT_EQ(image.pixelColor(image.width() - 1, image.height() - 1).alpha(), 255);

        const QSize bannerSize = page->getBannerSize();
        auto* icon = page->findChild<ImageView*>("loginTypeIcon");
        const QPixmap picture(":/images/verkey_login.png");
        // The icon's right edge meets the banner's right edge and its top sits at the banner's
        // bottom. For a 420-wide banner and a 40-pixel picture, x would be 380.
        EXPECT_EQ(icon->geometry(),
                  QRect(bannerSize.width() - picture.width(), bannerSize.height(), picture.width(), picture.height()));
    }
}

TEST_F(LoginWindowTest, TheLinksOpenTheRegistrationAndRecoveryPages)
{
    // OpenedPages collects every URL opened while it lives, in order: registration first, then
    // password recovery.
    OpenedPages opened;
    makePage();
    emit page->findChild<ClickedLabel*>("registerLabel")->clicked();
    emit page->findChild<ClickedLabel*>("forgetPwdLabel")->clicked();
    ASSERT_EQ(opened.pages.size(), 2);
    EXPECT_EQ(opened.pages[0], QUrl(QString::fromStdString(CppUrls::getUrlRegister())));
    EXPECT_EQ(opened.pages[1], QUrl(QString::fromStdString(CppUrls::getUrlModifyPaw())));
}

TEST_F(LoginWindowTest, TheInputChecksStopARoadWithTheirToast)
{
    makePage();
    auto* accountButton = page->findChild<ImageView*>("accountLoginBtn");
    // A whitespace-only account counts as empty, so the account toast fires and the password is
    // not checked.
    account()->setText("   ");
    clickWidget(accountButton);
    // The padded account passes the check, and the blank password then raises the password toast.
    account()->setText(" alice ");
    password()->setText("  ");
    clickWidget(accountButton);
    // The Return key submits like the button; the keypad's Enter does not.
    QTest::keyClick(password(), Qt::Key_Return);
    QTest::keyClick(password(), Qt::Key_Enter);
    EXPECT_EQ(toasts(), (QStringList{"请输入塔维云账号", "请输入密码", "请输入密码"}));

    // The mode icon switches to the connection-ID half, whose button runs its own checks.
    clickWidget(page->findChild<ImageView*>("loginTypeIcon"));
    auto* idButton = page->findChild<ImageView*>("cerLoginBtn");
    clickWidget(idButton);
    connectionId()->setText("id-1");
    passphrase()->setText(" ");
    clickWidget(idButton);
    // Return in the passphrase box is no submission.
    QTest::keyClick(passphrase(), Qt::Key_Return);
    // mid(3) skips the three toasts from the account half, leaving the empty-ID toast and then the
    // blank-passphrase toast.
    EXPECT_EQ(toasts().mid(3), (QStringList{"请输入连接ID", "请输入连接口令"}));
}

} // namespace
