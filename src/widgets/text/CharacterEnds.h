// Where each character as a reader sees it ends in a text. Pure function:
// any thread (each call uses a break iterator of its own).
#pragma once

#include <QString>
#include <QVector>

// The positions after each character, in order (the last is the text's
// length; an empty text has none): ICU's character boundaries, which follow
// the Unicode text segmentation rules of the ICU the program runs with. So
// a flag is its pair of regional indicators counted from the first of a run
// whatever precedes it, a family, a skin-toned emoji, a tag flag or a keycap
// is one character, Thai and Lao SARA AM stay with their syllable and CR LF
// is one. Should ICU fail to give an iterator (logged), each code point is a
// character: surrogate pairs still stay whole.
QVector<int> characterEnds(const QString& text);
