// The table-driven Base64 of StringUtils; its other members are in
// StringUtils.cpp.
#include "foundation/strings/StringUtils.h"

// Each character sits at the index of its 6-bit value: "A" is 0, "a" is 26, "0" is 52, "+" is 62
// and "/" is 63, so the value returned by find in base64_decode is the character's value.
const std::string StringUtils::base64_chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                              "abcdefghijklmnopqrstuvwxyz"
                                              "0123456789+/";

namespace {

// Four 6-bit groups from three bytes (missing bytes count as zero).
void encodeGroup(const unsigned char in[3], int bytes, std::string& out)
{
    // The 24 bits of three bytes are cut into four 6-bit values; for "Man" (0x4D 0x61 0x6E) they
    // are 19, 22, 5 and 46, which become "TWFu".
    const unsigned char sextets[4] = {
        static_cast<unsigned char>(in[0] >> 2),
        static_cast<unsigned char>(((in[0] & 0x03) << 4) | (in[1] >> 4)),
        static_cast<unsigned char>(((in[1] & 0x0F) << 2) | (in[2] >> 6)),
        static_cast<unsigned char>(in[2] & 0x3F),
    };
    for (int i = 0; i < 4; ++i) {
        // A group of n real bytes needs n + 1 characters, and the rest are "=": one byte "M" gives
        // "TQ==", two bytes give three characters and one "=".
        out += i <= bytes ? StringUtils::base64_chars[sextets[i]] : '=';
    }
}

// Three bytes from four 6-bit groups; only the first `bytes` are kept.
void decodeGroup(const unsigned char sextets[4], int bytes, std::string& out)
{
    const unsigned char decoded[3] = {
        static_cast<unsigned char>((sextets[0] << 2) | (sextets[1] >> 4)),
        static_cast<unsigned char>(((sextets[1] & 0x0F) << 4) | (sextets[2] >> 2)),
        static_cast<unsigned char>(((sextets[2] & 0x03) << 6) | sextets[3]),
    };
    // bytes is 3 for a full group; a last group of two characters yields 1 byte and one of three
    // characters yields 2.
    out.append(reinterpret_cast<const char*>(decoded), static_cast<size_t>(bytes));
}

} // namespace

bool StringUtils::is_base64(unsigned char c)
{
    // Compared with the alphabet itself: std::isalnum follows the locale,
    // and a single-byte one such as Latin-1 takes letters above 0x7F.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

std::string StringUtils::base64(const unsigned char* bytes, unsigned int length)
{
    std::string out;
    // A null pointer gives the same empty text as a length of 0.
    if (bytes == nullptr) {
        return out;
    }
    // Exactly the padded length: 4 bytes take two groups, so 8 characters.
    out.reserve((static_cast<size_t>(length) + 2) / 3 * 4);
    for (unsigned int at = 0; at < length; at += 3) {
        const unsigned int left = length - at;
        const int count = left >= 3 ? 3 : static_cast<int>(left);
        unsigned char group[3] = {0, 0, 0};
        for (int i = 0; i < count; ++i) {
            group[i] = bytes[at + static_cast<unsigned int>(i)];
        }
        encodeGroup(group, count, out);
    }
    return out;
}

QString StringUtils::base64QString(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return QString::fromStdString(
        base64(reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<unsigned int>(bytes.size())));
}

std::string StringUtils::base64_decode(const std::string& encoded)
{
    std::string out;
    unsigned char group[4] = {0, 0, 0, 0};
    int filled = 0;
    for (const char c : encoded) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte == '=' || !is_base64(byte)) {
            break;
        }
        // is_base64 has just passed, so find always hits and the result is 0 to 63. A line break
        // in wrapped Base64 ends the decoding at the break.
        group[filled++] = static_cast<unsigned char>(base64_chars.find(c));
        if (filled == 4) {
            decodeGroup(group, 3, out);
            filled = 0;
        }
    }
    // A single leftover character carries only 6 bits, less than a byte, so it is dropped; the
    // zeroed slots keep values from the previous group out of the bits.
    if (filled > 1) {
        for (int i = filled; i < 4; ++i) {
            group[i] = 0;
        }
        decodeGroup(group, filled - 1, out);
    }
    return out;
}

unsigned short StringUtils::unicodeChar(char c)
{
    // Going through unsigned char keeps bytes 0x80 to 0xFF positive: 0xE9 becomes 233, not the
    // sign-extended 65513.
    return static_cast<unsigned char>(c);
}
