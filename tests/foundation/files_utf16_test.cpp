// UTF-16 to UTF-8 of the 7z names: a table of code units and their bytes.
#include "foundation/files/Utf16ToUtf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One row: a label for failure messages, the UTF-16 code units, and the UTF-8 bytes they must
// become.
struct Case {
    const char* what;
    std::vector<uint16_t> units; // without the terminator
    std::string utf8;
};

// Unpaired surrogates are not dropped: each becomes its own three-byte form, and a high unit only
// pairs with a low unit directly after it. For 0xD83D, 0xDE00: 0x10000 + (0x3D << 10) + 0x200 =
// 0x1F600.
const Case kCases[] = {
    {"empty", {}, ""},
    {"ASCII", {'a', '/', 'Z'}, "a/Z"},
    {"two bytes", {0x00E9, 0x07FF}, "\xC3\xA9\xDF\xBF"},
    {"three bytes", {0x0800, 0x62A5, 0xFFFF}, "\xE0\xA0\x80\xE6\x8A\xA5\xEF\xBF\xBF"},
    {"surrogate pair", {0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
    {"highest pair", {0xDBFF, 0xDFFF}, "\xF4\x8F\xBF\xBF"},
    {"lone high at the end", {'x', 0xD800}, "x\xED\xA0\x80"},
    {"lone low", {0xDC00, 'y'}, "\xED\xB0\x80y"},
    {"high before a non-low", {0xD800, 'z'}, "\xED\xA0\x80z"},
    {"two highs then a low", {0xD800, 0xD83D, 0xDE00}, "\xED\xA0\x80\xF0\x9F\x98\x80"},
};

} // namespace

TEST(Utf16ToChar, EncodesEachUnitOrPair)
{
    for (const Case& c : kCases) {
        std::vector<uint16_t> text = c.units;
        // Utf16_To_Char reads up to a zero unit, so the terminator is appended here.
        text.push_back(0);
        std::vector<char> buffer;
        ASSERT_EQ(Utf16_To_Char(buffer, text.data()), 0) << c.what;
        ASSERT_GE(buffer.size(), c.utf8.size() + 1) << c.what;
        EXPECT_EQ(std::string(buffer.data()), c.utf8) << c.what;
    }
}

TEST(Utf16ToChar, GrowsOnlyWhenTooSmallAndEndsAtTheFirstZeroUnit)
{
    std::vector<char> buffer(64, '#');
    const uint16_t text[] = {'a', 'b', 0, 'c', 0};
    ASSERT_EQ(Utf16_To_Char(buffer, text), 0);
    EXPECT_EQ(buffer.size(), 64u) << "a big enough buffer is kept";
    EXPECT_EQ(std::string(buffer.data()), "ab");

    std::vector<char> small(1);
    const uint16_t wide[] = {0x62A5, 0x8868, 0};
    ASSERT_EQ(Utf16_To_Char(small, wide), 0);
    // Two three-byte characters plus the terminator need 7 bytes, so the one-byte buffer grows to
    // exactly that.
    EXPECT_EQ(small.size(), 7u);
    EXPECT_EQ(std::string(small.data()), "报表");

    // A null pointer still returns 0 and leaves an empty string.
    ASSERT_EQ(Utf16_To_Char(small, nullptr), 0);
    EXPECT_EQ(std::string(small.data()), "");
}
