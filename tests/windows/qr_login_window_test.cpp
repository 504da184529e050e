// The QR-code login page against the fake service: the code, status and
// click tables, reloading, the sliding hint, leaving or destroying the page
// while a code is on its way, and the account-set road after a confirmed
// scan with the outcomes an entry into an account set reports.
#include "fake_service/FakeQrScript.h"
#include "fake_service/FakeService.h"
#include "fake_service/FakeServiceEndpoints.h"
#include "foundation/qt_test_app.h"
#include "foundation/settings/CAppSetting.h"
#include "service/presenters/RdpEntry.h"
#include "widgets/button/ImageView.h"
#include "widgets/dialog/AlertDialog.h"
#include "widgets/dialog/ProgressDialog.h"
#include "widgets/input/MouseInOutEvWidget.h"
#include "widgets/qr/QrLabel.h"
#include "widgets/toast/ToastWidget.h"
#include "windows/main/MainWindow.h"
#include "windows/qr/QrLoginWindow.h"

#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimeLine>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <ostream>

QEV_TEST_QT_APPLICATION(QApplication);

namespace {

// The two routes of a code's life: each load asks the code route once (see
// EveryLoadAsksForANewCode), and once a code has arrived, the status route is polled for it.
constexpr char kCodeRoute[] = "/service/qevdepclient/get_qrcode_content";
constexpr char kStatusRoute[] = "/service/qevdepclient/check_qrcode_login";
// Poll interval handed to every page made here. It is kept short so that a scripted status
// sequence plays out in a fraction of a second; AFailedStatusCheck waits 20 of them, 600 ms, to
// see that no new check is sent.
constexpr int kFastPollMs = 30;
// Upper bound for every wait on the fake's answers, with 15 s passed through
// build_slowdown::scaledMs.
constexpr int kWaitMs = build_slowdown::scaledMs(15000);

// A throw-away HOME for the stores, made before the first settings object.
// A HOME of these tests' own for the whole program, with settings read from
// it at every test: a WindowTest run between two of them points HOME at its
// own and deletes its settings when it ends (and the shared window-test
// environment made some before any test).
void ensureSettings()
{
    // Removed, with all the tests left in it, when the program ends.
    static std::unique_ptr<QTemporaryDir> home;
    // Created on the first call only, so all tests of the program share one HOME; curl's global
    // init runs once with it, before any page sends a request.
    if (home == nullptr) {
        home = std::make_unique<QTemporaryDir>();
        curl_global_init(CURL_GLOBAL_ALL);
    }
    setenv("HOME", home->path().toLocal8Bit().constData(), 1);
    // The old settings object is replaced on every call, so the new one reads its stores from the
    // HOME just set rather than from one a window test left behind.
    delete g_cappSetting;
    g_cappSetting = new CAppSetting();
}

// A successful code reply whose content is derived from the id: id "A" gives content "content-A".
// The statuses of FakeQrScript are keyed by the same id, as in setStatuses("A", ...).
FakeReply codeReply(const QString& id)
{
    return fake_endpoints::answer(200, "ok", {{"qrcode_id", id}, {"qrcode_content", "content-" + id}});
}

// Counts the fake's logged requests whose path equals this one exactly; the log keeps the fake's
// whole history, so within a test the count only grows.
int requestsTo(const FakeService& fake, const QByteArray& path)
{
    int count = 0;
    for (const FakeServiceRequest& request : fake.requests()) {
        count += request.http.path == path ? 1 : 0;
    }
    return count;
}

// Press then release at the widget's centre, sent with sendEvent so both are handled before the
// function returns and a test can check the result at once.
void clickButton(QWidget* widget)
{
    const QPoint at(widget->width() / 2, widget->height() / 2);
    QMouseEvent press(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

class QrLoginWindowTest : public testing::Test {
protected:
    // Settings come first, then the fake is started and its base URL exported before any page
    // exists, so every request a page sends reaches the fake. Status checks are answered from the
    // test's script; the code route answers with code A unless a test sets it otherwise.
    void SetUp() override
    {
        ensureSettings();
        ASSERT_TRUE(fake.start());
        setenv("QEV_SERVICE_BASE_URL", fake.baseUrl().toStdString().c_str(), 1);
        fake_endpoints::serveEndpoints(fake);
        fake.setRoute(kStatusRoute, script.handler());
        fake.setRoute(kCodeRoute, codeReply("A"));
    }

    std::unique_ptr<QrLoginWindow> makePage()
    {
        // No parent: the returned unique_ptr alone owns the page, and the third argument sets its
        // status poll interval.
        auto page = std::make_unique<QrLoginWindow>(nullptr, QrLoginWindow::getWindowSize(), kFastPollMs);
        page->show();
        return page;
    }
    // Found by object name; this is null if the page has no child of that type named qrHoverArea.
    MouseInOutEvWidget* hoverArea(QrLoginWindow& page) { return page.findChild<MouseInOutEvWidget*>("qrHoverArea"); }

    FakeService fake;
    FakeQrScript script;
};

// overlay is whether the label shows its progress cover once the load has ended, and text is the
// progressText expected then; an empty text means the code is shown.
struct CodeCase {
    const char* name;
    FakeReply reply;
    bool overlay;
    const char* text;
};

// Lets gtest print a case by its name in failure messages.
void PrintTo(const CodeCase& c, std::ostream* out)
{
    *out << c.name;
}

class QrCodeTable : public QrLoginWindowTest, public testing::WithParamInterface<CodeCase> {};

TEST_P(QrCodeTable, TheCodeReplyDecidesWhatCoversTheCode)
{
    fake.setRoute(kCodeRoute, GetParam().reply);
    auto page = makePage();
    page->loadQrData();
    // The loading text is set synchronously by loadQrData, before any reply arrives.
    EXPECT_EQ(page->progressText(), "加载中..");
    // The wait ends on the first change away from the loading text, whatever that change is; the
    // expected text is checked afterwards.
    ASSERT_TRUE(waitUntil([&] { return page->progressText() != "加载中.."; }, kWaitMs));
    EXPECT_EQ(page->getQrLabel()->isProgress(), GetParam().overlay);
    EXPECT_EQ(page->progressText(), QString::fromUtf8(GetParam().text));
}

// A refusal from the service reads 加载失败, while an HTTP error status or a connection closed without
// an answer reads 网络错误; only a successful reply leaves the code uncovered.
INSTANTIATE_TEST_SUITE_P(Replies, QrCodeTable,
                         testing::Values(CodeCase{"shown", codeReply("A"), false, ""},
                                         CodeCase{"refused", fake_endpoints::answer(500, "no"), true, "加载失败"},
                                         CodeCase{"http502", FakeReply::text(502, "gateway"), true, "网络错误"},
                                         CodeCase{"closed", FakeReply::closeWithoutAnswer(), true, "网络错误"}),
                         [](const testing::TestParamInfo<CodeCase>& info) { return std::string(info.param.name); });

TEST_F(QrLoginWindowTest, ScannedThenExpiredShowsTheExpiredText)
{
    // The code stays scanned until the test has seen it so: checks are sent
    // every poll interval without waiting for the last answer, so a scripted
    // expiry a few checks later can be answered (and shown) before a busy
    // test thread looks.
    script.setStatuses("A", {206, 208});
    auto page = makePage();
    page->loadQrData();
    ASSERT_TRUE(waitUntil([&] { return page->getQrLabel()->isScanned(); }, kWaitMs));
    // The script is switched only after the scanned state has been seen, so the expiry cannot be
    // answered before the test has looked.
    script.setStatuses("A", {207});
    ASSERT_TRUE(waitUntil([&] { return page->progressText() == "二维码已失效"; }, kWaitMs));
    EXPECT_TRUE(page->getQrLabel()->isProgress());
    EXPECT_FALSE(page->getQrLabel()->isScanned());
}

TEST_F(QrLoginWindowTest, WaitingChangesNothingAndConfirmedShowsTheLoginProgress)
{
    script.setStatuses("A", {206, 206, 206, 200}, {{"uid", "u1"}, {"token", "t1"}});
    auto page = makePage();
    page->loadQrData();
    // At least two checks must have been answered with the waiting status before the label is
    // checked for being unchanged.
    ASSERT_TRUE(waitUntil([&] { return script.checksOf("A") >= 2; }, kWaitMs));
    EXPECT_FALSE(page->getQrLabel()->isProgress());
    EXPECT_FALSE(page->getQrLabel()->isScanned());
    // The login progress shows as a child dialog named qrProgress once the fourth check confirms.
    ASSERT_TRUE(waitUntil([&] { return page->findChild<ProgressDialog*>("qrProgress") != nullptr; }, kWaitMs));
}

TEST_F(QrLoginWindowTest, AFailedStatusCheckShowsTheNetworkErrorAndEndsPolling)
{
    fake.setRoute(kStatusRoute, FakeReply::text(500, "oops"));
    auto page = makePage();
    page->loadQrData();
    ASSERT_TRUE(waitUntil([&] { return page->progressText() == "网络错误"; }, kWaitMs));
    // Checks sent before the failure came back may still arrive; after
    // that no new one is sent.
    spinFor(300);
    // The baseline is taken after the 300 ms settle, so checks that were in flight when the
    // failure arrived are already counted.
    const int checks = requestsTo(fake, kStatusRoute);
    spinFor(20 * kFastPollMs);
    EXPECT_EQ(requestsTo(fake, kStatusRoute), checks);
    EXPECT_EQ(page->progressText(), "网络错误");
}

TEST_F(QrLoginWindowTest, EveryLoadAsksForANewCode)
{
    // A silent route never answers, so the first load is still pending when the second one is
    // asked for.
    fake.setRoute(kCodeRoute, FakeReply::silent());
    auto page = makePage();
    page->loadQrData();
    ASSERT_TRUE(waitUntil([&] { return requestsTo(fake, kCodeRoute) == 1; }, kWaitMs));
    page->loadQrData();
    ASSERT_TRUE(waitUntil([&] { return requestsTo(fake, kCodeRoute) == 2; }, kWaitMs));
    // A second load sends its own request rather than waiting for the pending one, and the text
    // stays on loading.
    EXPECT_EQ(page->progressText(), "加载中..");
}

TEST_F(QrLoginWindowTest, OnlyAClickWithinTheCodesSpanReloads)
{
    auto page = makePage();
    MouseInOutEvWidget* area = hoverArea(*page);
    ASSERT_NE(area, nullptr);
    const int x = page->getQrLabel()->getImageX();
    const int w = page->getQrImageWidth();
    struct Click {
        int x;
        int y;
        bool reloads;
    };
    // Clicks reload only when x lies in the closed span from the image's x to x plus its width, at
    // any height within the area. For example, with an image x of 40 and a width of 100, clicks at
    // 40, 90 and 140 reload, while clicks at 39 and 141 do not.
    const Click clicks[] = {{x - 1, 10, false}, {x, 0, true},           {x + w / 2, area->height() - 1, true},
                            {x + w, 80, true},  {x + w + 1, 80, false}, {area->width() - 1, 5, false}};
    int expected = 0;
    for (const Click& click : clicks) {
        QPoint at(click.x, click.y);
        // The signal is emitted directly, so the point is used as given, with no mouse-event
        // geometry involved.
        emit area->clicked(at);
        expected += click.reloads ? 1 : 0;
        ASSERT_TRUE(waitUntil([&] { return requestsTo(fake, kCodeRoute) == expected; }, kWaitMs))
            << "click at " << click.x;
        // After the expected count is reached, a further 100 ms catches any extra, late request a
        // click might have sent.
        spinFor(100);
        EXPECT_EQ(requestsTo(fake, kCodeRoute), expected) << "click at " << click.x;
    }
}

TEST_F(QrLoginWindowTest, HoverSlidesTheCodeAsideAndBackAfterACatchUp)
{
    auto page = makePage();
    MouseInOutEvWidget* area = hoverArea(*page);
    QWidget* hint = page->findChild<QWidget*>("scanHint");
    const int centred = page->getQrLabel()->getImageX();
    // A centred position above 0 is needed to tell the centred rest from the slid-aside rest at 0.
    ASSERT_GT(centred, 0);

    emit area->mouseEvent(true);
    EXPECT_TRUE(hint->isVisible());
    // The slide is a QTimeLine; once it stops running, the image x should be at its end value.
    ASSERT_TRUE(waitUntil([&] { return page->getSlideTimeLine()->state() == QTimeLine::NotRunning; }));
    EXPECT_EQ(page->getQrLabel()->getImageX(), 0);

    // In and out while the slide runs: the catch-up brings it back.
    emit area->mouseEvent(false);
    emit area->mouseEvent(true);
    emit area->mouseEvent(false);
    spinFor(50);
    ASSERT_TRUE(waitUntil([&] {
        return page->getSlideTimeLine()->state() == QTimeLine::NotRunning && page->getQrLabel()->getImageX() == centred;
    }));
    // The 300 ms pause shows that the catch-up has finished and that no further slide moves the
    // code afterwards.
    spinFor(300);
    EXPECT_EQ(page->getQrLabel()->getImageX(), centred);
    EXPECT_FALSE(hint->isVisible());

    // Out and in quickly from the rest position ends aside.
    emit area->mouseEvent(true);
    emit area->mouseEvent(false);
    emit area->mouseEvent(true);
    ASSERT_TRUE(waitUntil([&] {
        return page->getSlideTimeLine()->state() == QTimeLine::NotRunning && page->getQrLabel()->getImageX() == 0;
    }));
    spinFor(300);
    EXPECT_EQ(page->getQrLabel()->getImageX(), 0);
    EXPECT_TRUE(hint->isVisible());
}

TEST_F(QrLoginWindowTest, APageDestroyedWhileItsCodeLoadsHearsNothing)
{
    fake.setRoute(kCodeRoute, FakeReply::silent());
    auto page = makePage();
    page->loadQrData();
    ASSERT_TRUE(waitUntil([&] { return requestsTo(fake, kCodeRoute) == 1; }, kWaitMs));
    // The request is still unanswered when the page is destroyed; the spin that follows gives any
    // late callback time to run.
    page.reset();
    spinFor(300);
}

TEST_F(QrLoginWindowTest, BackWhileLoadingShowsTheLoginPageAndTheHiddenPageReadsFailed)
{
    fake.setRoute(kCodeRoute, FakeReply::silent());
    MainWindow window;
    window.show();
    window.setShowMode(ShowModeQrCode);
    QrLoginWindow* page = window.getQrLoginWindow();
    EXPECT_EQ(page->progressText(), "加载中..");
    // The code request must have been sent, so the back click happens while the code is loading.
    ASSERT_TRUE(waitUntil([&] { return requestsTo(fake, kCodeRoute) == 1; }, kWaitMs));
    auto* back = page->findChild<ImageView*>("backButton");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->label(), "返回");
    // The label carries no translation key: a language change keeps it.
    QEvent languageChange(QEvent::LanguageChange);
    QCoreApplication::sendEvent(back, &languageChange);
    EXPECT_EQ(back->label(), "返回");
    clickButton(back);
    EXPECT_EQ(window.getCurrentMode(), ShowModeLogin);
    EXPECT_FALSE(page->isVisible());
    // Leaving the page while its code loads marks the hidden page as failed instead of leaving it
    // on loading.
    EXPECT_EQ(page->progressText(), "加载失败");
    window.setShowMode(ShowModeQrCode);
    // Showing the page again starts a new load.
    EXPECT_EQ(page->progressText(), "加载中..");
    window.setShowMode(ShowModeLogin);
}

// The account-set listing is requested after a confirmed scan, with the confirmed credentials.
constexpr char kAccountSetsRoute[] = "/service/qevdepclient/get_org_prodinfo";

// What the account-set road handed to the connection attempt.
struct EntryLog {
    // entries counts calls to enterRdp and enterAccCalls counts calls to enterAcc; the other
    // fields keep the arguments of the latest enterRdp.
    int entries = 0;
    int enterAccCalls = 0;
    std::string uid;
    std::string token;
    std::string acctid;
    // The latest callback, which a test calls itself to play back an outcome of the connection
    // attempt.
    RdpConnectCallback report;
};

// The session core's connection attempt in place: it keeps what it is given
// and reports only when the test makes it.
class RecordingEntry : public RdpEntry {
public:
    // Holds a reference only, so the log must outlive the entry; here it belongs to the provider
    // installed for the whole test.
    explicit RecordingEntry(EntryLog& log) : log(log) {}
    void enterRdp(const std::string&, const std::string&, const std::string& uid, const std::string& token,
                  const AccountData& account, const RdpConnectCallback& callback) override
    {
        ++log.entries;
        log.uid = uid;
        log.token = token;
        log.acctid = account.acctid;
        log.report = callback;
    }
    void enterAcc() override { ++log.enterAccCalls; }
    int getRdpCode() override { return -1; }

private:
    EntryLog& log;
};

class RecordingEntries : public RdpEntryProvider {
public:
    // Every entry created writes into the provider's single log, so counts from several entries
    // add up.
    std::unique_ptr<RdpEntry> createRdpEntry() override { return std::make_unique<RecordingEntry>(log); }
    // Returns the password unchanged.
    std::string encodePaw(const std::string& password) override { return password; }
    EntryLog log;
};

QJsonObject confirmedLogin(const QString& acctid)
{
    QJsonObject data{{"uid", "u1"}, {"token", "t1"}, {"access_token", "at1"}};
    // With an empty acctid, the login data carries no acct_data at all: this is the "no last
    // account set" case.
    if (!acctid.isEmpty()) {
        data.insert("acct_data", QJsonObject{{"tid", "t-1"}, {"acctid", acctid}});
    }
    return data;
}

QJsonObject enterprise(const QString& tid)
{
    // An enterprise that lists a single account set, a-1.
    return {{"tid", tid}, {"name", "org-" + tid}, {"acctdata", QJsonArray{QJsonObject{{"acctid", "a-1"}}}}};
}

class QrAccountRoadTest : public QrLoginWindowTest {
protected:
    void SetUp() override
    {
        QrLoginWindowTest::SetUp();
        // Installed after the base SetUp and before any page is made, so each page created in the
        // test gets recording entries.
        RdpEntryProvider::install(&entries);
    }
    void TearDown() override
    {
        // The page is destroyed before the provider is uninstalled, so it cannot reach an entry
        // provider that is gone.
        page.reset();
        RdpEntryProvider::install(nullptr);
    }

    // Shows the page, has its code confirmed with that login data and waits
    // for the road to come to rest.
    void confirm(const QJsonObject& loginData)
    {
        // The first check of code A is answered 206 and the next 200, along with the given login
        // data.
        script.setStatuses("A", {206, 200}, loginData);
        page = makePage();
        page->loadQrData();
        // This waits only until the listing request has been sent; its answer may still be on the
        // way when confirm returns.
        ASSERT_TRUE(waitUntil([&] { return requestsTo(fake, kAccountSetsRoute) == 1; }, kWaitMs));
    }
    ProgressDialog* progress() const { return page->findChild<ProgressDialog*>("qrProgress"); }
    QStringList toasts() const { return page->getToast()->messageHistory(); }
    AlertDialog* alert() const
    {
        auto* found = page->findChild<AlertDialog*>("qrConfirm");
        // An alert that exists but is hidden counts as none.
        return found != nullptr && found->isVisible() ? found : nullptr;
    }

    RecordingEntries entries;
    std::unique_ptr<QrLoginWindow> page;
};

TEST_F(QrAccountRoadTest, AConfirmedScanListsTheAccountSetsWithTheConfirmedCredentials)
{
    // With a silent listing, the road stops at its progress dialog, which makes the sent request
    // and the label observable.
    fake.setRoute(kAccountSetsRoute, FakeReply::silent());
    confirm(confirmedLogin(QString()));
    ASSERT_NE(progress(), nullptr);
    EXPECT_EQ(progress()->label(), "获取账套中..");
    QJsonObject sent;
    for (const FakeServiceRequest& request : fake.requests()) {
        if (request.http.path == kAccountSetsRoute) {
            sent = fake_endpoints::requestJson(request);
        }
    }
    // With no acctid, the login data has exactly these three fields, so this also shows the
    // listing request carries nothing else.
    EXPECT_EQ(sent, (QJsonObject{{"uid", "u1"}, {"token", "t1"}, {"access_token", "at1"}}));
    EXPECT_TRUE(toasts().isEmpty());
}

struct ListingCase {
    const char* name;
    const char* acctid; // of the confirmed login's last account set; "" for none
    FakeReply reply;
    const char* toast;
};

void PrintTo(const ListingCase& c, std::ostream* out)
{
    *out << c.name;
}

class QrListingTable : public QrAccountRoadTest, public testing::WithParamInterface<ListingCase> {};

TEST_P(QrListingTable, ListingWithoutAnEntryEndsInAToastOnThePage)
{
    const ListingCase& c = GetParam();
    // A reply without a body stands for the fake's own listing.
    if (!c.reply.body.isEmpty()) {
        fake.setRoute(kAccountSetsRoute, c.reply);
    }
    MainWindow window;
    window.show();
    confirm(confirmedLogin(QString::fromUtf8(c.acctid)));
    page->setMainWindow(&window);
    ASSERT_TRUE(waitUntil([&] { return !toasts().isEmpty(); }, kWaitMs));
    EXPECT_EQ(toasts(), QStringList{QString::fromUtf8(c.toast)});
    EXPECT_TRUE(waitUntil([&] { return progress() == nullptr; }, kWaitMs));
    EXPECT_EQ(entries.log.entries, 0);
    // Without remote desktops to hand over, the selection page is not shown.
    EXPECT_EQ(window.getCurrentMode(), ShowModeLogin);
}

INSTANTIATE_TEST_SUITE_P(
    Listings, QrListingTable,
    testing::Values(ListingCase{"HttpFailure", "a-1", FakeReply::text(500, "oops"), "网络错误，请重试"},
                    ListingCase{"Refused", "a-1", fake_endpoints::answer(403, "无权访问"), "无权访问"},
                    // The fake's default listing: enterprise t-1 with account set a-1.
                    ListingCase{"NoLastAccountSet", "", FakeReply(), "您没有可进入的远程桌面"},
                    ListingCase{"LastAccountSetNotListed", "a-2", FakeReply(), "您没有可进入的远程桌面"}),
    [](const testing::TestParamInfo<ListingCase>& info) { return std::string(info.param.name); });

TEST_F(QrAccountRoadTest, TheListedLastAccountSetIsEntered)
{
    confirm(confirmedLogin("a-1"));
    ASSERT_TRUE(waitUntil([&] { return entries.log.entries == 1; }, kWaitMs));
    EXPECT_EQ(entries.log.uid, "u1");
    EXPECT_EQ(entries.log.token, "t1");
    EXPECT_EQ(entries.log.acctid, "a-1");
    // With no outcome reported, the progress dialog must stay after the entry has been made.
    spinFor(100);
    ASSERT_NE(progress(), nullptr);
    EXPECT_EQ(progress()->label(), "获取账套中..");
    EXPECT_TRUE(toasts().isEmpty());
}

struct ConfirmationCase {
    const char* name;
    // Passed as the fourth argument of RdpConnectResult; it decides whether the alert offers a
    // choice or only an acknowledgement.
    bool engineOutcome;
    // Index, in button order, of the button to press.
    int press;
    QStringList buttons;
    int enterAccCalls;
};

void PrintTo(const ConfirmationCase& c, std::ostream* out)
{
    *out << c.name;
}

class QrConfirmationTable : public QrAccountRoadTest, public testing::WithParamInterface<ConfirmationCase> {};

TEST_P(QrConfirmationTable, TheAlertAsksBeforeEnteringTheAccountSet)
{
    const ConfirmationCase& c = GetParam();
    confirm(confirmedLogin("a-1"));
    ASSERT_TRUE(waitUntil([&] { return entries.log.entries == 1; }, kWaitMs));
    const std::string message = "<b>账套已在别处登录</b>，是否继续进入？";
    ReponseResult<RdpConnectResult> outcome(true, "", RdpConnectResult(false, true, message, c.engineOutcome, true),
                                            false, 200);
    entries.log.report(outcome);
    EXPECT_EQ(progress(), nullptr);
    QPointer<AlertDialog> shown = alert();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown->size(), page->size());
    EXPECT_EQ(shown->findChild<QLabel*>("alertTitle")->text(), "提示");
    QLabel* text = shown->findChild<QLabel*>("alertMessage");
    EXPECT_EQ(text->text(), QString::fromStdString(message));
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    QStringList labels;
    for (QPushButton* button : shown->buttons()) {
        labels << button->text();
    }
    ASSERT_EQ(labels, c.buttons);

    shown->buttons().at(c.press)->click();
    // Deferred deletions are flushed so that a dialog closed with deleteLater is gone when the
    // QPointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shown.isNull());
    EXPECT_EQ(entries.log.enterAccCalls, c.enterAccCalls);
    if (c.enterAccCalls > 0) {
        ASSERT_NE(progress(), nullptr);
        EXPECT_EQ(progress()->label(), "进入账套中..");
    } else {
        EXPECT_EQ(progress(), nullptr);
    }
    EXPECT_TRUE(toasts().isEmpty());
}

// When the fourth argument is true, the alert offers 取消 and 确定, and only 确定, at index 1, calls
// enterAcc and shows the entering progress. When it is false, the alert offers only 确定, and
// pressing it enters nothing.
INSTANTIATE_TEST_SUITE_P(Presses, QrConfirmationTable,
                         testing::Values(ConfirmationCase{"Enter", true, 1, {"取消", "确定"}, 1},
                                         ConfirmationCase{"Cancel", true, 0, {"取消", "确定"}, 0},
                                         ConfirmationCase{"OnlyAcknowledge", false, 0, {"确定"}, 0}),
                         [](const testing::TestParamInfo<ConfirmationCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(QrAccountRoadTest, TheEntrysOtherOutcomes)
{
    MainWindow window;
    window.show();
    confirm(confirmedLogin("a-1"));
    page->setMainWindow(&window);
    ASSERT_TRUE(waitUntil([&] { return entries.log.entries == 1; }, kWaitMs));
    // Each report calls the latest callback the recording entry kept, with an HTTP status of 200.
    auto report = [&](bool success, const std::string& error, const RdpConnectResult& result) {
        ReponseResult<RdpConnectResult> outcome(success, error, result, false, 200);
        entries.log.report(outcome);
    };

    // A progress message goes into the overlay.
    report(true, "", RdpConnectResult(false, false, "连接中..", true, false));
    ASSERT_NE(progress(), nullptr);
    EXPECT_EQ(progress()->label(), "连接中..");
    // A final failure is told.
    report(true, "", RdpConnectResult(false, true, "无法连接服务器", true, false));
    EXPECT_EQ(progress(), nullptr);
    EXPECT_EQ(toasts(), QStringList{"无法连接服务器"});
    // A failed result with one enterprise listed is told too.
    report(false, "进入账套失败", RdpConnectResult());
    EXPECT_EQ(toasts(), (QStringList{"无法连接服务器", "进入账套失败"}));
    EXPECT_TRUE(window.isVisible());
    // A connection closes the main window.
    report(true, "", RdpConnectResult(true, true, "", true, false));
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(alert(), nullptr);
}

TEST_F(QrAccountRoadTest, AFailedEntryWithSeveralEnterprisesStaysOnThePage)
{
    // Two enterprises, each with the account set a-1, replace the default listing.
    fake.setRoute(kAccountSetsRoute,
                  fake_endpoints::answer(200, "ok", {{"orgdata", QJsonArray{enterprise("t-1"), enterprise("t-2")}}}));
    MainWindow window;
    window.show();
    confirm(confirmedLogin("a-1"));
    page->setMainWindow(&window);
    ASSERT_TRUE(waitUntil([&] { return entries.log.entries == 1; }, kWaitMs));
    ReponseResult<RdpConnectResult> outcome(false, "进入账套失败", RdpConnectResult(), false, 200);
    entries.log.report(outcome);
    // The selection page lists remote desktops, not account sets: the page
    // says there is nothing to enter instead of showing an empty selection.
    EXPECT_EQ(toasts(), QStringList{"您没有可进入的远程桌面"});
    EXPECT_EQ(progress(), nullptr);
    // The main window is left on the login page rather than switched to the selection page.
    EXPECT_EQ(window.getCurrentMode(), ShowModeLogin);
}

} // namespace
