// A C or C++ source with everything that is not code blanked out: comments,
// string and character literals (raw strings too) and preprocessor lines
// become spaces, so a parenthesis, brace or keyword in them cannot mislead a
// reader of the code that is left. Line breaks stay where they were, so a
// position in the result has the line it has in the source.
//
// A value type without shared state: any thread.
#pragma once

#include <string>

class CodeOnlyText {
public:
    explicit CodeOnlyText(const std::string& source);

    // The source, same length, with the non-code blanked.
    const std::string& text() const { return m_text; }

private:
    void blankDirective();
    void blankLineComment();
    void blankBlockComment();
    // An ordinary string or character literal ends at its closing quote, or
    // at the line's end when it has none (such as the apostrophe in
    // `#error don't`), so one stray quote cannot blank the rest of the file.
    void blankQuoted(char quote);
    void blankRawString();
    void skipNumber();
    void skipIdentifier();
    bool atLineStart() const;
    void blank(size_t from, size_t to);

    std::string m_text;
    size_t m_pos = 0;
};
