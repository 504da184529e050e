// A host that reactivates a running session, through the real program: the
// local stack's host deactivates its client and activates it again at a size
// of its choosing (larger, smaller, odd, and the same one, as for a user who
// comes back to the session already running). After each the session window
// shows the host's new desktop stretched to the window as any frame is, pixel
// for pixel, and a click lands on the host's pixel under it.
#include "e2e/support/LocalStack.h"
#include "e2e/support/StackRoad.h"
#include "foundation/qt_test_app.h"
#include "peers/fake_cloud_host_paint.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QSize>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <memory>

namespace {


// The host's desktop at width x height as the 16-bit session carries it
// (5-6-5, widened again as the client's drawing does).
QImage hostDesktop(const QSize& size)
{
    const fakehost::Picture picture = fakehost::desktopPicture();
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const uint32_t rgb = picture(x, y, size.width(), size.height());
            const int r = (rgb >> 19) & 0x1F;
            const int g = (rgb >> 10) & 0x3F;
            const int b = (rgb >> 3) & 0x1F;
            image.setPixel(x, y, qRgb((r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)));
        }
    }
    return image;
}

// What the session window must show of that desktop: the frame stretched to
// the window on each axis with smooth scaling, over white.
QImage stretched(const QImage& desktop, const QSize& window)
{
    QImage shown(window, QImage::Format_RGB32);
    shown.fill(Qt::white);
    QPainter painter(&shown);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.scale(double(window.width()) / desktop.width(), double(window.height()) / desktop.height());
    painter.drawImage(0, 0, desktop);
    return shown;
}

// Pixels of shot more than tolerance off want in a channel, leaving out the
// session menu's button, which hangs over the top of the window's middle.
int pixelsOff(const QImage& shot, const QImage& want, int tolerance)
{
    if (shot.size() != want.size()) {
        return shot.width() * shot.height() + 1;
    }
    const QRect menuButton(shot.width() / 2 - 32, 0, 64, 40);
    int off = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            if (menuButton.contains(x, y)) {
                continue;
            }
            const QRgb a = shot.pixel(x, y);
            const QRgb b = want.pixel(x, y);
            off += std::abs(qRed(a) - qRed(b)) > tolerance || std::abs(qGreen(a) - qGreen(b)) > tolerance ||
                   std::abs(qBlue(a) - qBlue(b)) > tolerance;
        }
    }
    return off;
}

class SessionReactivationTest : public StackRoad {
protected:
    // Waits until the window shows the host's desktop of this size; the
    // pixels still off at the end.
    int waitForDesktop(const QString& window, const QSize& desktopSize)
    {
        const QRect geometry = screen->windowGeometry(window);
        const QImage want = stretched(hostDesktop(desktopSize), geometry.size());
        int off = -1;
        waitUntil(
            [&] {
                off = pixelsOff(screen->grab(geometry), want, kTolerance);
                return off == 0;
            },
            kAnswerMs);
        return off;
    }


    // The 16-bit session's rounding, and a step of smooth scaling over it.
    static constexpr int kTolerance = 10;
    // FreeRDP's TcpAckTimeout: how long it waits for a host to finish a
    // reactivation.
    static constexpr int kTcpAckTimeoutMs = 9000;
};

TEST_F(SessionReactivationTest, EachReactivationShowsTheHostsNewDesktopWholeAndClicksLandOnIt)
{
    const QString window = openDeskSession();
    ASSERT_FALSE(window.isEmpty()) << "no session window";
    const QSize asked(VirtualScreen::kWidth, VirtualScreen::kHeight);
    ASSERT_EQ(waitForDesktop(window, asked), 0) << "the first desktop is not shown";
    step(QStringLiteral("first-desktop"));
    const QSize windowSize = screen->windowGeometry(window).size();

    const auto inWindow = [&](double x, double y) {
        return QPoint(int(x * windowSize.width()), int(y * windowSize.height()));
    };
    struct Row {
        const char* what;
        QSize size;
        QPoint click; // in the window
    };
    const Row rows[] = {
        {"larger", {1280, 1024}, inWindow(0.2, 0.9)},
        {"smaller", {800, 600}, inWindow(0.9, 0.2)},
        {"odd", {1001, 703}, inWindow(0.37, 0.61)},
        {"the same again", {1001, 703}, {windowSize.width() - 1, windowSize.height() - 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QString command = QStringLiteral("reactivate %1 %2").arg(row.size.width()).arg(row.size.height());
        ASSERT_TRUE(stack->command(command)) << stack->output().output().right(600).toStdString();
        EXPECT_EQ(waitForDesktop(window, row.size), 0);
        step(QStringLiteral("desktop-%1x%2").arg(row.size.width()).arg(row.size.height()));
        EXPECT_EQ(screen->windowGeometry(window).size(), windowSize) << "the window changed its size";
        expectClickLands(window, row.click, row.size);
    }
    EXPECT_TRUE(client().running());
    EXPECT_FALSE(client().output().contains("alert - NOTICE")) << "a dialog was shown";
}

// A host that starts a reactivation and never finishes it: the session ends
// as FreeRDP ends such a wait, after its time-out (9 s), with the drop
// dialog and its reconnect.
TEST_F(SessionReactivationTest, AReactivationTheHostNeverFinishesEndsInTheDropDialog)
{
    const QString window = openDeskSession();
    ASSERT_FALSE(window.isEmpty()) << "no session window";
    ASSERT_EQ(waitForDesktop(window, QSize(VirtualScreen::kWidth, VirtualScreen::kHeight)), 0);
    QElapsedTimer sinceStall;
    ASSERT_TRUE(stack->command(QStringLiteral("reactivate-stall 1280 1024")));
    sinceStall.start();
    ASSERT_TRUE(client().waitForOutput("alert - NOTICE 提示: ", kTcpAckTimeoutMs + kAnswerMs));
    const qint64 droppedMs = sinceStall.elapsed();
    step(QStringLiteral("drop-dialog"));
    std::printf("a stalled reactivation ends in the drop dialog after %.1f s\n", droppedMs / 1000.0);
    EXPECT_TRUE(client().output().contains("[取消 / 重连]\n"));
    // Not before FreeRDP's own wait for the host is over.
    EXPECT_GE(droppedMs, kTcpAckTimeoutMs - 1000);
    EXPECT_TRUE(client().running());
}

// The resident memory of a process, in MiB (-1 when unread).
long residentMiB(qint64 pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atol(line.c_str() + 6) / 1024;
        }
    }
    return -1;
}

// A host that reactivates the session at 65535 x 65535, far past the
// largest frame the program makes (8192 x 8192): the program refuses the
// frame without taking its memory and lives, and the session ends as one the
// host ended, in the drop dialog with its reconnect.
TEST_F(SessionReactivationTest, AReactivationPastTheLargestFrameEndsInTheDropDialog)
{
    const QString window = openDeskSession();
    ASSERT_FALSE(window.isEmpty()) << "no session window";
    ASSERT_EQ(waitForDesktop(window, QSize(VirtualScreen::kWidth, VirtualScreen::kHeight)), 0);
    const long before = residentMiB(client().pid());
    // The client leaves rather than take that size: no "ok".
    EXPECT_FALSE(stack->command(QStringLiteral("reactivate 65535 65535")));
    ASSERT_TRUE(client().waitForOutput("alert - NOTICE 提示: ", kAnswerMs));
    step(QStringLiteral("drop-dialog"));
    const long after = residentMiB(client().pid());
    std::printf("reactivate 65535 65535: the program's resident memory %ld MiB before, %ld MiB after\n", before, after);
    EXPECT_TRUE(client().output().contains("[取消 / 重连]\n"));
    EXPECT_TRUE(client().output().contains("past the bound of 268435456 bytes"));
    EXPECT_LE(after - before, 256);
    EXPECT_TRUE(client().running());
}

} // namespace
