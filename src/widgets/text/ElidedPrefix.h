// Shortening an outside text to a room: the beginning a widget keeps before
// its ellipsis. Pure function: any thread.
#pragma once

#include <QString>

#include <functional>

// The longest beginning of the text in whole characters (characterEnds)
// for which fits(beginning + ellipsis) holds, followed by the ellipsis; the
// ellipsis alone when not even one character fits. Found by halving, so
// fits is asked a number of times that grows with the logarithm of the
// text's length: it must hold for a beginning whenever it holds for a
// longer one (a width that grows with the text).
QString elidedPrefix(const QString& text, const QString& ellipsis, const std::function<bool(const QString&)>& fits);
