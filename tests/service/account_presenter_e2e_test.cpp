// The account-set presenter against the fake service, and the account-set
// road of the login presenter that stands on it.
#include "fake_service/FakeService.h"
#include "fake_service/FakeServiceEndpoints.h"
#include "foundation/data/CLoginHistories.h"
#include "foundation/settings/CAppSetting.h"
#include "service/presenters/AccountPresenter.h"
#include "service/presenters/CProductPresenter.h"
#include "service/support/PresenterTestEnv.h"
#include "service/support/ServiceTestApp.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <ostream>

namespace {

// Routes as the fake sees them in the HTTP target, with the leading slash; setRoute and sentJson
// key on these same strings, so a route the presenter posts elsewhere would leave sentJson empty.
constexpr char kListRoute[] = "/service/qevdepclient/get_org_prodinfo";
constexpr char kWebConnRoute[] = "/service/qevdepclient/get_web_prod_conninfo";
constexpr char kCaptchaRoute[] = "/service/qevdepclient/sms_userlogin_captcha";
// The message the presenters hand on when a reply never becomes a readable service answer, as in
// the plain-text 503 and 500 cases below; a service answer with its own message is handed on
// unchanged instead.
constexpr char kNetworkError[] = "网络错误，请重试";

// One account-set entry in the reply's field names; acctloginnum is given as 3 so that the listing
// test can see a number survive the parse.
QJsonObject account(const QString& id, const QString& name)
{
    return {{"acctid", id},         {"acctname", name},      {"productname", "QEV"},
            {"product_id", "p"},    {"productdescribe", ""}, {"productshortname", "Q"},
            {"srcproductname", ""}, {"acctloginnum", 3},     {"expire", "2030-01-01"}};
}

// Reply data with two enterprises in a fixed order: t-1 holds a-1 and a-2, and t-2 holds only a-3.
// The account-set tests enter t-2/a-3, the login test takes t-1/a-2 from the history, and t-1/a-3
// is the mismatched pair.
QJsonObject twoEnterprises()
{
    return {
        {"orgdata",
         QJsonArray{QJsonObject{{"tid", "t-1"},
                                {"name", QStringLiteral("甲公司")},
                                {"acctdata", QJsonArray{account("a-1", "one"), account("a-2", "two")}}},
                    QJsonObject{{"tid", "t-2"}, {"name", "B"}, {"acctdata", QJsonArray{account("a-3", "three")}}}}}};
}

// Captures one listAccount callback; calls counts deliveries, so a second callback would show as 2
// rather than silently overwrite the first.
struct ListOutcome {
    int calls = 0;
    bool ok = false;
    std::string message;
    AccountPresenter::EnterpriseList enterprises;
};

class AccountPresenterE2e : public testing::Test {
protected:
    // presenterSettings is kept for tests that read the device id back. startAsTheService points
    // the client at the fake, and serveEndpoints installs answers for the service's routes. That
    // is why CaptchaNumbers and WebConnInfo succeed without setting a route.
    void SetUp() override
    {
        settings = &presenterSettings(true);
        ASSERT_TRUE(startAsTheService(fake));
        fake_endpoints::serveEndpoints(fake);
    }

    // Runs one listing with uid u1, access token acc and token tok, then waits for its single
    // callback. The callback gets the enterprises by non-const reference and moves them out.
    // EXPECT is used rather than ASSERT because gtest's ASSERT macros only work in functions
    // returning void.
    ListOutcome list()
    {
        AccountPresenter presenter;
        ListOutcome outcome;
        presenter.listAccount("u1", "acc", "tok",
                              [&](bool ok, const std::string& message, AccountPresenter::EnterpriseList& enterprises) {
                                  ++outcome.calls;
                                  outcome.ok = ok;
                                  outcome.message = message;
                                  outcome.enterprises = std::move(enterprises);
                              });
        EXPECT_TRUE(waitUntil([&] { return outcome.calls == 1; }));
        return outcome;
    }

    CAppSetting* settings = nullptr;
    FakeService fake;
};

TEST_F(AccountPresenterE2e, ListsEnterprisesAndTheirAccountSetsInReplyOrder)
{
    fake.setRoute(kListRoute, fake_endpoints::answer(200, "listed", twoEnterprises()));
    const ListOutcome outcome = list();
    EXPECT_TRUE(fake.requests().at(0).envelope.accepted());
    // listAccount takes uid, access token and token in that parameter order; the body sent carries
    // them under uid, access_token and token.
    EXPECT_EQ(sentJson(fake, kListRoute), (QJsonObject{{"access_token", "acc"}, {"token", "tok"}, {"uid", "u1"}}));
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.message, "listed");
    // Enterprises and their accounts keep the order of orgdata and acctdata in the reply; indexes
    // 0 and 1 below rely on that.
    ASSERT_EQ(outcome.enterprises.size(), 2U);
    EXPECT_EQ(outcome.enterprises[0]->tid, "t-1");
    EXPECT_EQ(outcome.enterprises[0]->name, "甲公司");
    ASSERT_EQ(outcome.enterprises[0]->accounts.size(), 2U);
    EXPECT_EQ(outcome.enterprises[0]->accounts[1]->acctid, "a-2");
    EXPECT_EQ(outcome.enterprises[0]->accounts[1]->acctloginnum, 3);
    EXPECT_EQ(outcome.enterprises[1]->tid, "t-2");
    EXPECT_EQ(outcome.enterprises[1]->accounts.at(0)->acctname, "three");
}

TEST_F(AccountPresenterE2e, ListingWithoutOrgdataIsAnEmptySuccess)
{
    // An answer with no data object at all still counts as success, with the service's message and
    // no enterprises.
    fake.setRoute(kListRoute, fake_endpoints::answer(200, "nothing"));
    const ListOutcome outcome = list();
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.message, "nothing");
    EXPECT_TRUE(outcome.enterprises.empty());
}

TEST_F(AccountPresenterE2e, ListingFailures)
{
    // Plain text is not an enciphered service answer, so the 503 ends in kNetworkError. The 401
    // below is a service answer, so its own message comes through and no enterprises are handed
    // out.
    fake.setRoute(kListRoute, FakeReply::text(503, "down"));
    ListOutcome outcome = list();
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.message, kNetworkError);

    fake.setRoute(kListRoute, fake_endpoints::answer(401, QStringLiteral("登录已过期")));
    outcome = list();
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.message, "登录已过期");
    EXPECT_TRUE(outcome.enterprises.empty());
}

// The number as typed, then the mobile and ccode the captcha request is expected to carry.
struct CaptchaCase {
    const char* mobile;
    const char* sentMobile;
    const char* sentCcode;
};

// gtest prints a parameter with this when a case fails; only the typed number is shown.
void PrintTo(const CaptchaCase& c, std::ostream* os)
{
    *os << c.mobile;
}

class CaptchaNumbers : public AccountPresenterE2e, public testing::WithParamInterface<CaptchaCase> {};

// Runs against the fake's installed captcha answer; each case sends exactly one request, so
// sentJson reads that case's body.
TEST_P(CaptchaNumbers, SendNumberAndCountryCode)
{
    AccountPresenter presenter;
    int calls = 0;
    bool ok = false;
    presenter.sendCaptcha(GetParam().mobile, [&](bool success, const std::string&) {
        ++calls;
        ok = success;
    });
    ASSERT_TRUE(waitUntil([&] { return calls == 1; }));
    EXPECT_TRUE(ok);
    EXPECT_TRUE(fake.requests().at(0).envelope.accepted());
    EXPECT_EQ(sentJson(fake, kCaptchaRoute),
              (QJsonObject{{"ccode", GetParam().sentCcode}, {"mobile", GetParam().sentMobile}}));
}

// A leading country code and dash is split off, with or without "+": "852-61234567" sends ccode
// 852 and mobile 61234567. Surrounding blanks are trimmed, and ccode defaults to 86. "1-2-3" has
// two dashes and a lone "-" has nothing around it, so both go out unchanged with ccode 86.
INSTANTIATE_TEST_SUITE_P(Numbers, CaptchaNumbers,
                         testing::Values(CaptchaCase{"+86-13800000000", "13800000000", "86"},
                                         CaptchaCase{" 13800000000 ", "13800000000", "86"},
                                         CaptchaCase{"852-61234567", "61234567", "852"},
                                         CaptchaCase{"1-2-3", "1-2-3", "86"}, CaptchaCase{"-", "-", "86"}));

// One presenter makes two calls in turn. A service refusal hands on its own message, while a
// plain-text 500 hands on kNetworkError; both report failure.
TEST_F(AccountPresenterE2e, CaptchaOutcomes)
{
    AccountPresenter presenter;
    std::vector<std::pair<bool, std::string>> seen;
    const auto record = [&](bool ok, const std::string& message) { seen.emplace_back(ok, message); };
    fake.setRoute(kCaptchaRoute, fake_endpoints::answer(429, QStringLiteral("发送太频繁")));
    presenter.sendCaptcha("13800000000", record);
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 1; }));
    fake.setRoute(kCaptchaRoute, FakeReply::text(500, "x"));
    presenter.sendCaptcha("13800000000", record);
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen[0], std::make_pair(false, std::string("发送太频繁")));
    EXPECT_EQ(seen[1], std::make_pair(false, std::string(kNetworkError)));
}

class WebConnInfo : public AccountPresenterE2e {
protected:
    // Asks for the connection info with fixed browser id and code against the given base. After
    // the first callback, 50 ms more of events give a stray second callback the chance to show,
    // and calls must still be 1.
    std::pair<std::string, int> fetch(const std::string& base)
    {
        AccountPresenter presenter;
        int calls = 0;
        std::pair<std::string, int> result;
        presenter.getWebConnInfo("browser-1", "code-1", base, [&](std::string& reply, int status) {
            ++calls;
            result = {reply, status};
        });
        EXPECT_TRUE(waitUntil([&] { return calls == 1; }));
        runEventsFor(50);
        EXPECT_EQ(calls, 1);
        return result;
    }
};

TEST_F(WebConnInfo, SendsTheLaunchAndTheDeviceToTheServiceBase)
{
    // The fake's base, with and without a trailing slash, must both reach the same route and get
    // the installed answer carrying web_api_server.
    for (const std::string& base : {fake.baseUrl().toStdString(), fake.baseUrl().toStdString() + "/"}) {
        const auto [reply, status] = fetch(base);
        EXPECT_EQ(status, 200);
        EXPECT_NE(reply.find("\"web_api_server\""), std::string::npos) << reply;
    }
    ASSERT_EQ(fake.requests().size(), 2);
    for (const FakeServiceRequest& request : fake.requests()) {
        // No doubled "/" after a base that ends in one.
        EXPECT_EQ(request.http.target, kWebConnRoute);
        EXPECT_TRUE(request.envelope.accepted());
    }
    const QJsonObject sent = sentJson(fake, kWebConnRoute);
    EXPECT_EQ(sent.value("browserid"), "browser-1");
    EXPECT_EQ(sent.value("code"), "code-1");
    // The device id comes from the settings the fixture kept; devname and macid are the fixed
    // values the presenter sends here, and localip only has to be non-empty.
    EXPECT_EQ(sent.value("devid").toString().toStdString(), settings->getDeviceId());
    EXPECT_EQ(sent.value("devname"), "ubuntu");
    EXPECT_EQ(sent.value("macid"), "0.0.0.0");
    EXPECT_FALSE(sent.value("localip").toString().isEmpty());
}

TEST_F(WebConnInfo, BaseWithoutSchemeIsAPathUnderTheServiceBase)
{
    // A base with no scheme is joined as a path under the service base, so "edge" becomes
    // /edge/service/...; the route is set there to answer plain text.
    fake.setRoute("/edge/service/qevdepclient/get_web_prod_conninfo", FakeReply::text(200, "raw"));
    const auto [reply, status] = fetch("edge");
    ASSERT_EQ(fake.requests().size(), 1);
    EXPECT_EQ(fake.requests().at(0).http.target, "/edge/service/qevdepclient/get_web_prod_conninfo");
    // The envelope hands back what it deciphered: the presenter does not judge it.
    EXPECT_EQ(status, 200);
}

TEST_F(WebConnInfo, OtherOriginsAreRefusedWithoutARequest)
{
    // Each base differs from the fake's origin in host spelling, scheme, port or host, or has no
    // host at all. Each must end with status 0, an empty reply and no request at the fake. The
    // port expression picks 1 unless the fake itself is on 1, so it never matches.
    const std::string port = std::to_string(fake.port());
    for (const std::string& base : {"http://localhost:" + port, "https://127.0.0.1:" + port,
                                    "http://127.0.0.1:" + std::to_string(fake.port() == 1 ? 2 : 1),
                                    std::string("https://evil.example"), std::string("http://")}) {
        const auto [reply, status] = fetch(base);
        EXPECT_EQ(status, 0) << base;
        EXPECT_TRUE(reply.empty());
    }
    EXPECT_TRUE(fake.requests().isEmpty());
}

TEST_F(WebConnInfo, ServiceFailureIsHandedOn)
{
    // A plain-text 404 hands its status on with an empty reply; the presenter passes status and
    // reply to the caller as the request ended.
    fake.setRoute(kWebConnRoute, FakeReply::text(404, "gone"));
    const auto [reply, status] = fetch(fake.baseUrl().toStdString());
    EXPECT_EQ(status, 404);
    EXPECT_TRUE(reply.empty());
}

// The callback deletes the presenter that is calling it; the extra 100 ms of events must bring
// neither a crash nor a second call.
TEST_F(AccountPresenterE2e, PresenterDeletedInsideItsCallback)
{
    auto* presenter = new AccountPresenter;
    int calls = 0;
    presenter->listAccount("u", "a", "t", [&](bool, const std::string&, AccountPresenter::EnterpriseList&) {
        ++calls;
        delete presenter;
    });
    ASSERT_TRUE(waitUntil([&] { return calls == 1; }));
    runEventsFor(100);
    EXPECT_EQ(calls, 1);
}

// The account-set road of the login presenter.
class AccountSetRoad : public AccountPresenterE2e {
protected:
    // Every account-set test starts with the two-enterprise listing;
    // ListingFailureEndsWithTheMessage overrides it before run.
    void SetUp() override
    {
        AccountPresenterE2e::SetUp();
        fake.setRoute(kListRoute, fake_endpoints::answer(200, "listed", twoEnterprises()));
    }

    // getAccListAndEnterRdp takes the token before the access token, the reverse of listAccount.
    // The first progress is checked right after the call, so it is reported before any reply. The
    // wait for a second progress is not asserted, because an entered account set reports none and
    // that wait simply runs out.
    void run(bool autoEnter, std::vector<std::string> accountSet)
    {
        presenter.getAccListAndEnterRdp(
            "u1", "tok", "acc", recordProgress(), [](ReponseResult<RdpConnectResult>&) {}, autoEnter,
            std::move(accountSet));
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress[0], (Progress{true, false, "获取账套中.."}));
        ASSERT_TRUE(fake.waitForAnswers(1, 5000));
        waitUntil([&] { return progress.size() == 2; }, 3000);
        runEventsFor(50);
    }

    // Appends each progress report to progress; the lambda holds this, so it must not outlive the
    // fixture.
    CProductPresenter::ProgressCallback recordProgress()
    {
        return [this](bool ok, bool finished, const std::string& message) {
            progress.push_back({ok, finished, message});
        };
    }

    // Declared before presenter, so it is built before the presenter and destroyed after it. Its
    // presence is what lets an entry start; compare WithoutASessionCoreNoEntryStarts.
    RecordingRdpProvider provider;
    CProductPresenter presenter;
    std::vector<Progress> progress;
};

// t-2/a-3 names an enterprise and one of its own accounts, so the entry starts with uid u1, token
// tok and account a-3, and no second progress is reported. "enc()" is the recorded encoding of an
// empty password. getRdpCode reads what the entry set, unlike the -1 of the cases without entry.
TEST_F(AccountSetRoad, EntersTheListedAccountSet)
{
    run(true, {"t-2", "a-3"});
    EXPECT_EQ(progress.size(), 1U);
    EXPECT_EQ(provider.record.entries, 1);
    EXPECT_EQ(provider.record.uid, "u1");
    EXPECT_EQ(provider.record.token, "tok");
    EXPECT_EQ(provider.record.account.acctid, "a-3");
    EXPECT_EQ(provider.record.account.acctname, "three");
    EXPECT_EQ(provider.record.encodedPassword, "enc()");
    EXPECT_EQ(presenter.getRdpCode(), 7);
    presenter.enterAcc();
    EXPECT_EQ(provider.record.enterAccCalls, 1);
    EXPECT_EQ(presenter.getLoginenterpriseInfos().size(), 2U);
}

// A case where the listing ends without an entry; what names the test.
struct RoadCase {
    const char* what;
    bool autoEnter;
    std::vector<std::string> accountSet;
};

void PrintTo(const RoadCase& c, std::ostream* os)
{
    *os << c.what;
}

class AccountSetRoadWithoutEntry : public AccountSetRoad, public testing::WithParamInterface<RoadCase> {};

// Each case ends the listing with ok and finished and the service's message. Nothing is entered,
// the rdp code stays -1, and both enterprises stay readable.
TEST_P(AccountSetRoadWithoutEntry, EndsTheListing)
{
    run(GetParam().autoEnter, GetParam().accountSet);
    ASSERT_EQ(progress.size(), 2U);
    EXPECT_EQ(progress[1], (Progress{true, true, "listed"}));
    EXPECT_EQ(provider.record.entries, 0);
    EXPECT_EQ(presenter.getRdpCode(), -1);
    EXPECT_EQ(presenter.getLoginenterpriseInfos().size(), 2U);
}

// The set must be exactly one enterprise id then one account id under it. So a set without
// auto-enter, empty, of one or three elements, with an unknown enterprise, or pairing t-1 with
// t-2's a-3, each ends the listing instead.
INSTANTIATE_TEST_SUITE_P(Cases, AccountSetRoadWithoutEntry,
                         testing::Values(RoadCase{"noAutoEnter", false, {"t-2", "a-3"}}, RoadCase{"emptySet", true, {}},
                                         RoadCase{"oneElement", true, {"t-2"}},
                                         RoadCase{"threeElements", true, {"t-2", "a-3", "x"}},
                                         RoadCase{"unknownEnterprise", true, {"t-9", "a-3"}},
                                         RoadCase{"accountOfAnotherEnterprise", true, {"t-1", "a-3"}}),
                         [](const testing::TestParamInfo<RoadCase>& info) { return std::string(info.param.what); });

// A plain-text 500 on the listing finishes with failure and kNetworkError and leaves the
// presenter's enterprise list empty.
TEST_F(AccountSetRoad, ListingFailureEndsWithTheMessage)
{
    fake.setRoute(kListRoute, FakeReply::text(500, "x"));
    run(true, {"t-2", "a-3"});
    ASSERT_EQ(progress.size(), 2U);
    EXPECT_EQ(progress[1], (Progress{false, true, kNetworkError}));
    EXPECT_TRUE(presenter.getLoginenterpriseInfos().empty());
}

// The copy holds handles to the enterprises of the first listing. After a second listing empties
// the presenter's own list, the copy still reads a-1 under t-1.
TEST_F(AccountSetRoad, EnterprisesHandedOutOutliveANewListing)
{
    run(false, {});
    const CProductPresenter::EnterpriseList copy = presenter.getLoginenterpriseInfos();
    progress.clear();
    fake.setRoute(kListRoute, fake_endpoints::answer(200, "empty"));
    // No result callback and no auto-enter; only the two progress reports are awaited.
    presenter.getAccListAndEnterRdp("u1", "tok", "acc", recordProgress(), {}, false, {});
    ASSERT_TRUE(waitUntil([&] { return progress.size() == 2; }));
    EXPECT_TRUE(presenter.getLoginenterpriseInfos().empty());
    ASSERT_EQ(copy.size(), 2U);
    EXPECT_EQ(copy[0]->accounts.at(0)->acctid, "a-1");
}

// With no RecordingRdpProvider alive, even a matching t-2/a-3 set with auto-enter only finishes
// the listing, and the rdp code stays -1.
TEST_F(AccountPresenterE2e, WithoutASessionCoreNoEntryStarts)
{
    fake.setRoute(kListRoute, fake_endpoints::answer(200, "listed", twoEnterprises()));
    CProductPresenter presenter;
    std::vector<Progress> progress;
    presenter.getAccListAndEnterRdp("u1", "tok", "acc",
                                    [&](bool ok, bool finished, const std::string& message) {
                                        progress.push_back({ok, finished, message});
                                    },
                                    {}, true, {"t-2", "a-3"});
    ASSERT_TRUE(waitUntil([&] { return progress.size() == 2; }));
    EXPECT_EQ(progress[1], (Progress{true, true, "listed"}));
    EXPECT_EQ(presenter.getRdpCode(), -1);
}

// The login answers uid as the number 31, and the listing then sends it as the text "31" with the
// token and access token of that login. The account set comes from the login history entry for uid
// 31, t-1/a-2, so a-2 is entered. The password is encoded as enc(secret), and only the first
// progress report is made.
TEST_F(AccountPresenterE2e, LoginThenListingUsesTheIdsOfThatLogin)
{
    fake.setRoute("/service/qevrdp/client_login",
                  fake_endpoints::answer(200, "ok", {{"uid", 31}, {"token", "t31"}, {"access_token", "a31"}}));
    fake.setRoute(kListRoute, fake_endpoints::answer(200, "listed", twoEnterprises()));
    settings->getLoginHistoryManager()->addLoginAccount("31", "t-1", "a-2");
    RecordingRdpProvider provider;
    CProductPresenter presenter;
    std::vector<Progress> progress;
    presenter.loginAndCheck2EnterRdp(
        "13800000000",
        [&](bool ok, bool finished, const std::string& message) {
            progress.push_back({ok, finished, message});
        },
        {}, true, "secret", "", "", {}, true);
    ASSERT_TRUE(waitUntil([&] { return provider.record.entries == 1; }));
    EXPECT_EQ(sentJson(fake, kListRoute), (QJsonObject{{"access_token", "a31"}, {"token", "t31"}, {"uid", "31"}}));
    EXPECT_EQ(provider.record.account.acctid, "a-2");
    EXPECT_EQ(provider.record.encodedPassword, "enc(secret)");
    EXPECT_EQ(provider.record.user, "13800000000");
    EXPECT_EQ(progress, (std::vector<Progress>{{true, false, "获取账套中.."}}));
}

} // namespace
