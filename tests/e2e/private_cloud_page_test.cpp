// The private-cloud page against the local stack, in a build of the program
// whose main window opens on that page (none of the program's own menus
// opens it): the typed address reaches the platform as the connection ID and
// its session window opens; a window of a second start then refuses that
// address while its session is open.
#include "e2e/support/LocalStack.h"
#include "e2e/support/StackRoad.h"

#include "foundation/qt_test_app.h"

#include <memory>

namespace {

const QColor kPainted(0x33, 0x66, 0xcc);
constexpr char kAddress[] = "K3001";
constexpr char kPageTitle[] = "登录";
// The strip of the session window's menu button at its top.
constexpr int kMenuStrip = 40;

class PrivateCloudPageTest : public StackRoad {
protected:
    void SetUp() override
    {
        StackRoad::SetUp();
        clientProgram = QStringLiteral(QEV_PRIVATE_PAGE_PROGRAM);
    }

    // The address box lies just above the page's divider, the one run of
    // 320 pixels of (238, 238, 238) on the page; a null point until the page
    // is painted.
    QPoint addressBox(const QString& window)
    {
        const QImage shot = screen->grab(screen->windowGeometry(window));
        for (int y = 0; y < shot.height(); ++y) {
            int run = 0;
            for (int x = 0; x < shot.width(); ++x) {
                run = shot.pixel(x, y) == qRgb(238, 238, 238) ? run + 1 : 0;
                if (run == 300) {
                    return QPoint(x - run + 1 + 100, y - 16);
                }
            }
        }
        return QPoint();
    }
    // Waits for a main window on the private-cloud page and presses its
    // login button by Return in the address box, typing the address first
    // unless it is empty (the box then keeps what it holds).
    bool pressLogin(const QString& typed)
    {
        const QString window = screen->waitForWindow(QString::fromUtf8(kPageTitle), kStartMs);
        if (window.isEmpty()) {
            return false;
        }
        QPoint box;
        if (!waitUntil([&] { return !(box = addressBox(window)).isNull(); }, kStartMs)) {
            return false;
        }
        step(QStringLiteral("private-cloud-page"));
        screen->click(window, box.x(), box.y());
        if (!typed.isEmpty()) {
            screen->key(QStringLiteral("ctrl+a"));
            screen->key(QStringLiteral("BackSpace"));
            screen->type(typed);
        }
        screen->key(QStringLiteral("Return"));
        return true;
    }
};

TEST_F(PrivateCloudPageTest, TheTypedAddressOpensItsSessionAndIsInUseWhileItIsOpen)
{
    stack = std::make_unique<LocalStack>(artifactFolder);
    ASSERT_TRUE(stack->start({QStringLiteral("--paint"), kPainted.name().mid(1)}));
    ChildProcess& program = startClient(stack->clientEnvironment());
    ASSERT_TRUE(pressLogin(QString::fromUtf8(kAddress)));
    EXPECT_TRUE(progressShown(QStringLiteral("登录中..")));
    const QString session = screen->waitForWindow(QString::fromUtf8(kAddress), kStartMs);
    ASSERT_FALSE(session.isEmpty()) << "no session window";
    const QRect below = screen->windowGeometry(session).adjusted(0, kMenuStrip, 0, 0);
    EXPECT_TRUE(screen->waitForColour(below, kPainted, kStartMs)) << "the host's screen is not shown";
    step(QStringLiteral("session"));
    EXPECT_TRUE(
        stack->output().output().contains(QByteArray("LOCAL_STACK_LOGON connect_id=") + kAddress + " desk_mode=1 "))
        << "the typed address did not reach the platform";
    EXPECT_TRUE(screen->waitForNoWindow(QString::fromUtf8(kPageTitle), kAnswerMs)) << "the page's window stays";

    // A second start opens another main window on the page, its box
    // holding the address that connected: that session is open.
    ChildProcess& second = startClient(stack->clientEnvironment());
    ASSERT_TRUE(second.waitForExit(kStartMs));
    ASSERT_TRUE(pressLogin(QString()));
    EXPECT_TRUE(waitUntil([&] { return program.count("toast - NOTICE 该账号正在被使用\n") >= 1; }, kAnswerMs))
        << "no refusal";
    step(QStringLiteral("in-use"));
    EXPECT_EQ(stack->output().output().count("LOCAL_STACK_LOGON"), 1) << "the refusal reached the platform";
}

} // namespace
