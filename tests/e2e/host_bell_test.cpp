// The host's bell through the real program: the local stack's host rings
// ten times mid-session (Play Sound). The session goes on, the program
// sounds its local bell a few times at most, no dialog appears, and a click
// still lands on the host's pixel under it. How long the session is watched
// after the bells is QEV_E2E_BELL_WATCH_MS (4 s unless set; 16 s by hand).
#include "e2e/support/LocalStack.h"
#include "e2e/support/StackRoad.h"
#include "foundation/qt_test_app.h"

#include <QSize>

#include <cstdlib>
#include <memory>

namespace {

// The program's line for each bell it sounds.
constexpr char kBellLine[] = "the host's bell rings the local bell";

int watchMs()
{
    const char* set = std::getenv("QEV_E2E_BELL_WATCH_MS");
    return set != nullptr && std::atoi(set) > 0 ? std::atoi(set) : 4000;
}

class HostBellTest : public StackRoad {};

TEST_F(HostBellTest, TenBellsSoundTheLocalBellAFewTimesAndTheSessionGoesOn)
{
    const QString window = openDeskSession();
    ASSERT_FALSE(window.isEmpty()) << "no session window";
    ASSERT_TRUE(stack->command(QStringLiteral("desktop")));
    step(QStringLiteral("before-the-bells"));
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(stack->command(QStringLiteral("play-sound"))) << "bell " << i;
    }
    ASSERT_TRUE(waitUntil([&] { return client().count(kBellLine) >= 1; }, kAnswerMs)) << "no local bell sounded";
    // Watched for a while: the session would end within milliseconds.
    EXPECT_FALSE(
        waitUntil([&] { return !client().running() || client().output().contains("alert - NOTICE"); }, watchMs()))
        << client().output().right(800).toStdString();
    step(QStringLiteral("after-the-bells"));
    EXPECT_TRUE(client().running());
    EXPECT_GE(client().count(kBellLine), 1);
    EXPECT_LE(client().count(kBellLine), 3);
    EXPECT_FALSE(client().output().contains("update_recv_play_sound() failed"));
    const QSize size = screen->windowGeometry(window).size();
    expectClickLands(window, QPoint(size.width() / 3, size.height() / 2));
    ASSERT_TRUE(stack->command(QStringLiteral("desktop"))) << "the host has no client any more";
}

} // namespace
