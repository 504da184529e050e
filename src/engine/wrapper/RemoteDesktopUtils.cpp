/*
 * Text helpers: a digit check, a repeated replace that cleans event texts, and Base64 handed on to
 * StringUtils.
 */
#include "engine/wrapper/RemoteDesktopUtils.h"

#include "foundation/strings/StringUtils.h"

bool CheckStringIsNumber(const std::string& text)
{
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

std::string str_replace_all(std::string text, const std::string& from, const std::string& to)
{
    // A `to` that contains `from` also returns the text unchanged instead of looping.
    if (from.empty() || to.find(from) != std::string::npos) {
        return text;
    }
    // Each search starts again at 0. For example, removing CR LF from "a\r\r\n\nb" first gives
    // "a\r\nb", and the next search turns that into "ab".
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from)) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::string sanitizeEventText(const std::string& text)
{
    return str_replace_all(str_replace_all(text, "\"", "'"), "\r\n", "");
}

std::string base64_encode(const unsigned char* bytes, unsigned int length)
{
    return StringUtils::base64(bytes, length);
}

std::string base64_decode(const std::string& encoded)
{
    return StringUtils::base64_decode(encoded);
}
