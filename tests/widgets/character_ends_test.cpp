// characterEnds: where each character as a reader sees it ends, for the
// scripts and emoji whose characters are several code points.

#include "widgets/support/character_cases.h"
#include "widgets/text/CharacterEnds.h"

#include <gtest/gtest.h>

#include <vector>

class CharacterEndsOf : public testing::TestWithParam<CharacterCase> {};

// Alone and repeated (each repetition follows the case's last character),
// the ends are the case's own list.
TEST_P(CharacterEndsOf, AreWhereTheCasesCharactersEnd)
{
    for (int times : {1, 3}) {
        const CharacterText repeated = repeatedCharacters(GetParam(), times);
        const std::vector<int> expected(std::next(repeated.ends.cbegin()), repeated.ends.cend());
        const QVector<int> ends = characterEnds(repeated.text);
        EXPECT_EQ(std::vector<int>(ends.cbegin(), ends.cend()), expected) << times << " times";
    }
}

INSTANTIATE_TEST_SUITE_P(Characters, CharacterEndsOf, testing::ValuesIn(severalCodePointCases()),
                         [](const testing::TestParamInfo<CharacterCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(CharacterEnds, AnEmptyTextHasNone)
{
    EXPECT_TRUE(characterEnds(QString()).isEmpty());
}

// A lone surrogate is a character of its own and takes nothing with it.
TEST(CharacterEnds, ALoneSurrogateIsOneCharacter)
{
    const QString text = QString(QChar(0xD83D)) + QStringLiteral("a") + QChar(0xDC4D);
    EXPECT_EQ(characterEnds(text), (QVector<int>{1, 2, 3}));
}
