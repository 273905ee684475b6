// The steps of a text the template wrote are kept by its parser and run again: every
// later evaluation must give what a parser that never saw the text gives, whatever the
// variables hold then, and nothing but a whole accepted parse of a literal text is kept.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "engine/expressions/expression_parser.h"
#include "engine/expressions/text_origin.h"
#include "tests/expressions/expression_test_support.h"

namespace {

using exprtest::Driver;
using exprtest::FakeRuntime;

// The value as text, or the evaluator's message of its failure.
std::string Value(ExprYaccClass& parser, const CTracedView& text, int row = 0) {
    std::string value;
    exprtest::Failure failure = exprtest::Catch([&] {
        Driver().Evaluate(parser, text, row);
        value = parser.result().TakeString();
    });
    return failure.thrown ? "<error " + std::to_string(failure.code) + ": " + failure.text + ">" : value;
}

std::string Fresh(FakeRuntime& runtime, const std::string& text) {
    ExprYaccClass parser(&Driver().Operators(), &runtime, &Driver().Functions());
    return Value(parser, CTracedView::Literal(text));
}

TEST(KeptSteps, EveryLaterEvaluationGivesWhatAFreshParserGives) {
    const char* texts[] = {
        "price * 2",
        "id + price",
        "-(price + 1) * 3 ^ 2 MOD 7",
        "NOT (price GT 50) AND id LTE 3 OR name CONTAINS 'm1'",
        "\"<#name#> is #price * 2#, ##1 \"\"q\"\"\"",
        "'it''s #name#' & \"#Len(name)#\"",
        "IIf(price GT 50, DE('high'), 'name & \"-\" & id')",
        "Left(name, 3) & Right(\"abc\", id MOD 3 + 1) & Mid(name, 2, 2)",
        "#name# & #Len(name)#",
        "ParameterExists(price) & ValueList(id)",
        "YES & NO & TRUE & FALSE",
        "Evaluate('price + id') * 10",
        "1.5E2 + 3 / 2 - 7 \\ 2",
    };
    FakeRuntime runtime;
    ExprYaccClass kept(&Driver().Operators(), &runtime, &Driver().Functions());
    const std::vector<std::vector<std::pair<std::string, std::string>>> rows = {
        {{"id", "1"}, {"name", "item1"}, {"price", "7"}},
        {{"id", "2"}, {"name", "it'em #2"}, {"price", "70"}},
        {{"id", "3"}, {"name", ""}, {"price", "not a number"}},
        {{"id", "14"}, {"name", "\"q\""}, {"price", "98"}},
    };
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& row : rows) {
            for (const auto& [name, value] : row) runtime.variables[name] = value;
            for (const char* text : texts) {
                for (int escape : {0, 1}) {
                    runtime.escape = escape;
                    EXPECT_EQ(Value(kept, CTracedView::Literal(text)), Fresh(runtime, text))
                        << text << " with price " << runtime.variables["price"] << " escape " << escape;
                }
            }
        }
    }
    EXPECT_GT(kept.KeptTexts(), 0u);
}

// The value with the origin of each character (v from a value, L the template's) and as
// SQL text takes it, or the evaluator's message of its failure.
std::string TracedValue(ExprYaccClass& parser, const CTracedView& text) {
    std::string value;
    exprtest::Failure failure = exprtest::Catch([&] {
        Driver().Evaluate(parser, text, 0);
        const CTracedText traced = parser.result().TakeTraced();
        value = traced.Text() + " ";
        for (std::size_t i = 0; i < traced.size(); ++i) value += traced.IsValueAt(i) ? 'v' : 'L';
        value += traced.Origin().FromValue() ? " from a value" : "";
        value += " sql " + QuoteValuesForSql(traced);
    });
    return failure.thrown ? "<error " + std::to_string(failure.code) + ": " + failure.text + ">" : value;
}

// Kept steps fold the reductions that only pass an element up into the step that made it,
// and every parse passes such elements on in place of copies: the values and the origin of
// every character (which decides the quotes SQL text doubles) must be those of a fresh
// parse, evaluation after evaluation with one parser.
TEST(KeptSteps, KeptStepsGiveEveryCharacterTheOriginAFreshParseGives) {
    const char* texts[] = {
        "(name)",
        "((name & 'x''s'))",
        "-(price)",
        "- price + +price",
        "+(name)",
        "'it''s ' & name & \"#name#'\"",
        "\"#name#\" & '#Left(name, 2)#' & \"[#Trim(name)#]\"",
        "Left(name & 'q''', Len(name) + 1)",
        "Replace(name, \"'\", \"''\") & Trim(' ' & (name) & ' ')",
        "IIf(price GT 50, 'name', DE(name & ''''))",
        "#name# & #Len(name)# & #ParameterExists(name)#",
        "(NOT (price GT 50)) & ('YES') & ((\"NO\")) & -(-(1))",
        "\"a\" & (\"b\" & name) & 'c'",
    };
    FakeRuntime runtime;
    ExprYaccClass kept(&Driver().Operators(), &runtime, &Driver().Functions());
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"it'em", "7"}, {"", "70"}, {"O''Brien", "not a number"}, {"x", "-3.5"}};
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& [name, price] : rows) {
            runtime.variables = {{"name", name}, {"price", price}};
            for (const char* text : texts) {
                for (int escape : {0, 1}) {
                    runtime.escape = escape;
                    ExprYaccClass fresh(&Driver().Operators(), &runtime, &Driver().Functions());
                    EXPECT_EQ(TracedValue(kept, CTracedView::Literal(text)),
                              TracedValue(fresh, CTracedView::Literal(text)))
                        << text << " with name " << name << " escape " << escape;
                }
            }
        }
    }
    EXPECT_EQ(kept.KeptTexts(), std::size(texts));
}

TEST(KeptSteps, OnlyAWholeParseOfATextTheTemplateWroteIsKept) {
    FakeRuntime runtime;
    runtime.variables = {{"x", "5"}};
    ExprYaccClass parser(&Driver().Operators(), &runtime, &Driver().Functions());
    // Failures, in the lexer, the parser or an action, keep nothing.
    for (const char* text : {"1 / / 2", "1 +", "\"abc", "1 ? 2", "nothing * 2", "Len(1, 2, 3)"}) {
        const std::string first = Value(parser, CTracedView::Literal(text));
        EXPECT_EQ(first.rfind("<error", 0), 0u) << text;
        EXPECT_EQ(parser.KeptTexts(), 0u) << text;
        EXPECT_EQ(Value(parser, CTracedView::Literal(text)), first) << text;
    }
    // A lookup that failed is kept once it succeeds, and the kept steps still look it up.
    runtime.variables["nothing"] = "4";
    EXPECT_EQ(Value(parser, CTracedView::Literal("nothing * 2")), "8");
    EXPECT_EQ(parser.KeptTexts(), 1u);
    runtime.variables.erase("nothing");
    EXPECT_EQ(Value(parser, CTracedView::Literal("nothing * 2")), Fresh(runtime, "nothing * 2"));
    // A text a value wrote is lexed each time: its lexemes carry their origin.
    EXPECT_EQ(Value(parser, CTracedView::Value("x + 1")), "6");
    CTracedText mixed = CTracedText::Literal("x + ");
    mixed.Append(CTracedText::Value("1"));
    EXPECT_EQ(Value(parser, mixed), "6");
    EXPECT_EQ(parser.KeptTexts(), 1u);
    // Only the text up to its first NUL is the expression.
    const std::string withNul("x * 3\0garbage", 13);
    EXPECT_EQ(Value(parser, CTracedView::Literal(withNul)), "15");
    EXPECT_EQ(Value(parser, CTracedView::Literal("x * 3")), "15");
    EXPECT_EQ(parser.KeptTexts(), 2u);
}

TEST(KeptSteps, TheKeptTextsAreBounded) {
    FakeRuntime runtime;
    ExprYaccClass parser(&Driver().Operators(), &runtime, &Driver().Functions());
    for (std::size_t i = 0; i < ExprYaccClass::kKeptTexts * 2 + 3; ++i) {
        const std::string text = std::to_string(i) + " + 1";
        ASSERT_EQ(Value(parser, CTracedView::Literal(text)), std::to_string(i + 1));
        ASSERT_LE(parser.KeptTexts(), ExprYaccClass::kKeptTexts);
    }
    const std::string longText = "1" + std::string(ExprYaccClass::kKeptTextBytes, ' ') + "+ 1";
    const std::size_t before = parser.KeptTexts();
    EXPECT_EQ(Value(parser, CTracedView::Literal(longText)), "2");
    EXPECT_EQ(parser.KeptTexts(), before);
}

}  // namespace
