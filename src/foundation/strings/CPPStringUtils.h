#pragma once

#include <string>
#include <vector>

// Small text chores on std::string bytes.
class CPPStringUtils {
public:
    // Removes leading and trailing spaces (0x20 only; tab, CR and LF stay).
    static std::string trim(std::string text);
    static bool startWith(const std::string& text, const std::string& prefix);
    static bool endWith(const std::string& text, const std::string& suffix);
    // Clears out and fills it with the non-empty runs of text (up to its first
    // zero byte) between separators; every byte of separators separates on its own.
    static void split(const std::string& text, std::vector<std::string>& out, const std::string& separators);
    // ASCII case mapping only; every other byte stays.
    static std::string toLower(std::string text);
    static std::string toUpper(std::string text);
    // Every occurrence of from replaced by to, scanning on after each inserted
    // to, so a to that contains from still ends. An empty from changes nothing.
    static std::string replaceAll(const std::string& text, const std::string& from, const std::string& to);
    static std::vector<unsigned char> decodeBase64(const char* base64);
};
