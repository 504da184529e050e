// The older, unenciphered envelope against the fake service: the fields are
// read back from the request the fake recorded and checked with the fake's
// own hashing; the reply reaches the caller as it came.
#include "fake_service/FakeEnvelope.h"
#include "fake_service/FakeService.h"
#include "service/net/CppNettemplete.h"
#include "service/support/ServiceTestApp.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QList>
#include <QPair>

namespace {

// The path is handed to requestByCipher without a leading slash, while kRoute, with one, is what
// the fake routes on and records as the request target.
constexpr const char* kPath = "service/qevrdp/older_call";
constexpr const char* kRoute = "/service/qevrdp/older_call";
constexpr const char* kClientId = "client-7";
constexpr const char* kClientSecret = "older-secret-9";

using Fields = QList<QPair<QByteArray, QByteArray>>;

// Splits a form body on '&' and each pair at its first '=', keeping values percent-encoded and
// pairs in the order sent, which checkedPayload relies on when it reads fields by position.
Fields formFields(const QByteArray& body)
{
    Fields fields;
    for (const QByteArray& pair : body.split('&')) {
        const int at = pair.indexOf('=');
        fields.append({pair.left(at), pair.mid(at + 1)});
    }
    return fields;
}

// Lower-case hex, as toHex gives, so it compares directly with the sign field.
QByteArray md5Hex(const QByteArray& text)
{
    return QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex();
}

class OlderEnvelopeE2e : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(startAsTheService(fake)); }

    // Waits for exactly one callback; EXPECT rather than ASSERT lets the caller still check the
    // request when no reply came.
    CallbackRecord call(const std::string& data, bool base64)
    {
        CppNettemplete envelope;
        CallbackRecord record;
        envelope.requestByCipher(kPath, data, recordInto(record), base64, kClientId, kClientSecret);
        EXPECT_TRUE(waitUntil([&] { return record.calls == 1; }));
        return record;
    }

    // The payload the request carried, after checking every field.
    QByteArray checkedPayload(int index)
    {
        // The fields must arrive in this fixed order (cipher, client_id, sign, state, timestamp);
        // returning early on a wrong count keeps the indexing below in range.
        const Fields fields = formFields(fake.requests().at(index).http.body);
        EXPECT_EQ(fields.size(), 5);
        if (fields.size() != 5) {
            return {};
        }
        const QList<QByteArray> names = {"cipher", "client_id", "sign", "state", "timestamp"};
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(fields[i].first, names[i]);
        }
        bool decoded = false;
        // Only the cipher field is percent-decoded; the sign is computed over the decoded payload,
        // not over the field as sent.
        const QByteArray payload = fake_envelope::percentDecode(fields[0].second, &decoded);
        EXPECT_TRUE(decoded) << fields[0].second.toStdString();
        const QByteArray state = fields[3].second;
        const QByteArray timestamp = fields[4].second;
        EXPECT_EQ(fields[1].second, kClientId);
        // sign = MD5 hex of payload, client id, state, timestamp and secret joined with no
        // separators, in that order.
        EXPECT_EQ(fields[2].second, md5Hex(payload + kClientId + state + timestamp + kClientSecret));
        EXPECT_EQ(state.size(), 16);
        // fromHex skips characters that are not hex digits, so any upper-case or non-hex character
        // makes the round trip differ.
        EXPECT_EQ(QByteArray::fromHex(state).toHex(), state) << "lower-case hex";
        // Milliseconds since the epoch, now.
        bool number = false;
        const qint64 ms = timestamp.toLongLong(&number);
        EXPECT_TRUE(number) << timestamp.toStdString();
        // Accepts a clock difference of up to 60000 ms either way.
        EXPECT_LT(std::llabs(ms - QDateTime::currentMSecsSinceEpoch()), 60000) << timestamp.toStdString();
        return payload;
    }

    FakeService fake;
};

} // namespace

TEST_F(OlderEnvelopeE2e, CarriesTheDataOrItsBase64SignedAndGivesTheReplyAsItCame)
{
    // The data holds '+', '/', '=', '&', a space and a non-ASCII character, each of which must be
    // percent-encoded to survive in a form body.
    const std::string data = R"({"k":"a+b/c=&d 中"})";
    fake.setRoute(kRoute, FakeReply::text(200, "not enciphered: {\"Result\":200}"));
    const CallbackRecord plain = call(data, false);
    EXPECT_EQ(plain.status, 200);
    EXPECT_TRUE(plain.onMainThread);
    EXPECT_EQ(plain.body, "not enciphered: {\"Result\":200}");
    EXPECT_EQ(checkedPayload(0), QByteArray::fromStdString(data));

    const CallbackRecord encoded = call(data, true);
    EXPECT_EQ(encoded.status, 200);
    // With base64 on, the cipher field carries the base64 of the data instead of the data itself,
    // and it is signed in that form.
    EXPECT_EQ(checkedPayload(1), QByteArray::fromStdString(data).toBase64());
    EXPECT_EQ(fake.requests().at(1).http.target, kRoute);

    // A fresh state each time.
    EXPECT_NE(formFields(fake.requests().at(0).http.body)[3].second,
              formFields(fake.requests().at(1).http.body)[3].second);
}

TEST_F(OlderEnvelopeE2e, AnHttpFailureComesAsItCameAndACancelWithAnEmptyBody)
{
    fake.setRoute(kRoute, FakeReply::text(404, "missing"));
    const CallbackRecord missing = call("x", false);
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "missing");

    // hold keeps the reply back until releaseHeld, so the request is still open when cancel runs.
    fake.setRoute(kRoute, FakeReply::text(200, "late").hold());
    CppNettemplete envelope;
    CallbackRecord cancelled;
    envelope.requestByCipher(kPath, "x", recordInto(cancelled), false, kClientId, kClientSecret);
    // Two requests: the 404 call above and this one.
    ASSERT_TRUE(fake.waitForRequests(2, 5000));
    // The callback is checked without running events, so cancel must report kCancelCode and an
    // empty body before it returns.
    envelope.cancel();
    EXPECT_EQ(cancelled.calls, 1);
    EXPECT_EQ(cancelled.status, CppNettemplete::kCancelCode);
    EXPECT_TRUE(cancelled.body.empty());
    // The held reply then arrives after the cancel and must not bring a second callback.
    fake.releaseHeld();
    ASSERT_TRUE(fake.waitForAnswers(2, 5000));
    runEventsFor(200);
    EXPECT_EQ(cancelled.calls, 1);
}

TEST_F(OlderEnvelopeE2e, TheTimestampIsTheCurrentTimeInMilliseconds)
{
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    // Despite its name, the value must lie between two millisecond readings taken around the call.
    const int64_t ms = CppNettemplete::getChineseTimeSec();
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    EXPECT_GE(ms, before);
    EXPECT_LE(ms, after);
}
