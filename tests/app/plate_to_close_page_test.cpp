// The forced-exit notice: its count-down, its close button and its place.

#include "app/session/PlateToClosePage.h"
#include "foundation/qt_test_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

// Drives the forced-exit notice on a host that counts its close events. The fixture builds the
// notice with a tick so long that it never fires, then emits its timer's timeout by hand, so the
// tests choose the exact tick on which the host closes. The count starts at 60, and the
// sixty-first tick closes the host. The close button only hides the notice. Its place is read
// again after each layPosition. The last test gives the notice a tick of 2 and lets the real timer
// reach the close.
QEV_TEST_QT_APPLICATION(QApplication);

namespace {

// Counts each close event it receives, then lets the widget close as usual, so a test can see
// exactly how many times the notice closed it.
class CountingHost : public QWidget {
public:
    int closes = 0;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        ++closes;
        QWidget::closeEvent(event);
    }
};

class PlateToClosePageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.resize(800, 600);
        host.show();
        // A tick no test waits for: the test drives the ticks itself.
        plate = new PlateToClosePage(QSize(300, 160), &host, 3600 * 1000);
        plate->setHost(&host);
        plate->layPosition();
    }

    QString countDownText() const { return plate->findChild<QLabel*>("plateCountDown")->text(); }

    // Looks the timer up again on every tick, because it is disposed of after it closes the host:
    // in that case the assertion names the tick that found no timer.
    void tick(int times)
    {
        for (int i = 0; i < times; ++i) {
            auto* timer = plate->findChild<QTimer*>();
            ASSERT_NE(timer, nullptr) << "tick " << i;
            ASSERT_TRUE(QMetaObject::invokeMethod(timer, "timeout"));
        }
    }

    CountingHost host;
    PlateToClosePage* plate = nullptr;
};

TEST_F(PlateToClosePageTest, CountsSixtyDownAndClosesTheHostAtTheSixtyFirstTick)
{
    EXPECT_TRUE(plate->isHidden());
    plate->showAnim();
    EXPECT_TRUE(plate->isVisible());
    EXPECT_EQ(countDownText(), QStringLiteral("60秒后客户端将被强制退出"));
    tick(30);
    EXPECT_EQ(countDownText(), QStringLiteral("30秒后客户端将被强制退出"));
    tick(30);
    EXPECT_EQ(countDownText(), QStringLiteral("0秒后客户端将被强制退出"));
    EXPECT_EQ(host.closes, 0) << "0 is shown for a whole tick";
    tick(1);
    EXPECT_EQ(host.closes, 1);
    EXPECT_TRUE(waitUntil([&] { return plate->findChild<QTimer*>() == nullptr; })) << "the timer is disposed of";
}

TEST_F(PlateToClosePageTest, TheCloseButtonOnlyHidesThePanel)
{
    plate->showAnim();
    tick(10);
    plate->findChild<QPushButton*>("plateClose")->click();
    EXPECT_TRUE(plate->isHidden());
    // 10 ticks before the button and 51 after make 61, so the host closes exactly once while the
    // notice stays hidden.
    tick(51);
    EXPECT_EQ(host.closes, 1) << "the count-down goes on hidden";
}

TEST_F(PlateToClosePageTest, StaysFifteenPixelsFromTheHostsLowerRightCorner)
{
    // 800 - 300 - 15 = 485 and 600 - 160 - 15 = 425, so the panel's lower right corner sits at
    // 785, 585.
    EXPECT_EQ(plate->geometry(), QRect(800 - 300 - 15, 600 - 160 - 15, 300, 160));
    host.resize(1000, 700);
    plate->layPosition();
    EXPECT_EQ(plate->geometry(), QRect(1000 - 300 - 15, 700 - 160 - 15, 300, 160));
}

TEST(PlateToClosePageReal, RealTicksCloseTheHost)
{
    CountingHost host;
    host.show();
    auto* plate = new PlateToClosePage(QSize(300, 160), &host, 2);
    plate->setHost(&host);
    plate->showAnim();
    EXPECT_TRUE(waitUntil([&] { return host.closes == 1; }, 20000));
}

} // namespace
