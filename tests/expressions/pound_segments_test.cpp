// Template text cut into literal runs and #...# expressions, and quoted template text
// rewritten as one string expression.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/expressions/expression_driver.h"
#include "engine/parser/ss_parse_check.h"
#include "tests/expressions/expression_test_support.h"

namespace {

using exprtest::Catch;

struct SplitCase {
    const char* input;
    std::vector<std::pair<unsigned, std::string>> segments;
};

TEST(SplitPoundExpressions, Segments) {
    const SplitCase cases[] = {
        {"abc", {{0, "abc"}}},
        {"", {}},
        {"#x#", {{0, ""}, {2, "x"}}},
        {"a##b", {{0, "a#b"}}},
        {"#a##b#", {{0, ""}, {2, "a"}, {0, ""}, {2, "b"}}},
        {"It's #Now()#", {{0, "It's "}, {2, "Now()"}}},
        {"x #F('#y#')# z", {{0, "x "}, {2, "F('#y#')"}, {0, " z"}}},
        {"#F('a''b')#", {{0, ""}, {2, "F('a''b')"}}},
        {"a ## b #c# d ## e", {{0, "a # b "}, {2, "c"}, {0, " d # e"}}},
        {"#\"x\"\"y\"#", {{0, ""}, {2, "\"x\"\"y\""}}},
    };
    for (const SplitCase& c : cases) {
        ExpressionSegmentList* list = SplitPoundExpressions(c.input);
        ASSERT_NE(list, nullptr);
        std::vector<std::pair<unsigned, std::string>> got;
        for (const ExpressionSegment& s : *list) got.emplace_back(s.kind, s.text);
        EXPECT_EQ(got, c.segments) << c.input;
        FreeExpressionSegments(list);
    }
    FreeExpressionSegments(nullptr);
}

TEST(SplitPoundExpressions, UnmatchedDelimiters) {
    for (const char* text : {"#a", "#F('x)#", "a #b", "#\"#"}) {
        const auto f = Catch([&] { SplitPoundExpressions(text); });
        EXPECT_EQ(f.code, 0x4007u) << text;
        EXPECT_EQ(f.text, "The expression contains unmatched single quotes, double quotes, or pound signs.") << text;
    }
}

// The definition LastPoundBeforeWhichTextSplits keeps in one reading: the last "#" of the text
// before which the text splits without an error (read, as the split reads it, up to its NUL).
std::size_t LastPoundByDefinition(const std::string& text) {
    for (std::size_t at = text.rfind('#'); at != std::string::npos;
         at = at == 0 ? std::string::npos : text.rfind('#', at - 1)) {
        try {
            FreeExpressionSegments(SplitPoundExpressions(text.substr(0, at).c_str()));
            return at;
        } catch (CExpressionException* e) {
            delete e;
        }
    }
    return std::string::npos;
}

// Every text of up to six of these characters, NUL among them, that does not split: one reading
// finds what trying every "#" in turn found.
TEST(SplitPoundExpressions, TheUnmatchedPoundIsFoundInOneReadingAsByTryingEveryPound) {
    const std::string alphabet("#\"'a\n\0", 6);
    std::vector<std::string> texts{""};
    for (std::size_t length = 1, begin = 0; length <= 6; ++length) {
        const std::size_t end = texts.size();
        for (std::size_t i = begin; i < end; ++i)
            for (char c : alphabet) texts.push_back(texts[i] + c);
        begin = end;
    }
    std::size_t unmatched = 0;
    for (const std::string& text : texts) {
        if (!Catch([&] { FreeExpressionSegments(SplitPoundExpressions(text.c_str())); }).thrown) continue;
        ++unmatched;
        ASSERT_EQ(LastPoundBeforeWhichTextSplits(text.c_str()), LastPoundByDefinition(text)) << testing::PrintToString(text);
    }
    EXPECT_GT(unmatched, 10000u);
    EXPECT_EQ(LastPoundBeforeWhichTextSplits("a #b# c #d"), 8u);
    EXPECT_EQ(LastPoundBeforeWhichTextSplits("a ## #b"), 5u);
    EXPECT_EQ(LastPoundBeforeWhichTextSplits("#'#"), 0u);
    EXPECT_EQ(LastPoundBeforeWhichTextSplits(nullptr), std::string::npos);
}

// The "#" an error page blames: the first that opens what no expression holds (the "#" of a
// colour in a style sheet, after which the pairs shift), else the unmatched one.
TEST(SplitPoundExpressions, ThePoundMeantAsTextIsBlamed) {
    struct Case {
        std::string text;
        std::size_t blamed;
    } const cases[] = {
        {"body { color: #333; }\n<H1>#title#</H1>", 14},
        {"a #b# c #d", 8},
        {"<P>b #x\n<P>c\n", 5},
        // Inside quotes of an expression anything stands.
        {"#F('a;b')# and #c", 15},
        {"#Len(\"{\")# #x", 11},
        {"x #a + (b * 2)# y #z", 18},
        {"#", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(Catch([&] { FreeExpressionSegments(SplitPoundExpressions(c.text.c_str())); }).thrown);
        EXPECT_EQ(PoundToBlame(c.text.c_str()), c.blamed);
    }
    EXPECT_EQ(PoundToBlame(nullptr), std::string::npos);
}

std::string Repeated(const std::string& text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += text;
    return out;
}

// A text of hundreds of kilobytes that does not split, a NUL in its middle: the split and the
// search for its unmatched "#" each read it once, looking at the clock of the work as they go
// (every kPoundTextBytesPerClockLook bytes): the number of looks is the oracle of the work, and
// one reading of the text more than the bound allows stops it, as a spent request's clock would.
TEST(SplitPoundExpressions, ATextIsReadOnceWithTheClockLookedAtAsItGoes) {
    constexpr int k = 20000;
    const std::string text = "#ListFindNo" + Repeated("#Len(", k) + std::string(1, '\0') + Repeated("#Len(", k) +
                             "Case(\"a" + Repeated(")#", 2 * k) + ",b\", \"c\")#";
    const std::size_t read = text.find('\0');
    const long bound = static_cast<long>(read / kPoundTextBytesPerClockLook) + 1;
    struct Spent {};
    long looks = 0;
    SSParseCheckScope clock([&] {
        if (++looks > bound) throw Spent{};
    });
    const auto f = Catch([&] { SplitPoundExpressions(text.c_str()); });
    EXPECT_EQ(f.code, 0x4007u);
    EXPECT_GE(looks, bound - 1);
    looks = 0;
    EXPECT_EQ(LastPoundBeforeWhichTextSplits(text.c_str()), text.rfind('#', read));
    EXPECT_GE(looks, bound - 1);

    // A clock that is spent ends the split where it looks, with nothing left allocated.
    SSParseCheckScope spent([] { throw Spent{}; });
    EXPECT_THROW(SplitPoundExpressions(text.c_str()), Spent);
    EXPECT_THROW(LastPoundBeforeWhichTextSplits(text.c_str()), Spent);
    // A text shorter than one stretch is split without a look.
    EXPECT_NO_THROW(FreeExpressionSegments(SplitPoundExpressions("#a# b")));
}

struct ConvertCase {
    const char* input;
    const char* output;
};

TEST(ConvertToStringExpression, InnerQuotesAreDoubledExactlyOnce) {
    const ConvertCase cases[] = {
        {"\"a\"b\"", "\"a\"\"b\""},   {"\"plain\"", "\"plain\""},
        {"\"it's\"", "\"it's\""},     {"\"x #f(\"a\")# y\"", "\"x #f(\"a\")# y\""},
        {"\"a ## b\"", "\"a ## b\""}, {"\"say \"\"hi\"\"\"", "\"say \"\"\"\"hi\"\"\"\"\""},
    };
    for (const ConvertCase& c : cases) {
        std::string out;
        CExpressionEvaluationDriver::ConvertToStringExpression(c.input, out);
        EXPECT_EQ(out, c.output) << c.input;
    }
}

TEST(ConvertToStringExpression, RewrittenTextEvaluatesToTheOriginal) {
    exprtest::FakeRuntime runtime;
    runtime.variables = {{"name", "Bob"}};
    std::string expression, value;
    CExpressionEvaluationDriver::ConvertToStringExpression("\"He said \"hi\" to #name#, it's ## 1\"", expression);
    exprtest::Driver().EvaluateToString(&runtime, expression.c_str(), value, -1);
    EXPECT_EQ(value, "He said \"hi\" to Bob, it's # 1");
}

TEST(ConvertToStringExpression, UnmatchedDelimiters) {
    for (const char* text : {"\"#a\"", "\"a\"b", "\"#f('x)#\""}) {
        std::string out = "keep";
        const auto f = Catch([&] { CExpressionEvaluationDriver::ConvertToStringExpression(text, out); });
        EXPECT_EQ(f.code, 0x4007u) << text;
        EXPECT_EQ(f.text, "The expression contains unmatched single quotes, double quotes, or pound signs.");
    }
}

}  // namespace
