// The login and connection-report presenter against the fake service: what
// each call sends, how each reply is reported, and what the login history
// keeps afterwards (read back from disk).
#include "fake_service/FakeService.h"
#include "fake_service/FakeServiceEndpoints.h"
#include "foundation/data/CLoginHistories.h"
#include "foundation/settings/CAppSetting.h"
#include "foundation/strings/NavStringUtils.h"
#include "service/net/CppNettemplete.h"
#include "service/net/TransportLimits.h"
#include "service/presenters/CProductPresenter.h"
#include "service/presenters/LoginCredential.h"
#include "service/support/PresenterTestEnv.h"
#include "service/support/ServiceTestApp.h"

#include <QElapsedTimer>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <ostream>

#include <optional>

namespace {

// Paths the fake answers at. requestsTo and sentJson look requests up by these paths, but the
// envelope test posts to the login path without its leading slash.
constexpr char kLoginRoute[] = "/service/qevrdp/client_login";
constexpr char kReportRoute[] = "/service/qevrdp/client_sub_connect";
constexpr char kConnectInfoRoute[] = "/service/qevdepclient/get_prod_conninfo";
// What the page puts in the password field for a remembered account. The presenter swaps it for
// the stored credential only when one for exactly that account can be opened; otherwise it goes
// out as the password.
constexpr char kPlaceholder[] = "$*wdnhq*$:$";
// Reported for transport failures and unreadable replies, and compared byte for byte with errMsg.
constexpr char kNetworkError[] = "网络异常，请重试";

// Everything one login callback reported. calls lets a test wait for the reply and then check that
// it came exactly once.
struct LoginOutcome {
    int calls = 0;
    bool suc = false;
    std::string errMsg;
    LoginResult data;
    bool netError = false;
    int result = 0;
};

// The callback writes into outcome by reference, so outcome must outlive the reply. login() keeps
// it on its own stack until waitUntil sees calls == 1.
CProductPresenter::LoginCallback recordLogin(LoginOutcome& outcome)
{
    return [&outcome](ReponseResult<LoginResult>& r) {
        ++outcome.calls;
        outcome.suc = r.isSuc();
        outcome.errMsg = r.getErrMsg();
        outcome.data = r.getData();
        outcome.netError = r.isNetError();
        outcome.result = r.getResult();
    };
}

// The history entry of exactly that account, read from disk.
std::optional<std::vector<std::string>> storedEntry(const std::string& account)
{
    // A new CLoginHistories per lookup, so each test sees what earlier logins saved. The first
    // field is the account and must match exactly, so "bo" never matches "bob" or "bo-b".
    for (const std::vector<std::string>& entry : CLoginHistories().getPubCloudAcc()) {
        if (!entry.empty() && entry[0] == account) {
            return entry;
        }
    }
    return std::nullopt;
}

std::string storedBlob(const std::string& account)
{
    const auto entry = storedEntry(account);
    // The third field holds the sealed credential. A missing entry, or one with fewer than three
    // fields, gives an empty string, which the tests read as "no credential kept".
    return entry && entry->size() >= 3 ? (*entry)[2] : std::string();
}

// With its defaults this is a plain success reply carrying data.
FakeReply loginReply(const QJsonObject& data, int result = 200, const QString& msg = "ok")
{
    return fake_endpoints::answer(result, msg, data);
}

// Each test gets its own fake, started as the service, with the default endpoints served. Request
// counts therefore start at zero in every test.
class LoginPresenterE2e : public testing::Test {
protected:
    void SetUp() override
    {
        // The presenter reads remember and history state from this object, and tests change it
        // through the same pointer.
        settings = &presenterSettings(true);
        // An ASSERT in SetUp ends the test when the fake cannot start, so no test body runs
        // without it.
        ASSERT_TRUE(startAsTheService(fake));
        fake_endpoints::serveEndpoints(fake);
    }
    // Puts back the default limits after the timeout test shortens them, so later tests get the
    // usual timeouts.
    void TearDown() override { TransportLimits::set(TransportLimits()); }

    // Runs one login on a presenter that lives only for this call and blocks until the callback
    // has run once. The outcome is returned even after a timeout; the EXPECT has already recorded
    // the failure.
    LoginOutcome login(const std::string& account, const std::string& password, const std::string& certificate = "",
                       bool trust = false)
    {
        CProductPresenter presenter;
        LoginOutcome outcome;
        presenter.loginForRmControll(account, password, certificate, trust, recordLogin(outcome));
        EXPECT_TRUE(waitUntil([&] { return outcome.calls == 1; }));
        return outcome;
    }

    // The index count minus one picks the newest login request, so a test with several logins
    // checks the last one.
    QJsonObject lastLoginJson() { return sentJson(fake, kLoginRoute, requestsTo(fake, kLoginRoute) - 1); }

    // Leaves a remembered credential for the account in the history, as a
    // trusted login with remember on does.
    void rememberCredential(const std::string& account, const std::string& credential)
    {
        // The second field is left empty and the credential is sealed with login_credential, as
        // the presenter stores it after a trusted login.
        settings->getLoginHistoryManager()->addPubLoginAccIfNoExist(account, "", login_credential::seal(credential));
    }

    // Borrowed from presenterSettings; the fixture does not own it.
    CAppSetting* settings = nullptr;
    FakeService fake;
};

// The fake's own checks, which every test here relies on.
TEST_F(LoginPresenterE2e, FakeRefusesRequestsTheServiceWouldNotTake)
{
    // Each body breaks one rule of the login route: password and certificate together, a username
    // that is a number, no username, and text that is not JSON. Every one must come back as result
    // 400.
    for (const char* json : {R"({"ccode":"86","password":"p","certificate":"c","username":"u"})",
                             R"({"ccode":"86","username":1})", R"({"ccode":"86"})", "not json"}) {
        // Posts through the envelope directly, with no presenter involved, so only the fake's own
        // checks are exercised.
        CppNettemplete envelope;
        CallbackRecord record;
        envelope.requestByCipher1("service/qevrdp/client_login", json, recordInto(record));
        ASSERT_TRUE(waitUntil([&] { return record.calls == 1; }));
        EXPECT_EQ(TempleteResult::fromText(record.body).result, 400) << json;
    }
}

// account is what is typed; username and ccode are what the request must carry.
struct AccountCase {
    const char* account;
    const char* username;
    const char* ccode;
};

// Lets gtest print the account when a case fails, instead of the struct's raw bytes.
void PrintTo(const AccountCase& c, std::ostream* os)
{
    *os << c.account;
}

// Runs the login fixture once per AccountCase.
class AccountSplit : public LoginPresenterE2e, public testing::WithParamInterface<AccountCase> {};

TEST_P(AccountSplit, SendsNumberAndCountryCode)
{
    const AccountCase& c = GetParam();
    const LoginOutcome outcome = login(c.account, "pw");
    EXPECT_TRUE(outcome.suc) << outcome.errMsg;
    // Exactly one request, so the login sends nothing before its own call.
    ASSERT_EQ(fake.requests().size(), 1);
    EXPECT_TRUE(fake.requests().at(0).envelope.accepted());
    const QJsonObject sent = lastLoginJson();
    EXPECT_EQ(sent.value("username").toString().toStdString(), c.username);
    EXPECT_EQ(sent.value("ccode").toString().toStdString(), c.ccode);
    // Checked together with the next line, so that this match cannot pass on two empty device ids.
    EXPECT_EQ(sent.value("device_id").toString().toStdString(), settings->getDeviceId());
    EXPECT_FALSE(settings->getDeviceId().empty());
}

// Traced cases: "86-13800000000" splits into 86 and the number; "+1-5550000" also loses the plus;
// an account without a dash keeps the default 86; "a-b-c" gives ccode a and username b; a leading
// dash, or dashes only, leave the account as typed with 86; surrounding spaces are trimmed first.
INSTANTIATE_TEST_SUITE_P(Accounts, AccountSplit,
                         testing::Values(AccountCase{"86-13800000000", "13800000000", "86"},
                                         AccountCase{"+1-5550000", "5550000", "1"}, AccountCase{"abc", "abc", "86"},
                                         AccountCase{"a-b-c", "b", "a"}, AccountCase{"-abc", "-abc", "86"},
                                         AccountCase{"  86-13800000000 ", "13800000000", "86"},
                                         // Nothing left after the split: sent as typed.
                                         AccountCase{"-", "-", "86"}, AccountCase{"---", "---", "86"}));

// A typed password is trimmed and the page's certificate is dropped. trust_login appears only with
// trust set, and its value is the text "1".
TEST_F(LoginPresenterE2e, TypedPasswordNeverSendsTheCertificate)
{
    login("13800000000", " secret ", "cert-from-page");
    QJsonObject sent = lastLoginJson();
    EXPECT_EQ(sent.value("password").toString(), "secret");
    EXPECT_FALSE(sent.contains("certificate"));
    EXPECT_FALSE(sent.contains("trust_login"));

    login("13800000000", "secret", "", true);
    sent = lastLoginJson();
    EXPECT_EQ(sent.value("password").toString(), "secret");
    EXPECT_EQ(sent.value("trust_login").toString(), "1");
}

// The stored credential replaces the password. trust_login is left out even though trust is true.
TEST_F(LoginPresenterE2e, PlaceholderSendsTheRememberedCredentialInstead)
{
    rememberCredential("13800000000", "cert-abc-123");
    const LoginOutcome outcome = login("13800000000", kPlaceholder, "", true);
    EXPECT_TRUE(outcome.suc);
    const QJsonObject sent = lastLoginJson();
    EXPECT_EQ(sent.value("certificate").toString(), "cert-abc-123");
    EXPECT_FALSE(sent.contains("password"));
    EXPECT_FALSE(sent.contains("trust_login"));
}

// Neither stored account matches "bo" exactly, so the placeholder itself goes out as the password.
TEST_F(LoginPresenterE2e, CredentialOfAnotherAccountIsNotUsed)
{
    rememberCredential("bob", "bobs-cert");
    rememberCredential("bo-b", "other-cert");
    login("bo", kPlaceholder);
    const QJsonObject sent = lastLoginJson();
    EXPECT_EQ(sent.value("password").toString(), kPlaceholder);
    EXPECT_FALSE(sent.contains("certificate"));
}

// what names the test case; blob is stored as the credential field.
struct BadBlobCase {
    const char* what;
    std::string blob;
};

void PrintTo(const BadBlobCase& c, std::ostream* os)
{
    *os << c.what;
}

class UnusableCredential : public LoginPresenterE2e, public testing::WithParamInterface<BadBlobCase> {};

// The placeholder then goes out as the password, as for an account without
// a credential; the service refuses it and the page forgets the entry.
TEST_P(UnusableCredential, CountsAsNoCredential)
{
    // Stores the blob directly, without seal, so the presenter meets it exactly as history would
    // hand it over.
    settings->getLoginHistoryManager()->addPubLoginAccIfNoExist("13800000000", "", GetParam().blob);
    // The page certificate passed here must not be sent either.
    const LoginOutcome outcome = login("13800000000", kPlaceholder, "page-cert");
    EXPECT_EQ(outcome.calls, 1);
    const QJsonObject sent = lastLoginJson();
    EXPECT_EQ(sent.value("password").toString(), kPlaceholder);
    EXPECT_FALSE(sent.contains("certificate"));
}

// Each blob has to fail to open. The lambda names every generated test after what.
INSTANTIATE_TEST_SUITE_P(
    Blobs, UnusableCredential,
    testing::Values(
        BadBlobCase{"none", ""},
        // Deciphers to fewer characters than the two markers take.
        BadBlobCase{"short", NavStringUtils::aesCBCPKCS5PADDINGEncode("0123456789abcdefghijkl", login_credential::key(),
                                                                      login_credential::iv())},
        BadBlobCase{"notBase64", "@@@@"}, BadBlobCase{"partialBlock", "QUJD"},
        BadBlobCase{"otherKey", NavStringUtils::aesCBCPKCS5PADDINGEncode("x", "0000000000000000", "1111111111111111")}),
    [](const testing::TestParamInfo<BadBlobCase>& info) { return std::string(info.param.what); });

// The reply carries a certificate, so the history must then hold it, sealed under the presenter's
// key and IV.
TEST_F(LoginPresenterE2e, RememberOnStoresTheRepliedCredential)
{
    fake.setRoute(kLoginRoute, loginReply({{"uid", 5}, {"certificate", "fresh-cert"}}));
    const LoginOutcome outcome = login("13800000000", "secret", "", true);
    ASSERT_TRUE(outcome.suc);
    const std::string blob = storedBlob("13800000000");
    ASSERT_FALSE(blob.empty());
    // The blob is the markers around the credential, under the credential key and IV.
    const std::string plain = NavStringUtils::aesCBCPKCS5PADDINGDecode(blob, CProductPresenter::getLoginCerKey(),
                                                                       CProductPresenter::getLoginCerIV());
    // The markers take 13 characters before the credential and 10 after it. "fresh-cert" has 10
    // characters, so the plaintext is 33 long and substr(13, 33 - 23 = 10) is exactly the
    // credential.
    ASSERT_EQ(plain.size(), 13 + std::string("fresh-cert").size() + 10);
    EXPECT_EQ(plain.substr(13, plain.size() - 23), "fresh-cert");
    // Both are 16 bytes long, the size of an AES block and of a 128-bit key.
    EXPECT_EQ(CProductPresenter::getLoginCerKey().size(), 16U);
    EXPECT_EQ(CProductPresenter::getLoginCerIV().size(), 16U);
    // The password itself is never kept.
    const auto entry = storedEntry("13800000000");
    ASSERT_TRUE(entry.has_value());
    // Every field is searched, so the password is kept in no column of the entry.
    for (const std::string& field : *entry) {
        EXPECT_EQ(field.find("secret"), std::string::npos);
    }

    // And the next login with the placeholder sends it.
    login("13800000000", kPlaceholder);
    EXPECT_EQ(lastLoginJson().value("certificate").toString(), "fresh-cert");
}

// The default reply has no certificate. The account is still recorded, but no blob is stored.
TEST_F(LoginPresenterE2e, RememberOnWithoutACredentialKeepsNoBlob)
{
    const LoginOutcome outcome = login("13800000000", "secret");
    ASSERT_TRUE(outcome.suc);
    ASSERT_TRUE(storedEntry("13800000000").has_value());
    EXPECT_TRUE(storedBlob("13800000000").empty());
}

// The default reply carries no new certificate, yet the credential the login used stays stored.
TEST_F(LoginPresenterE2e, RememberedCredentialIsKeptByALoginThatUsedIt)
{
    rememberCredential("13800000000", "old-cert");
    login("13800000000", kPlaceholder);
    EXPECT_EQ(login_credential::open(storedBlob("13800000000")), "old-cert");
}

// With remember off the blob is dropped, the entry stays and moves to the front of the list, and
// the other account's entry is untouched.
TEST_F(LoginPresenterE2e, RememberOffForgetsAnEarlierCredential)
{
    rememberCredential("13800000000", "old-cert");
    rememberCredential("other", "other-cert");
    settings->setRememberPaw(false);
    fake.setRoute(kLoginRoute, loginReply({{"uid", 5}, {"certificate", "fresh-cert"}}));
    ASSERT_TRUE(login("13800000000", "secret").suc);
    const auto entry = storedEntry("13800000000");
    ASSERT_TRUE(entry.has_value());
    EXPECT_TRUE(storedBlob("13800000000").empty());
    // The entry checked above exists, so the list is not empty and front() is defined.
    EXPECT_EQ(CLoginHistories().getPubCloudAcc().front().front(), "13800000000");
    // Only that account's entry changed.
    EXPECT_EQ(login_credential::open(storedBlob("other")), "other-cert");
}

// clearPaw on a temporary presenter drops only the credential field and keeps the account.
TEST_F(LoginPresenterE2e, ClearPawKeepsTheAccountWithoutItsCredential)
{
    rememberCredential("13800000000", "old-cert");
    CProductPresenter().clearPaw("13800000000");
    ASSERT_TRUE(storedEntry("13800000000").has_value());
    EXPECT_TRUE(storedBlob("13800000000").empty());
}

// A reply with result 406 leaves the stored credential exactly as it was.
TEST_F(LoginPresenterE2e, FailedLoginLeavesTheHistoryAlone)
{
    rememberCredential("13800000000", "old-cert");
    fake.setRoute(kLoginRoute, loginReply({}, 406, QStringLiteral("凭证已失效")));
    login("13800000000", kPlaceholder);
    EXPECT_EQ(login_credential::open(storedBlob("13800000000")), "old-cert");
}

// The callback values expected for one reply. uid is compared as text; desktops is the size of the
// connect list.
struct ReplyCase {
    const char* what;
    FakeReply reply;
    bool suc;
    const char* errMsg;
    bool netError;
    int result;
    const char* uid;
    std::size_t desktops;
};

void PrintTo(const ReplyCase& c, std::ostream* os)
{
    *os << c.what;
}

class LoginReplies : public LoginPresenterE2e, public testing::WithParamInterface<ReplyCase> {};

// No reply here carries a token or an access token, so both must stay empty.
TEST_P(LoginReplies, MapToTheResult)
{
    const ReplyCase& c = GetParam();
    fake.setRoute(kLoginRoute, c.reply);
    const LoginOutcome outcome = login("13800000000", "secret");
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.suc, c.suc);
    EXPECT_EQ(outcome.errMsg, c.errMsg);
    EXPECT_EQ(outcome.netError, c.netError);
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.data.uid, c.uid);
    EXPECT_EQ(outcome.data.connectList.size(), c.desktops);
    EXPECT_TRUE(outcome.data.token.empty());
    EXPECT_TRUE(outcome.data.accessToken.empty());
}

// The uid is 123, and there are count desktops with ids K0, K1 and so on.
QJsonObject desktops(int count)
{
    QJsonArray list;
    for (int i = 0; i < count; ++i) {
        list.append(QJsonObject{{"connect_code", "c"}, {"secret_key", "s"}, {"connect_id", QString("K%1").arg(i)}});
    }
    return {{"uid", 123}, {"connect_list", list}};
}

// A text uid reads as "0", and refusals leave uid empty. HTTP 500, an empty body and a closed
// socket are network errors with result 200 and the fixed message. The 2^53 + 1 case is written as
// raw text because a JSON double cannot hold that value.
INSTANTIATE_TEST_SUITE_P(
    Replies, LoginReplies,
    testing::Values(
        ReplyCase{"oneDesktop", loginReply(desktops(1)), true, "", false, 200, "123", 1},
        ReplyCase{"severalDesktops", loginReply(desktops(3)), true, "", false, 200, "123", 3},
        ReplyCase{"noDesktops", loginReply(desktops(0)), true, "", false, 200, "123", 0},
        ReplyCase{"noConnectList", loginReply({{"uid", 123}}), true, "", false, 200, "123", 0},
        ReplyCase{"uidAsText", loginReply({{"uid", "123"}}), true, "", false, 200, "0", 0},
        ReplyCase{"noUid", loginReply({}), true, "", false, 200, "0", 0},
        // Above 2^31 the uid keeps its value.
        ReplyCase{"uidAbove2pow31", loginReply({{"uid", 4294967301.0}}), true, "", false, 200, "4294967301", 0},
        ReplyCase{"uidAbove2pow53", FakeReply::enciphered(R"({"Data":{"uid":9007199254740993},"Result":200})"), true,
                  "", false, 200, "9007199254740993", 0},
        ReplyCase{"refused406", loginReply({}, 406, QStringLiteral("密码错误")), false, "密码错误", false, 406, "", 0},
        ReplyCase{"refused500", loginReply({}, 500, QStringLiteral("服务繁忙")), false, "服务繁忙", false, 500, "", 0},
        ReplyCase{"http500", FakeReply::text(500, "oops"), false, kNetworkError, true, 200, "", 0},
        ReplyCase{"emptyBody", FakeReply::text(200, ""), false, kNetworkError, true, 200, "", 0},
        ReplyCase{"closed", FakeReply::closeWithoutAnswer(), false, kNetworkError, true, 200, "", 0},
        // Says nothing readable: a refusal with result 0, never an empty message.
        ReplyCase{"garbled", FakeReply::text(200, "not a cipher"), false, kNetworkError, false, 0, "", 0}),
    [](const testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.what); });

// The second element has only connect_id. Its remark stays empty, and the list keeps the reply's
// order.
TEST_F(LoginPresenterE2e, DesktopsAreReadInReplyOrder)
{
    fake.setRoute(kLoginRoute,
                  loginReply({{"uid", 9},
                              {"connect_list", QJsonArray{QJsonObject{{"connect_code", "c1"},
                                                                      {"secret_key", "s1"},
                                                                      {"connect_id", "K1"},
                                                                      {"connect_remark", QStringLiteral("前台")}},
                                                          QJsonObject{{"connect_id", "K2"}}}}}));
    const LoginOutcome outcome = login("13800000000", "secret");
    ASSERT_EQ(outcome.data.connectList.size(), 2U);
    const RMCConnectInfo& first = outcome.data.connectList[0];
    EXPECT_EQ(first.connectCode, "c1");
    EXPECT_EQ(first.secretKey, "s1");
    EXPECT_EQ(first.connectId, "K1");
    EXPECT_EQ(first.connectRemark, "前台");
    EXPECT_EQ(outcome.data.connectList[1].connectId, "K2");
    EXPECT_TRUE(outcome.data.connectList[1].connectRemark.empty());
}

// Three logins run under capture: a trusted typed password against HTTP 500, a placeholder that
// opens a stored credential, and an unreadable reply. The log must show the 500 line but neither
// secret.
TEST_F(LoginPresenterE2e, PasswordAndCredentialNeverReachTheLog)
{
    rememberCredential("13800000001", "cert-in-history");
    fake.setRoute(kLoginRoute, FakeReply::text(500, "oops"));
    StdoutCapture capture;
    login("13800000000", "pw-Secret-42", "", true);
    login("13800000001", kPlaceholder);
    fake.setRoute(kLoginRoute, FakeReply::text(200, "garbage"));
    login("13800000000", "pw-Secret-42");
    const std::string log = capture.take();
    EXPECT_NE(log.find("post请求异常[500]"), std::string::npos) << log;
    EXPECT_EQ(log.find("pw-Secret-42"), std::string::npos) << log;
    EXPECT_EQ(log.find("cert-in-history"), std::string::npos) << log;
}

// With a 1500 ms total limit and a route that never answers, the callback must come exactly once.
// It must arrive at least 1000 ms after the call, as a network error, and must not come again in
// the following 500 ms.
TEST_F(LoginPresenterE2e, ServiceThatNeverAnswersFailsOnceAtTheTimeLimit)
{
    TransportLimits limits;
    limits.totalTimeoutMs = 1500;
    TransportLimits::set(limits);
    fake.setRoute(kLoginRoute, FakeReply::silent());
    CProductPresenter presenter;
    LoginOutcome outcome;
    QElapsedTimer clock;
    clock.start();
    presenter.loginForRmControll("13800000000", "secret", "", false, recordLogin(outcome));
    ASSERT_TRUE(waitUntil([&] { return outcome.calls == 1; }, 20000));
    EXPECT_GE(clock.elapsed(), 1000);
    EXPECT_FALSE(outcome.suc);
    EXPECT_TRUE(outcome.netError);
    EXPECT_EQ(outcome.errMsg, kNetworkError);
    runEventsFor(500);
    EXPECT_EQ(outcome.calls, 1);
}

TEST_F(LoginPresenterE2e, PresenterDeletedInsideItsCallback)
{
    // Once with a success and once with a transport failure. The callback deletes the presenter,
    // and 100 ms of further events must not bring a second call.
    for (const FakeReply& reply : {loginReply(desktops(2)), FakeReply::text(500, "oops")}) {
        fake.setRoute(kLoginRoute, reply);
        auto* presenter = new CProductPresenter;
        int calls = 0;
        presenter->loginForRmControll("13800000000", "secret", "", false, [&](ReponseResult<LoginResult>&) {
            ++calls;
            delete presenter;
        });
        ASSERT_TRUE(waitUntil([&] { return calls == 1; }));
        runEventsFor(100);
        EXPECT_EQ(calls, 1);
    }
}

TEST_F(LoginPresenterE2e, PresenterDestroyedBeforeTheReplyReportsNothing)
{
    // hold() keeps the answer back until releaseHeld. The presenter is destroyed after the request
    // arrives and before the answer goes out.
    fake.setRoute(kLoginRoute, loginReply(desktops(1)).hold());
    int calls = 0;
    {
        CProductPresenter presenter;
        presenter.loginForRmControll("13800000000", "secret", "", false, [&](ReponseResult<LoginResult>&) { ++calls; });
        // Waits for the request, so that the destructor runs while the request is still in flight.
        ASSERT_TRUE(fake.waitForRequests(1, 5000));
    }
    fake.releaseHeld();
    // The answer has gone out, and 300 ms of events give any late callback the chance to run.
    ASSERT_TRUE(fake.waitForAnswers(1, 5000));
    runEventsFor(300);
    EXPECT_EQ(calls, 0);
}

// What a report callback gave; data is the bool the report returns.
struct ReportOutcome {
    int calls = 0;
    bool suc = false;
    std::string errMsg;
    bool data = false;
    bool netError = false;
    int result = 0;
};

class ConnectionReport : public LoginPresenterE2e {
protected:
    // The presenter lives on the heap and deletes itself in the callback. The callback holds
    // outcome by reference, so report() must not return before it has run.
    ReportOutcome report()
    {
        ReportOutcome outcome;
        // As the connection attempt does it: made for the report, deleted in its callback.
        auto* presenter = new CProductPresenter;
        // The arguments are uid, connect id and remark, in that order, as the sent JSON shows.
        presenter->updateConnectInfo("10001", "K1001", QStringLiteral("财务").toStdString(),
                                     [&outcome, presenter](const ReponseResult<bool>& r) {
                                         ++outcome.calls;
                                         outcome.suc = r.isSuc();
                                         outcome.errMsg = r.getErrMsg();
                                         outcome.data = r.getData();
                                         outcome.netError = r.isNetError();
                                         outcome.result = r.getResult();
                                         delete presenter;
                                     });
        EXPECT_TRUE(waitUntil([&] { return outcome.calls == 1; }));
        return outcome;
    }
};

// Exactly one report request with exactly four keys. user_identity is "linux_" followed by the
// device id.
TEST_F(ConnectionReport, SendsTheConnectionAndTheDevice)
{
    const ReportOutcome outcome = report();
    EXPECT_TRUE(outcome.suc);
    ASSERT_EQ(requestsTo(fake, kReportRoute), 1);
    EXPECT_TRUE(fake.requests().at(0).envelope.accepted());
    const QJsonObject sent = sentJson(fake, kReportRoute);
    EXPECT_EQ(sent, (QJsonObject{{"connect_id", "K1001"},
                                 {"connect_remark", QStringLiteral("财务")},
                                 {"uid", "10001"},
                                 {"user_identity", QString::fromStdString("linux_" + settings->getDeviceId())}}));
}

// A service refusal gives suc false with the reply's message. A 502 gives a network error with the
// fixed message. result reads 200 in all three cases.
TEST_F(ConnectionReport, ReportsTheServiceAnswer)
{
    fake.setRoute(kReportRoute, fake_endpoints::answer(500, "busy"));
    ReportOutcome outcome = report();
    EXPECT_FALSE(outcome.suc);
    EXPECT_EQ(outcome.errMsg, "busy");
    EXPECT_FALSE(outcome.data);
    EXPECT_FALSE(outcome.netError);
    EXPECT_EQ(outcome.result, 200);

    fake.setRoute(kReportRoute, fake_endpoints::answer(200, "done"));
    outcome = report();
    EXPECT_TRUE(outcome.suc);
    EXPECT_EQ(outcome.errMsg, "done");
    EXPECT_TRUE(outcome.data);
    EXPECT_FALSE(outcome.netError);
    EXPECT_EQ(outcome.result, 200);

    fake.setRoute(kReportRoute, FakeReply::text(502, "gateway"));
    outcome = report();
    EXPECT_FALSE(outcome.suc);
    EXPECT_EQ(outcome.errMsg, kNetworkError);
    EXPECT_FALSE(outcome.data);
    EXPECT_TRUE(outcome.netError);
    EXPECT_EQ(outcome.result, 200);
}

// The account is trimmed and loses its leading plus, and the password is trimmed. Only those two
// keys are sent, and the history keeps the trimmed account.
TEST_F(LoginPresenterE2e, ReconnectLoginSendsOnlyAccountAndPassword)
{
    fake.setRoute(kLoginRoute, loginReply({{"uid", 77}, {"token", "tok"}, {"access_token", "acc"}}));
    CProductPresenter presenter;
    LoginOutcome outcome;
    // The arguments are account, callback and password, in that order.
    presenter.login(" +8613800000000 ", recordLogin(outcome), " secret ");
    ASSERT_TRUE(waitUntil([&] { return outcome.calls == 1; }));
    EXPECT_TRUE(outcome.suc);
    EXPECT_EQ(outcome.data.uid, "77");
    EXPECT_EQ(outcome.data.token, "tok");
    EXPECT_EQ(outcome.data.accessToken, "acc");
    EXPECT_EQ(lastLoginJson(), (QJsonObject{{"password", "secret"}, {"username", "8613800000000"}}));
    ASSERT_TRUE(storedEntry("8613800000000").has_value());

    LoginOutcome noPassword;
    presenter.login("8613800000000", recordLogin(noPassword), "  ");
    ASSERT_TRUE(waitUntil([&] { return noPassword.calls == 1; }));
    EXPECT_FALSE(noPassword.suc);
    EXPECT_TRUE(noPassword.netError);
    // The blank password failed as a network error without sending anything, so the count is still
    // one.
    EXPECT_EQ(requestsTo(fake, kLoginRoute), 1);
}

// A result of 2010 still counts as success, and the data is passed on. The request carries eight
// keys, three of them empty.
TEST_F(LoginPresenterE2e, ConnectionDataIsHandedOverWhateverItsResult)
{
    fake.setRoute(kConnectInfoRoute, fake_endpoints::answer(2010, "renewed", {{"host", "h"}}));
    CProductPresenter presenter;
    int calls = 0;
    // optional keeps a copy of the reply, so it can be read after the callback has returned.
    std::optional<ReponseResult<TempleteResult>> seen;
    presenter.getConnectInfo("u1", "tok", "t1", "a1", [&](ReponseResult<TempleteResult>& r) {
        ++calls;
        seen = r;
    });
    ASSERT_TRUE(waitUntil([&] { return calls == 1; }));
    EXPECT_TRUE(seen->isSuc());
    EXPECT_EQ(seen->getData().result, 2010);
    EXPECT_EQ(seen->getData().data.mapValue.at("host").stringValue, "h");
    EXPECT_EQ(sentJson(fake, kConnectInfoRoute),
              (QJsonObject{{"acctid", "a1"},
                           {"devid", QString::fromStdString(settings->getDeviceId())},
                           {"devname", ""},
                           {"localip", ""},
                           {"macid", ""},
                           {"tid", "t1"},
                           {"token", "tok"},
                           {"uid", "u1"}}));
}

} // namespace
