#include "widgets/text/ShownText.h"

#include <algorithm>

QString shownText(const QString& text, int maxCharacters)
{
    if (text.size() <= maxCharacters) {
        return text;
    }
    int cut = std::max(maxCharacters, 0);
    if (cut > 0 && text.at(cut - 1).isHighSurrogate()) {
        --cut;
    }
    return text.left(cut) + QChar(0x2026);
}
