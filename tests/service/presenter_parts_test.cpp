// The pure parts of the presenters: account and mobile number splitting,
// the remembered-credential blob, and the origins a web launch may use.
#include "service/presenters/AccountParts.h"
#include "service/presenters/LoginCredential.h"
#include "service/presenters/WebConnOrigin.h"

#include "build_settings.h"
#include "foundation/strings/NavStringUtils.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

// The key drops the characters at positions 8 and 9 of its source and the IV those at 3 and 4;
// both ending at 16 bytes means each source is 18 characters long.
TEST(LoginCredential, KeyAndIvEraseTwoCharactersOfTheirSources)
{
    std::string key = build_settings::QEV_LOGIN_CER_KEY_SRC;
    std::string iv = build_settings::QEV_LOGIN_CER_IV_SRC;
    EXPECT_EQ(login_credential::key(), key.substr(0, 8) + key.substr(10));
    EXPECT_EQ(login_credential::iv(), iv.substr(0, 3) + iv.substr(5));
    EXPECT_EQ(login_credential::key().size(), 16U);
    EXPECT_EQ(login_credential::iv().size(), 16U);
}

TEST(LoginCredential, SealedCredentialOpensAgain)
{
    // One character, a long ASCII text and a non-ASCII text.
    for (const std::string credential : {"c", "a-much-longer-credential-of-the-service-0123456789", "证书"}) {
        const std::string blob = login_credential::seal(credential);
        // The blob uses only the base64 alphabet, so it can be stored as text.
        EXPECT_EQ(blob.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                  std::string::npos);
        // The credential never shows in plain form inside the blob.
        EXPECT_EQ(blob.find(credential), std::string::npos);
        EXPECT_EQ(login_credential::open(blob), credential);
        // Decrypting with the key and IV directly shows the layout that seal encrypts: open
        // marker, credential, close marker.
        const std::string plain =
            NavStringUtils::aesCBCPKCS5PADDINGDecode(blob, login_credential::key(), login_credential::iv());
        EXPECT_EQ(plain,
                  build_settings::QEV_LOGIN_CER_MARK_OPEN + credential + build_settings::QEV_LOGIN_CER_MARK_CLOSE);
    }
}

TEST(LoginCredential, BlobsThatCannotHoldBothMarkersOpenToNothing)
{
    // Encrypts text with no markers added, so open is given blobs it did not seal.
    const auto sealRaw = [](const std::string& plain) {
        return NavStringUtils::aesCBCPKCS5PADDINGEncode(plain, login_credential::key(), login_credential::iv());
    };
    EXPECT_EQ(login_credential::open(""), "");
    // Text that is not base64 also opens to an empty string instead of failing.
    EXPECT_EQ(login_credential::open("!!!!"), "");
    EXPECT_EQ(login_credential::open(sealRaw("")), "");
    // 22 characters are too short to hold both markers, whose lengths add up to 23.
    EXPECT_EQ(login_credential::open(sealRaw(std::string(22, 'x'))), "");
    // Exactly the two markers: an empty credential.
    EXPECT_EQ(login_credential::open(sealRaw(std::string(23, 'x'))), "");
    // open cuts by the markers' lengths: of 24 characters, 23 go to the markers and one remains.
    EXPECT_EQ(login_credential::open(sealRaw(std::string(24, 'x'))), "x");
}

struct SplitCase {
    const char* text;
    const char* number;
    const char* countryCode;
};

// Names a case by its input text alone in gtest output; the quotes make an empty or blank text
// visible.
void PrintTo(const SplitCase& c, std::ostream* os)
{
    *os << "'" << c.text << "'";
}

class LoginAccountSplit : public testing::TestWithParam<SplitCase> {};

TEST_P(LoginAccountSplit, GivesNumberAndCountryCode)
{
    const AccountParts parts = splitLoginAccount(GetParam().text);
    EXPECT_EQ(parts.number, GetParam().number);
    EXPECT_EQ(parts.countryCode, GetParam().countryCode);
}

// The cases show a split on '-' that ignores empty parts: two or more parts give the first as
// country code, with one leading '+' removed, and the second as number ("a-b-c" gives "a" and
// "b"); fewer parts give the whole text and "86".
INSTANTIATE_TEST_SUITE_P(Accounts, LoginAccountSplit,
                         testing::Values(SplitCase{"86-13800000000", "13800000000", "86"},
                                         SplitCase{"+1-5550000", "5550000", "1"}, SplitCase{"abc", "abc", "86"},
                                         SplitCase{"a-b-c", "b", "a"}, SplitCase{"-abc", "-abc", "86"},
                                         SplitCase{"++1-5", "5", "+1"}, SplitCase{"-", "-", "86"},
                                         SplitCase{"", "", "86"}, SplitCase{"1--2", "2", "1"}));

class MobileSplit : public testing::TestWithParam<SplitCase> {};

TEST_P(MobileSplit, GivesNumberAndCountryCode)
{
    const AccountParts parts = splitMobileNumber(GetParam().text);
    EXPECT_EQ(parts.number, GetParam().number);
    EXPECT_EQ(parts.countryCode, GetParam().countryCode);
}

// Unlike an account, a mobile number is trimmed and needs exactly two parts: "1-2-3" and "---"
// stay whole with "86".
INSTANTIATE_TEST_SUITE_P(Numbers, MobileSplit,
                         testing::Values(SplitCase{"+86-13800000000", "13800000000", "86"},
                                         SplitCase{"13800000000", "13800000000", "86"},
                                         SplitCase{" +852-6123 ", "6123", "852"}, SplitCase{"1-2-3", "1-2-3", "86"},
                                         SplitCase{"---", "---", "86"}));

struct OriginCase {
    const char* base;
    const char* allowed;
    bool accepted;
};

void PrintTo(const OriginCase& c, std::ostream* os)
{
    *os << c.base;
}

class WebConnOrigins : public testing::TestWithParam<OriginCase> {};

TEST_P(WebConnOrigins, AcceptOnlyTheServiceAndListedHttpsOrigins)
{
    // The service origin is fixed here; each case varies the base and the comma-separated list of
    // other allowed origins.
    EXPECT_EQ(isAllowedWebConnBase(GetParam().base, "https://service.example", GetParam().allowed), GetParam().accepted)
        << GetParam().base;
}

INSTANTIATE_TEST_SUITE_P(
    Bases, WebConnOrigins,
    testing::Values(
        OriginCase{"edge", "", true}, OriginCase{"https://service.example", "", true},
        OriginCase{"HTTPS://Service.Example:443/", "", true}, OriginCase{"https://service.example/x/", "", true},
        OriginCase{"http://service.example", "", false}, OriginCase{"https://service.example:8443", "", false},
        OriginCase{"https://service.example.evil", "", false},
        OriginCase{"https://service.example@evil.example", "", false}, OriginCase{"https://web.example", "", false},
        OriginCase{"https://web.example/launch", "https://a.example, https://web.example", true},
        OriginCase{"https://web.example:444", "https://web.example", false},
        // A listed origin is still used over https only.
        OriginCase{"http://web.example", "http://web.example", false}, OriginCase{"http://1.2.3.4", "", false},
        OriginCase{"httpx", "", false}, OriginCase{"http:", "", false}));

} // namespace
