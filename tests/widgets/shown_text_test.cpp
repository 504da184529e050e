// shownText: a text longer than a widget lays out keeps its beginning in
// whole characters, followed by an ellipsis.

#include "widgets/support/character_cases.h"
#include "widgets/text/ShownText.h"

#include <gtest/gtest.h>

namespace {

const QChar kEllipsis(0x2026);

} // namespace

class ShownTextCut : public testing::TestWithParam<CharacterCase> {};

// Cut after 0 to 40 code units of the case's characters repeated: what is
// kept ends where a character ends and is the longest such beginning.
TEST_P(ShownTextCut, KeepsTheLongestBeginningOfWholeCharacters)
{
    const CharacterText repeated = repeatedCharacters(GetParam(), 30);
    for (int maxCharacters = 0; maxCharacters <= 40; ++maxCharacters) {
        ASSERT_GT(repeated.text.size(), maxCharacters);
        QString shown = shownText(repeated.text, maxCharacters);
        ASSERT_TRUE(shown.endsWith(kEllipsis)) << maxCharacters;
        shown.chop(1);
        ASSERT_TRUE(repeated.text.startsWith(shown)) << maxCharacters;
        EXPECT_EQ(repeated.ends.count(shown.size()), 1U)
            << "at most " << maxCharacters << ": cut at " << shown.size() << " inside a character";
        EXPECT_GT(*repeated.ends.upper_bound(shown.size()), maxCharacters) << maxCharacters;
    }
}

INSTANTIATE_TEST_SUITE_P(Characters, ShownTextCut, testing::ValuesIn(severalCodePointCases()),
                         [](const testing::TestParamInfo<CharacterCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(ShownText, ATextThatFitsIsShownWhole)
{
    const QString family = QString::fromUtf8(kFamily);
    EXPECT_EQ(shownText(family, family.size()).toStdString(), family.toStdString());
    EXPECT_TRUE(shownText(QString(), 0).isEmpty());
}

// A character longer than the whole room (a letter under a thousand marks)
// is dropped whole: only the ellipsis is left.
TEST(ShownText, ACharacterLongerThanTheRoomLeavesTheEllipsisAlone)
{
    const QString marked = QStringLiteral("a") + QString(1000, QChar(0x0301)) + QStringLiteral("b");
    EXPECT_EQ(shownText(marked, 500).toStdString(), QString(kEllipsis).toStdString());
}
