// How long the user waits: from starting the program to the login page
// shown, and from Return on the password to the remote screen in the
// session window. Each figure is the median of three runs, printed next to
// its target. The targets (0.5 s and 1.5 s) are the optimised program's on
// an idle machine, and the benchmarks hold it to them (bench/startup_bench,
// bench/client_vs_xfreerdp). This test runs whatever build it is in, often
// on a machine busy with other builds, so it fails only at a regression
// limit: twice the target for a plain build on an idle machine, scaled for
// the build under test and a loaded machine like every timing limit of the
// tests (build_slowdown::scaled: 8 s and 24 s in the AddressSanitizer
// build).
//
// A busy machine keeps a program waiting for a processor, often for longer
// than the sanitizer build's whole start (four seconds before the first line
// of the instrumented program were seen with twenty runnable processes on six
// cores). The kernel counts that wait per thread (schedstat), so the figure
// leaves out what the program's main thread, where start-up and the login
// page run, spent waiting for a processor: it is the time the program spent
// working or waiting for something else. What the limit catches is
// untouched: a start that waits for a network time-out, a service that does
// not answer or a fixed pause (all sleeps, not waits for a processor), or
// one that does many times its work. The wall-clock figures are printed
// beside it. The test runs alone (RUN_SERIAL), so the suite's other tests do
// not weigh on it.
#include "e2e/support/ClientRoad.h"
#include "e2e/support/LocalStack.h"

#include "build_slowdown.h"
#include "foundation/qt_test_app.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRuns = 3;
// The regression limit's multiple of the target, for a plain build on an
// idle machine.
constexpr double kPlainLimitFactor = 2.0;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double limitSeconds(double targetSeconds)
{
    using Seconds = std::chrono::duration<double>;
    return build_slowdown::scaled(Seconds(targetSeconds * kPlainLimitFactor)).count();
}

// The seconds the main thread of a running process has waited for a
// processor since it was created: the second field of its schedstat; 0 where
// the kernel keeps no such count (the figure is then the wall-clock time).
double waitedForProcessor(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/task/%1/schedstat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = stat.readAll().simplified().split(' ');
    return fields.size() >= 2 ? fields[1].toDouble() / 1e9 : 0;
}

// One run: its wall-clock seconds, and those less the program's wait for a
// processor within them.
struct TimedRun {
    double wallSeconds;
    double seconds;
};

// Times one stretch of a running program.
class Stretch {
public:
    explicit Stretch(qint64 pid) : pid(pid), waitedBefore(waitedForProcessor(pid)) { clock.start(); }
    TimedRun end() const
    {
        const double wall = double(clock.nsecsElapsed()) / 1e9;
        return {wall, wall - (waitedForProcessor(pid) - waitedBefore)};
    }

private:
    qint64 pid;
    double waitedBefore;
    QElapsedTimer clock;
};

std::string seconds(const std::vector<double>& values)
{
    std::string text;
    for (double value : values) {
        text += (text.empty() ? "" : " ") + QString::number(value, 'f', 3).toStdString() + " s";
    }
    return text;
}

void report(const char* what, const std::vector<TimedRun>& runs, double targetSeconds)
{
    std::vector<double> figures, walls;
    for (const TimedRun& run : runs) {
        figures.push_back(run.seconds);
        walls.push_back(run.wallSeconds);
    }
    const double middle = median(figures);
    const double limit = limitSeconds(targetSeconds);
    std::printf("[timing] %s: median %.3f s without the waits for a processor (runs %s; wall-clock %s); target under "
                "%.1f s for the optimised program on an idle machine (the benchmarks'); %s: the test fails above "
                "%.1f s\n",
                what, middle, seconds(figures).c_str(), seconds(walls).c_str(), targetSeconds,
                build_slowdown::kBuildName, limit);
    std::fflush(stdout);
    EXPECT_LT(middle, limit) << what;
}

class TimingTest : public ClientRoad {};

TEST_F(TimingTest, StartToLoginPageShown)
{
    std::vector<TimedRun> runs;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer clock;
        clock.start();
        startClient();
        // The program's own thread counts from its creation, inside
        // startClient: the wait before that is the test's.
        const double beforeStart = double(clock.nsecsElapsed()) / 1e9;
        const LoginPage page = waitForLoginPage();
        ASSERT_FALSE(page.window.isEmpty());
        const double wall = double(clock.nsecsElapsed()) / 1e9;
        runs.push_back({wall, wall - std::min(waitedForProcessor(client().pid()), wall - beforeStart)});
        step(QStringLiteral("login-page-run%1").arg(run + 1));
        page.click(LoginPage::kCloseButton);
        ASSERT_TRUE(client().waitForExit(kAnswerMs));
        ASSERT_TRUE(screen->waitForNoWindow(QStringLiteral("登录"), kAnswerMs));
    }
    report("program start to login page shown", runs, 0.5);
}

// One stack for the three runs; each run is a new program that signs in
// with one remote desktop and ends by closing its session window.
TEST_F(TimingTest, ReturnOnThePasswordToTheRemoteScreen)
{
    if (!LocalStack::available()) {
        GTEST_SKIP() << "this build has no local stack program";
    }
    const QColor painted(0x33, 0x66, 0xcc);
    LocalStack stack(artifactFolder);
    ASSERT_TRUE(stack.start({QStringLiteral("--paint"), painted.name().mid(1)}));
    answerLogin(200, QString(), {desktop("K1001", "财务", "c1", "s1")});
    std::vector<TimedRun> runs;
    for (int run = 0; run < kRuns; ++run) {
        startClient(stack.clientEnvironment());
        const LoginPage page = waitForLoginPage();
        ASSERT_FALSE(page.window.isEmpty());
        page.fill(LoginPage::kAccountBox, QStringLiteral("86-13800000000"));
        page.fill(LoginPage::kPasswordBox, QStringLiteral("secret1"));
        const Stretch stretch(client().pid());
        page.key(QStringLiteral("Return"));
        const QString session = screen->waitForWindow(QStringLiteral("K1001(财务)"), kStartMs);
        ASSERT_FALSE(session.isEmpty());
        // Visible: the remote screen all over the window but its menu strip.
        const QRect below = screen->windowGeometry(session).adjusted(0, 40, 0, 0);
        ASSERT_TRUE(screen->waitForColour(below, painted, kStartMs));
        runs.push_back(stretch.end());
        step(QStringLiteral("session-run%1").arg(run + 1));
        screen->closeWindow(session);
        ASSERT_TRUE(client().waitForExit(kAnswerMs));
    }
    report("Return on the password to the remote screen visible", runs, 1.5);
}

} // namespace
