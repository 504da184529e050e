#include "widgets/text/ElidedPrefix.h"

#include "widgets/text/CharacterEnds.h"

#include <QVector>

QString elidedPrefix(const QString& text, const QString& ellipsis, const std::function<bool(const QString&)>& fits)
{
    const QVector<int> ends = characterEnds(text);
    int fit = 0; // characters known to fit (0 always does: the ellipsis alone)
    // Characters known not to fit: one more than the text has, so that the
    // whole text is tried too.
    int tooMany = ends.size() + 1;
    while (tooMany - fit > 1) {
        const int middle = fit + (tooMany - fit) / 2;
        if (fits(text.left(ends[middle - 1]) + ellipsis)) {
            fit = middle;
        } else {
            tooMany = middle;
        }
    }
    return text.left(fit == 0 ? 0 : ends[fit - 1]) + ellipsis;
}
