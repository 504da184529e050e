// StringUtils' QString forms of the hashes and the cipher, and its
// table-driven Base64, checked against Qt's and NavStringUtils' results.
#include "foundation/strings/NavStringUtils.h"
#include "foundation/strings/StringUtils.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cctype>
#include <locale.h>
#include <string>

namespace {

const QString kKey = "qevTestKey-16byt";
const QString kIv = "qevTestIv--16byt";

struct EncodeCase {
    std::string bytes;
    std::string base64;
};

// RFC 4648 section 10, plus bytes above 0x7F and zero bytes.
const EncodeCase kEncodeCases[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
    {std::string("\0\0\0", 3), "AAAA"},
    {"\xFF\xFE\xFD", "//79"},
    {"\xFB\xEF", "++8="},
};

struct DecodeCase {
    const char* text;
    std::string bytes;
};

// The table decoder stops at the first "=" or foreign character.
const DecodeCase kDecodeCases[] = {
    {"Zm9vYmFy", "foobar"},
    {"Zm9vYg==", "foob"},
    {"Zm9vYg", "foob"},    // no padding: the whole bytes of the last group
    {"Zm9vY", "foo"},      // a lone sextet gives no byte
    {"Zm9v YmFy", "foo"},  // a space ends it
    {"Zm9v\nYmFy", "foo"}, // so does a line break
    {"Zm8=Zm9v", "fo"},    // nothing after the first "="
    {"=Zm9v", ""},
    {"", ""},
    {"AAAA", std::string("\0\0\0", 3)},
    {"//79", "\xFF\xFE\xFD"},
};

// Switches the calling thread (only it: uselocale) to a Latin-1 locale made
// for the test with localedef, from the sources of Debian's "locales"
// package. In it the C library's character classes take the letters above
// 0x7F: é is 0xE9.
class Latin1Thread {
public:
    Latin1Thread()
    {
        if (!folder.isValid()) {
            return;
        }
        // Its exit code is not the verdict: localedef warns about the
        // sources with code 1 and still writes the locale.
        QProcess::execute("localedef", {"-i", "en_US", "-f", "ISO-8859-1", folder.filePath(kName)});
        // newlocale looks in LOCPATH, read at the call, instead of the system's folders.
        const bool hadPath = qEnvironmentVariableIsSet("LOCPATH");
        const QByteArray previousPath = qgetenv("LOCPATH");
        qputenv("LOCPATH", QFile::encodeName(folder.path()));
        latin1 = newlocale(LC_CTYPE_MASK, kName, static_cast<locale_t>(0));
        if (hadPath) {
            qputenv("LOCPATH", previousPath);
        } else {
            qunsetenv("LOCPATH");
        }
        if (latin1 != static_cast<locale_t>(0)) {
            previous = uselocale(latin1);
        }
    }
    ~Latin1Thread()
    {
        if (latin1 != static_cast<locale_t>(0)) {
            uselocale(previous);
            freelocale(latin1);
        }
    }
    Latin1Thread(const Latin1Thread&) = delete;
    Latin1Thread& operator=(const Latin1Thread&) = delete;

    bool active() const { return latin1 != static_cast<locale_t>(0); }

private:
    static constexpr char kName[] = "en_US.ISO-8859-1";
    QTemporaryDir folder;
    locale_t latin1 = static_cast<locale_t>(0);
    locale_t previous = static_cast<locale_t>(0);
};

} // namespace

TEST(TableBase64, AlphabetIsTheStandardOneInOrder)
{
    ASSERT_EQ(StringUtils::base64_chars.size(), 64u);
    EXPECT_EQ(StringUtils::base64_chars, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
    for (int c = 0; c < 256; ++c) {
        const bool inAlphabet = StringUtils::base64_chars.find(static_cast<char>(c)) != std::string::npos && c != 0;
        EXPECT_EQ(StringUtils::is_base64(static_cast<unsigned char>(c)), inAlphabet) << c;
    }
}

// The alphabet is the alphabet whatever the locale of the thread says a
// letter is.
TEST(TableBase64, BytesAboveTheAsciiRangeAreForeignUnderALatin1Locale)
{
    Latin1Thread latin1;
    ASSERT_TRUE(latin1.active()) << "no Latin-1 locale: localedef and Debian's locales package are needed";
    ASSERT_NE(std::isalnum(0xE9), 0) << "the locale should take é for a letter";
    for (int c = 0x80; c <= 0xFF; ++c) {
        EXPECT_FALSE(StringUtils::is_base64(static_cast<unsigned char>(c))) << c;
    }
    EXPECT_EQ(StringUtils::base64_decode("Zm9v\xE9YmFy"), "foo");
    EXPECT_EQ(StringUtils::base64_decode("Zm9vYmFy"), "foobar");
}

TEST(TableBase64, EncodesLikeTheStandard)
{
    for (const EncodeCase& c : kEncodeCases) {
        EXPECT_EQ(StringUtils::base64(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                      static_cast<unsigned int>(c.bytes.size())),
                  c.base64);
        EXPECT_EQ(StringUtils::base64_decode(c.base64), c.bytes) << c.base64;
    }
    EXPECT_EQ(StringUtils::base64(nullptr, 3), "");
}

TEST(TableBase64, DecoderStopsAtPaddingOrForeignCharacter)
{
    for (const DecodeCase& c : kDecodeCases) {
        EXPECT_EQ(StringUtils::base64_decode(c.text), c.bytes) << c.text;
    }
}

TEST(TableBase64, AgreesWithQtOnEveryLengthAndByte)
{
    std::string bytes;
    for (int n = 0; n < 300; ++n) {
        const std::string encoded =
            StringUtils::base64(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned int>(n));
        ASSERT_EQ(encoded, QByteArray::fromStdString(bytes).toBase64().toStdString()) << n;
        ASSERT_EQ(StringUtils::base64_decode(encoded), bytes) << n;
        bytes.push_back(static_cast<char>(n * 37 + 11));
    }
}

TEST(TableBase64, QStringFormEncodesUtf8)
{
    EXPECT_EQ(StringUtils::base64QString(QString::fromUtf8("中文")), "5Lit5paH");
    EXPECT_EQ(StringUtils::base64QString(""), "");
    EXPECT_EQ(StringUtils::base64QString("foobar"), "Zm9vYmFy");
}

TEST(TableBase64, UnicodeCharIsTheLatin1Code)
{
    EXPECT_EQ(StringUtils::unicodeChar('A'), 0x41);
    EXPECT_EQ(StringUtils::unicodeChar('\0'), 0);
    EXPECT_EQ(StringUtils::unicodeChar('\xE9'), 0xE9);
    EXPECT_EQ(StringUtils::unicodeChar('\xFF'), 0xFF);
}

TEST(StringUtilsQtForms, Md5HashesTheLatin1Bytes)
{
    EXPECT_EQ(StringUtils::md5(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(StringUtils::md5("abc"), "900150983cd24fb0d6963f7d28e17f72");
    // é is one byte (E9) in Latin-1, two in UTF-8.
    EXPECT_EQ(StringUtils::md5(QString::fromUtf8("é")),
              QString::fromLatin1(QCryptographicHash::hash("\xE9", QCryptographicHash::Md5).toHex()));
}

TEST(StringUtilsQtForms, UuidIs32LowerHexDigitsOfVersion4)
{
    const QString a = StringUtils::getUUid();
    ASSERT_EQ(a.size(), 32);
    for (QChar c : a) {
        EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << a.toStdString();
    }
    EXPECT_EQ(a[12], QChar('4'));
    EXPECT_NE(a, StringUtils::getUUid());
}

TEST(StringUtilsQtForms, CipherMatchesNavStringUtilsAndRoundTrips)
{
    for (const char* plain : {"", "fifteen bytes!!", "sixteen bytes!!!", "seventeen bytes!!", "中文密码测试"}) {
        const QString text = QString::fromUtf8(plain);
        const QString cipher = StringUtils::aesCBCPKCS5PADDINGEncode(text, kKey, kIv);
        EXPECT_EQ(cipher.toStdString(),
                  NavStringUtils::aesCBCPKCS5PADDINGEncode(plain, kKey.toStdString(), kIv.toStdString()));
        EXPECT_EQ(StringUtils::aesCBCPKCS5PADDINGEncode2Byte(text, kKey, kIv), cipher.toLatin1());
        EXPECT_EQ(StringUtils::aesCBCPKCS5PADDINGDecode(cipher, kKey, kIv), text) << plain;
    }
}

TEST(StringUtilsQtForms, CipherWithABadIvGivesEmptyResults)
{
    EXPECT_TRUE(StringUtils::aesCBCPKCS5PADDINGEncode("text", kKey, "short-iv").isEmpty());
    EXPECT_TRUE(StringUtils::aesCBCPKCS5PADDINGEncode2Byte("text", kKey, "").isEmpty());
    const QString cipher = StringUtils::aesCBCPKCS5PADDINGEncode("text", kKey, kIv);
    EXPECT_TRUE(StringUtils::aesCBCPKCS5PADDINGDecode(cipher, kKey, "short-iv").isEmpty());
    EXPECT_TRUE(StringUtils::aesCBCPKCS5PADDINGDecode("not whole blocks", kKey, kIv).isEmpty());
}
