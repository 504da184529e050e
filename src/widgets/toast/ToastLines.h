// Breaking a toast's text into display lines by pixel width. GUI thread
// (font metrics); keeps no state.
#pragma once

#include <QFontMetrics>
#include <QString>
#include <QVector>

// Lines no wider than maxWidth (horizontal advance in the metrics' font),
// broken at any character, never inside one (a surrogate pair, a flag or a
// base letter with its marks stays whole: characterEnds). Each line is the
// longest prefix of the rest that fits, and holds at least one character
// even when that character alone is wider than maxWidth, so any width, 0
// included, finishes. The lines joined give the text back; an empty text
// gives no lines.
QVector<QString> breakIntoLines(const QString& text, const QFontMetrics& metrics, int maxWidth);
