/*
 * Implements the string helpers as static functions that take or copy their input and return a new
 * value. Only split writes through an output parameter, and decodeBase64 passes its argument
 * straight on to StringUtils.
 */
#include "foundation/strings/CPPStringUtils.h"

#include "foundation/strings/StringUtils.h"


std::string CPPStringUtils::trim(std::string text)
{
    const std::size_t first = text.find_first_not_of(' ');
    // A text that is empty or holds only spaces gives an empty result.
    if (first == std::string::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(' ');
    // Example: "  ab " gives first 2 and last 3, so substr(2, 2) is "ab".
    return text.substr(first, last - first + 1);
}

bool CPPStringUtils::startWith(const std::string& text, const std::string& prefix)
{
    // The size test comes first, so compare never reads past a shorter text.
    return prefix.size() <= text.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool CPPStringUtils::endWith(const std::string& text, const std::string& suffix)
{
    // Without the size test, text.size() - suffix.size() would wrap around for a longer suffix.
    return suffix.size() <= text.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void CPPStringUtils::split(const std::string& text, std::vector<std::string>& out, const std::string& separators)
{
    out.clear();
    // Building through c_str stops both the text and the separator set at their first zero byte.
    const std::string input(text.c_str());
    const std::string separatorSet(separators.c_str());
    // Example: "a,,b," with "," gives "a" and "b"; separator runs and leading or trailing
    // separators yield no empty parts.
    std::size_t start = input.find_first_not_of(separatorSet);
    while (start != std::string::npos) {
        const std::size_t end = input.find_first_of(separatorSet, start);
        out.push_back(input.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            break;
        }
        start = input.find_first_not_of(separatorSet, end);
    }
}

std::string CPPStringUtils::toLower(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

std::string CPPStringUtils::toUpper(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

std::string CPPStringUtils::replaceAll(const std::string& text, const std::string& from, const std::string& to)
{
    if (from.empty()) {
        return text;
    }
    // One pass that appends to a fresh text: replacing in place would shift
    // the whole tail once per match.
    std::string result;
    result.reserve(text.size());
    std::size_t copied = 0;
    // Each search starts past the last match, so matches never overlap and inserted text is never
    // searched again: "aaa" with "aa" replaced by "b" gives "ba".
    for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, copied)) {
        result.append(text, copied, pos - copied);
        result.append(to);
        copied = pos + from.size();
    }
    // Appends the tail after the last match, or the whole text when nothing matched.
    result.append(text, copied, std::string::npos);
    return result;
}

std::vector<unsigned char> CPPStringUtils::decodeBase64(const char* base64)
{
    return StringUtils::decodeBase64(base64);
}
