// The steps of a text the template wrote are kept by its parser and run again: every
// later evaluation must give what a parser that never saw the text gives, whatever the
// variables hold then, and nothing but a whole accepted parse of a literal text is kept.
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <ostream>
#include <tuple>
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

// What an evaluation gives, whole: the type it was made in, the text with the origin of each
// character, or the code and text of its failure.
struct Outcome {
    bool failed = false;
    std::uint32_t code = 0;
    std::string text;
    std::uint32_t inType = 0;
    std::string marks;
    bool fromValue = false;
    bool operator==(const Outcome& other) const {
        return std::tie(failed, code, text, inType, marks, fromValue) ==
               std::tie(other.failed, other.code, other.text, other.inType, other.marks, other.fromValue);
    }
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    if (o.failed) return out << "<error " << o.code << ": " << o.text << ">";
    return out << "type " << o.inType << " '" << o.text << "' " << o.marks << (o.fromValue ? " from a value" : "");
}

Outcome Evaluated(ExprYaccClass& parser, const std::string& text) {
    Outcome outcome;
    const exprtest::Failure failure = exprtest::Catch([&] {
        Driver().Evaluate(parser, CTracedView::Literal(text), 0);
        outcome.inType = parser.result().inType;
        const CTracedText traced = parser.result().TakeTraced();
        outcome.text = traced.Text();
        for (std::size_t i = 0; i < traced.size(); ++i) outcome.marks += traced.IsValueAt(i) ? 'v' : 'L';
        outcome.fromValue = traced.Origin().FromValue();
    });
    if (failure.thrown) outcome = Outcome{true, failure.code, failure.text, 0, "", false};
    return outcome;
}

// A kept text runs as a program compiled from its first, full parse: for every kind of
// operator, function, string, date and failure, the run must give what the full parse gave
// (the value, its type, the origin of each character, or the code and text of the error),
// evaluation after evaluation on the one parser, and what a parser that keeps nothing gives.
TEST(KeptSteps, ACompiledRunGivesWhatTheFullParseGives) {
    const char* texts[] = {
        // Operators of each kind, unary and binary, and their precedence.
        "price * 2", "id + price", "price - id * 3", "price / 4", "price \\ 4", "price MOD 5", "2 ^ id",
        "-price", "+price", "-(id + 1)", "+(id)", "- 1.5", "NOT (price GT 50)",
        "price GT 50 AND id LT 3", "price GT 50 OR id GTE 3", "price GT 50 XOR id LTE 3",
        "price GT 50 EQV id IS 1", "price GT 50 IMP id IS NOT 2", "name CONTAINS 'it'",
        "name DOES NOT CONTAIN 'x'", "name IS 'item1'", "name & '-' & id", "TRUE", "FALSE & YES & NO",
        // Numbers written in the text, read as numbers and kept as the characters written.
        "007 & 1.50 & 1E3 & 2.5e-3", "Len(0.50) + Len(00012)", "price GT 7.0", "name GT 10", "00012 IS 12",
        "'12' IS 12.0", "IIf(0.0, 'a', 'b')", "NOT 0", "2.5 \\ 1", "7.9 MOD 2", "4294967297 MOD 2",
        "9007199254740993 + 0", "9007199254740993 & ''", "123456789012345678901234567890 * 1", "1E308 * 10",
        "1 / 0", "0 ^ 2", "CreateDate(2020, 01, 1.9)", "price + 0.1", "id * 1E-2", "Max(010, 9.5)",
        // Functions, nested special forms and lazily evaluated arguments.
        "Len(name) + Len('')", "Left(name, 2) & Mid(name, 2, 3)", "Max(id, price)",
        "IIf(price GT 50, 'price * 10', 'id * 100')", "IIf(id GT 1, DE('high'), DE(name & ''''))",
        "Evaluate('price + id') * 10", "Evaluate('IIf(id IS 1, \"Evaluate(''name'')\", \"id\")')",
        "ParameterExists(price) & ParameterExists(nothing)", "ValueList(id)", "PreserveSingleQuotes(name)",
        "#name# & #Len(name)# & #ParameterExists(id)#",
        // Strings with quotes and pound signs.
        "\"a \"\"quoted\"\" ##1 #name# and #price * 2#\"", "'it''s ##2 #name#'", "\"\"", "''",
        "\"#Left(name, 3)#'\" & '#id#\"'",
        // Dates.
        "CreateDate(2020, 2, 28 + id)", "DateAdd('d', id, CreateDate(2020, 12, 31))",
        "CreateODBCDateTime(CreateDateTime(2001, id, 2, 3, 4, 5))", "CreateDate(2020, 1, 1) + price",
        "DateFormat(CreateDate(1999, 12, id), 'dd mmm yyyy')",
        // Failures of each kind: an unknown variable, a bad operand, division by zero, a bad
        // date, an unknown function, a wrong call, nesting too deep, and texts that do not
        // parse. Those of the last row follow the first rows' kept parses: they fail in runs.
        "nothing * 2", "extra * 2", "amount * 2", "price / d", "price \\ d", "price MOD d",
        "CreateDate(2020, month, 1)", "Evaluate(call)", "Evaluate(deep)", "NoSuchFunction(1)", "Len(1, 2, 3)",
        "1 / / 2", "1 +", "(price", "\"abc", "1 ? 2", "price price",
    };
    const char* failingInRuns[] = {"extra * 2",   "amount * 2", "price / d", "price \\ d", "price MOD d",
                                   "CreateDate(2020, month, 1)", "Evaluate(call)", "Evaluate(deep)"};
    FakeRuntime runtime;
    ExprYaccClass kept(&Driver().Operators(), &runtime, &Driver().Functions());
    ExprYaccClass unkept(&Driver().Operators(), &runtime, &Driver().Functions());
    unkept.Rebind(&Driver().Operators(), &runtime, &Driver().Functions(), false);
    const std::vector<std::map<std::string, std::string>> rows = {
        {{"id", "1"}, {"name", "item1"}, {"price", "7"}, {"extra", "1"}, {"amount", "2.5"}, {"d", "2"},
         {"month", "1"}, {"call", "Len('a')"}, {"deep", "id"}},
        {{"id", "2"}, {"name", "it'em #2"}, {"price", "70"}, {"extra", "-4"}, {"amount", "1E3"}, {"d", "-3"},
         {"month", "12"}, {"call", "Left(name, 2)"}, {"deep", "Evaluate('id * 2')"}},
        {{"id", "3"}, {"name", "O''Brien"}, {"price", "not a number"}, {"amount", "abc"}, {"d", "0"},
         {"month", "13"}, {"call", "NoSuchFunction(1)"}, {"deep", "Evaluate(deep)"}},
    };
    std::map<std::string, Outcome> lastRuns;
    for (const auto& row : rows) {
        runtime.variables = row;
        for (int escape : {0, 1}) {
            runtime.escape = escape;
            for (const char* text : texts) {
                // A parser that has not seen the text parses it in full; then the same parser
                // runs it compiled, when the parse was kept.
                ExprYaccClass fresh(&Driver().Operators(), &runtime, &Driver().Functions());
                const Outcome full = Evaluated(fresh, text);
                EXPECT_FALSE(fresh.RanKeptProgram()) << text;
                const bool keptFirst = fresh.KeptTexts() == 1;
                const Outcome compiled = Evaluated(fresh, text);
                EXPECT_EQ(fresh.RanKeptProgram(), keptFirst) << text;
                EXPECT_EQ(compiled, full) << text << " with price " << runtime.variables["price"] << " escape "
                                          << escape;
                // One parser for every text, as a thread's parser serves a page.
                const Outcome run = Evaluated(kept, text);
                EXPECT_EQ(run, full) << text;
                if (kept.RanKeptProgram()) lastRuns[text] = run;
                EXPECT_EQ(Evaluated(unkept, text), full) << text;
                EXPECT_FALSE(unkept.RanKeptProgram()) << text;
            }
        }
    }
    EXPECT_EQ(unkept.KeptTexts(), 0u);
    // Every failure of an action was met in a run too; a text that does not parse is never kept.
    for (const char* text : failingInRuns) EXPECT_TRUE(lastRuns[text].failed) << text;
    for (const char* text : {"1 / / 2", "1 +", "(price", "\"abc", "1 ? 2", "price price"}) {
        Evaluated(kept, text);
        EXPECT_FALSE(kept.RanKeptProgram()) << text;
    }
}

}  // namespace
