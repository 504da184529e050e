// The QR-code login page against the fake service: the code, status and
// click tables, reloading, the sliding hint, and leaving or destroying the
// page while a code is on its way.
#include "fake_service/FakeQrScript.h"
#include "fake_service/FakeService.h"
#include "fake_service/FakeServiceEndpoints.h"
#include "foundation/qt_test_app.h"
#include "foundation/settings/CAppSetting.h"
#include "widgets/button/ImageView.h"
#include "widgets/dialog/ProgressDialog.h"
#include "widgets/input/MouseInOutEvWidget.h"
#include "widgets/qr/QrLabel.h"
#include "windows/main/MainWindow.h"
#include "windows/qr/QrLoginWindow.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTimeLine>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

QEV_TEST_QT_APPLICATION(QApplication);

namespace {

constexpr char kCodeRoute[] = "/service/qevdepclient/get_qrcode_content";
constexpr char kStatusRoute[] = "/service/qevdepclient/check_qrcode_login";
constexpr int kFastPollMs = 30;
constexpr int kWaitMs = 15000;

// A throw-away HOME for the stores, made before the first settings object.
void ensureSettings()
{
    static QTemporaryDir* home = nullptr;
    if (home != nullptr)
        return;
    home = new QTemporaryDir();
    setenv("HOME", home->path().toLocal8Bit().constData(), 1);
    curl_global_init(CURL_GLOBAL_ALL);
    // The shared window-test environment made one already; this test's own
    // HOME gets settings of its own.
    delete g_cappSetting;
    g_cappSetting = new CAppSetting();
}

FakeReply codeReply(const QString& id)
{
    return fake_endpoints::answer(200, "ok", {{"qrcode_id", id}, {"qrcode_content", "content-" + id}});
}

int requestsTo(const FakeService& fake, const QByteArray& path)
{
    int count = 0;
    for (const FakeServiceRequest& request : fake.requests())
        count += request.http.path == path ? 1 : 0;
    return count;
}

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
        auto page = std::make_unique<QrLoginWindow>(nullptr, QrLoginWindow::getWindowSize(), kFastPollMs);
        page->show();
        return page;
    }
    MouseInOutEvWidget* hoverArea(QrLoginWindow& page) { return page.findChild<MouseInOutEvWidget*>("qrHoverArea"); }

    FakeService fake;
    FakeQrScript script;
};

struct CodeCase {
    const char* name;
    FakeReply reply;
    bool overlay;
    const char* text;
};

class QrCodeTable : public QrLoginWindowTest, public testing::WithParamInterface<CodeCase> {};

TEST_P(QrCodeTable, TheCodeReplyDecidesWhatCoversTheCode)
{
    fake.setRoute(kCodeRoute, GetParam().reply);
    auto page = makePage();
    page->loadQrData();
    EXPECT_EQ(page->progressText(), "加载中..");
    ASSERT_TRUE(waitUntil([&] { return page->progressText() != "加载中.."; }, kWaitMs));
    EXPECT_EQ(page->getQrLabel()->isProgress(), GetParam().overlay);
    EXPECT_EQ(page->progressText(), QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Replies, QrCodeTable,
                         testing::Values(CodeCase{"shown", codeReply("A"), false, ""},
                                         CodeCase{"refused", fake_endpoints::answer(500, "no"), true, "加载失败"},
                                         CodeCase{"http502", FakeReply::text(502, "gateway"), true, "网络错误"},
                                         CodeCase{"closed", FakeReply::closeWithoutAnswer(), true, "网络错误"}),
                         [](const testing::TestParamInfo<CodeCase>& info) { return std::string(info.param.name); });

TEST_F(QrLoginWindowTest, ScannedThenExpiredShowsTheExpiredText)
{
    script.setStatuses("A", {206, 208, 208, 207});
    auto page = makePage();
    page->loadQrData();
    ASSERT_TRUE(waitUntil([&] { return page->getQrLabel()->isScanned(); }, kWaitMs));
    ASSERT_TRUE(waitUntil([&] { return page->progressText() == "二维码已失效"; }, kWaitMs));
    EXPECT_TRUE(page->getQrLabel()->isProgress());
    EXPECT_FALSE(page->getQrLabel()->isScanned());
}

TEST_F(QrLoginWindowTest, WaitingChangesNothingAndConfirmedShowsTheLoginProgress)
{
    script.setStatuses("A", {206, 206, 206, 200}, {{"uid", "u1"}, {"token", "t1"}});
    auto page = makePage();
    page->loadQrData();
    ASSERT_TRUE(waitUntil([&] { return script.checksOf("A") >= 2; }, kWaitMs));
    EXPECT_FALSE(page->getQrLabel()->isProgress());
    EXPECT_FALSE(page->getQrLabel()->isScanned());
    ASSERT_TRUE(waitUntil([&] { return page->findChild<ProgressDialog*>("qrProgress") != nullptr; }, kWaitMs));
}

TEST_F(QrLoginWindowTest, EveryLoadAsksForANewCode)
{
    fake.setRoute(kCodeRoute, FakeReply::silent());
    auto page = makePage();
    page->loadQrData();
    ASSERT_TRUE(waitUntil([&] { return requestsTo(fake, kCodeRoute) == 1; }, kWaitMs));
    page->loadQrData();
    ASSERT_TRUE(waitUntil([&] { return requestsTo(fake, kCodeRoute) == 2; }, kWaitMs));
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
    const Click clicks[] = {{x - 1, 10, false}, {x, 0, true},           {x + w / 2, area->height() - 1, true},
                            {x + w, 80, true},  {x + w + 1, 80, false}, {area->width() - 1, 5, false}};
    int expected = 0;
    for (const Click& click : clicks) {
        QPoint at(click.x, click.y);
        emit area->clicked(at);
        expected += click.reloads ? 1 : 0;
        ASSERT_TRUE(waitUntil([&] { return requestsTo(fake, kCodeRoute) == expected; }, kWaitMs))
            << "click at " << click.x;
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
    ASSERT_GT(centred, 0);

    emit area->mouseEvent(true);
    EXPECT_TRUE(hint->isVisible());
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
    ASSERT_TRUE(waitUntil([&] { return requestsTo(fake, kCodeRoute) == 1; }, kWaitMs));
    auto* back = page->findChild<ImageView*>("backButton");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->label(), "返回");
    clickButton(back);
    EXPECT_EQ(window.getCurrentMode(), ShowModeLogin);
    EXPECT_FALSE(page->isVisible());
    EXPECT_EQ(page->progressText(), "加载失败");
    window.setShowMode(ShowModeQrCode);
    EXPECT_EQ(page->progressText(), "加载中..");
    window.setShowMode(ShowModeLogin);
}

} // namespace
