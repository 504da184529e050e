// Enciphered service calls against the fake service, which checks every
// request with its own envelope code and answers enciphered the same way.
#include "fake_service/FakeEnvelope.h"
#include "fake_service/FakeService.h"
#include "service/net/CppNettemplete.h"
#include "service/pojo/ServiceResponse.h"
#include "service/support/ServiceTestApp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <ostream>
#include <regex>

namespace {

// kLoginPath is what the client is given, without a leading slash; kLoginRoute is the target the
// fake sees.
constexpr const char* kLoginPath = "service/qevrdp/client_login";
constexpr const char* kLoginRoute = "/service/qevrdp/client_login";
// Keys in sorted order; the fake's deciphered plainJson is compared with this text byte for byte.
constexpr const char* kLoginJson = R"({"ccode":"86","device_id":"d1","password":"pw","username":"13800000000"})";

class EnvelopeE2e : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(startAsTheService(fake)); }

    // Sends one enciphered call on a fresh envelope and waits for its single callback.
    CallbackRecord call(const char* json = kLoginJson)
    {
        CppNettemplete envelope;
        CallbackRecord record;
        envelope.requestByCipher1(kLoginPath, json, recordInto(record));
        EXPECT_TRUE(waitUntil([&] { return record.calls == 1; }));
        return record;
    }

    FakeService fake;
};

TEST_F(EnvelopeE2e, FakeVerifiesAndDeciphersTheRequest)
{
    const CallbackRecord record = call();
    ASSERT_EQ(fake.requests().size(), 1);
    const FakeServiceRequest request = fake.requests().at(0);
    const FakeEnvelopeCheck& check = request.envelope;
    EXPECT_TRUE(check.accepted());
    EXPECT_TRUE(check.appIdOk);
    EXPECT_TRUE(check.signOk);
    EXPECT_TRUE(check.stateWellFormed) << check.state.toStdString();
    EXPECT_TRUE(check.timestampFresh) << check.timestamp.toStdString();
    EXPECT_TRUE(check.cipherEncoded);
    EXPECT_EQ(check.plainJson, kLoginJson);
    // The form fields go out in this order, which is also alphabetical.
    EXPECT_EQ(check.fieldOrder, (QList<QByteArray>{"AppID", "Cipher", "Sign", "State", "Timestamp"}));
    // The Timestamp goes out raw, blank and colons included.
    EXPECT_TRUE(std::regex_search(request.http.body.toStdString(),
                                  std::regex("&Timestamp=\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")))
        << request.http.body.toStdString();
    EXPECT_EQ(request.http.target, kLoginRoute);

    EXPECT_EQ(record.status, 200);
    // The callback runs on the main thread even though the request was answered by the fake.
    EXPECT_TRUE(record.onMainThread);
    // The fake's default answer echoes the request's State, so the deciphered body can be compared
    // exactly.
    EXPECT_EQ(record.body, R"({"Data":{},"Msg":"ok","Result":200,"State":")" + check.state.toStdString() + "\"}");
}

TEST_F(EnvelopeE2e, ClientDeciphersAScriptedReply)
{
    const char* reply =
        R"({"Data":{"uid":42,"connect_list":[{"connect_id":"c1","connect_remark":"前台"}]},"Msg":"ok","Result":200,"State":"s"})";
    // A scripted reply is enciphered under the request's key, and the callback must get it back
    // deciphered verbatim.
    fake.setRoute(kLoginRoute, FakeReply::enciphered(reply));
    const CallbackRecord record = call();
    EXPECT_EQ(record.status, 200);
    EXPECT_EQ(record.body, reply);
    const auto response = toServiceResponse(record.body, record.status, "网络异常，请重试");
    ASSERT_TRUE(response.isSuc());
    // toServiceResponse turns the deciphered text into the presenters' form; the last argument is
    // the fallback message.
    EXPECT_EQ(response.getData().data.mapValue.at("uid").intValue, 42);
}

// Both requests may share one timestamp second, yet each envelope draws its own State. A different
// State gives a different key and cipher over the same plain JSON.
TEST_F(EnvelopeE2e, TwoRequestsInOneSecondUseFreshStateKeyAndCipher)
{
    CppNettemplete first;
    CppNettemplete second;
    CallbackRecord a;
    CallbackRecord b;
    first.requestByCipher1(kLoginPath, kLoginJson, recordInto(a));
    second.requestByCipher1(kLoginPath, kLoginJson, recordInto(b));
    ASSERT_TRUE(waitUntil([&] { return a.calls == 1 && b.calls == 1; }));
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 2);
    const FakeEnvelopeCheck& x = requests[0].envelope;
    const FakeEnvelopeCheck& y = requests[1].envelope;
    EXPECT_TRUE(x.accepted());
    EXPECT_TRUE(y.accepted());
    EXPECT_NE(x.state, y.state);
    EXPECT_NE(x.key, y.key);
    EXPECT_NE(x.cipher, y.cipher);
    EXPECT_EQ(x.plainJson, y.plainJson);
}

// tzset makes the changed TZ take effect for the C time functions. TZ is restored before the
// assertions, because a failed ASSERT returns at once and would leave the zone changed for later
// tests.
TEST_F(EnvelopeE2e, TimestampIsChinaTimeWhateverTheLocalZone)
{
    const char* saved = std::getenv("TZ");
    const std::string previous = saved ? saved : "";
    setenv("TZ", "America/New_York", 1);
    tzset();
    call();
    if (saved) {
        setenv("TZ", previous.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
    ASSERT_EQ(fake.requests().size(), 1);
    EXPECT_TRUE(fake.requests().at(0).envelope.timestampFresh)
        << fake.requests().at(0).envelope.timestamp.toStdString();
}

struct FailureCase {
    const char* name;
    FakeReply reply;
    int status; // what the envelope's callback gets
    int result; // what the presenters' form then says
    // Whether the presenters' form counts the failure as a network error.
    bool netError;
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class EnvelopeFailures : public EnvelopeE2e, public testing::WithParamInterface<FailureCase> {};

// Stdout is captured around the call so the log can be searched afterwards.
TEST_P(EnvelopeFailures, GiveAFailedResponseWithAMessage)
{
    const FailureCase& c = GetParam();
    fake.setRoute(kLoginRoute, c.reply);
    StdoutCapture capture;
    const CallbackRecord record = call();
    const std::string log = capture.take();

    EXPECT_EQ(record.calls, 1);
    EXPECT_EQ(record.status, c.status);
    const auto response = toServiceResponse(record.body, record.status, "网络异常，请重试");
    EXPECT_FALSE(response.isSuc());
    EXPECT_FALSE(response.getErrMsg().empty());
    EXPECT_EQ(response.getResult(), c.result);
    EXPECT_EQ(response.isNetError(), c.netError);
    // Neither the enciphered request nor its IV may reach the log.
    const FakeEnvelopeCheck& sent = fake.requests().at(0).envelope;
    // Only the first 24 characters of the cipher are searched, enough to find it if the cipher was
    // written out whole or in part.
    EXPECT_EQ(countOf(log, sent.cipher.left(24).toStdString()), 0) << log;
    EXPECT_EQ(countOf(log, sent.state.toStdString()), 0) << log;
}

// Failures of the exchange itself come out as network errors: 404 keeps its status, while an empty
// or cut 200 or a closed connection gives 0. A 200 that does not decipher, or lacks a numeric
// Result, gives result 0. A deciphered refusal keeps its code 406 and is not a network error.
INSTANTIATE_TEST_SUITE_P(
    Replies, EnvelopeFailures,
    testing::Values(FailureCase{"notFound", FakeReply::text(404, "no such call"), 404, 200, true},
                    FailureCase{"emptyOk", FakeReply::text(200, ""), 0, 200, true},
                    FailureCase{"truncatedAfterOk", FakeReply::truncated(200), 0, 200, true},
                    FailureCase{"closedWithoutAnswer", FakeReply::closeWithoutAnswer(), 0, 200, true},
                    FailureCase{"badBase64", FakeReply::text(200, "%%%% not base64 %%%%"), 200, 0, false},
                    FailureCase{"plainJson", FakeReply::text(200, R"({"Result":200,"Msg":"ok"})"), 200, 0, false},
                    FailureCase{"shortCipher", FakeReply::text(200, "AAAA"), 200, 0, false},
                    FailureCase{"resultAsText", FakeReply::enciphered(R"({"Result":"200","Msg":"ok"})"), 200, 0, false},
                    FailureCase{"refused", FakeReply::enciphered(R"({"Result":406,"Msg":"密码错误"})"), 200, 406,
                                false}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// The reply is enciphered under a key from a different State. The client deciphers with its own
// State's key, so the HTTP status is 200 but the answer has result 0 and is not a success.
TEST_F(EnvelopeE2e, ReplyUnderAnotherKeyDoesNotReadAsSuccess)
{
    const FakeService::Options options = FakeService::buildOptions();
    fake.setRoute(kLoginRoute, [options](const FakeServiceRequest&) {
        const QByteArray otherState = "fedcba9876543210";
        return FakeReply::text(200, fake_envelope::encipher(R"({"Data":{},"Msg":"ok","Result":200,"State":"x"})",
                                                            fake_envelope::deriveKey(options.appSecret, otherState),
                                                            otherState));
    });
    const CallbackRecord record = call();
    EXPECT_EQ(record.status, 200);
    const auto response = toServiceResponse(record.body, record.status, "网络异常，请重试");
    EXPECT_FALSE(response.isSuc());
    EXPECT_EQ(response.getResult(), 0);
}

TEST_F(EnvelopeE2e, CancelDeliversMinusTwoAtOnceAndOnlyOnce)
{
    // hold keeps the fake from answering until releaseHeld, so the cancel lands while the request
    // is open.
    fake.setRoute(kLoginRoute, FakeReply::enciphered(R"({"Result":200})").hold());
    CppNettemplete envelope;
    CallbackRecord record;
    envelope.requestByCipher1(kLoginPath, kLoginJson, recordInto(record));
    ASSERT_TRUE(fake.waitForRequests(1, 5000));
    envelope.cancel(0, true); // the arguments do not matter: always -2
    // The cancel code arrives inside cancel itself, before it returns. A second cancel and the
    // released answer must not call again.
    EXPECT_EQ(record.calls, 1);
    EXPECT_EQ(record.status, CppNettemplete::kCancelCode);
    EXPECT_TRUE(record.body.empty());
    envelope.cancel();
    fake.releaseHeld();
    ASSERT_TRUE(fake.waitForAnswers(1, 5000));
    runEventsFor(200);
    EXPECT_EQ(record.calls, 1);

    // A cancelled envelope starts afresh with its next request.
    CallbackRecord next;
    fake.setRoute(kLoginRoute, FakeReply::enciphered(R"({"Result":200})"));
    envelope.requestByCipher1(kLoginPath, kLoginJson, recordInto(next));
    ASSERT_TRUE(waitUntil([&] { return next.calls == 1; }));
    EXPECT_EQ(next.status, 200);
    envelope.cancel();
    EXPECT_EQ(next.calls, 1);
}

// With no request ever made, cancel has no callback to deliver and must simply return.
TEST_F(EnvelopeE2e, CancelBeforeAnyRequestCallsNothing)
{
    CppNettemplete envelope;
    envelope.cancel();
    SUCCEED();
}

// A second request on the same envelope while the first is held gets its own answer. The first
// callback is never called, even after the held answer arrives.
TEST_F(EnvelopeE2e, NewRequestReplacesTheRunningOne)
{
    fake.setRoute(kLoginRoute, FakeReply::enciphered(R"({"Result":200})").hold());
    CppNettemplete envelope;
    CallbackRecord first;
    envelope.requestByCipher1(kLoginPath, kLoginJson, recordInto(first));
    ASSERT_TRUE(fake.waitForRequests(1, 5000));
    fake.setRoute(kLoginRoute, FakeReply::enciphered(R"({"Result":201})"));
    CallbackRecord second;
    envelope.requestByCipher1(kLoginPath, kLoginJson, recordInto(second));
    ASSERT_TRUE(waitUntil([&] { return second.calls == 1; }));
    fake.releaseHeld();
    ASSERT_TRUE(fake.waitForAnswers(2, 5000));
    runEventsFor(200);
    EXPECT_EQ(first.calls, 0);
    EXPECT_EQ(second.body, R"({"Result":201})");
}

} // namespace
