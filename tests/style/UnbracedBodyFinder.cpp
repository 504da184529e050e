/*
 * The constructor blanks the non-code with CodeOnlyText and splits the rest into word and
 * one-character tokens, each with its line. check() then walks the tokens once and reports each
 * keyword whose body does not open with '{'. Parenthesis and brace matching runs on tokens alone,
 * so it depends on literals and comments already being blanks.
 */
#include "style/UnbracedBodyFinder.h"

#include <cctype>
#include <set>

#include "style/CodeOnlyText.h"

namespace {

bool isWordChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

} // namespace

UnbracedBodyFinder::UnbracedBodyFinder(const std::string& source)
{
    readTokens(CodeOnlyText(source).text());
    check();
}

void UnbracedBodyFinder::readTokens(const std::string& code)
{
    int line = 1;
    size_t at = 0;
    while (at < code.size()) {
        const char c = code[at];
        if (c == '\n') {
            ++line;
            ++at;
        } else if (std::isspace(static_cast<unsigned char>(c)) != 0) {
            ++at;
        } else if (isWordChar(c)) {
            const size_t start = at;
            while (at < code.size() && isWordChar(code[at])) {
                ++at;
            }
            m_tokens.push_back({code.substr(start, at - start), line});
        } else {
            // Each punctuation character is its own token, so "::" or "->" becomes two.
            m_tokens.push_back({std::string(1, c), line});
            ++at;
        }
    }
}

void UnbracedBodyFinder::check()
{
    std::set<size_t> doTails;
    for (size_t i = 0; i < m_tokens.size(); ++i) {
        const std::string& word = m_tokens[i].text;
        const bool conditional = word == "if" || word == "for" || word == "while";
        // A while found in doTails closes a do loop and is skipped, since the ';' after its
        // condition is no body.
        if (conditional && doTails.count(i) == 0) {
            size_t open = i + 1;
            if (word == "if" && is(open, "constexpr")) {
                ++open;
            }
            if (!is(open, "(")) {
                continue;
            }
            const size_t close = closingParenthesis(open);
            // When the ')' is the last token or never closes, close + 1 is out of range and
            // nothing is reported.
            if (close + 1 < m_tokens.size() && !is(close + 1, "{")) {
                m_findings.push_back({m_tokens[i].line, word});
            }
        } else if (word == "else") {
            // else if is allowed; its if is checked when the loop reaches it.
            if (i + 1 < m_tokens.size() && !is(i + 1, "{") && !is(i + 1, "if")) {
                m_findings.push_back({m_tokens[i].line, word});
            }
        } else if (word == "do") {
            if (is(i + 1, "{")) {
                // A braced do ends at its '}', so the next token is its while. Both branches note
                // that while in doTails before the loop reaches it.
                doTails.insert(closingBrace(i + 1) + 1);
            } else {
                m_findings.push_back({m_tokens[i].line, word});
                doTails.insert(doTailWithoutBraces(i));
            }
        }
    }
}

size_t UnbracedBodyFinder::closingParenthesis(size_t open) const
{
    int depth = 0;
    // Counting starts at the opening token itself, so depth first returns to 0 at its match.
    for (size_t i = open; i < m_tokens.size(); ++i) {
        if (is(i, "(")) {
            ++depth;
        } else if (is(i, ")") && --depth == 0) {
            return i;
        }
    }
    return m_tokens.size();
}

size_t UnbracedBodyFinder::closingBrace(size_t open) const
{
    int depth = 0;
    for (size_t i = open; i < m_tokens.size(); ++i) {
        if (is(i, "{")) {
            ++depth;
        } else if (is(i, "}") && --depth == 0) {
            return i;
        }
    }
    return m_tokens.size();
}

size_t UnbracedBodyFinder::doTailWithoutBraces(size_t doIndex) const
{
    int depth = 0;
    for (size_t i = doIndex + 1; i < m_tokens.size(); ++i) {
        if (is(i, "(") || is(i, "{") || is(i, "[")) {
            ++depth;
        } else if (is(i, ")") || is(i, "}") || is(i, "]")) {
            // A closer taking depth below zero leaves the do's enclosing block, and the search
            // ends with no tail.
            if (--depth < 0) {
                break;
            }
        } else if (depth == 0 && is(i, "while") && (is(i - 1, ";") || is(i - 1, "}"))) {
            return i;
        }
    }
    return m_tokens.size();
}

bool UnbracedBodyFinder::is(size_t index, const char* text) const
{
    // An index out of range never matches, so callers may test i + 1 near the end.
    return index < m_tokens.size() && m_tokens[index].text == text;
}
