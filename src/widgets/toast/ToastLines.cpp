#include "widgets/toast/ToastLines.h"

#include <QTextBoundaryFinder>

QVector<QString> breakIntoLines(const QString& text, const QFontMetrics& metrics, int maxWidth)
{
    // Positions after each character, in order.
    QVector<int> ends;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (int pos = finder.toNextBoundary(); pos != -1; pos = finder.toNextBoundary()) {
        if (pos > 0) {
            ends.append(pos);
        }
    }

    QVector<QString> lines;
    int start = 0;
    int first = 0; // index in ends of the first character after start
    while (start < text.size()) {
        const QString rest = text.mid(start);
        if (metrics.horizontalAdvance(rest) <= maxWidth) {
            lines.append(rest);
            break;
        }
        // The longest prefix that fits; at least the first character.
        int best = first;
        int low = first;
        int high = ends.size() - 1;
        while (low <= high) {
            const int middle = low + (high - low) / 2;
            if (metrics.horizontalAdvance(text.mid(start, ends[middle] - start)) <= maxWidth) {
                best = middle;
                low = middle + 1;
            } else {
                high = middle - 1;
            }
        }
        lines.append(text.mid(start, ends[best] - start));
        start = ends[best];
        first = best + 1;
    }
    return lines;
}
