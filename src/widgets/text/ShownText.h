// The part of an outside text (a service message, a remark, update notes)
// that a widget shows. Any thread; keeps no state.
#pragma once

#include <QString>

// Characters of a text that a toast, a tip or a notice lays out: a few
// kilobytes are more than any of them can show readably, and laying out a
// megabyte on the GUI thread would hold the window.
constexpr int kShownTextCharacters = 4096;

// The text itself when it has at most maxCharacters code units; otherwise
// its longest beginning of whole characters (characterEnds) within
// maxCharacters code units, followed by an ellipsis.
QString shownText(const QString& text, int maxCharacters = kShownTextCharacters);
