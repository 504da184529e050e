// The request envelope as a pure function, checked against a worked example
// and against the fake service's independent codec, in both directions.
#include "fake_service/FakeEnvelope.h"
#include "foundation/strings/NavStringUtils.h"
#include "service/net/CppNettemplete.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace {

// A worked example, computed once by hand from the envelope's rules.
struct WorkedExample {
    // Fixed inputs and the values the envelope rules give for them; both the client and the fake's
    // codec must reproduce each one.
    static constexpr const char* appId = "1234567890";
    static constexpr const char* secret = "A1b6K7y2L8q5T5a5Z2l7C2d4S2r7U5w1B9j6N8t6B0g7Q1o3H7d4P4h4Q5i5S8x1";
    static constexpr const char* state = "0123456789abcdef";
    static constexpr const char* timestamp = "2024-01-02 03:04:05";
    // t1 is the interleave of secret followed by state: 64 plus 16 gives 80 characters, so nothing
    // is dropped.
    static constexpr const char* t1 =
        "AU11bv22CW33dx44EY55fz66GA77hb88IC99jd00KE11lf22M031n243O455p667Q879ra8bSc9dte0f";
    // t3 is the interleave of state followed by t2; the key is cut from it.
    static constexpr const char* t3 = "0c152Q3T4k5w6N7D8Q9zaMbUcId3eMfkNMTyIO4DNMk0UOwDQJzDgR2UQYz=";
    static constexpr const char* key = "mgmxntjrm1q0azv3";
    static constexpr const char* sign = "ff15570b708a6a7ce5adbad6ab1115bf";
    static constexpr const char* requestJson =
        R"({"ccode":"86","device_id":"00112233445566778899aabbccddeeff","password":"pw","username":"13800000000"})";
    static constexpr const char* cipherBase64 =
        "a5MQqP7lvjztzUH/vSMU1H2EJpAzrkO9so+CgPDFYTXf49/A1rQLfXGAUKmv5jgPGFQ9R0uddpyFDcYd1RouxyLS07te"
        "XD09iteqUy0A1GYhAlZSdt5IivMzveJ8ExeJd89e3xtixhzY2SFmNT5a2A==";
    // cipherBase64 percent-encoded: "/" becomes %2F, "+" becomes %2B and "=" becomes %3D.
    static constexpr const char* cipherField =
        "a5MQqP7lvjztzUH%2FvSMU1H2EJpAzrkO9so%2BCgPDFYTXf49%2FA1rQLfXGAUKmv5jgPGFQ9R0uddpyFDcYd1Rou"
        "xyLS07teXD09iteqUy0A1GYhAlZSdt5IivMzveJ8ExeJd89e3xtixhzY2SFmNT5a2A%3D%3D";
    static constexpr const char* replyJson =
        R"({"Data":{"uid":123,"connect_list":[]},"Msg":"ok","Result":200,"State":"x"})";
    static constexpr const char* replyBody =
        "H7jgTR9QGdUlMJyZkNozIqeHitEHCwLcUqn9fSxvHNl1SKUwTJxKpTZokw4GdWDc8MMhcepHke6UkCpuPx1ZCxSkZ"
        "koIx7wgLoKAgV2rgcI=";
};
using W = WorkedExample;

// The text is split into halves, one character is taken from each in turn, and an odd middle is
// dropped. "abcde" becomes halves "ab" and "de" with "c" dropped, giving "adbe"; "a" has only a
// middle, so it gives "".
TEST(Envelope, InterleavesBothHalvesAndDropsTheMiddleOfOddTexts)
{
    const std::pair<const char*, const char*> cases[] = {{"", ""},      {"a", ""},         {"ab", "ab"},
                                                         {"abc", "ac"}, {"abcde", "adbe"}, {"abcdef", "adbecf"}};
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(CppNettemplete::disruptStrOrder(in), out) << in;
        EXPECT_EQ(fake_envelope::interleave(in).toStdString(), out) << in;
    }
    EXPECT_EQ(CppNettemplete::disruptStrOrder(std::string(W::secret) + W::state), W::t1);
}

TEST(Envelope, WorkedExampleGivesTheKeyAndSignature)
{
    EXPECT_EQ(CppNettemplete::hashWithKey(W::secret, W::state), W::key);
    EXPECT_EQ(CppNettemplete::sign(W::timestamp, W::appId, W::secret, W::state), W::sign);
    EXPECT_EQ(fake_envelope::deriveKey(W::secret, W::state), W::key);
    EXPECT_EQ(fake_envelope::sign(W::timestamp, W::appId, W::secret, W::state), W::sign);
    // The third step of the derivation, which the key is cut from.
    const std::string t2 = QByteArray::fromStdString(NavStringUtils::md5(W::t1)).toUpper().toBase64().toStdString();
    EXPECT_EQ(CppNettemplete::disruptStrOrder(std::string(W::state) + t2), W::t3);
}

TEST(Envelope, WorkedExampleGivesTheExactFormFields)
{
    // The state and timestamp are passed in rather than drawn, so the fields are fixed and can be
    // compared whole.
    const auto envelope = CppNettemplete::buildEnvelope(W::requestJson, W::state, W::timestamp, W::appId, W::secret);
    EXPECT_EQ(envelope.key, W::key);
    const HttpParams expected = {{"AppID", W::appId},
                                 {"Cipher", W::cipherField},
                                 {"Sign", W::sign},
                                 {"State", W::state},
                                 {"Timestamp", W::timestamp}};
    EXPECT_EQ(envelope.fields, expected);
}

TEST(Envelope, FakeDeciphersTheClientsCipher)
{
    bool encoded = false;
    // percentDecode also reports whether it found any escapes, which tells an encoded cipher from
    // a raw one.
    const QByteArray cipher = fake_envelope::percentDecode(W::cipherField, &encoded);
    EXPECT_TRUE(encoded);
    EXPECT_EQ(cipher, W::cipherBase64);
    QByteArray plain;
    ASSERT_TRUE(fake_envelope::decipher(cipher, W::key, W::state, &plain));
    EXPECT_EQ(plain, W::requestJson);
}

TEST(Envelope, ClientDeciphersTheFakesReply)
{
    EXPECT_EQ(fake_envelope::encipher(W::replyJson, W::key, W::state), W::replyBody);
    // The client reads a reply with AES-CBC under the derived key, with the state as the IV.
    EXPECT_EQ(NavStringUtils::aesCBCPKCS5PADDINGDecode(W::replyBody, W::key, W::state), W::replyJson);
}

// The signature covers timestamp, app id, secret and state, so changing any one of them changes
// it. The request JSON changes only the cipher.
TEST(Envelope, SignChangesWithEachInputButNotWithTheRequest)
{
    const std::string base = CppNettemplete::sign(W::timestamp, W::appId, W::secret, W::state);
    EXPECT_NE(CppNettemplete::sign("2024-01-02 03:04:06", W::appId, W::secret, W::state), base);
    EXPECT_NE(CppNettemplete::sign(W::timestamp, "1234567891", W::secret, W::state), base);
    EXPECT_NE(CppNettemplete::sign(W::timestamp, W::appId, std::string(W::secret) + "x", W::state), base);
    EXPECT_NE(CppNettemplete::sign(W::timestamp, W::appId, W::secret, "0123456789abcdee"), base);
    const auto a = CppNettemplete::buildEnvelope("{}", W::state, W::timestamp, W::appId, W::secret);
    const auto b = CppNettemplete::buildEnvelope(R"({"a":"1"})", W::state, W::timestamp, W::appId, W::secret);
    EXPECT_EQ(a.fields.at("Sign"), b.fields.at("Sign"));
    EXPECT_NE(a.fields.at("Cipher"), b.fields.at("Cipher"));
}

TEST(Envelope, EveryStateIsNewSixteenHexDigitsOfAVersionFourUuid)
{
    // Sixteen lowercase hex digits with "4" in the thirteenth place, which is where a version-four
    // UUID has its version digit.
    const std::regex pattern("^[0-9a-f]{12}4[0-9a-f]{3}$");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string state = CppNettemplete::getRandomState();
        EXPECT_TRUE(std::regex_match(state, pattern)) << state;
        seen.insert(state);
        const std::string key = CppNettemplete::hashWithKey(W::secret, state);
        // Every key derived from a drawn state is 16 characters of lowercase letters, digits, "+"
        // and "/".
        EXPECT_TRUE(std::regex_match(key, std::regex("^[a-z0-9+/]{16}$"))) << key;
    }
    // 200 draws with no repeat; a repeated state would also repeat the key.
    EXPECT_EQ(seen.size(), 200u);
}

} // namespace
