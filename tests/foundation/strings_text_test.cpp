/*
 * Checks the plain string helpers of CPPStringUtils, NavStringUtils, StringUtils and NumberUtils:
 * trimming, prefix and suffix tests, splitting, replacing, case mapping, Base64, URL encoding,
 * UUIDs, GBK conversion and integer parsing. Most tests feed a table of inputs to one helper,
 * compare each result with the expected value and trace the input on failure. One test also times
 * replaceAll over a megabyte of matches against long_text's limit, so a replace that grows
 * quadratically fails. The tests share no state.
 */
#include "foundation/long_text_limit.h"
#include "foundation/strings/CPPStringUtils.h"
#include "foundation/strings/NavStringUtils.h"
#include "foundation/strings/NumberUtils.h"
#include "foundation/strings/StringUtils.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <vector>

using Fields = std::vector<std::string>;

TEST(CppStrings, TrimRemovesOnlySpaces)
{
    // Only the space character is trimmed: tabs, CR and LF stay, so " \tx " becomes "\tx".
    const std::pair<std::string, std::string> cases[] = {
        {"  abc  ", "abc"}, {"   ", ""}, {"", ""}, {" \tx ", "\tx"}, {"a b", "a b"}, {"\r\nid\n", "\r\nid\n"},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(CPPStringUtils::trim(in), out);
    }
}

TEST(CppStrings, StartWithAndEndWith)
{
    struct Case {
        std::string text, pattern;
        bool starts, ends;
    };
    // An empty pattern matches at both ends of any text, the empty text included; a pattern longer
    // than the text matches neither end.
    const Case cases[] = {
        {"openqevclient://x", "openqevclient://", true, false},
        {"abc", "", true, true},
        {"", "", true, true},
        {"ab", "abc", false, false},
        {"abcab", "ab", true, true},
        {"file.7z", ".7z", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " / " + c.pattern);
        EXPECT_EQ(CPPStringUtils::startWith(c.text, c.pattern), c.starts);
        EXPECT_EQ(CPPStringUtils::endWith(c.text, c.pattern), c.ends);
    }
}

TEST(CppStrings, SplitCutsOnEverySeparatorCharacterAndDropsEmptyFields)
{
    struct Case {
        std::string text, separators;
        Fields fields;
    };
    // The separator string is a set of characters, not a word: "!#!" cuts at every '!' and every
    // '#', and runs of separators give no empty fields. The last case is 6 bytes long, but
    // splitting ends at its zero byte.
    const Case cases[] = {
        {"a#b!!c", "!#!", {"a", "b", "c"}},
        {"", "!#!", {}},
        {"!#!", "!#!", {}},
        {"x_y#z", "_#_", {"x", "y", "z"}},
        // A history entry without a credential: account, "-", nothing.
        {"user!#!-!#!", "!#!", {"user", "-"}},
        {"user!#!-!#!cred==", "!#!", {"user", "-", "cred=="}},
        {"&&a&&b&", "&", {"a", "b"}},
        {"plain", "&", {"plain"}},
        {"86-138-0000", "-", {"86", "138", "0000"}},
        {std::string("a-b\0-c", 6), "-", {"a", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " on " + c.separators);
        // The vector starts non-empty, so the test also proves split replaces the contents instead
        // of appending to them.
        Fields out{"stale"};
        CPPStringUtils::split(c.text, out, c.separators);
        EXPECT_EQ(out, c.fields);
    }
}

TEST(CppStrings, ReplaceAllReplacesEachOccurrenceOnce)
{
    struct Case {
        std::string text, from, to, result;
    };
    // The search resumes after the inserted text, so "a" to "aa" gives "aaaa" and does not loop.
    // Matches do not overlap: "aaa" gives "ba". An empty search text leaves the text unchanged.
    const Case cases[] = {
        {"-----BEGIN\\nAAA\\n-----END", "\\n", "\n", "-----BEGIN\nAAA\n-----END"},
        {"aa", "a", "aa", "aaaa"},
        {"abc", "", "x", "abc"},
        {"abc", "z", "x", "abc"},
        {"abab", "ab", "", ""},
        {"aaa", "aa", "b", "ba"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + ": " + c.from + " -> " + c.to);
        EXPECT_EQ(CPPStringUtils::replaceAll(c.text, c.from, c.to), c.result);
    }
}

// A service reply of a megabyte of escaped line breaks is unescaped on the
// main thread: the pass has to stay linear in the text.
TEST(CppStrings, ReplaceAllOfAMegabyteOfMatchesIsLinear)
{
    std::string escaped;
    // Half a megabyte of two-character pairs makes kMegabyte bytes of input and kMegabyte/2
    // newlines of output.
    for (std::size_t i = 0; i < long_text::kMegabyte / 2; ++i) {
        escaped += "\\n";
    }
    std::string result;
    // The measured duration covers only the replace, not building the input or comparing the
    // result.
    const auto took = long_text::timed([&] { result = CPPStringUtils::replaceAll(escaped, "\\n", "\n"); });
    EXPECT_EQ(result, std::string(long_text::kMegabyte / 2, '\n'));
    EXPECT_LT(took, long_text::kLimit) << "replacing took " << took.count() << " ms";
}

TEST(CppStrings, CaseMappingTouchesOnlyAsciiLetters)
{
    // Digits, '-', '_' and the two UTF-8 bytes at the end stay as they are.
    EXPECT_EQ(CPPStringUtils::toLower("AbC-09_Z\xc3\x9c"), "abc-09_z\xc3\x9c");
    EXPECT_EQ(CPPStringUtils::toUpper("aBc-09_z\xc3\xbc"), "ABC-09_Z\xc3\xbc");
}

TEST(Base64, DecodeSkipsForeignCharactersAndKeepsZeroBytes)
{
    using Bytes = std::vector<unsigned char>;
    EXPECT_EQ(StringUtils::decodeBase64("YWJj"), (Bytes{'a', 'b', 'c'}));
    EXPECT_EQ(StringUtils::decodeBase64("YW Jj\r\n"), (Bytes{'a', 'b', 'c'}));
    // '=' is treated like any other foreign character and skipped wherever it stands.
    EXPECT_EQ(StringUtils::decodeBase64("=Y=W=J=j="), (Bytes{'a', 'b', 'c'}));
    // A, A and E are the sextets 0, 0 and 4, that is the bits 000000 000000 000100. These give the
    // whole bytes 0x00 and 0x01, and the zero byte is kept.
    EXPECT_EQ(StringUtils::decodeBase64("AAE="), (Bytes{0, 1}));
    EXPECT_EQ(StringUtils::decodeBase64("*!"), Bytes{});
    EXPECT_EQ(StringUtils::decodeBase64(nullptr), Bytes{});
    EXPECT_EQ(CPPStringUtils::decodeBase64("AAE="), (Bytes{0, 1}));
}

TEST(Base64, EncodeReadsTheTextAsUtf8)
{
    EXPECT_EQ(NavStringUtils::base64QString(""), "");
    EXPECT_EQ(NavStringUtils::base64QString("abc"), "YWJj");
    EXPECT_EQ(NavStringUtils::base64QString("ab"), "YWI=");
    // The character is three UTF-8 bytes, so it makes one four-character group with no padding.
    EXPECT_EQ(NavStringUtils::base64QString("中"), "5Lit");
    // An invalid sequence turns into U+FFFD (EF BF BD) first.
    EXPECT_EQ(NavStringUtils::base64QString("\xff"), "77+9");
}

TEST(UrlEncode, KeepsUnreservedAndEncodesTheRestUpperCase)
{
    // ~ . - _ letters and digits stay; every other UTF-8 byte becomes %XX in upper case. The
    // invalid 0xFF is first replaced by U+FFFD, as in base64QString.
    const std::pair<std::string, std::string> cases[] = {
        {"a b", "a%20b"},
        {"/", "%2F"},
        {"\xc3\xbc", "%C3%BC"},
        {"~.-_AZaz09", "~.-_AZaz09"},
        {"ab+/=", "ab%2B%2F%3D"},
        {"\xff", "%EF%BF%BD"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(NavStringUtils::urlEncode(in), out);
    }
}

TEST(Uuid, Is32LowerHexDigitsOfVersion4)
{
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        const std::string id = NavStringUtils::getUUid();
        ASSERT_EQ(id.size(), 32u);
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
        // The UUID without dashes keeps its version digit at index 12 and its variant digit at
        // index 16, which must be 8, 9, a or b.
        EXPECT_EQ(id[12], '4') << id;
        EXPECT_NE(std::string("89ab").find(id[16]), std::string::npos) << id;
        seen.insert(id);
    }
    // All 20 ids must be distinct.
    EXPECT_EQ(seen.size(), 20u);
}

TEST(Gbk, ConvertsWholeInputAndReportsIt)
{
    const char gbk[] = "\xd6\xd0\xce\xc4 ok"; // "中文 ok"
    const std::size_t len = std::strlen(gbk);
    // Four output bytes per input byte leave room for the UTF-8 form. The zero fill means the
    // result is terminated even if the converter writes no terminator.
    std::vector<char> out(4 * len + 1, '\0');
    EXPECT_TRUE(NavStringUtils::gbk2utf8(gbk, out.data(), len));
    EXPECT_STREQ(out.data(), "中文 ok");
    EXPECT_EQ(NavStringUtils::gbk2Utf8String(gbk, len), "中文 ok");
    EXPECT_EQ(StringUtils::gbk2Utf8String(gbk, len), QStringLiteral("中文 ok"));
    EXPECT_EQ(NavStringUtils::gbk2Utf8String(gbk, 0), "");
}

TEST(Gbk, StopsAtCutOrInvalidSequenceAndKeepsThePrefix)
{
    const char cut[] = "\xd6\xd0\xce"; // "中" and half of "文"
    std::vector<char> out(4 * 3 + 1, '\0');
    // The third byte opens a character that is cut off, so the call reports failure but keeps the
    // converted prefix in out.
    EXPECT_FALSE(StringUtils::gbk2utf8(cut, out.data(), 3));
    EXPECT_STREQ(out.data(), "中");
    EXPECT_EQ(NavStringUtils::gbk2Utf8String(cut, 3), "中");
    EXPECT_EQ(StringUtils::gbk2Utf8String(cut, 3), QStringLiteral("中"));
    // The 0xFF byte ends the conversion, so "cd" after it is lost.
    EXPECT_EQ(NavStringUtils::gbk2Utf8String("ab\xff"
                                             "cd",
                                             5),
              "ab");
}

TEST(Number, String2IntFollowsAtoiAndClamps)
{
    struct Case {
        const char* text;
        int value;
    };
    // Leading whitespace and one sign are accepted, and digits are read up to the first non-digit,
    // so "0x1A" stops at 'x' and gives 0. Out-of-range values clamp to INT_MAX or INT_MIN instead
    // of wrapping.
    const Case cases[] = {
        {"42", 42},
        {"  -17x", -17},
        {"+5", 5},
        {"\t\n 12", 12},
        {"1 2", 1},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"0x1A", 0},
        {"007", 7},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"2147483648", INT_MAX},
        {"-2147483649", INT_MIN},
        {"99999999999999999999999", INT_MAX},
        {"-99999999999999999999999", INT_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(NumberUtils::string2Int(c.text), c.value);
    }
    EXPECT_EQ(NumberUtils::string2Int(nullptr), 0);
}

TEST(Number, AsciiToRand10GivesHexDigitValues)
{
    // Maps a hex digit character to its value; only upper-case letters are checked here.
    EXPECT_EQ(NumberUtils::asciiToRand10('0'), 0);
    EXPECT_EQ(NumberUtils::asciiToRand10('9'), 9);
    EXPECT_EQ(NumberUtils::asciiToRand10('A'), 10);
    EXPECT_EQ(NumberUtils::asciiToRand10('F'), 15);
}
