// elidedPrefix: the longest beginning of whole characters that fits a room
// before an ellipsis.

#include "widgets/support/character_cases.h"
#include "widgets/text/ElidedPrefix.h"

#include <gtest/gtest.h>

namespace {

struct ElisionCase {
    const char* name;
    QString text;
    int room; // code units that fit, the ellipsis's included
    QString expected;
};

void PrintTo(const ElisionCase& c, std::ostream* os)
{
    *os << c.name;
}

const QString kDots = QStringLiteral("..");

} // namespace

class ElidedPrefixOf : public testing::TestWithParam<ElisionCase> {};

TEST_P(ElidedPrefixOf, KeepsTheLongestBeginningThatFits)
{
    const ElisionCase& c = GetParam();
    int asked = 0;
    const QString elided = elidedPrefix(c.text, kDots, [&c, &asked](const QString& candidate) {
        ++asked;
        return candidate.size() <= c.room;
    });
    EXPECT_EQ(elided.toStdString(), c.expected.toStdString());
    // Halving: a few questions for a long text.
    EXPECT_LE(asked, 12);
}

INSTANTIATE_TEST_SUITE_P(
    Rooms, ElidedPrefixOf,
    testing::Values(ElisionCase{"WholeTextFits", QStringLiteral("abcd"), 6, QStringLiteral("abcd..")},
                    ElisionCase{"WholeTextWithRoomToSpare", QStringLiteral("abcd"), 40, QStringLiteral("abcd..")},
                    ElisionCase{"OneCharacterTooMany", QStringLiteral("abcd"), 5, QStringLiteral("abc..")},
                    ElisionCase{"OnlyTheEllipsis", QStringLiteral("abcd"), 2, kDots},
                    ElisionCase{"NotEvenTheEllipsis", QStringLiteral("abcd"), 0, kDots},
                    ElisionCase{"EmptyText", QString(), 10, kDots},
                    ElisionCase{"OneCharacterText", QStringLiteral("a"), 3, QStringLiteral("a..")},
                    // A flag is four code units: three units of room keep none of it.
                    ElisionCase{"FlagWhole", QStringLiteral("a") + QString::fromUtf8(kFlag), 7,
                                QStringLiteral("a") + QString::fromUtf8(kFlag) + kDots},
                    ElisionCase{"FlagDropped", QStringLiteral("a") + QString::fromUtf8(kFlag), 6,
                                QStringLiteral("a..")},
                    ElisionCase{"LongText", QString(1000, QChar('x')), 502, QString(500, QChar('x')) + kDots}),
    [](const testing::TestParamInfo<ElisionCase>& info) { return std::string(info.param.name); });
