// The demo service of ./run.sh --local: the fake service program with the
// demo scenario answers the client's own sign-in with the demo account's
// two remote desktops.

#include "foundation/qt_test_app.h"
#include "service/presenters/CProductPresenter.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <cstdlib>
#include <optional>

namespace {

// Starts the fake service program with the demo scenario and reads the base URL it prints on its
// first line. It points the client at that URL through the environment and signs in with the demo
// credentials through CProductPresenter. The reply must carry uid 1001 and two desktops, K1001 and
// K1002. The service is killed before the final asserts, so a failing assert leaves no process
// running.
TEST(LocalStackTest, TheDemoServiceSignsTheDemoAccountInWithTwoRemoteDesktops)
{
    QProcess service;
    service.start(QStringLiteral(QEV_FAKE_SERVICE_PROGRAM),
                  {QStringLiteral("--scenario"), QStringLiteral(QEV_LOCAL_DEMO_SCENARIO)});
    ASSERT_TRUE(service.waitForStarted(10000));
    QByteArray printed;
    // Output is gathered until a newline arrives, because a single read may return only part of
    // the line.
    ASSERT_TRUE(waitUntil(
        [&] {
            printed += service.readAllStandardOutput();
            return printed.contains('\n');
        },
        20000))
        << printed.constData();
    ASSERT_TRUE(printed.startsWith("QEV_SERVICE_BASE_URL=")) << printed.constData();
    // sizeof counts the terminating null, so subtracting 1 skips exactly the prefix, and trimmed()
    // removes the newline.
    const QByteArray base = printed.mid(int(sizeof("QEV_SERVICE_BASE_URL=")) - 1).trimmed();
    ::setenv("QEV_SERVICE_BASE_URL", base.constData(), 1);

    CProductPresenter presenter;
    std::optional<LoginResult> result;
    // error keeps this sentinel until a reply arrives. A successful reply sets it empty, which
    // also ends the wait below.
    std::string error = "no answer";
    presenter.loginForRmControll("86-13800000000", "demo1234", "demo1234", false,
                                 [&](ReponseResult<LoginResult>& reply) {
                                     error = reply.isSuc() ? std::string() : reply.getErrMsg();
                                     if (reply.isSuc()) {
                                         result = reply.getData();
                                     }
                                 });
    EXPECT_TRUE(waitUntil([&] { return result.has_value() || error != "no answer"; }, 20000));
    service.kill();
    service.waitForFinished(10000);
    ASSERT_TRUE(result.has_value()) << error;
    EXPECT_EQ(result->uid, "1001");
    ASSERT_EQ(result->connectList.size(), 2u);
    EXPECT_EQ(result->connectList[0].connectId, "K1001");
    EXPECT_EQ(result->connectList[0].connectRemark, "财务");
    EXPECT_EQ(result->connectList[1].connectId, "K1002");
    EXPECT_EQ(result->connectList[1].secretKey, "s2");
}

} // namespace
