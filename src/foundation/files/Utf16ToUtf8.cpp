/*
 * Converts zero-terminated UTF-16 text to zero-terminated UTF-8 in two passes over one encoder,
 * encodeAt. The first pass calls it with a null output only to add up the byte count. The buffer
 * is then grown to that count plus one for the terminator, and a second pass writes the bytes.
 * Both passes advance the same kind of index through encodeAt, so the measured size and the
 * written size always agree.
 */
#include "foundation/files/Utf16ToUtf8.h"

#include "foundation/files/SevenZipExtractor.h"

#include <cstddef>
#include <new>

namespace {

bool isHigh(uint16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLow(uint16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Bytes of the code unit at text[i] (with its low surrogate when it pairs)
// written to out (when not null); advances i past what it used.
std::size_t encodeAt(const uint16_t* text, std::size_t& i, char* out)
{
    const uint32_t unit = text[i++];
    if (unit < 0x80) {
        if (out) {
            out[0] = static_cast<char>(unit);
        }
        return 1;
    }
    if (unit < 0x800) {
        if (out) {
            out[0] = static_cast<char>(0xC0 | (unit >> 6));
            out[1] = static_cast<char>(0x80 | (unit & 0x3F));
        }
        return 2;
    }
    // text[i] is at worst the terminator, which is not a low surrogate, so a high surrogate at the
    // very end is encoded alone as three bytes. Example: D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600, four bytes.
    if (isHigh(static_cast<uint16_t>(unit)) && isLow(text[i])) {
        const uint32_t point = 0x10000 + ((unit - 0xD800) << 10) + (text[i++] - 0xDC00);
        if (out) {
            out[0] = static_cast<char>(0xF0 | (point >> 18));
            out[1] = static_cast<char>(0x80 | ((point >> 12) & 0x3F));
            out[2] = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
            out[3] = static_cast<char>(0x80 | (point & 0x3F));
        }
        return 4;
    }
    if (out) {
        out[0] = static_cast<char>(0xE0 | (unit >> 12));
        out[1] = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (unit & 0x3F));
    }
    return 3;
}

} // namespace

int Utf16_To_Char(std::vector<char>& buffer, const uint16_t* text)
{
    // A static array, so the pointer stays valid for both passes.
    static const uint16_t kEmpty[1] = {0};
    if (text == nullptr) {
        text = kEmpty;
    }
    std::size_t size = 0;
    for (std::size_t i = 0; text[i] != 0;) {
        size += encodeAt(text, i, nullptr);
    }
    // The buffer only grows. A larger buffer keeps its old bytes after the new terminator.
    if (buffer.size() < size + 1) {
        try {
            buffer.resize(size + 1);
        } catch (const std::bad_alloc&) {
            return SevenZipResult::kOutOfMemory;
        }
    }
    char* out = buffer.data();
    for (std::size_t i = 0; text[i] != 0;) {
        out += encodeAt(text, i, out);
    }
    *out = '\0';
    return SevenZipResult::kOk;
}
