/*
 * Tests of UnbracedBodyFinder, which takes a source text and lists each if, else, for, while or do
 * whose body is not a braced block, as a line and a keyword. Each test passes a table to
 * expectFindings, which compares findings() with the expected list in order. PrintTo lets gtest
 * print an UnbracedBody readably when they differ. Lines count from 1 and name the keyword's line,
 * not the body's.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "style/UnbracedBodyFinder.h"

// Found by argument-dependent lookup, so beside UnbracedBody, outside the
// anonymous namespace.
static void PrintTo(const UnbracedBody& body, std::ostream* out)
{
    *out << body.keyword << " at line " << body.line;
}

namespace {

// expected holds {line, keyword} pairs in source order; an empty list means no finding.
struct BraceCase {
    const char* name;
    const char* source;
    std::vector<UnbracedBody> expected;
};

void expectFindings(const std::vector<BraceCase>& cases)
{
    for (const BraceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // EXPECT_EQ compares whole vectors, so order and count matter as well as content.
        EXPECT_EQ(UnbracedBodyFinder(c.source).findings(), c.expected);
    }
}

// Each keyword with a braced and an unbraced body.
TEST(UnbracedBodyFinder, Keywords)
{
    // An else if is reported as an if on its own line. The braces of a list such as {1, 2} inside
    // a for's parentheses are not taken for its body. An outer for whose body is a braced for is
    // still reported.
    expectFindings({
        {"IfWithout", "if (a)\n    b();\n", {{1, "if"}}},
        {"IfWith", "if (a) {\n    b();\n}\n", {}},
        {"IfConstexprWithout", "if constexpr (A)\n    b();\n", {{1, "if"}}},
        {"ElseWithout", "if (a) {\n} else\n    b();\n", {{2, "else"}}},
        {"ElseIfIsCheckedAsIf", "if (a) {\n} else if (b)\n    c();\nelse {\n}\n", {{2, "if"}}},
        {"ElseIfWithBraces", "if (a) {\n} else if (b) {\n} else {\n}\n", {}},
        {"IfWithoutAndElseWith", "if (a)\n    b();\nelse {\n}\n", {{1, "if"}}},
        {"ForWithout", "for (int i = 0; i < n; ++i)\n    f(i);\n", {{1, "for"}}},
        {"RangeForOverBracedList", "for (int x : {1, 2})\n    f(x);\nfor (int x : {1, 2}) {\n}\n", {{1, "for"}}},
        {"WhileWithout", "while (more())\n    step();\n", {{1, "while"}}},
        {"NestedLoops", "for (;;)\n    for (;;) {\n    }\n", {{1, "for"}}},
    });
}

// An empty body counts as a body without braces: `{}` shows it is meant.
TEST(UnbracedBodyFinder, EmptyBodies)
{
    // A bare semicolon after the condition is reported on the keyword's line.
    expectFindings({
        {"WhileEmpty", "while (next());\n", {{1, "while"}}},
        {"ForEmpty", "for (;;);\n", {{1, "for"}}},
        {"WhileEmptyBraces", "while (next()) {}\nfor (;;) {}\n", {}},
    });
}

// The while that ends a do is no loop of its own.
TEST(UnbracedBodyFinder, DoLoops)
{
    // The while that closes a do is never reported, even after a do without braces, but a later
    // while loop still is.
    expectFindings({
        {"DoWith", "do {\n    step();\n} while (more());\n", {}},
        {"DoWithout", "do\n    step();\nwhile (more());\n", {{1, "do"}}},
        {"DoWithoutOverAnIf", "do\n    if (a)\n        b();\nwhile (more());\n", {{1, "do"}, {2, "if"}}},
        {"WhileAfterDo", "do {\n} while (a);\nwhile (b)\n    c();\n", {{3, "while"}}},
        {"DoInsideDo", "do {\n    do {\n    } while (a);\n} while (b);\n", {}},
    });
}

// Conditions over several lines, with calls, lambdas and literals in them.
TEST(UnbracedBodyFinder, Conditions)
{
    // Parentheses inside character, string and raw string literals do not end the condition, and
    // 1'000 opens no character literal. An if inside a lambda in a condition is checked like any
    // other.
    expectFindings({
        {"OverSeveralLines", "if (a(b,\n      (c)) &&\n    d)\n    e();\n", {{1, "if"}}},
        {"OverSeveralLinesWith", "if (a(b,\n      (c)) &&\n    d) {\n}\n", {}},
        {"LambdaInCondition", "if (any(v, [](int x) { return x > 0; })) {\n}\n", {}},
        {"IfInLambdaInCondition", "if (any(v, [](int x) { if (x) return 1; return 0; })) {\n}\n", {{1, "if"}}},
        {"ParenthesisInCharacter", "if (c == ')' || c == '(') {\n}\nif (c == '\\'')\n    f();\n", {{3, "if"}}},
        {"ParenthesisInString", "if (s == \"(\" || s == \")\\\"(\") {\n}\n", {}},
        {"ParenthesisInRawString", "if (s == R\"x(a \"(\" b)x\") {\n}\n", {}},
        {"DigitSeparators", "if (n > 1'000)\n    f();\nif (n > 1'000'000) {\n}\n", {{1, "if"}}},
    });
}

// What is not code is not read; line numbers still count its lines.
TEST(UnbracedBodyFinder, NotCode)
{
    // Comments, strings, raw strings and directives are skipped, including directives continued
    // with a backslash. The apostrophe in "won't" opens no literal. A directive between if and its
    // body does not hide the unbraced b().
    expectFindings({
        {"LineComment", "// if (a) b();\nif (a) // why\n{\n}\n", {}},
        {"CommentBeforeBrace", "if (a) /* why\n          */ {\n}\nelse /* } */\n    b();\n", {{4, "else"}}},
        {"BlockCommentLines", "/* while (a) b();\n   for (;;) x;\n*/\nwhile (a)\n    b();\n", {{4, "while"}}},
        {"Strings", "s = \"if (a) b();\";\nt = u8\"else x\";\nif (a)\n    b();\n", {{3, "if"}}},
        {"RawStringOverLines", "s = R\"js(\nif (a) b();\n)\" )js\";\nif (a)\n    b();\n", {{4, "if"}}},
        {"WordsThatHoldKeywords", "doIt();\nifx = 1;\nforward(x);\nwhileLoop();\nelsewhere();\n", {}},
        {"Directives", "#if defined(A)\n#else\n#endif\n#define LOOP while (x) y()\nif (a)\n    b();\n", {{5, "if"}}},
        {"DirectiveOverLines", "#define M(a) \\\n    if (a)   \\\n        b()\nif (a)\n    b();\n", {{4, "if"}}},
        {"ApostropheInDirective", "#error it won't\nif (a)\n    b();\n", {{2, "if"}}},
        {"DirectiveInBody", "if (a)\n#ifdef X\n    b();\n#endif\n", {{1, "if"}}},
    });
}

} // namespace
