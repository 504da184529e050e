#include "widgets/text/ShownText.h"

#include "widgets/text/CharacterEnds.h"

#include <QVector>

#include <algorithm>

QString shownText(const QString& text, int maxCharacters)
{
    const int room = std::max(maxCharacters, 0);
    if (text.size() <= room) {
        return text;
    }
    // Whether a character ends at a position depends on what comes before it
    // and on the one code point after it (at most a surrogate pair), so the
    // ends up to the room in a beginning two units longer are the text's
    // own: a megabyte is never read further.
    const QVector<int> ends = characterEnds(text.left(room + 2));
    const auto last = std::upper_bound(ends.cbegin(), ends.cend(), room);
    const int cut = last == ends.cbegin() ? 0 : *(last - 1);
    return text.left(cut) + QChar(0x2026);
}
