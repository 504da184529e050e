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

// Three flags of a run: China, Japan, the United States.
constexpr char kFlagJp[] = "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5";
constexpr char kFlagUs[] = "\xF0\x9F\x87\xBA\xF0\x9F\x87\xB8";

// The characters that are more than one code unit or code point, alone and
// after what makes Qt pair regional indicators wrongly, and the scripts
// where a syllable is several code points. Each list is where ICU's
// character boundaries fall in the text (UAX #29 as ICU 72 applies it).
inline std::vector<CharacterCase> severalCodePointCases()
{
    return {CharacterCase{"Family", {kFamily}},
            // China's flag.
            CharacterCase{"Flag", {kFlag}},
            // A thumbs-up with a medium skin tone.
            CharacterCase{"SkinTone", {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"}},
            // A grinning face.
            CharacterCase{"SurrogatePair", {"\xF0\x9F\x98\x80"}},
            // e with a combining acute accent.
            CharacterCase{"CombiningMark", {"e\xCC\x81"}},
            // Flags right after another emoji, which Qt 5 splits.
            CharacterCase{"FlagAfterFamily", {kFamily, kFlag, "-"}},
            // ... and after a thumbs-up.
            CharacterCase{"FlagAfterEmoji", {kThumb, kFlag}},
            // Runs of six regional indicators.
            CharacterCase{"ThreeFlags", {kFlag, kFlagJp, kFlagUs}},
            // ... after a thumbs-up.
            CharacterCase{"ThreeFlagsAfterEmoji", {kThumb, kFlag, kFlagJp, kFlagUs}},
            // A black flag with the tags of England and their cancel tag.
            CharacterCase{"TagFlag",
                          {"\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2\xF3\xA0\x81\xA5"
                           "\xF3\xA0\x81\xAE\xF3\xA0\x81\xA7\xF3\xA0\x81\xBF"}},
            // 1 and # with the emoji selector and the enclosing keycap.
            CharacterCase{"Keycaps", {"1\xEF\xB8\x8F\xE2\x83\xA3", "#\xEF\xB8\x8F\xE2\x83\xA3"}},
            // A remote desktop's id with a Thai remark: NO NU, MAI THO and
            // SARA AM are one syllable.
            CharacterCase{"ThaiRow", {"K", "1", "0", "0", "1", "(", "\xE0\xB8\x99\xE0\xB9\x89\xE0\xB8\xB3", ")"}},
            // KO KAI with SARA AM, NO NU with MAI HAN-AKAT, NO NU.
            CharacterCase{"ThaiSaraAm", {"\xE0\xB8\x81\xE0\xB8\xB3", "\xE0\xB8\x99\xE0\xB8\xB1", "\xE0\xB8\x99"}},
            // NO, MAI THO and SARA AM; LO LOOT, SARA AA, WO.
            CharacterCase{"LaoSaraAm",
                          {"\xE0\xBA\x99\xE0\xBB\x89\xE0\xBA\xB3", "\xE0\xBA\xA5", "\xE0\xBA\xB2", "\xE0\xBA\xA7"}},
            // TA; MA with I; LLLA with the pulli; KA with the pulli, then SSA
            // on its own (a Tamil pulli links no conjunct).
            CharacterCase{"Tamil",
                          {"\xE0\xAE\xA4", "\xE0\xAE\xAE\xE0\xAE\xBF", "\xE0\xAE\xB4\xE0\xAF\x8D",
                           "\xE0\xAE\x95\xE0\xAF\x8D", "\xE0\xAE\xB7"}},
            // NA; MA; SA, virama, TA with E (one conjunct); KA, virama, SSA
            // with I.
            CharacterCase{"Devanagari",
                          {"\xE0\xA4\xA8", "\xE0\xA4\xAE", "\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87",
                           "\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7\xE0\xA4\xBF"}},
            CharacterCase{"HangulSyllables", {"\xED\x95\x9C", "\xEA\xB5\xAD", "\xEC\x96\xB4"}},
            // Leading, vowel and trailing jamo; leading and vowel jamo.
            CharacterCase{"HangulJamo", {"\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB", "\xE1\x84\x80\xE1\x85\xA1"}},
            CharacterCase{"CrLf", {"a", "\r\n", "b", "\r", "c"}},
            // ARABIC NUMBER SIGN goes before the digit it marks.
            CharacterCase{"ArabicPrepend", {"\xD8\x80\xD9\xA1", "\xD9\xA2"}}};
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
