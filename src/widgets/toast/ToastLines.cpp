#include "widgets/toast/ToastLines.h"

#include "widgets/text/CharacterEnds.h"

#include <algorithm>

namespace {

// Finds each line by measuring forward from its start only: a gallop from
// the length of the line before, then a halving search between the longest
// count known to fit and the shortest known not to. Each line costs a few
// measurements of about its own length, so the whole text costs about its
// length, however long it is.
class LineFinder {
public:
    LineFinder(const QString& text, const QFontMetrics& metrics, int maxWidth)
        : text(text), metrics(metrics), maxWidth(maxWidth), ends(characterEnds(text))
    {}

    QVector<QString> lines()
    {
        QVector<QString> lines;
        int first = 0; // index in ends of the first character of the line
        int guess = 1;
        while (first < ends.size()) {
            const int count = std::max(longestFit(first, guess), 1);
            const int start = startOf(first);
            lines.append(text.mid(start, ends[first + count - 1] - start));
            first += count;
            guess = count;
        }
        return lines;
    }

private:
    int startOf(int first) const { return first == 0 ? 0 : ends[first - 1]; }

    bool fits(int first, int count) const
    {
        const int start = startOf(first);
        return metrics.horizontalAdvance(text.mid(start, ends[first + count - 1] - start)) <= maxWidth;
    }

    // The most characters from first that fit, 0 when not even one does.
    int longestFit(int first, int guess) const
    {
        const int available = ends.size() - first;
        int fit = 0;      // known to fit (0: nothing known)
        int tooMany = -1; // known not to fit (-1: nothing known)
        int probe = std::min(guess, available);
        if (fits(first, probe)) {
            fit = probe;
            for (int step = 1; fit < available; step *= 2) {
                probe = std::min(fit + step, available);
                if (!fits(first, probe)) {
                    tooMany = probe;
                    break;
                }
                fit = probe;
            }
            if (tooMany < 0) {
                return fit; // the rest fits whole
            }
        } else {
            tooMany = probe;
            for (int step = 1; fit == 0; step *= 2) {
                probe = tooMany - step;
                if (probe <= 0) {
                    break;
                }
                if (fits(first, probe)) {
                    fit = probe;
                } else {
                    tooMany = probe;
                }
            }
        }
        while (tooMany - fit > 1) {
            const int middle = fit + (tooMany - fit) / 2;
            if (fits(first, middle)) {
                fit = middle;
            } else {
                tooMany = middle;
            }
        }
        return fit;
    }

    const QString& text;
    const QFontMetrics& metrics;
    const int maxWidth;
    const QVector<int> ends; // positions after each character, in order
};

} // namespace

QVector<QString> breakIntoLines(const QString& text, const QFontMetrics& metrics, int maxWidth)
{
    return LineFinder(text, metrics, maxWidth).lines();
}
