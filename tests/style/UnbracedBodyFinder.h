// Finds the bodies of if, else, for, while and do that are not in braces in
// one C or C++ source: the house rule puts braces around every such body,
// also a body of one line and an empty one (`while (next());` is a finding;
// written `while (next()) {}` it is not). `else if` is the one form without a
// brace after the else; its if is checked as any other. Comments, literals
// and preprocessor lines are not read (CodeOnlyText), so code in a macro
// definition is not checked.
//
// A value type without shared state: any thread.
#pragma once

#include <string>
#include <vector>

struct UnbracedBody {
    int line = 0;        // the line of the keyword, from 1
    std::string keyword; // if, else, for, while or do

    bool operator==(const UnbracedBody& other) const { return line == other.line && keyword == other.keyword; }
};

class UnbracedBodyFinder {
public:
    explicit UnbracedBodyFinder(const std::string& source);

    // In the order of the source.
    const std::vector<UnbracedBody>& findings() const { return m_findings; }

private:
    struct Token {
        std::string text; // a word, or one character of punctuation
        int line;
    };

    void readTokens(const std::string& code);
    void check();
    // The index of the parenthesis that closes the one at `open`, or the
    // token count when it is not closed.
    size_t closingParenthesis(size_t open) const;
    // The index of the brace that closes the one at `open`, or the token count.
    size_t closingBrace(size_t open) const;
    // The `while` that ends a do whose body is not in braces: the first one
    // at the do's own depth right after a statement's end.
    size_t doTailWithoutBraces(size_t doIndex) const;
    bool is(size_t index, const char* text) const;

    std::vector<Token> m_tokens;
    std::vector<UnbracedBody> m_findings;
};
