#include "e2e/support/StackRoad.h"

#include "e2e/support/LoginPage.h"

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

QString StackRoad::openDeskSession()
{
    stack = std::make_unique<LocalStack>(artifactFolder);
    if (!stack->start() || !stack->command(QStringLiteral("desk K1001 1001 c1 s1"))) {
        return QString();
    }
    answerLogin(200, QString(), {desktop("K1001", "财务", "c1", "s1")});
    startClient(stack->clientEnvironment());
    LoginPage page = waitForLoginPage();
    if (page.window.isEmpty()) {
        return QString();
    }
    page.fill(LoginPage::kAccountBox, QStringLiteral("86-13800000000"));
    page.fill(LoginPage::kPasswordBox, QStringLiteral("secret1"));
    page.key(QStringLiteral("Return"));
    return screen->waitForWindow(QStringLiteral("K1001(财务)"), kStartMs);
}
