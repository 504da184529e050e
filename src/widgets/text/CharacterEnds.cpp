/*
 * Finds user-perceived character boundaries with an ICU character break iterator that reads the
 * QString's own UTF-16 buffer. A unique_ptr closes the iterator on every path, and when ICU fails
 * the ends fall back to code points.
 */
#include "widgets/text/CharacterEnds.h"

#include "foundation/log/CommonLog.h"

#include <unicode/ubrk.h>

#include <memory>

namespace {

struct BreakIteratorClose {
    void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
};
using BreakIterator = std::unique_ptr<UBreakIterator, BreakIteratorClose>;

QVector<int> codePointEnds(const QString& text)
{
    QVector<int> ends;
    for (int pos = 0; pos < text.size();) {
        // A high surrogate pairs only with a following low surrogate; a lone one is a character of
        // one unit. Example: "a" then a pair gives ends 1 and 3.
        const bool pair = text[pos].isHighSurrogate() && pos + 1 < text.size() && text[pos + 1].isLowSurrogate();
        pos += pair ? 2 : 1;
        ends.append(pos);
    }
    return ends;
}

} // namespace

QVector<int> characterEnds(const QString& text)
{
    if (text.isEmpty()) {
        return {};
    }
    UErrorCode status = U_ZERO_ERROR;
    // QString holds UTF-16 as ICU does: the iterator reads the text in place.
    const BreakIterator iterator(
        ubrk_open(UBRK_CHARACTER, "", reinterpret_cast<const UChar*>(text.utf16()), text.size(), &status));
    if (U_FAILURE(status) || !iterator) {
        CommonLog::instance()->log(ERROR, "characterEnds", "no character break iterator: %s", u_errorName(status));
        return codePointEnds(text);
    }
    QVector<int> ends;
    // From the start, ubrk_next yields each boundary after position 0, the last being the text's
    // length.
    for (int end = ubrk_next(iterator.get()); end != UBRK_DONE; end = ubrk_next(iterator.get())) {
        ends.append(end);
    }
    return ends;
}
