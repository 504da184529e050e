// Texts as the characters a reader sees in them, for the widgets that cut
// outside text: each case lists its characters, and where one ends is the
// case's own word, not Qt's boundary finder. Plain values: any thread.
#pragma once

#include <QString>

#include <ostream>
#include <set>
#include <vector>

struct CharacterCase {
    const char* name;
    std::vector<const char*> characters;
};

inline void PrintTo(const CharacterCase& c, std::ostream* os)
{
    *os << c.name;
}

// A family of four, a flag (two regional indicators), a thumbs-up.
constexpr char kFamily[] =
    "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D\xF0\x9F\x91\xA6";
constexpr char kFlag[] = "\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3";
constexpr char kThumb[] = "\xF0\x9F\x91\x8D";

// The characters that are more than one code unit or code point, alone and
// after what makes Qt pair regional indicators wrongly.
inline std::vector<CharacterCase> severalCodePointCases()
{
    return {CharacterCase{"Family", {kFamily}},
            CharacterCase{"Flag", {kFlag}},
            CharacterCase{"SkinTone", {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"}},
            CharacterCase{"SurrogatePair", {"\xF0\x9F\x98\x80"}},
            CharacterCase{"CombiningMark", {"e\xCC\x81"}},
            CharacterCase{"FlagAfterFamily", {kFamily, kFlag, "-"}},
            CharacterCase{"FlagAfterEmoji", {kThumb, kFlag}}};
}

// The case's characters repeated, with every position where one ends (0
// included).
struct CharacterText {
    QString text;
    std::set<int> ends{0};
};

inline CharacterText repeatedCharacters(const CharacterCase& c, int times)
{
    CharacterText repeated;
    for (int i = 0; i < times; ++i) {
        for (const char* character : c.characters) {
            repeated.text += QString::fromUtf8(character);
            repeated.ends.insert(repeated.text.size());
        }
    }
    return repeated;
}
