// The real program against Weston's RDP backend, a real server nobody here
// wrote, behind the local stack's platform and agent (--rdp-port): Weston
// keeps its own desktop size, so right after the activation it deactivates
// the client and activates it again at that size. The session window must
// show Weston's desktop whole, and the session must still be up 16 s after
// Return, well past FreeRDP's 9 s for a reactivation it is left waiting for.
#include "e2e/support/LocalStack.h"
#include "e2e/support/StackRoad.h"
#include "engine/rdp_weston_server.h"
#include "foundation/qt_test_app.h"

#include <QElapsedTimer>
#include <QImage>

#include <cstdio>
#include <memory>

namespace {

constexpr char kAccount[] = "86-13800000000";
constexpr char kPassword[] = "secret1";
const QString kTitle = QStringLiteral("K1001(财务)");

bool near(QRgb pixel, uint32_t rgb)
{
    const QColor want(QRgb(rgb | 0xFF000000u));
    return std::abs(qRed(pixel) - want.red()) <= 8 && std::abs(qGreen(pixel) - want.green()) <= 8 &&
           std::abs(qBlue(pixel) - want.blue()) <= 8;
}

// What the window shows of Weston's desktop: the rows of its panel (in the
// column at 70 % of the width, clear of the launcher, the menu button and the
// clock), how many pixels below the panel are not the background, and
// whether the clock's dark text is in the panel's last fifth.
struct WestonLook {
    int panelRows = 0;
    int offBelow = -1;
    bool clockAtRightEnd = false;
};

// Weston draws its pointer into its picture once the client has moved it:
// a few hundred of its pixels, fewer once stretched to the window.
constexpr int kPointerPixels = 1024;

WestonLook lookAt(const QImage& shot, const rdptest::WestonServer::Options& weston)
{
    WestonLook seen;
    if (shot.isNull()) {
        return seen;
    }
    const int column = shot.width() * 7 / 10;
    while (seen.panelRows < shot.height() && near(shot.pixel(column, seen.panelRows), weston.panel)) {
        ++seen.panelRows;
    }
    if (seen.panelRows == 0 || seen.panelRows == shot.height()) {
        return seen;
    }
    // The row where panel and background meet is a blend of both; the
    // session menu's button hangs over the top of the window's middle.
    const QRect menuButton(shot.width() / 2 - 32, 0, 64, 40);
    seen.offBelow = 0;
    for (int y = seen.panelRows + 1; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            seen.offBelow += !menuButton.contains(x, y) && !near(shot.pixel(x, y), weston.background);
        }
    }
    for (int y = 0; y < seen.panelRows && !seen.clockAtRightEnd; ++y) {
        for (int x = shot.width() * 4 / 5; x < shot.width() && !seen.clockAtRightEnd; ++x) {
            seen.clockAtRightEnd = !near(shot.pixel(x, y), weston.panel);
        }
    }
    return seen;
}

class WestonSessionTest : public StackRoad {
protected:
    void SetUp() override
    {
        if (!weston.start(westonOptions)) {
            if (weston.unavailable()) {
                GTEST_SKIP() << "no Weston with an RDP backend here: " << weston.error();
            }
            FAIL() << weston.error();
        }
        StackRoad::SetUp();
    }
    void TearDown() override
    {
        StackRoad::TearDown();
        weston.stop();
    }

    const rdptest::WestonServer::Options westonOptions{1366, 768, 0x2080C0, 0xC04010};
    rdptest::WestonServer weston;
};

TEST_F(WestonSessionTest, AHostThatKeepsItsOwnSizeShowsItsDesktopWholeAndTheSessionLives)
{
    stack = std::make_unique<LocalStack>(artifactFolder);
    ASSERT_TRUE(stack->start({QStringLiteral("--rdp-port"), QString::number(weston.port())}));
    answerLogin(200, QString(), {desktop("K1001", "财务", "c1", "s1")});
    ASSERT_FALSE(signInAs(kAccount, kPassword, stack->clientEnvironment()).window.isEmpty());
    QElapsedTimer sinceReturn;
    sinceReturn.start();

    const QString window = screen->waitForWindow(kTitle, kStartMs);
    ASSERT_FALSE(window.isEmpty()) << "no session window";
    const QRect geometry = screen->windowGeometry(window);
    // Weston's panel, 32 of its 768 rows, stretched to the window's height.
    const int panelRows = 32 * geometry.height() / westonOptions.height;
    WestonLook seen;
    const auto showsWeston = [&] {
        seen = lookAt(screen->grab(geometry), westonOptions);
        return std::abs(seen.panelRows - panelRows) <= 1 && seen.offBelow >= 0 && seen.offBelow <= kPointerPixels &&
               seen.clockAtRightEnd;
    };
    // The drop dialog ends the wait at once.
    waitUntil([&] { return showsWeston() || client().count("alert - NOTICE") > 0; }, kStartMs);
    const bool shown = showsWeston();
    const qint64 pictureMs = sinceReturn.elapsed();
    step(QStringLiteral("weston-desktop"));
    ASSERT_TRUE(shown) << "panel rows " << seen.panelRows << " (want " << panelRows << "), " << seen.offBelow
                       << " pixels off the background below it, clock " << seen.clockAtRightEnd << "\n"
                       << weston.log();
    std::printf("Return to Weston's desktop: %.1f s; window %dx%d\n", pictureMs / 1000.0, geometry.width(),
                geometry.height());

    // No drop dialog until 16 s after Return, and the picture still there.
    const int left = std::max(0, 16000 - int(sinceReturn.elapsed()));
    EXPECT_FALSE(client().waitForOutput("alert - NOTICE", left)) << client().output().right(800).toStdString();
    EXPECT_TRUE(client().running());
    EXPECT_TRUE(showsWeston()) << seen.offBelow << " pixels off the background, clock " << seen.clockAtRightEnd;
    EXPECT_EQ(screen->windowGeometry(window), geometry);
    std::printf("alive %.1f s after Return\n", sinceReturn.elapsed() / 1000.0);
    step(QStringLiteral("alive-16s"));
}

} // namespace
