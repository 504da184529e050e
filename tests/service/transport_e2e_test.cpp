// The HTTP transport against the fake service on 127.0.0.1: what goes on the
// wire, how each outcome reaches the callback, cancel races, lifetimes, and
// certificate checks.
#include "fake_service/FakeService.h"
#include "foundation/device/DeviceUtils.h"
#include "service/net/CppCurlReqManager.h"
#include "service/net/CppNetManager.h"
#include "service/net/TransportLimits.h"
#include "service/support/ServiceTestApp.h"

#include <QTcpServer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <set>

namespace {

// Waits without running events, so that a result stays in the queue.
bool waitForQueuedResult(const CppCurlReqManager& manager)
{
    // Only sleeps and never runs events, because running the event loop would deliver the queued
    // result. The cancel and destroy tests need to act after the result is queued but before it is
    // delivered.
    QDeadlineTimer deadline(5000);
    while (!manager.hasQueuedResult() && !deadline.hasExpired()) {
        QThread::msleep(2);
    }
    return manager.hasQueuedResult();
}

class TransportE2e : public testing::Test {
protected:
    // Each test gets its own fake, started and made the service base, so relative paths such as
    // "web/version/index" reach it.
    void SetUp() override { ASSERT_TRUE(startAsTheService(fake)); }

    void TearDown() override
    {
        // Both the limits and the extra CA variable are process-wide, so they are restored here to
        // keep them from leaking into later tests.
        TransportLimits::set(TransportLimits());
        unsetenv("QEV_SERVICE_EXTRA_CA_FILE");
    }

    std::string url(const char* path) const { return fake.baseUrl().toStdString() + path; }

    // Names are lower-cased, so the set compares equal whatever case the client used.
    static std::set<std::string> headerNames(const FakeHttpRequest& request)
    {
        std::set<std::string> names;
        for (const auto& header : request.headers) {
            names.insert(header.first.toLower().toStdString());
        }
        return names;
    }

    FakeService fake;
};

TEST_F(TransportE2e, PostSendsSortedFormWithTheClientsUserAgent)
{
    CppNetManager manager;
    CallbackRecord record;
    // The pairs are given unsorted; the expected body below shows they go out sorted by key and
    // joined with &.
    manager.post("web/version/index", {{"b", "2"}, {"a", "1"}}, recordInto(record));
    ASSERT_TRUE(waitUntil([&] { return record.calls == 1; }));

    EXPECT_EQ(record.status, 200);
    EXPECT_EQ(record.body, R"({"code":200,"data":{"is_update":0}})");
    EXPECT_TRUE(record.onMainThread);
    const FakeHttpRequest request = fake.requests().at(0).http;
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/web/version/index");
    EXPECT_EQ(request.body, "a=1&b=2");
    EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
    // Written exactly so: lower-case name, no blank after the colon.
    const std::string agent = "pc (" + DeviceUtils::kernelType() + ";" + DeviceUtils::prettyProductName() + ")";
    ASSERT_TRUE(request.headers.contains({"user-agent", QByteArray::fromStdString(agent)}));
    // The full set of names shows that a POST carries no header beyond these five.
    EXPECT_EQ(headerNames(request),
              (std::set<std::string>{"host", "user-agent", "accept", "content-type", "content-length"}));
    EXPECT_EQ(CppNetManager::userAgent(), agent);
}

TEST_F(TransportE2e, GetUsesAFullUrlAsGiven)
{
    CppNetManager manager;
    CallbackRecord record;
    manager.get(url("/qev/qevcloud/qevcloud_domain.txt"), recordInto(record));
    ASSERT_TRUE(waitUntil([&] { return record.calls == 1; }));

    EXPECT_EQ(record.status, 200);
    EXPECT_NE(record.body.find("zovize_server_url_ssl"), std::string::npos);
    const FakeHttpRequest request = fake.requests().at(0).http;
    EXPECT_EQ(request.method, "GET");
    EXPECT_TRUE(request.body.isEmpty());
    // Unlike the POST above, a GET carries neither Content-Type nor Content-Length.
    EXPECT_EQ(headerNames(request), (std::set<std::string>{"host", "user-agent", "accept"}));
}

// One row per reply from the fake. It says whether to POST or GET, and gives the body, status and
// log line that the callback and the console must show.
struct OutcomeCase {
    const char* name;
    FakeReply reply;
    bool isPost;
    const char* body;
    int status;
    const char* logged; // exactly one such line; "" for no ERROR line at all
};

void PrintTo(const OutcomeCase& c, std::ostream* os)
{
    *os << c.name;
}

class TransportOutcomes : public TransportE2e, public testing::WithParamInterface<OutcomeCase> {};

TEST_P(TransportOutcomes, ReachTheCallbackOnceWithTheDocumentedStatus)
{
    const OutcomeCase& c = GetParam();
    fake.setRoute("/web/version/cert", c.reply);
    CppNetManager manager;
    CallbackRecord record;
    // The capture starts before the request, so the failure line is caught whichever thread logs
    // it.
    StdoutCapture capture;
    if (c.isPost) {
        manager.post("web/version/cert", {{"Cipher", "SECRETVALUE"}, {"State", "0123"}}, recordInto(record));
    } else {
        manager.get("web/version/cert", recordInto(record));
    }
    ASSERT_TRUE(waitUntil([&] { return record.calls == 1; }));
    // Gives a second delivery, if any, time to arrive before calls is checked to be exactly one.
    runEventsFor(50);
    const std::string log = capture.take();

    EXPECT_EQ(record.calls, 1);
    EXPECT_EQ(record.body, c.body);
    EXPECT_EQ(record.status, c.status);
    // An empty logged string means no error is expected at all, so any ERROR line fails the case.
    if (*c.logged) {
        EXPECT_EQ(countOf(log, c.logged), 1) << log;
    } else {
        EXPECT_EQ(countOf(log, "ERROR"), 0) << log;
    }
    // The Cipher value works as a marker: its absence from all output shows that form values stay
    // out of the log, even when the request fails.
    EXPECT_EQ(countOf(log, "SECRETVALUE"), 0) << "form values must never be logged: " << log;
}

// emptyOk and emptyNotFound show that an empty body is delivered with status 0 whatever the HTTP
// code was, when the transfer itself ended normally. truncatedAfterStatus keeps the 200 that had
// already arrived.
INSTANTIATE_TEST_SUITE_P(Replies, TransportOutcomes,
                         testing::Values(OutcomeCase{"ok", FakeReply::text(200, "hello"), true, "hello", 200, ""},
                                         OutcomeCase{"emptyOk", FakeReply::text(200, ""), true, "", 0, ""},
                                         OutcomeCase{"notFoundPost", FakeReply::text(404, "missing"), true, "missing",
                                                     404, "post请求异常[404]"},
                                         OutcomeCase{"serverErrorGet", FakeReply::text(500, "boom"), false, "boom", 500,
                                                     "get请求异常[500],"},
                                         OutcomeCase{"emptyNotFound", FakeReply::text(404, ""), false, "", 0, ""},
                                         OutcomeCase{"truncatedAfterStatus", FakeReply::truncated(200), true, "", 200,
                                                     "http failed! res: 18, statusCode: 200"},
                                         OutcomeCase{"closedWithoutAnswer", FakeReply::closeWithoutAnswer(), true, "",
                                                     0, "http failed! res: 52, statusCode: 0"}),
                         [](const testing::TestParamInfo<OutcomeCase>& info) { return std::string(info.param.name); });

TEST_F(TransportE2e, RefusedConnectionGivesStatusZeroAndOneFailureLine)
{
    // Port 0 lets the system pick a free port. Closing the server at once leaves a port that
    // nothing listens on, so the connection is refused.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 closedPort = probe.serverPort();
    probe.close();

    CppNetManager manager;
    CallbackRecord record;
    StdoutCapture capture;
    manager.get("http://127.0.0.1:" + std::to_string(closedPort) + "/x", recordInto(record));
    ASSERT_TRUE(waitUntil([&] { return record.calls == 1; }));
    const std::string log = capture.take();

    EXPECT_EQ(record.status, 0);
    EXPECT_TRUE(record.body.empty());
    EXPECT_EQ(countOf(log, "http failed! res: 7, statusCode: 0"), 1) << log;
    // The failure log also carries the request headers, which is checked here through the
    // user-agent prefix.
    EXPECT_EQ(countOf(log, "header: [user-agent:pc ("), 1) << log;
}

TEST_F(TransportE2e, SilentServerEndsAtTheTotalTimeLimit)
{
    TransportLimits limits;
    // A 700 ms limit against a 5000 ms wait means the transfer must end through the limit, well
    // before the wait gives up.
    limits.totalTimeoutMs = 700;
    TransportLimits::set(limits);
    fake.setRoute("/slow", FakeReply::silent());

    CppNetManager manager;
    CallbackRecord record;
    StdoutCapture capture;
    manager.get("slow", recordInto(record));
    ASSERT_TRUE(waitUntil([&] { return record.calls == 1; }, 5000));

    EXPECT_EQ(record.status, 0);
    EXPECT_EQ(countOf(capture.take(), "http failed! res: 28, statusCode: 0"), 1);
}

TEST_F(TransportE2e, DrippingServerEndsAtTheLowSpeedLimit)
{
    TransportLimits limits;
    // One second below the rate is enough to end the transfer; the 8000 ms wait leaves room beyond
    // it.
    limits.lowSpeedTimeSec = 1;
    TransportLimits::set(limits);
    fake.setRoute("/drip", FakeReply::drip(400)); // 2.5 bytes/s, below the 10 bytes/s limit

    CppNetManager manager;
    CallbackRecord record;
    StdoutCapture capture;
    manager.get("drip", recordInto(record));
    ASSERT_TRUE(waitUntil([&] { return record.calls == 1; }, 8000));

    // The status line had arrived, so its code comes with the empty body.
    EXPECT_EQ(record.status, 200);
    EXPECT_TRUE(record.body.empty());
    EXPECT_EQ(countOf(capture.take(), "http failed! res: 28, statusCode: 200"), 1);
}

TEST_F(TransportE2e, LargeFormArrivesWhole)
{
    const std::string big(1536 * 1024, 'x'); // large enough for libcurl to ask "Expect: 100-continue"
    CppNetManager manager;
    CallbackRecord record;
    manager.post("web/version/index", {{"big", big}}, recordInto(record));
    ASSERT_TRUE(waitUntil([&] { return record.calls == 1; }));
    EXPECT_EQ(record.status, 200);
    const FakeHttpRequest request = fake.requests().at(0).http;
    EXPECT_TRUE(request.hasHeader("Expect"));
    // The fake saw the whole body: 1536 * 1024 = 1572864 bytes of value plus the four bytes of
    // "big=", which makes 1572868.
    EXPECT_EQ(request.body.size(), int(big.size() + 4));
}

TEST_F(TransportE2e, FormValueWithAmpersandIsRefused)
{
    CppNetManager manager;
    CallbackRecord record;
    // Joined unescaped, this value would add a second key. The request is refused before sending:
    // status 0, and nothing reaches the fake.
    manager.post("web/version/index", {{"a", "1&b=2"}}, recordInto(record));
    ASSERT_TRUE(waitUntil([&] { return record.calls == 1; }));
    EXPECT_EQ(record.status, 0);
    EXPECT_TRUE(fake.requests().isEmpty());
}

TEST_F(TransportE2e, CancelRightAfterStartCallsBackOnceWithTheCode)
{
    CppNetManager manager;
    CallbackRecord record;
    manager.get("web/version/index", recordInto(record));
    // Cancels before the worker could answer; the negative code reaches the callback as the
    // status.
    manager.cancel(-2);
    EXPECT_EQ(record.calls, 1); // at once, inside cancel
    EXPECT_EQ(record.status, -2);
    // Runs events long enough for the real answer to arrive, which must not lead to a second call.
    runEventsFor(300);
    EXPECT_EQ(record.calls, 1);
    EXPECT_TRUE(record.body.empty());
}

TEST_F(TransportE2e, CancelDuringTheTransferDropsTheLateResult)
{
    fake.setRoute("/held", FakeReply::text(200, "late").hold());
    CppNetManager manager;
    CallbackRecord record;
    manager.get("held", recordInto(record));
    // Waits until the fake holds the request, so the cancel falls in the middle of the transfer.
    ASSERT_TRUE(fake.waitForRequests(1, 5000));
    manager.cancel(-7);
    EXPECT_EQ(record.calls, 1);
    EXPECT_EQ(record.status, -7);

    // Releasing the held reply lets the worker finish. Its result must be dropped, so the status
    // stays at -7.
    fake.releaseHeld();
    ASSERT_TRUE(fake.waitForAnswers(1, 5000));
    runEventsFor(300);
    EXPECT_EQ(record.calls, 1);
    EXPECT_EQ(record.status, -7);
}

TEST_F(TransportE2e, CancelAfterTheResultWasQueuedDeliversOnlyTheCancel)
{
    // The lower-level manager is used because its hasQueuedResult query lets the test stop between
    // the worker finishing and the main thread delivering.
    CppCurlReqManager manager;
    CallbackRecord record;
    manager.get(url("/web/version/index"), recordInto(record));
    ASSERT_TRUE(waitForQueuedResult(manager));

    // The cancel must win over the queued 200: one call, status -2, empty body.
    manager.cancel(-2);
    EXPECT_EQ(record.calls, 1);
    runEventsFor(200);
    EXPECT_EQ(record.calls, 1);
    EXPECT_EQ(record.status, -2);
    EXPECT_TRUE(record.body.empty());
}

TEST_F(TransportE2e, CancelledManagerRefusesEverythingAfterwards)
{
    fake.setRoute("/held", FakeReply::text(200, "late").hold());
    CppNetManager manager;
    CallbackRecord first;
    manager.get("held", recordInto(first));
    manager.cancel(-2);
    // The second cancel finds nothing running and must not call back again or change the first
    // status.
    manager.cancel(-3);
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(first.status, -2);

    CallbackRecord later;
    manager.get("web/version/index", recordInto(later));
    manager.post("web/version/index", {{"a", "1"}}, recordInto(later));
    fake.releaseHeld();
    runEventsFor(300);
    EXPECT_EQ(later.calls, 0);
    EXPECT_EQ(first.calls, 1);
    // At most the held GET reaches the fake; neither request made after the cancel may go out.
    EXPECT_LE(fake.requests().size(), 1);
}

TEST_F(TransportE2e, CancelBeforeAnyRequestDoesNothing)
{
    CppNetManager manager;
    // With nothing running, the cancel neither calls back nor blocks the next request on this
    // manager.
    manager.cancel(-2);
    CallbackRecord record;
    manager.get("web/version/index", recordInto(record));
    ASSERT_TRUE(waitUntil([&] { return record.calls == 1; }));
    EXPECT_EQ(record.status, 200);
}

TEST_F(TransportE2e, DestroyedManagerNeverCallsBack)
{
    fake.setRoute("/held", FakeReply::text(200, "late").hold());
    CallbackRecord record;
    {
        // The manager is destroyed while the fake still holds its request; the later answer must
        // find no callback to call.
        CppNetManager manager;
        manager.get("held", recordInto(record));
        ASSERT_TRUE(fake.waitForRequests(1, 5000));
    }
    fake.releaseHeld();
    ASSERT_TRUE(fake.waitForAnswers(1, 5000));
    runEventsFor(300);
    EXPECT_EQ(record.calls, 0);
}

TEST_F(TransportE2e, DestroyedWhileTheResultIsQueuedNeverCallsBack)
{
    CallbackRecord record;
    {
        CppCurlReqManager manager;
        manager.get(url("/web/version/index"), recordInto(record));
        // Here the manager dies after the result is queued but before events deliver it.
        ASSERT_TRUE(waitForQueuedResult(manager));
    }
    runEventsFor(200);
    EXPECT_EQ(record.calls, 0);
}

TEST_F(TransportE2e, NewRequestReplacesTheRunningOne)
{
    fake.setRoute("/held", FakeReply::text(200, "late").hold());
    CppNetManager manager;
    CallbackRecord first;
    CallbackRecord second;
    manager.get("held", recordInto(first));
    ASSERT_TRUE(fake.waitForRequests(1, 5000));
    // A second request on the same manager takes over, and the first callback is never called.
    manager.get("web/version/index", recordInto(second));
    ASSERT_TRUE(waitUntil([&] { return second.calls == 1; }));
    fake.releaseHeld();
    // Two answers, the held one and the second request's, show that the dropped result was really
    // produced and then discarded.
    ASSERT_TRUE(fake.waitForAnswers(2, 5000));
    runEventsFor(200);
    EXPECT_EQ(first.calls, 0);
    EXPECT_EQ(second.status, 200);
}

TEST_F(TransportE2e, CallbackMayDestroyItsManagerOrStartTheNextRequest)
{
    auto* doomed = new CppNetManager();
    bool deleted = false;
    // Deleting the manager inside its own callback must not make the transport touch the freed
    // object afterwards.
    doomed->get("web/version/index", [&](std::string&, int) {
        delete doomed;
        deleted = true;
    });
    ASSERT_TRUE(waitUntil([&] { return deleted; }));

    auto* cancelling = new CppNetManager();
    bool cancelDeleted = false;
    cancelling->get("web/version/index", [&](std::string&, int status) {
        EXPECT_EQ(status, -2);
        delete cancelling;
        cancelDeleted = true;
    });
    // Cancel calls back synchronously, so the manager is already deleted when cancel returns.
    cancelling->cancel(-2);
    EXPECT_TRUE(cancelDeleted);

    CppNetManager chained;
    CallbackRecord second;
    int firstCalls = 0;
    chained.get("web/version/index", [&](std::string&, int) {
        ++firstCalls;
        // A new request started from inside the callback on the same manager must be accepted and
        // delivered.
        chained.get("web/version/log_level", recordInto(second));
    });
    ASSERT_TRUE(waitUntil([&] { return second.calls == 1; }));
    EXPECT_EQ(firstCalls, 1);
    EXPECT_NE(second.body.find("log_level"), std::string::npos);
    // Lets any stray event for the chained manager run while it still exists.
    runEventsFor(50);
}

TEST_F(TransportE2e, ManyRequestsAtOnceEachCallBackOnceOnTheMainThread)
{
    // Twenty-four managers run their transfers at the same time. Each must be called exactly once,
    // with status 200, on the main thread.
    constexpr int kRequests = 24;
    std::vector<std::unique_ptr<CppNetManager>> managers;
    std::vector<CallbackRecord> records(kRequests);
    for (int i = 0; i < kRequests; ++i) {
        managers.push_back(std::make_unique<CppNetManager>());
        // n gives each form its own body.
        managers.back()->post("web/version/index", {{"n", std::to_string(i)}}, recordInto(records[i]));
    }
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& r : records) {
            if (r.calls == 0) {
                return false;
            }
        }
        return true;
    }));
    runEventsFor(50);
    for (const auto& r : records) {
        EXPECT_EQ(r.calls, 1);
        EXPECT_EQ(r.status, 200);
        EXPECT_TRUE(r.onMainThread);
    }
}

struct UrlCase {
    const char* path;
    const char* expected; // "<base>" stands for the service base
};

void PrintTo(const UrlCase& c, std::ostream* os)
{
    *os << '"' << c.path << '"';
}

class UrlCompletion : public TransportE2e, public testing::WithParamInterface<UrlCase> {};

TEST_P(UrlCompletion, JoinsOnlyRelativePathsToTheServiceBase)
{
    std::string expected = GetParam().expected;
    const std::string marker = "<base>";
    // rfind at position 0 tests for the prefix: "<base>/service/x" becomes the fake's base
    // followed by "/service/x".
    if (expected.rfind(marker, 0) == 0) {
        expected = fake.baseUrl().toStdString() + expected.substr(marker.size());
    }
    EXPECT_EQ(CppNetManager::getCompletedBaseUrl(GetParam().path), expected);
}

// Absolute URLs pass unchanged whatever the letter case of the scheme, and an empty path stays
// empty instead of becoming the base.
INSTANTIATE_TEST_SUITE_P(Paths, UrlCompletion,
                         testing::Values(UrlCase{"service/x", "<base>/service/x"},
                                         UrlCase{"service/qevrdp/client_login", "<base>/service/qevrdp/client_login"},
                                         UrlCase{"HTTPS://Example.COM/a", "HTTPS://Example.COM/a"},
                                         UrlCase{"http://127.0.0.1:1/x", "http://127.0.0.1:1/x"}, UrlCase{"", ""}));

class TransportTls : public testing::Test {
protected:
    void SetUp() override
    {
        ensureServiceTestApp();
        // The TLS fake is built from options instead of through startAsTheService, so it is not
        // the service base, and fetch uses full URLs.
        FakeService::Options options = FakeService::buildOptions();
        options.tls = true;
        fake = std::make_unique<FakeService>(options);
        ASSERT_TRUE(fake->start());
    }
    void TearDown() override { unsetenv("QEV_SERVICE_EXTRA_CA_FILE"); }

    CallbackRecord fetch()
    {
        CppNetManager manager;
        CallbackRecord record;
        manager.get(fake->baseUrl().toStdString() + "/web/version/index", recordInto(record));
        // EXPECT instead of ASSERT, since gtest's ASSERT macros need a function returning void. On
        // a timeout the record still comes back, with zero calls.
        EXPECT_TRUE(waitUntil([&] { return record.calls == 1; }));
        return record;
    }

    std::unique_ptr<FakeService> fake;
};

TEST_F(TransportTls, SelfSignedServerIsRefusedByDefault)
{
    StdoutCapture capture;
    const CallbackRecord record = fetch();
    EXPECT_EQ(record.status, 0);
    EXPECT_EQ(countOf(capture.take(), "http failed! res: 60"), 1);
}

TEST_F(TransportTls, ServerIsTrustedThroughTheExtraCaFile)
{
    // The fake's own certificate file is named as the extra CA, so its self-signed certificate
    // verifies.
    setenv("QEV_SERVICE_EXTRA_CA_FILE", fake->certificateFile().toStdString().c_str(), 1);
    const CallbackRecord record = fetch();
    EXPECT_EQ(record.status, 200);
    EXPECT_EQ(record.body, R"({"code":200,"data":{"is_update":0}})");
}

TEST_F(TransportTls, UnreadableExtraCaFileFailsTheTransfer)
{
    // A path that cannot be read is logged once and fails the transfer; it is not silently
    // skipped.
    setenv("QEV_SERVICE_EXTRA_CA_FILE", "/nonexistent/ca.pem", 1);
    StdoutCapture capture;
    const CallbackRecord record = fetch();
    const std::string log = capture.take();
    EXPECT_EQ(record.status, 0);
    EXPECT_EQ(countOf(log, "extra CA file unusable: /nonexistent/ca.pem"), 1) << log;
    EXPECT_EQ(countOf(log, "http failed! res: 77"), 1) << log;
}

} // namespace
