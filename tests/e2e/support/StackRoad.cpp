/*
 * Skips every case in a build without the stack program and ends the program before the stack it
 * talks to. It also provides the two steps that stack cases share: opening a session on desktop
 * K1001, and checking which host pixel a click reached.
 */
#include "e2e/support/StackRoad.h"

void StackRoad::SetUp()
{
    if (!LocalStack::available()) {
        GTEST_SKIP() << "this build has no local stack program";
    }
    ClientRoad::SetUp();
}

void StackRoad::TearDown()
{
    ClientRoad::TearDown();
    stack.reset();
}

void StackRoad::expectClickLands(const QString& window, QPoint at, const QSize& desktopSize)
{
    const QSize shown = screen->windowGeometry(window).size();
    // Window points are scaled into desktop pixels by the ratio of the shown size to the desktop
    // size: at x 256 in a 512-wide window over a 1024-wide desktop, x becomes 512.
    const int x = int(at.x() / (double(shown.width()) / desktopSize.width()));
    const int y = int(at.y() / (double(shown.height()) / desktopSize.height()));
    screen->click(window, at.x(), at.y());
    EXPECT_TRUE(stack->command(QStringLiteral("pressed %1 %2").arg(x).arg(y)))
        << "window point " << at.x() << "," << at.y() << ":\n"
        << stack->output().output().right(400).toStdString();
}

QString StackRoad::openDeskSession()
{
    stack = std::make_unique<LocalStack>(artifactFolder);
    if (!stack->start() || !stack->command(QStringLiteral("desk K1001 1001 c1 s1"))) {
        return QString();
    }
    answerLogin(200, QString(), {desktop("K1001", "财务", "c1", "s1")});
    if (signInAs(QStringLiteral("86-13800000000"), QStringLiteral("secret1"), stack->clientEnvironment())
            .window.isEmpty()) {
        return QString();
    }
    return screen->waitForWindow(QStringLiteral("K1001(财务)"), kStartMs);
}
