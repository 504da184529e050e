// How long the user waits: from starting the program to the login page
// shown, and from Return on the password to the remote screen in the
// session window. Each figure is the median of three runs, printed with its
// target. A figure fails the test only when it is clearly off: above four
// times its target, and above eight times in the sanitizer build (there
// loading the instrumented program alone takes half a second to a second
// before its first line), each with the room for a machine busy with other
// builds that every timing limit of the tests has. The test runs alone
// (RUN_SERIAL), so the suite's other tests do not weigh on it.
#include "e2e/support/ClientRoad.h"
#include "e2e/support/LocalStack.h"

#include "build_slowdown.h"
#include "foundation/qt_test_app.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRuns = 3;
#ifdef QEV_E2E_SANITIZED_CLIENT
constexpr double kFailFactor = 8.0 * build_slowdown::kLoadAllowance;
constexpr char kBuild[] = "sanitizer build";
#else
constexpr double kFailFactor = 4.0 * build_slowdown::kLoadAllowance;
constexpr char kBuild[] = "optimised build";
#endif

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void report(const char* what, const std::vector<double>& runs, double targetSeconds)
{
    std::string figures;
    for (double run : runs)
        figures += QString::number(run, 'f', 3).toStdString() + " s ";
    const double middle = median(runs);
    std::printf("[timing] %s: median %.3f s (runs %s); target under %.1f s%s; %s: the test fails above %.1f s\n", what,
                middle, figures.c_str(), targetSeconds, middle < targetSeconds ? " (met)" : " (missed)", kBuild,
                targetSeconds * kFailFactor);
    std::fflush(stdout);
    EXPECT_LT(middle, targetSeconds * kFailFactor) << what;
}

class TimingTest : public ClientRoad {};

TEST_F(TimingTest, StartToLoginPageShown)
{
    std::vector<double> runs;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer clock;
        clock.start();
        startClient();
        const LoginPage page = waitForLoginPage();
        ASSERT_FALSE(page.window.isEmpty());
        runs.push_back(double(clock.nsecsElapsed()) / 1e9);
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
    if (!LocalStack::available())
        GTEST_SKIP() << "this build has no local stack program";
    const QColor painted(0x33, 0x66, 0xcc);
    LocalStack stack(artifactFolder);
    ASSERT_TRUE(stack.start({QStringLiteral("--paint"), painted.name().mid(1)}));
    answerLogin(200, QString(), {desktop("K1001", "财务", "c1", "s1")});
    std::vector<double> runs;
    for (int run = 0; run < kRuns; ++run) {
        startClient(stack.clientEnvironment());
        const LoginPage page = waitForLoginPage();
        ASSERT_FALSE(page.window.isEmpty());
        page.fill(LoginPage::kAccountBox, QStringLiteral("86-13800000000"));
        page.fill(LoginPage::kPasswordBox, QStringLiteral("secret1"));
        QElapsedTimer clock;
        clock.start();
        page.key(QStringLiteral("Return"));
        const QString session = screen->waitForWindow(QStringLiteral("K1001(财务)"), kStartMs);
        ASSERT_FALSE(session.isEmpty());
        // Visible: the remote screen all over the window but its menu strip.
        const QRect below = screen->windowGeometry(session).adjusted(0, 40, 0, 0);
        ASSERT_TRUE(screen->waitForColour(below, painted, kStartMs));
        runs.push_back(double(clock.nsecsElapsed()) / 1e9);
        step(QStringLiteral("session-run%1").arg(run + 1));
        screen->closeWindow(session);
        ASSERT_TRUE(client().waitForExit(kAnswerMs));
    }
    report("Return on the password to the remote screen visible", runs, 1.5);
}

} // namespace
