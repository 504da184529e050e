// A user whose home folder has a long path (long user names, network home
// folders, sandboxes) connects like any other: the session window opens and
// shows the host's screen. The connection's local socket must not be placed
// where the home folder's length would make its path too long for a socket
// address. The runtime folder under such a home is as long, so the program
// falls back to its own folder in the system's temporary folder.
#include "e2e/support/LocalStack.h"
#include "e2e/support/StackRoad.h"

#include "foundation/qt_test_app.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <cstdio>
#include <memory>

namespace {

constexpr char kAccount[] = "86-13800000000";
constexpr char kPassword[] = "secret1";
const QColor kPainted(0x33, 0x66, 0xcc);
constexpr int kHomeLength = 200;
constexpr int kMenuStrip = 40;

class LongHomeTest : public StackRoad {
protected:
    void SetUp() override
    {
        StackRoad::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // Folders of 40 characters at most below the fixture's fresh home,
        // until the path has exactly kHomeLength characters.
        QString longHome = home;
        while (longHome.size() < kHomeLength) {
            const int room = kHomeLength - longHome.size() - 1;
            longHome += QStringLiteral("/") + QString(qMin(room, 40), QChar('h'));
        }
        ASSERT_EQ(longHome.size(), kHomeLength);
        relayFolderWasThere = QFileInfo::exists(kRelayFolder);
        ASSERT_TRUE(QDir().mkpath(longHome + QStringLiteral("/runtime")));
        QFile::setPermissions(longHome + QStringLiteral("/runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        home = longHome;
    }
    // The folder the program fell back to stays when it ends (the system's
    // temporary folder is where every such program of the user looks for
    // it); one this case made goes with it, once the program has removed
    // its socket there. A folder that was there before, or that holds a
    // socket of another program of the user's by now, stays.
    void TearDown() override
    {
        StackRoad::TearDown();
        if (!relayFolderWasThere) {
            ::rmdir(kRelayFolder.toLocal8Bit().constData());
        }
    }

    const QString kRelayFolder = QStringLiteral("/tmp/qev-rdp-") + QString::number(::geteuid());
    bool relayFolderWasThere = true;
};

TEST_F(LongHomeTest, AHomeOfTwoHundredCharactersOpensTheSessionShowingTheHostsScreen)
{
    stack = std::make_unique<LocalStack>(artifactFolder);
    ASSERT_TRUE(stack->start({QStringLiteral("--paint"), kPainted.name().mid(1)}));
    ASSERT_TRUE(stack->command(QStringLiteral("desk K1001 1001 c1 s1")));
    answerLogin(200, QString(), {desktop("K1001", "财务", "c1", "s1")});
    ASSERT_FALSE(signInAs(kAccount, kPassword, stack->clientEnvironment()).window.isEmpty());
    ASSERT_TRUE(progressShown(QStringLiteral("进入中..")));
    QElapsedTimer entering;
    entering.start();

    const QString session = screen->waitForWindow(QStringLiteral("K1001(财务)"), kStartMs);
    ASSERT_FALSE(session.isEmpty()) << "no session window; see the program's log in " << artifactFolder.toStdString();
    const QRect below = screen->windowGeometry(session).adjusted(0, kMenuStrip, 0, 0);
    ASSERT_TRUE(screen->waitForColour(below, kPainted, kStartMs)) << "the session does not show the host's screen";
    std::printf("HOME of %d characters: %lld ms from entering to the host's picture\n", kHomeLength,
                static_cast<long long>(entering.elapsed()));
    step(QStringLiteral("session"));
    // The user's own data folder stays in the home folder.
    EXPECT_TRUE(QDir(home + QStringLiteral("/.QevremoteDesk")).exists());

    screen->closeWindow(session);
    ASSERT_TRUE(client().waitForExit(kAnswerMs));
    EXPECT_EQ(client().exitCode(), 0);
    EXPECT_TRUE(noProcessOfOursLeft());
}

} // namespace
