// A machine where the relay's socket folder cannot be made: the program
// runs in a mount namespace of its own with /tmp read-only (but for its
// HOME) and no XDG_RUNTIME_DIR. Every 登录 on a desktop then fails before
// the connection reaches the host; the user is told so each time, and the
// program lives on to take the next attempt.
#include "e2e/support/LocalStack.h"
#include "e2e/support/StackRoad.h"

#include "foundation/qt_test_app.h"

#include <QFile>
#include <QProcess>

namespace {

constexpr int kRounds = 20;
constexpr char kLocalFailure[] = "本地网络错误，请重试!";

class LocalFailureRoundsTest : public StackRoad {
protected:
    // A starter for the program that gives it the machine above. False when
    // this machine lets no test make a mount namespace.
    bool startInReadOnlyTmp()
    {
        const QString starter = artifactFolder + QStringLiteral("/read-only-tmp.sh");
        QFile script(starter);
        if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return false;
        }
        // unshare execs in place: the program keeps the pid the test knows.
        script.write("#!/bin/sh\n"
                     "unset XDG_RUNTIME_DIR\n"
                     "exec unshare -m sh -c 'mount --bind /tmp /tmp && mount -o remount,bind,ro /tmp && "
                     "mount --bind \"$HOME\" \"$HOME\" && mount -o remount,bind,rw \"$HOME\" && exec \"$0\"' \"$1\"\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const int probe = QProcess::execute(QStringLiteral("unshare"),
                                            {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                                             QStringLiteral("mount --bind /tmp /tmp && "
                                                            "mount -o remount,bind,ro /tmp")});
        if (probe != 0) {
            return false;
        }
        clientArguments = QStringList{clientProgram};
        clientProgram = starter;
        return true;
    }
};

TEST_F(LocalFailureRoundsTest, EveryAttemptIsToldAndTheProgramLives)
{
    if (!startInReadOnlyTmp()) {
        GTEST_SKIP() << "no mount namespace for a test on this machine";
    }
    stack = std::make_unique<LocalStack>(artifactFolder);
    ASSERT_TRUE(stack->start());
    ASSERT_TRUE(stack->command(QStringLiteral("desk K1001 1001 c1 s1")));
    answerLogin(200, QString(), {desktop("K1001", "财务", "c1", "s1"), desktop("K1002", "人事", "c2", "s2")});
    const LoginPage page =
        signInAs(QStringLiteral("86-13800000000"), QStringLiteral("secret1"), stack->clientEnvironment());
    ASSERT_FALSE(page.window.isEmpty());
    // The selection page, K1001 first in its list.
    ASSERT_TRUE(waitUntil([&] { return page.geometry().size() == QSize(444, 310); }, kAnswerMs));
    int told = 0;
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        page.click(LoginPage::kEnterButton);
        ASSERT_TRUE(progressShown(QStringLiteral("进入中.."), round));
        told += toastShown(QString::fromUtf8(kLocalFailure), round, kStartMs) ? 1 : 0;
        ASSERT_TRUE(client().running()) << "the program ended in round " << round;
        step(QStringLiteral("round%1").arg(round));
    }
    std::printf("local failure rounds: %d of %d told, the program alive after each\n", told, kRounds);
    EXPECT_EQ(told, kRounds);
    EXPECT_TRUE(screen->visibleWindows(QStringLiteral("^K1001")).isEmpty());
    EXPECT_TRUE(requestsTo(kReportPath).isEmpty());
    // Each attempt took that road: no relay socket, so pre-connect failed.
    EXPECT_EQ(client().count("failed before it reached the host"), kRounds);
}

} // namespace
