#include "widgets/text/CharacterEnds.h"

#include <QTextBoundaryFinder>

namespace {

constexpr uint kFirstRegionalIndicator = 0x1F1E6;
constexpr uint kLastRegionalIndicator = 0x1F1FF;
constexpr int kIndicatorUnits = 2; // a surrogate pair

bool isRegionalIndicatorAt(const QString& text, int pos)
{
    if (pos < 0 || pos + 1 >= text.size() || !text[pos].isHighSurrogate() || !text[pos + 1].isLowSurrogate()) {
        return false;
    }
    const uint codePoint = QChar::surrogateToUcs4(text[pos], text[pos + 1]);
    return codePoint >= kFirstRegionalIndicator && codePoint <= kLastRegionalIndicator;
}

bool isBetweenIndicators(const QString& text, int pos)
{
    return isRegionalIndicatorAt(text, pos - kIndicatorUnits) && isRegionalIndicatorAt(text, pos);
}

// The ends of the pairs inside each run of regional indicators, where
// another indicator follows: the run's pairs count from its first.
QVector<int> pairEndsInsideRuns(const QString& text)
{
    QVector<int> ends;
    int pos = 0;
    while (pos < text.size()) {
        if (!isRegionalIndicatorAt(text, pos)) {
            ++pos;
            continue;
        }
        for (int count = 1; isRegionalIndicatorAt(text, pos); ++count) {
            pos += kIndicatorUnits;
            if (count % 2 == 0 && isRegionalIndicatorAt(text, pos)) {
                ends.append(pos);
            }
        }
    }
    return ends;
}

} // namespace

QVector<int> characterEnds(const QString& text)
{
    const QVector<int> pairEnds = pairEndsInsideRuns(text);
    auto nextPairEnd = pairEnds.cbegin();
    QVector<int> ends;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // The text's end is never between two indicators, so every pair end is
    // taken before it.
    for (int end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        if (end == 0 || isBetweenIndicators(text, end)) {
            continue;
        }
        for (; nextPairEnd != pairEnds.cend() && *nextPairEnd < end; ++nextPairEnd) {
            ends.append(*nextPairEnd);
        }
        ends.append(end);
    }
    return ends;
}
