// Cutting template text into literal runs and #...# expressions, and rewriting a quoted
// template text as one string expression.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/expressions/expression_driver.h"
#include "engine/expressions/logged_failure.h"
#include "engine/parser/ss_parse_check.h"

namespace {

[[noreturn]] void ThrowUnmatched() {
    ThrowExpressionError(expr_code::kInvalidFormat, kUnmatchedDelimitersText);
}

void AppendLiteral(ExpressionSegmentList& list, const char* from, const char* to, bool doubledPounds) {
    ExpressionSegment segment;
    segment.kind = 0;
    if (doubledPounds) {
        for (const char* p = from; p < to; ++p) {
            segment.text += *p;
            if (*p == '#' && p + 1 < to && p[1] == '#') ++p;
        }
    } else {
        segment.text.assign(from, to);
    }
    list.push_back(std::move(segment));
}

// A character that may stand in an expression outside its quoted strings: no token of the
// expression grammar holds any other (a ";" or "{" there is a "#" that was meant as text).
bool MayStandInAnExpression(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
           std::string_view("_.,()+-/\\*^& \t\r\n").find(c) != std::string_view::npos;
}

// The one reading of a template text, up to its first NUL as the lexer reads it: the runs go to
// list (when given), *lastClean is the position of the last "#" before which the text splits
// cleanly (npos when none) and *firstStray (when given) that of the first "#" that opens an
// expression holding a character no expression holds outside its quotes (npos when none). It
// reads every byte once, and looks at the clock of the work it is done for as it goes, so a text
// of megabytes draws on the request's time like a parse does. False when a quote or a pound sign
// is left open.
bool ReadPoundText(const char* text, ExpressionSegmentList* list, std::size_t* lastClean,
                   std::size_t* firstStray = nullptr) {
    *lastClean = std::string::npos;
    if (firstStray != nullptr) *firstStray = std::string::npos;
    std::size_t opened = 0;
    std::vector<char> stack;
    const char* start = text;
    const char* p = text;
    std::size_t nextLook = kPoundTextBytesPerClockLook;
    bool doubledPounds = false;
    while (*p != '\0') {
        if (static_cast<std::size_t>(p - text) >= nextLook) {
            SSParseCheckScope::RunCurrent();
            nextLook += kPoundTextBytesPerClockLook;
        }
        const char c = *p;
        if (c == '"' || c == '\'') {
            if (!stack.empty()) {
                if (stack.back() == c) {
                    if (p[1] == c) {
                        p += 2;
                        continue;
                    }
                    stack.pop_back();
                } else if (stack.back() == '#') {
                    stack.push_back(c);
                }
            }
            ++p;
        } else if (c == '#') {
            // Nothing is open before this "#": the text in front of it splits on its own (the
            // second "#" of a "##" is passed over, and the text up to it would not).
            if (stack.empty()) *lastClean = static_cast<std::size_t>(p - text);
            if (!stack.empty() && stack.back() == '#') {
                stack.pop_back();
                if (stack.empty()) {
                    if (list != nullptr) {
                        ExpressionSegment segment;
                        segment.kind = 2;
                        segment.text.assign(start, p);
                        list->push_back(std::move(segment));
                    }
                    start = ++p;
                    continue;
                }
                ++p;
            } else if (!stack.empty()) {
                stack.push_back('#');
                ++p;
            } else if (p[1] == '#') {
                doubledPounds = true;
                p += 2;
            } else {
                stack.push_back('#');
                opened = static_cast<std::size_t>(p - text);
                if (list != nullptr) AppendLiteral(*list, start, p, doubledPounds);
                doubledPounds = false;
                start = ++p;
            }
        } else {
            if (firstStray != nullptr && *firstStray == std::string::npos && stack.size() == 1 &&
                !MayStandInAnExpression(c))
                *firstStray = opened;
            ++p;
        }
    }
    if (!stack.empty()) return false;
    if (p != start && list != nullptr) AppendLiteral(*list, start, p, doubledPounds);
    return true;
}

}  // namespace

ExpressionSegmentList* SplitPoundExpressions(const char* text) {
    auto list = std::make_unique<ExpressionSegmentList>();
    if (text == nullptr) return list.release();
    std::size_t lastClean = 0;
    if (!ReadPoundText(text, list.get(), &lastClean)) ThrowUnmatched();
    return list.release();
}

std::size_t LastPoundBeforeWhichTextSplits(const char* text) {
    std::size_t lastClean = std::string::npos;
    if (text != nullptr) ReadPoundText(text, nullptr, &lastClean);
    return lastClean;
}

std::size_t PoundToBlame(const char* text) {
    std::size_t lastClean = std::string::npos, firstStray = std::string::npos;
    if (text != nullptr) ReadPoundText(text, nullptr, &lastClean, &firstStray);
    return firstStray != std::string::npos ? firstStray : lastClean;
}

void FreeExpressionSegments(ExpressionSegmentList* segments) {
    delete segments;
}

namespace {

// The text with every inner quote of its enclosing kind doubled, as the expression reader
// takes a string; unmatched quotes or pound signs are the author's error.
std::string QuoteInnerQuotes(const char* text) {
    if (text == nullptr || *text == '\0') ThrowUnmatched();
    std::string out;
    out.reserve(std::char_traits<char>::length(text) * 2 + 1);
    std::vector<char> stack;
    const char first = text[0];
    stack.push_back(first);
    out += first;
    for (const char* p = text + 1; *p != '\0'; ++p) {
        if (stack.empty()) ThrowUnmatched();
        const char c = *p;
        if (c == '"' || c == '\'') {
            if (stack.size() == 1 && c == first && p[1] != '\0') {
                // An inner quote of the enclosing kind: escaped by doubling, exactly twice.
                out += c;
            } else if (c == stack.back() && p[1] == c) {
                out += c;
                ++p;
            } else if (c == stack.back()) {
                stack.pop_back();
            } else if (stack.back() == '#') {
                stack.push_back(c);
            }
            out += c;
        } else if (c == '#') {
            if (stack.back() == '#') {
                stack.pop_back();
            } else if (p[1] == '#') {
                out += c;
                ++p;
            } else {
                stack.push_back('#');
            }
            out += c;
        } else {
            out += c;
        }
    }
    if (!stack.empty()) ThrowUnmatched();
    return out;
}

}  // namespace

void CExpressionEvaluationDriver::ConvertToStringExpression(const char* text, std::string& output) {
    output.clear();
    RunLoggingFailure("CExpressionEvaluationDriver::ConvertToStringExpression", "unknown",
                      [&] { output = QuoteInnerQuotes(text); });
}
