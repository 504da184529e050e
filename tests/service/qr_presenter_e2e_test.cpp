// The QR-code login presenter against the fake service: the code request,
// the status poll and where it stops, re-entrant cancels, and the login
// that follows a confirmed code.
#include "fake_service/FakeQrScript.h"
#include "fake_service/FakeService.h"
#include "fake_service/FakeServiceEndpoints.h"
#include "foundation/settings/CAppSetting.h"
#include "service/net/RequestWorkers.h"
#include "service/net/TransportLimits.h"
#include "service/presenters/QrLoginPresenter.h"
#include "service/support/PresenterTestEnv.h"
#include "service/support/ServiceTestApp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

namespace {

// The route the presenter asks for a code on; kStatusRoute below is where each status check goes.
constexpr char kCodeRoute[] = "/service/qevdepclient/get_qrcode_content";
constexpr char kStatusRoute[] = "/service/qevdepclient/check_qrcode_login";
// A short interval so polling tests see several checks within a second.
constexpr int kFastPollMs = 30;
// A poll interval no test outlasts: only the checks a test sends go out.
constexpr int kNoTickWithinTheTestMs = 3600 * 1000;

using QrCodes = std::vector<std::pair<std::string, int>>;
using Statuses = std::vector<int>;

// The content is derived from the id, so each report shows which code it came from.
FakeReply codeReply(const QString& id)
{
    return fake_endpoints::answer(200, "ok", {{"qrcode_id", id}, {"qrcode_content", "content-" + id}});
}

class QrPresenterE2e : public testing::Test {
protected:
    void SetUp() override
    {
        settings = &presenterSettings(true);
        ASSERT_TRUE(startAsTheService(fake));
        fake_endpoints::serveEndpoints(fake);
        // The script answers status checks from per-id status lists and counts the checks made for
        // each id.
        fake.setRoute(kStatusRoute, script.handler());
        fake.setRoute(kCodeRoute, codeReply("A"));
    }
    // TransportLimits is process-wide, so the lowered timeout of one test is reset to defaults
    // after every test.
    void TearDown() override { TransportLimits::set(TransportLimits()); }

    // The listeners capture the fixture, so a presenter made here must not outlive it.
    std::unique_ptr<QrLoginPresenter> makePresenter(int pollMs = kFastPollMs)
    {
        auto made = std::make_unique<QrLoginPresenter>(pollMs);
        made->setQrCodeResponseListener(
            [this](const std::string& content, int code) { codes.emplace_back(content, code); });
        made->setRespQrCodeStatusListener([this](int status) { statuses.push_back(status); });
        return made;
    }

    // Waits until the count stops growing (checks already on their way may
    // still arrive), then shows that it stays so; the count then.
    int settled(const std::function<int()>& count)
    {
        // Runs events in 300 ms slices until one slice adds nothing or 10 s pass, then runs 500
        // more ms and expects no growth, so a poll that has not stopped fails the test.
        QElapsedTimer clock;
        clock.start();
        int last = count();
        for (;;) {
            runEventsFor(300);
            const int now = count();
            if (now == last || clock.elapsed() > 10000) {
                break;
            }
            last = now;
        }
        runEventsFor(500);
        EXPECT_EQ(count(), last) << "the poll goes on";
        return last;
    }
    int settledChecks(const QString& qrId)
    {
        return settled([&] { return script.checksOf(qrId); });
    }
    int settledStatusRequests()
    {
        return settled([&] { return requestsTo(fake, kStatusRoute); });
    }

    CAppSetting* settings = nullptr;
    FakeService fake;
    FakeQrScript script;
    QrCodes codes;
    Statuses statuses;
};

TEST_F(QrPresenterE2e, CodeRequestSendsTheDevice)
{
    auto presenter = makePresenter();
    presenter->getQrCode();
    ASSERT_TRUE(waitUntil([&] { return codes.size() == 1; }));
    EXPECT_EQ(codes[0], std::make_pair(std::string("content-A"), 200));
    // The code request sends the device id alone.
    EXPECT_EQ(sentJson(fake, kCodeRoute), (QJsonObject{{"devid", QString::fromStdString(settings->getDeviceId())}}));
    ASSERT_TRUE(waitUntil([&] { return script.checksOf("A") >= 1; }));
    // The first check follows the code's answer without waiting for a poll tick and carries only
    // the code's id.
    EXPECT_EQ(sentJson(fake, kStatusRoute), (QJsonObject{{"qrcode_id", "A"}}));
    for (const FakeServiceRequest& request : fake.requests()) {
        EXPECT_TRUE(request.envelope.accepted());
    }
}

TEST_F(QrPresenterE2e, WaitingIsSilentScannedOnceThenConfirmedStopsThePoll)
{
    // 206 is never reported, 208 twice in a row is reported once, and 200 is reported and stops
    // the poll; statuses run out at 200, so at least five checks were made.
    script.setStatuses("A", {206, 206, 208, 208, 200}, {{"uid", "u1"}});
    auto presenter = makePresenter();
    presenter->getQrCode();
    ASSERT_TRUE(waitUntil([&] { return statuses.size() == 2; }));
    EXPECT_GE(settledChecks("A"), 5);
    EXPECT_EQ(statuses, (Statuses{208, 200}));
    EXPECT_EQ(codes, (QrCodes{{"content-A", 200}}));
}

TEST_F(QrPresenterE2e, ConfirmationCancelsTheChecksInFlightSilently)
{
    // Counts every check that reaches the service, including held ones.
    std::atomic<int> checks{0};
    fake.setRoute(kStatusRoute, [&checks](const FakeServiceRequest&) {
        // The first three checks stay unanswered; the fourth confirms.
        if (++checks <= 3) {
            return fake_endpoints::answer(206, "waiting").hold();
        }
        return fake_endpoints::answer(200, "confirmed", {{"uid", "u1"}});
    });
    auto presenter = makePresenter();
    presenter->getQrCode();
    ASSERT_TRUE(waitUntil([&] { return statuses.size() == 1; }));
    // The confirmation stops further checks; `sent` is how many were made, three held and one
    // confirmed.
    const int sent = settled([&] { return checks.load(); });
    fake.releaseHeld();
    // One more answer than checks, for the code request.
    ASSERT_TRUE(fake.waitForAnswers(1 + sent, 5000));
    runEventsFor(300);
    EXPECT_EQ(checks, sent);
    // The three late "waiting" answers after the confirmation report nothing.
    EXPECT_EQ(statuses, (Statuses{200}));
    EXPECT_EQ(codes, (QrCodes{{"content-A", 200}}));
}

// Checks go out every interval without waiting for answers, so an older
// check's answer can arrive after a newer one's.
TEST_F(QrPresenterE2e, AnOlderChecksLateWaitingAnswerDoesNotMakeScannedBeReportedAgain)
{
    std::atomic<int> checks{0};
    fake.setRoute(kStatusRoute, [&checks](const FakeServiceRequest&) {
        // Only the first check is held; every later one answers "scanned".
        if (++checks == 1) {
            return fake_endpoints::answer(206, "waiting").hold();
        }
        return fake_endpoints::answer(208, "scanned");
    });
    auto presenter = makePresenter();
    presenter->getQrCode();
    ASSERT_TRUE(waitUntil([&] { return statuses.size() == 1; }));
    fake.releaseHeld();
    const int released = checks.load();
    // Three more checks pass so any wrong report has time to show.
    ASSERT_TRUE(waitUntil([&] { return checks.load() >= released + 3; }));
    runEventsFor(100);
    // "scanned" already seen, then the old "waiting", then "scanned" again must still give one
    // report.
    EXPECT_EQ(statuses, (Statuses{208}));
}

// The service answers the checks in flight in any order, and an older
// check may carry a newer status than a younger one. Four checks, sent one
// after the other with no poll tick between them, are held and answered one
// at a time in every order: "scanned" is reported at most once, and the
// confirmation always, once, however late it comes.
TEST_F(QrPresenterE2e, EveryOrderOfAnswersReportsEachStatusOnceAndNeverLosesTheConfirmation)
{
    // The status of each check, by the order the checks were sent.
    const std::vector<int> answers = {208, 206, 200, 208};
    // All 24 orders of the four checks are tried, one round each, with a fresh presenter per
    // round.
    const int checks = static_cast<int>(answers.size());
    std::vector<int> order(answers.size());
    std::iota(order.begin(), order.end(), 0);
    int round = 0;
    do {
        std::string orderText;
        for (const int check : order) {
            orderText += std::to_string(answers[check]) + "(check " + std::to_string(check + 1) + ") ";
        }
        SCOPED_TRACE("answered in the order " + orderText);
        // Tags are unique per round: round 1 uses 4 to 7, round 2 uses 8 to 11, so releasing a tag
        // frees only this round's checks.
        const int firstTag = ++round * checks;
        // Shared so the route, copied into the fake, and the test read the same counter.
        auto arrived = std::make_shared<std::atomic<int>>(0);
        fake.setRoute(kStatusRoute, [arrived, answers, firstTag](const FakeServiceRequest&) {
            const int index = (*arrived)++;
            // A check past the four would be the fault shown below.
            const int status = index < static_cast<int>(answers.size()) ? answers[index] : 206;
            const QJsonObject data = status == 200 ? QJsonObject{{"uid", "u1"}} : QJsonObject();
            // Each check is held under its own tag, index n of the round getting firstTag + n.
            return fake_endpoints::answer(status, "status", data).hold(firstTag + index);
        });
        statuses.clear();
        codes.clear();
        // No tick within the test, so only the code's answer and the getQrCodeStatus calls below
        // send checks.
        auto presenter = makePresenter(kNoTickWithinTheTestMs);
        presenter->getQrCode();
        // The code's answer sends the first check; the rest are sent once
        // the one before has reached the service, so the service sees them
        // in the order they were sent.
        for (int sent = 1; sent <= checks; ++sent) {
            ASSERT_TRUE(waitUntil([&] { return arrived->load() == sent; }));
            if (sent < checks) {
                presenter->getQrCodeStatus("A");
            }
        }
        // Only the checks' workers are left, each waiting for its answer.
        ASSERT_TRUE(waitUntil([&] { return request_workers::running() == checks; }));
        for (const int check : order) {
            // The count before release tells when this check's worker has handed over its answer.
            const int waiting = request_workers::running();
            fake.releaseHeld(firstTag + check);
            // A worker hands its answer to this thread before it leaves, so
            // the answer is handled once the events queued by then are.
            ASSERT_TRUE(waitUntil([&] { return request_workers::running() < waiting; }));
            // Handles the answer handed over before the next check is released, so answers are
            // seen strictly in `order`.
            QCoreApplication::processEvents();
        }
        ASSERT_TRUE(waitUntil([&] { return request_workers::running() == 0; }));
        QCoreApplication::processEvents();

        // Position of a check in the answering order.
        const auto answeredAt = [&](int check) { return std::find(order.begin(), order.end(), check) - order.begin(); };
        // Checks 1 and 4 say "scanned" and check 3 confirms; e.g. order 1,3,2,4 answers check 1
        // first, so both 208 and 200 are reported, while 3,1,2,4 reports only 200.
        const bool scannedBeforeConfirmed = std::min(answeredAt(0), answeredAt(3)) < answeredAt(2);
        EXPECT_EQ(statuses, scannedBeforeConfirmed ? (Statuses{208, 200}) : (Statuses{200}));
        EXPECT_EQ(codes, (QrCodes{{"content-A", 200}}));
        EXPECT_EQ(arrived->load(), checks) << "no check after the confirmation";
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(QrPresenterE2e, ExpiryStopsThePollAndIsReportedOnce)
{
    // 207 stops the poll: it is reported once and settledChecks fails if checks go on.
    script.setStatuses("A", {206, 207});
    auto presenter = makePresenter();
    presenter->getQrCode();
    ASSERT_TRUE(waitUntil([&] { return statuses.size() == 1; }));
    settledChecks("A");
    EXPECT_EQ(statuses, (Statuses{207}));
}

TEST_F(QrPresenterE2e, OtherStatusesAreReportedAndPollingGoesOn)
{
    // Statuses other than 206 are reported once per change: the second 305 is not reported again,
    // and 207 then ends the poll.
    script.setStatuses("A", {206, 305, 305, 208, 207});
    auto presenter = makePresenter();
    presenter->getQrCode();
    ASSERT_TRUE(waitUntil([&] { return statuses.size() == 3; }));
    settledChecks("A");
    EXPECT_EQ(statuses, (Statuses{305, 208, 207}));
}

struct EndCase {
    const char* what;
    int status;
};

void PrintTo(const EndCase& c, std::ostream* os)
{
    *os << c.what;
}

class RepeatedEndOnANewCode : public QrPresenterE2e, public testing::WithParamInterface<EndCase> {};

// A new code starts with no status seen, so the same end status again is
// reported and ends the new code's poll too.
TEST_P(RepeatedEndOnANewCode, IsReportedAndStopsThatPoll)
{
    // Each code gets one end status, reported for A and again for B.
    const int end = GetParam().status;
    script.setStatuses("A", {end}, {{"uid", "u1"}});
    script.setStatuses("B", {end}, {{"uid", "u2"}});
    auto presenter = makePresenter();
    presenter->getQrCode();
    ASSERT_TRUE(waitUntil([&] { return statuses.size() == 1; }));
    fake.setRoute(kCodeRoute, codeReply("B"));
    presenter->getQrCode();
    ASSERT_TRUE(waitUntil([&] { return statuses.size() == 2; }));
    settledChecks("B");
    EXPECT_EQ(statuses, (Statuses{end, end}));
    EXPECT_EQ(codes, (QrCodes{{"content-A", 200}, {"content-B", 200}}));
}

INSTANTIATE_TEST_SUITE_P(Ends, RepeatedEndOnANewCode,
                         testing::Values(EndCase{"expired", 207}, EndCase{"confirmed", 200}),
                         [](const testing::TestParamInfo<EndCase>& info) { return std::string(info.param.what); });

TEST_F(QrPresenterE2e, FailedCheckReportsMinusOneAndStopsThePoll)
{
    // An HTTP failure on a check goes to the code listener as an empty code with -1, not to the
    // status listener.
    fake.setRoute(kStatusRoute, FakeReply::text(500, "broken"));
    auto presenter = makePresenter();
    presenter->getQrCode();
    ASSERT_TRUE(waitUntil([&] { return codes.size() >= 2; }));
    settledStatusRequests();
    // ASSERT keeps the indexing below in range.
    ASSERT_GE(codes.size(), 2U);
    EXPECT_EQ(codes[0], std::make_pair(std::string("content-A"), 200));
    EXPECT_EQ(codes[1], std::make_pair(std::string(), -1));
    EXPECT_TRUE(statuses.empty());
}

TEST_F(QrPresenterE2e, ServiceThatNeverAnswersAChecksFailsOnceAtTheTimeLimit)
{
    TransportLimits limits;
    // A 1500 ms limit makes every silent check fail within the test.
    limits.totalTimeoutMs = 1500;
    TransportLimits::set(limits);
    fake.setRoute(kStatusRoute, FakeReply::silent());
    auto presenter = makePresenter();
    presenter->getQrCode();
    ASSERT_TRUE(waitUntil([&] { return codes.size() >= 2; }, 20000));
    settledStatusRequests();
    runEventsFor(2000); // the other checks' time limits pass too
    // Several checks time out, yet only one failure is reported because the first one stops the
    // poll.
    EXPECT_EQ(codes, (QrCodes{{"content-A", 200}, {"", -1}}));
    EXPECT_TRUE(statuses.empty());
}

TEST_F(QrPresenterE2e, PauseDuringTheCodeRequestReportsZeroAtOnce)
{
    fake.setRoute(kCodeRoute, codeReply("A").hold());
    auto presenter = makePresenter();
    presenter->getQrCode();
    ASSERT_TRUE(fake.waitForRequests(1, 5000));
    // The empty code with 0 is reported inside pause itself, before any event runs.
    presenter->pause();
    EXPECT_EQ(codes, (QrCodes{{"", 0}}));
    fake.releaseHeld();
    ASSERT_TRUE(fake.waitForAnswers(1, 5000));
    runEventsFor(300);
    EXPECT_EQ(codes, (QrCodes{{"", 0}}));
    // The code answer released after the pause starts no poll.
    EXPECT_EQ(requestsTo(fake, kStatusRoute), 0);
}

TEST_F(QrPresenterE2e, PauseDuringPollingCancelsTheChecksSilently)
{
    fake.setRoute(kStatusRoute, fake_endpoints::answer(208, "held").hold());
    auto presenter = makePresenter();
    presenter->getQrCode();
    // At least three held checks are in flight when the pause comes.
    ASSERT_TRUE(waitUntil([&] { return requestsTo(fake, kStatusRoute) >= 3; }));
    presenter->pause();
    settledStatusRequests();
    fake.releaseHeld();
    // Settled once before the release to show the pause stopped the ticks, and again after to show
    // the released answers send no new checks.
    settledStatusRequests();
    EXPECT_TRUE(statuses.empty());
    EXPECT_EQ(codes, (QrCodes{{"content-A", 200}}));
}

TEST_F(QrPresenterE2e, NewCodeStopsThePollOfTheOldOne)
{
    auto presenter = makePresenter();
    presenter->getQrCode();
    ASSERT_TRUE(waitUntil([&] { return script.checksOf("A") >= 2; }));
    fake.setRoute(kCodeRoute, codeReply("B"));
    presenter->getQrCode();
    ASSERT_TRUE(waitUntil([&] { return script.checksOf("B") >= 2; }));
    // A's checks stop once B's code arrives, while B's go on.
    settledChecks("A");
    EXPECT_GT(script.checksOf("B"), 2);
    EXPECT_EQ(codes, (QrCodes{{"content-A", 200}, {"content-B", 200}}));
}

TEST_F(QrPresenterE2e, CodeWithoutContentStillStartsPolling)
{
    // The answer has an id but no content.
    fake.setRoute(kCodeRoute, fake_endpoints::answer(200, "ok", {{"qrcode_id", "C"}}));
    auto presenter = makePresenter();
    presenter->getQrCode();
    ASSERT_TRUE(waitUntil([&] { return script.checksOf("C") >= 2; }));
    // The code is reported with empty content and 200, and polling of C still starts.
    EXPECT_EQ(codes, (QrCodes{{"", 200}}));
}

struct CodeFailure {
    const char* what;
    FakeReply reply;
    int code;
};

void PrintTo(const CodeFailure& c, std::ostream* os)
{
    *os << c.what;
}

class CodeFailures : public QrPresenterE2e, public testing::WithParamInterface<CodeFailure> {};

TEST_P(CodeFailures, ReportAnEmptyCodeAndNoPoll)
{
    fake.setRoute(kCodeRoute, GetParam().reply);
    auto presenter = makePresenter();
    presenter->getQrCode();
    ASSERT_TRUE(waitUntil([&] { return codes.size() == 1; }));
    runEventsFor(200);
    EXPECT_EQ(codes, (QrCodes{{"", GetParam().code}}));
    EXPECT_EQ(requestsTo(fake, kStatusRoute), 0);
}

// A service answer that is refused or unreadable reports 0; an HTTP error or a closed connection
// reports -1; neither starts a poll.
INSTANTIATE_TEST_SUITE_P(Replies, CodeFailures,
                         testing::Values(CodeFailure{"refused", fake_endpoints::answer(500, "no"), 0},
                                         CodeFailure{"garbled", FakeReply::text(200, "garbage"), 0},
                                         CodeFailure{"http502", FakeReply::text(502, "gateway"), -1},
                                         CodeFailure{"closed", FakeReply::closeWithoutAnswer(), -1}),
                         [](const testing::TestParamInfo<CodeFailure>& info) { return std::string(info.param.what); });

TEST_F(QrPresenterE2e, IdFromTheServiceCannotAddKeysToTheCheck)
{
    // An id holding a quote and JSON syntax must reach the check as one string value, not as extra
    // keys.
    const QString id = R"(A","devid":"other)";
    fake.setRoute(kCodeRoute, codeReply(id));
    auto presenter = makePresenter();
    presenter->getQrCode();
    ASSERT_TRUE(waitUntil([&] { return script.checksOf(id) >= 1; }));
    EXPECT_EQ(sentJson(fake, kStatusRoute), (QJsonObject{{"qrcode_id", id}}));
}

TEST_F(QrPresenterE2e, PollsEveryHalfSecondByDefault)
{
    // The default interval, used by a presenter built without one.
    EXPECT_EQ(QrLoginPresenter::kPollIntervalMs, 500);
    QMutex mutex;
    std::vector<qint64> arrivals;
    qint64 codeAskedAt = -1;
    QElapsedTimer clock;
    clock.start();
    fake.setRoute(kCodeRoute, [&](const FakeServiceRequest&) {
        QMutexLocker lock(&mutex);
        // Times are taken on the fake's side, under the mutex shared with the test thread.
        codeAskedAt = clock.elapsed();
        return codeReply("A");
    });
    fake.setRoute(kStatusRoute, [&](const FakeServiceRequest&) {
        QMutexLocker lock(&mutex);
        arrivals.push_back(clock.elapsed());
        return fake_endpoints::answer(206, "waiting");
    });
    QrLoginPresenter presenter;
    presenter.getQrCode();
    ASSERT_TRUE(waitUntil(
        [&] {
            QMutexLocker lock(&mutex);
            return arrivals.size() >= 3;
        },
        15000));
    QMutexLocker lock(&mutex);
    // One check at once, then one per interval: never faster (timers may fire
    // a little early). Measured from the code's request, which comes before
    // the poll starts: the first check's own trip may be the slowest one.
    ASSERT_GE(codeAskedAt, 0);
    // Three checks at nominal 0, 500 and 1000 ms after the code; 900 allows 100 ms for timers that
    // fire early.
    EXPECT_GE(arrivals[2] - codeAskedAt, 900);
}

TEST_F(QrPresenterE2e, LoginWithoutAnAccountSetListsAndEnds)
{
    // No acct_data in the confirmation, so login lists the account sets.
    script.setStatuses("A", {200}, {{"uid", "u7"}, {"token", "t7"}, {"access_token", "a7"}});
    auto presenter = makePresenter();
    presenter->getQrCode();
    ASSERT_TRUE(waitUntil([&] { return statuses == Statuses{200}; }));
    std::vector<Progress> progress;
    presenter->login(
        [&](bool ok, bool finished, const std::string& m) {
            progress.push_back({ok, finished, m});
        },
        [](ReponseResult<RdpConnectResult>&) {});
    ASSERT_TRUE(waitUntil([&] { return progress.size() == 2; }));
    EXPECT_EQ(progress, (std::vector<Progress>{{true, false, "获取账套中.."}, {true, true, "ok"}}));
    EXPECT_EQ(presenter->getUid(), "u7");
    EXPECT_EQ(presenter->getToken(), "t7");
    // The account-set list request carries the access token, token and uid from the confirmation.
    EXPECT_EQ(sentJson(fake, "/service/qevdepclient/get_org_prodinfo"),
              (QJsonObject{{"access_token", "a7"}, {"token", "t7"}, {"uid", "u7"}}));
    EXPECT_EQ(presenter->getLoginenterpriseInfos().size(), 1U);
}

TEST_F(QrPresenterE2e, LoginEntersTheAccountSetOfTheConfirmation)
{
    // Records calls made by the presenter when it enters an account set.
    RecordingRdpProvider provider;
    script.setStatuses("A", {200},
                       {{"uid", "u7"}, {"token", "t7"}, {"acct_data", QJsonObject{{"tid", "t-1"}, {"acctid", "a-1"}}}});
    auto presenter = makePresenter();
    presenter->getQrCode();
    ASSERT_TRUE(waitUntil([&] { return statuses == Statuses{200}; }));
    std::vector<Progress> progress;
    presenter->login(
        [&](bool ok, bool finished, const std::string& m) {
            progress.push_back({ok, finished, m});
        },
        [](ReponseResult<RdpConnectResult>&) {});
    // With acct_data, login enters that account set directly with the confirmation's uid and
    // account id.
    ASSERT_TRUE(waitUntil([&] { return provider.record.entries == 1; }));
    EXPECT_EQ(provider.record.uid, "u7");
    EXPECT_EQ(provider.record.account.acctid, "a-1");
    // Only the first progress report comes on this path.
    EXPECT_EQ(progress.size(), 1U);
    presenter->enterAcc();
    EXPECT_EQ(provider.record.enterAccCalls, 1);
}

TEST_F(QrPresenterE2e, NumericUidGivesAnEmptyUid)
{
    // A uid that is a number, not a string, is read as empty, while the token is still read.
    script.setStatuses("A", {200}, {{"uid", 7}, {"token", "t7"}});
    auto presenter = makePresenter();
    presenter->getQrCode();
    ASSERT_TRUE(waitUntil([&] { return statuses == Statuses{200}; }));
    // Empty callbacks are accepted by login.
    presenter->login({}, {});
    EXPECT_EQ(presenter->getUid(), "");
    EXPECT_EQ(presenter->getToken(), "t7");
}

TEST_F(QrPresenterE2e, BeforeAConfirmedLoginThereIsNothingToEnter)
{
    RecordingRdpProvider provider;
    auto presenter = makePresenter();
    // Without a confirmed login, enterAcc passes nothing on.
    presenter->enterAcc();
    EXPECT_TRUE(presenter->getLoginenterpriseInfos().empty());
    EXPECT_EQ(provider.record.enterAccCalls, 0);
    EXPECT_TRUE(presenter->getUid().empty());
}

TEST_F(QrPresenterE2e, DestroyedDuringTheCodeRequestReportsNothing)
{
    fake.setRoute(kCodeRoute, codeReply("A").hold());
    auto presenter = makePresenter();
    presenter->getQrCode();
    ASSERT_TRUE(fake.waitForRequests(1, 5000));
    // Destroying the presenter with its code request open: the later answer is neither reported
    // nor starts a poll.
    presenter.reset();
    fake.releaseHeld();
    ASSERT_TRUE(fake.waitForAnswers(1, 5000));
    runEventsFor(300);
    EXPECT_TRUE(codes.empty());
    EXPECT_EQ(requestsTo(fake, kStatusRoute), 0);
}

TEST_F(QrPresenterE2e, DestroyedWhilePollingLeavesNothingRunning)
{
    fake.setRoute(kStatusRoute, fake_endpoints::answer(208, "held").hold());
    auto presenter = makePresenter();
    presenter->getQrCode();
    // Four held checks are in flight when the presenter goes.
    ASSERT_TRUE(waitUntil([&] { return requestsTo(fake, kStatusRoute) >= 4; }));
    presenter.reset();
    // Settled before and after the release: no ticks after destruction, and the released answers
    // report nothing.
    settledStatusRequests();
    fake.releaseHeld();
    settledStatusRequests();
    EXPECT_TRUE(statuses.empty());
    EXPECT_EQ(codes, (QrCodes{{"content-A", 200}}));
}

class DeletedInsideAListener : public QrPresenterE2e {
protected:
    // A presenter whose listeners delete it on the first report of that kind.
    QrLoginPresenter* selfDeleting(bool onCode, bool onStatus)
    {
        auto* presenter = new QrLoginPresenter(kFastPollMs);
        presenter->setQrCodeResponseListener([this, presenter, onCode](const std::string& content, int code) {
            codes.emplace_back(content, code);
            if (onCode) {
                delete presenter;
            }
        });
        presenter->setRespQrCodeStatusListener([this, presenter, onStatus](int status) {
            statuses.push_back(status);
            if (onStatus) {
                delete presenter;
            }
        });
        return presenter;
    }
};

TEST_F(DeletedInsideAListener, OnTheCode)
{
    // Deleted on its code report; the poll started by that answer must stop too.
    selfDeleting(true, false)->getQrCode();
    ASSERT_TRUE(waitUntil([&] { return codes.size() == 1; }));
    settledChecks("A");
    EXPECT_EQ(codes, (QrCodes{{"content-A", 200}}));
}

TEST_F(DeletedInsideAListener, OnTheConfirmation)
{
    script.setStatuses("A", {208, 200});
    QrLoginPresenter* presenter = selfDeleting(false, false);
    // Replaces the status listener so the deletion happens on 200 only, not on the 208 before it.
    presenter->setRespQrCodeStatusListener([this, presenter](int status) {
        statuses.push_back(status);
        if (status == 200) {
            delete presenter;
        }
    });
    presenter->getQrCode();
    ASSERT_TRUE(waitUntil([&] { return statuses.size() == 2; }));
    settledChecks("A");
    EXPECT_EQ(statuses, (Statuses{208, 200}));
}

TEST_F(DeletedInsideAListener, OnTheCancelOfPause)
{
    fake.setRoute(kCodeRoute, codeReply("A").hold());
    QrLoginPresenter* presenter = selfDeleting(true, false);
    presenter->getQrCode();
    ASSERT_TRUE(fake.waitForRequests(1, 5000));
    // pause reports the empty code at once, so the presenter is deleted inside its own pause call.
    presenter->pause();
    EXPECT_EQ(codes, (QrCodes{{"", 0}}));
    fake.releaseHeld();
    // The held code answer arrives after deletion and reports nothing.
    runEventsFor(300);
    EXPECT_EQ(codes.size(), 1U);
}

TEST_F(DeletedInsideAListener, OnAFailedCheck)
{
    fake.setRoute(kStatusRoute, FakeReply::text(500, "broken"));
    QrLoginPresenter* presenter = selfDeleting(false, false);
    // Deletes on the failure report only, not on the first code report.
    presenter->setQrCodeResponseListener([this, presenter](const std::string& content, int code) {
        codes.emplace_back(content, code);
        if (code == -1) {
            delete presenter;
        }
    });
    presenter->getQrCode();
    ASSERT_TRUE(waitUntil([&] { return codes.size() == 2; }));
    runEventsFor(500);
    EXPECT_EQ(codes.size(), 2U);
}

} // namespace
