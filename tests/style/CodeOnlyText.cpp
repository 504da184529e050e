/*
 * Blanks the non-code in one left-to-right pass run by the constructor. At each position the loop
 * looks at the character there and picks a case: a directive, comment or literal goes to a blank*
 * helper, which overwrites it through blank() and moves m_pos past it. Numbers and words are
 * stepped over whole, so a digit separator or literal prefix inside them is read in context. Each
 * helper leaves m_pos on the first character it did not consume, and the loop carries on from
 * there.
 */
#include "style/CodeOnlyText.h"

#include <cctype>

namespace {

bool isIdentifierChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

bool isRawStringPrefix(const std::string& word)
{
    // Only the whole word matches, so an identifier that merely ends in R, such as FOOR, before a
    // quote does not start a raw string.
    return word == "R" || word == "u8R" || word == "uR" || word == "UR" || word == "LR";
}

} // namespace

CodeOnlyText::CodeOnlyText(const std::string& source) : m_text(source)
{
    while (m_pos < m_text.size()) {
        const char c = m_text[m_pos];
        const char next = m_pos + 1 < m_text.size() ? m_text[m_pos + 1] : '\0';
        // A '#' counts only with nothing but spaces or tabs before it on its line.
        if (c == '#' && atLineStart()) {
            blankDirective();
        } else if (c == '/' && next == '/') {
            blankLineComment();
        } else if (c == '/' && next == '*') {
            blankBlockComment();
        } else if (c == '"' || c == '\'') {
            blankQuoted(c);
        } else if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
            // Numbers are tried before words, so the quote in 1'000 is read as a digit separator
            // and never starts a character literal.
            skipNumber();
        } else if (isIdentifierChar(c)) {
            skipIdentifier();
        } else {
            // Any other character, punctuation or blank, is code and stays as it is.
            ++m_pos;
        }
    }
}

void CodeOnlyText::blankDirective()
{
    // A directive runs to the end of its line and on over each escaped line
    // break; a comment in it may reach over several lines.
    while (m_pos < m_text.size()) {
        const char c = m_text[m_pos];
        const char next = m_pos + 1 < m_text.size() ? m_text[m_pos + 1] : '\0';
        if (c == '\n') {
            return;
        }
        // The backslash goes but its line break stays, so the directive goes on over the next line
        // while line numbers hold.
        if (c == '\\' && next == '\n') {
            blank(m_pos, m_pos + 1);
            m_pos += 2;
        } else if (c == '/' && next == '/') {
            blankLineComment();
        } else if (c == '/' && next == '*') {
            blankBlockComment();
        } else if (c == '"' || c == '\'') {
            blankQuoted(c);
        } else {
            // Everything else in a directive, its '#' and name included, is blanked one character
            // at a time.
            blank(m_pos, m_pos + 1);
            ++m_pos;
        }
    }
}

void CodeOnlyText::blankLineComment()
{
    while (m_pos < m_text.size() && m_text[m_pos] != '\n') {
        // As with directives, an escaped line break carries a // comment on to the next line. The
        // loop stops on the '\n' without taking it.
        if (m_text[m_pos] == '\\' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == '\n') {
            blank(m_pos, m_pos + 1);
            m_pos += 2;
        } else {
            blank(m_pos, m_pos + 1);
            ++m_pos;
        }
    }
}

void CodeOnlyText::blankBlockComment()
{
    const size_t end = m_text.find("*/", m_pos + 2);
    const size_t stop = end == std::string::npos ? m_text.size() : end + 2;
    blank(m_pos, stop);
    m_pos = stop;
}

void CodeOnlyText::blankQuoted(char quote)
{
    size_t at = m_pos + 1;
    while (at < m_text.size() && m_text[at] != quote && m_text[at] != '\n') {
        // A backslash skips the character after it, so an escaped quote does not end the literal.
        // A backslash before a line break skips nothing, so the line end still stops an unclosed
        // literal.
        at += m_text[at] == '\\' && at + 1 < m_text.size() && m_text[at + 1] != '\n' ? 2 : 1;
    }
    // Example: for 'a' at m_pos 0, at stops on the closing quote at 2 and stop is 3. When the
    // literal is unclosed, stop is the line break, which is kept.
    const size_t stop = at < m_text.size() && m_text[at] == quote ? at + 1 : at;
    blank(m_pos, stop);
    m_pos = stop;
}

void CodeOnlyText::blankRawString()
{
    // m_pos is at the opening quote: R"delimiter( ... )delimiter"
    const size_t open = m_text.find('(', m_pos);
    // With no '(' anywhere after the quote, the rest of the text is taken as the literal.
    if (open == std::string::npos) {
        blank(m_pos, m_text.size());
        m_pos = m_text.size();
        return;
    }
    // Example: for R"xy(a)xy" the quote is at 1 and '(' at 4, so substr(2, 2) gives xy and closing
    // is )xy".
    const std::string closing = ")" + m_text.substr(m_pos + 1, open - m_pos - 1) + "\"";
    const size_t end = m_text.find(closing, open + 1);
    const size_t stop = end == std::string::npos ? m_text.size() : end + closing.size();
    blank(m_pos, stop);
    m_pos = stop;
}

void CodeOnlyText::skipNumber()
{
    // A number may hold digit separators (1'000'000), which start no literal.
    ++m_pos;
    while (m_pos < m_text.size()) {
        const char c = m_text[m_pos];
        const char next = m_pos + 1 < m_text.size() ? m_text[m_pos + 1] : '\0';
        const bool separator = c == '\'' && isIdentifierChar(next);
        if (!isIdentifierChar(c) && !separator) {
            return;
        }
        ++m_pos;
    }
}

void CodeOnlyText::skipIdentifier()
{
    const size_t start = m_pos;
    while (m_pos < m_text.size() && isIdentifierChar(m_text[m_pos])) {
        ++m_pos;
    }
    // A prefix glued to a quote is part of the literal (u8"...", L'x',
    // R"(...)"); an ordinary prefix is left for the quote to start the
    // literal on the next step.
    if (m_pos < m_text.size() && m_text[m_pos] == '"' && isRawStringPrefix(m_text.substr(start, m_pos - start))) {
        // The prefix is blanked here and blankRawString blanks from the quote on, so the whole
        // literal becomes spaces.
        blank(start, m_pos);
        blankRawString();
    }
}

bool CodeOnlyText::atLineStart() const
{
    // The walk back reads text that is already blanked. A block comment earlier on the same line
    // is spaces by now, so a '#' after it still counts as a line start.
    for (size_t at = m_pos; at > 0; --at) {
        const char c = m_text[at - 1];
        if (c == '\n') {
            return true;
        }
        if (c != ' ' && c != '\t') {
            return false;
        }
    }
    return true;
}

void CodeOnlyText::blank(size_t from, size_t to)
{
    for (size_t at = from; at < to; ++at) {
        // Line breaks are never overwritten, so each position in text() has its line from the
        // source.
        if (m_text[at] != '\n') {
            m_text[at] = ' ';
        }
    }
}
