// Where each character as a reader sees it ends in a text. Pure function:
// any thread.
#pragma once

#include <QString>
#include <QVector>

// The positions after each character, in order (the last is the text's
// length; an empty text has none): Qt's grapheme boundaries, with regional
// indicators kept in pairs counted from the first of each run. Qt 5 pairs
// them from the second when the run follows another emoji, and so splits
// the flag.
QVector<int> characterEnds(const QString& text);
