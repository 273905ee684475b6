/*
 * Drives SSYacc with hand-built parse tables over tokens from a real SSLex. TokenTable gives the
 * lexer its one list, SumGrammar and its variants describe the rows, and YaccTable turns each
 * description into bytes for SSParseTables. SumParser wires a lexer, a source and a table together
 * in its constructor, records every shift, reduction and queued lexeme, and adds the numbers
 * through elementFromProduction. Cases check return values and SSException codes, error recovery,
 * a lookahead automaton, rewinding the lexer mid-parse, reuse after reset, the stack-depth bound,
 * the per-thread parse check, and placing stack elements with and without reference counting.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <string>
#include <vector>

#include "engine/parser/ss_lex.h"
#include "engine/parser/ss_parse_check.h"
#include "engine/parser/ss_yacc.h"
#include "engine/parser/table_layout.h"
#include "tests/parser/table_builder.h"

using namespace ss_layout;
using namespace table_builder;

namespace {

// Token the parser sees once the input is used up; rows name it like any other token.
constexpr std::uint32_t kEof = kEndOfInputToken;

// Tokens: number 1, '+' 2, 'a' 3, 'x' 4, 'b' 5, 'c' 6; spaces and the start of input are
// discarded.
std::vector<unsigned char> TokenTable() {
    // ListWithStartAndSpaces supplies state 0 with the start-of-input and space discards, so every
    // rule below hangs off state 0.
    LexList l0 = ListWithStartAndSpaces();
    std::uint32_t number = l0.add(1, kLexAccepting);
    l0.on(0, '0', '9', number);
    l0.on(number, '0', '9', number);
    l0.literal(0, "+", 2);
    l0.literal(0, "a", 3);
    l0.literal(0, "x", 4);
    l0.literal(0, "b", 5);
    l0.literal(0, "c", 6);
    return LexTable({l0});
}

// 0: start -> E eof; 1: E -> E + number; 2: E -> number; 3: E -> %error
YaccTableDesc SumGrammar() {
    YaccTableDesc desc;
    // Each production is its right-hand length and left-hand symbol: start has 2 symbols, E -> E +
    // number has 3, the other two have 1, and 0x4001 is E, the symbol state 0's goto uses.
    desc.productions = {{2, 0}, {3, 0x4001}, {1, 0x4001}, {1, 0x4001}};
    YaccRow s0, s1, s2, s3, s4, s5;
    // Rows pair an action with the token it fires on. For "1 + 2": state 0 shifts the number into
    // 2, which reduces by 2 to E; the goto on E leads to 1, '+' shifts into 3, the number into 4,
    // production 1 reduces back to E in 1, and eof accepts.
    s0.actions = {{Shift(2), 1}};
    s0.gotos = {{1, 0x4001}};
    s1.actions = {{Shift(3), 2}, {Accept(), kEof}};
    s2.actions = {{Reduce(2), 2}, {Reduce(2), kEof}};
    s3.actions = {{Shift(4), 1}};
    s4.actions = {{Reduce(1), 2}, {Reduce(1), kEof}};
    // State 5 has no shift into it; it turns the %error symbol into E on '+' or eof.
    s5.actions = {{Reduce(3), 2}, {Reduce(3), kEof}};
    desc.rows = {s0, s1, s2, s3, s4, s5};
    return desc;
}

// The same grammar whose state 0 recovers through "%error" into state 5.
YaccTableDesc SumGrammarWithRecovery() {
    YaccTableDesc desc = SumGrammar();
    // An error state on row 0 lets a failing parse unwind to state 0 and go on in state 5.
    desc.rows[0].errorState = 5;
    return desc;
}

// 0: start -> L eof; 1: L -> A x b; 2: L -> B x c; 3: A -> a; 4: B -> a.
// After 'a' with 'x' ahead only the token behind 'x' tells A from B: automaton 0 reads it.
YaccTableDesc TwoTokenLookahead() {
    YaccTableDesc desc;
    // 0x4001, 0x4002 and 0x4003 are the symbols of L, A and B; A -> a and B -> a are productions 3
    // and 4, both of length 1.
    desc.productions = {{2, 0}, {3, 0x4001}, {3, 0x4001}, {1, 0x4002}, {1, 0x4003}};
    YaccRow s[9];
    s[0].actions = {{Shift(1), 3}};
    s[0].gotos = {{2, 0x4001}, {3, 0x4002}, {4, 0x4003}};
    // On 'x' after 'a', state 1 runs automaton 0 instead of shifting or reducing.
    s[1].actions = {{Look(0), 4}};
    s[2].actions = {{Accept(), kEof}};
    s[3].actions = {{Shift(5), 4}};
    s[4].actions = {{Shift(6), 4}};
    s[5].actions = {{Shift(7), 5}};
    s[6].actions = {{Shift(8), 6}};
    s[7].actions = {{Reduce(1), kEof}};
    s[8].actions = {{Reduce(2), kEof}};
    desc.rows.assign(std::begin(s), std::end(s));
    LexList automaton;
    std::uint32_t start = automaton.add();
    std::uint32_t afterX = automaton.add();
    // Each accepting state carries the production to reduce, 3 for A or 4 for B, rather than a
    // token.
    std::uint32_t reduceA = automaton.add(3, kLexAccepting | kLexReduce);
    std::uint32_t reduceB = automaton.add(4, kLexAccepting | kLexReduce);
    // The automaton reads token numbers. It starts on 'x' (4), the present lookahead, then needs
    // 'b' (5) or 'c' (6); anything else leaves it without an accepting state.
    automaton.on(start, 4, 4, afterX);
    automaton.on(afterX, 5, 5, reduceA);
    automaton.on(afterX, 6, 6, reduceB);
    desc.automata = {automaton};
    return desc;
}

// Stack element carrying the running sum. stackElement makes every element this type, which is
// what the casts in reduce depend on.
struct ValueElement : SSParseStackEntry {
    long value = 0;
};

// Sums the numbers and records every reduction and queued lexeme.
class SumParser : public SSYacc {
public:
    // The lexer gets tables, source and list 0 before it and the table go to the parser; as a
    // member it lives as long as the parser.
    SumParser(const SSParseTables* table, const SSLexStateTables* lexTables, const std::string& text) {
        lexer.setTables(lexTables);
        lexer.setSource(std::make_unique<SSStringInputSource>(text.data(), text.size()));
        lexer.pushExpressionList(0);
        setLex(&lexer);
        setTable(table);
    }

    SSRefPtr<SSParseStackEntry> stackElement() override { return SSRefPtr<SSParseStackEntry>(new ValueElement); }

    // Records the reduction, lets a case look in through onReduce, then builds the left-hand
    // element. With sums on, production 1 adds the number at right-hand index 2 to E's value at
    // index 0, and production 2 reads its number: "1 + 20" gives 1, then 1 + 20 = 21. Other
    // productions leave 0.
    SSRefPtr<SSParseStackEntry> reduce(std::uint32_t production, std::uint32_t rhsLength) override {
        reductions.push_back(production);
        if (onReduce) onReduce(production, rhsLength);
        SSRefPtr<SSParseStackEntry> result = stackElement();
        auto* out = static_cast<ValueElement*>(result.get());
        // With sums off nothing is read: in the lookahead grammar, productions 1 and 2 are L rules
        // whose element at index 2 is a letter, which std::stol cannot read.
        if (!sums) {
        } else if (production == 1) {
            auto* left = static_cast<ValueElement*>(elementFromProduction(0));
            SSParseStackEntry* right = elementFromProduction(2);
            out->value = left->value + std::stol(right->lexeme()->text());
        } else if (production == 2) {
            out->value = std::stol(elementFromProduction(0)->lexeme()->text());
        }
        last = out->value;
        return result;
    }

    // Records each token the parser queues after reading ahead of its present lookahead.
    int onQueuedToken(SSToken* lexeme) override {
        queued.push_back(lexeme->token());
        return 0;
    }

    // Records the token and runs onShift before the base shift, so a hook there sees the lexer
    // just past that token.
    SSRefPtr<SSParseStackEntry> shift(SSToken* lookahead) override {
        shifted.push_back(lookahead->token());
        if (onShift) onShift(lookahead);
        return SSYacc::shift(lookahead);
    }

    SSLex lexer;
    std::vector<std::uint32_t> reductions;
    std::vector<std::uint32_t> queued;
    std::vector<std::uint32_t> shifted;
    std::function<void(std::uint32_t, std::uint32_t)> onReduce;
    std::function<void(SSToken*)> onShift;
    // Turned off for grammars whose productions hold no numbers.
    bool sums = true;
    // Value of the latest reduction; after an accepted sum parse it holds the whole sum.
    long last = 0;
};

class ParserTest : public ::testing::Test {
protected:
    // Each byte vector is declared before the tables built over it, so the initializer list fills
    // it first.
    ParserTest()
        : lexBytes(TokenTable()),
          lexTables(lexBytes.data(), lexBytes.size(), "TOKENS"),
          sumBytes(YaccTable(SumGrammar())),
          sum(sumBytes.data(), sumBytes.size(), "SUM") {}

    std::vector<unsigned char> lexBytes;
    SSLexStateTables lexTables;
    std::vector<unsigned char> sumBytes;
    SSParseTables sum;
};

// Returns the code of an SSException thrown by run, or 0 if none; other exception types pass
// through.
std::uint32_t codeOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const SSException& e) {
        return e.code;
    }
    return 0;
}

TEST_F(ParserTest, AcceptedInputReturnsZeroAfterEveryReduction) {
    // Shifts number, '+', number, '+', number. Reductions are 2 for "1", then 1 twice, giving 21
    // and then 321; eof in state 1 accepts.
    SumParser parser(&sum, &lexTables, "1 + 20 + 300");
    EXPECT_EQ(parser.parse(), 0);
    EXPECT_EQ(parser.reductions, (std::vector<std::uint32_t>{2, 1, 1}));
    EXPECT_EQ(parser.last, 321);
    EXPECT_EQ(parser.shifted, (std::vector<std::uint32_t>{1, 2, 1, 2, 1}));
}

TEST_F(ParserTest, SyntaxErrorWithoutRecoveryRowsRaisesCode16) {
    // After "1 +" the parser is in state 3, whose only action is on a number; the second '+' has
    // none, and row 3 has no error state.
    SumParser parser(&sum, &lexTables, "1 + + 2");
    try {
        parser.parse();
        FAIL() << "nothing thrown";
    } catch (const SSException& e) {
        EXPECT_EQ(e.code, 16u);
        EXPECT_STREQ(e.text, "SSYacc0105e: Error token failed, no valid token");
    }
    EXPECT_EQ(parser.state(), 3u);  // where the error occurred: the expected tokens come from it
    EXPECT_EQ(parser.expectedTokens(parser.state()), (std::vector<std::uint32_t>{1}));
}

TEST_F(ParserTest, FailuresReturnOneWhenNothingIsThrown) {
    // throwOnError is shared through SSOptions(), so it is put back to 1 right after both parses
    // and later cases see throwing on again.
    SSOptions().throwOnError = 0;
    SumParser syntax(&sum, &lexTables, "1 + + 2");
    // '?' has no rule in TokenTable, so the lexer raises code 5 while the parser asks for the next
    // token.
    SumParser lexical(&sum, &lexTables, "1 + ?");
    int syntaxResult = syntax.parse();
    int lexicalResult = lexical.parse();
    SSOptions().throwOnError = 1;
    EXPECT_EQ(syntaxResult, 1);
    EXPECT_EQ(syntax.pendingError().get()->code, 16u);
    // A lexer error is not the end of input: the parse fails with the lexer's error.
    EXPECT_EQ(lexicalResult, 1);
    ASSERT_TRUE(lexical.pendingError().pending());
    EXPECT_EQ(lexical.pendingError().get()->code, 5u);
}

TEST_F(ParserTest, RecoveredErrorStillReturnsOne) {
    std::vector<unsigned char> bytes = YaccTable(SumGrammarWithRecovery());
    SSParseTables table(bytes.data(), bytes.size(), "SUM");
    SumParser parser(&table, &lexTables, "1 + + 2");
    // Recovery lets the parse reach eof and accept, yet parse still reports the error with 1.
    EXPECT_EQ(parser.parse(), 1);
    // 1 reduces to E; at the second '+' the stack unwinds to state 0, "%error" becomes E.
    EXPECT_EQ(parser.reductions, (std::vector<std::uint32_t>{2, 3, 1}));
}

TEST_F(ParserTest, ElementFromProductionIndexesTheRightHandSide) {
    SumParser parser(&sum, &lexTables, "4 + 5");
    std::vector<std::string> seen;
    std::uint32_t badIndexCode = 0;
    // Runs inside reduce before the element is built. For production 1 the right-hand side is E,
    // '+', number, so indexes 0 to 2 are valid and 3 raises code 19.
    parser.onReduce = [&](std::uint32_t production, std::uint32_t rhsLength) {
        if (production != 1) return;
        EXPECT_EQ(rhsLength, 3u);
        EXPECT_EQ(parser.elementFromProduction(1)->lexeme()->view(), "+");
        EXPECT_EQ(parser.elementFromProduction(2)->lexeme()->view(), "5");
        badIndexCode = codeOf([&] { parser.elementFromProduction(3); });
    };
    EXPECT_EQ(parser.parse(), 0);
    EXPECT_EQ(badIndexCode, 19u);
    // 4 + 5 = 9.
    EXPECT_EQ(parser.last, 9);
}

TEST_F(ParserTest, MissingGotoRaisesCode18WithTheSymbol) {
    YaccTableDesc desc = SumGrammar();
    // Without the goto, reducing "1" to E in state 0 has nowhere to go; the message gives E's
    // symbol 0x4001 in decimal.
    desc.rows[0].gotos.clear();
    std::vector<unsigned char> bytes = YaccTable(desc);
    SSParseTables table(bytes.data(), bytes.size(), "SUM");
    SumParser parser(&table, &lexTables, "1");
    try {
        parser.parse();
        FAIL() << "nothing thrown";
    } catch (const SSException& e) {
        EXPECT_EQ(e.code, 18u);
        EXPECT_STREQ(e.text, "SSYacc0107e: Invalid goto on 16385");
    }
}

TEST_F(ParserTest, MissingTableOrLexerRaises) {
    // A null table gives code 20, and a lexer taken away after construction gives code 21, both
    // from parse.
    SumParser noTable(nullptr, &lexTables, "1");
    EXPECT_EQ(codeOf([&] { noTable.parse(); }), 20u);
    SumParser noLexer(&sum, &lexTables, "1");
    noLexer.setLex(nullptr);
    EXPECT_EQ(codeOf([&] { noLexer.parse(); }), 21u);
}

TEST_F(ParserTest, ReadAfterTheEndOfInputRaisesCode14) {
    SumParser parser(&sum, &lexTables, "1");
    // An accepted parse has already read eof, so asking for another lookahead raises code 14.
    ASSERT_EQ(parser.parse(), 0);
    EXPECT_TRUE(parser.endOfInput());
    try {
        parser.nextLookahead();
        FAIL() << "nothing thrown";
    } catch (const SSException& e) {
        EXPECT_EQ(e.code, 14u);
        EXPECT_STREQ(e.text, "SSYacc0103e: Attempted read past eof");
    }
}

TEST_F(ParserTest, AbortFlagStopsAtTheNextStep) {
    SumParser parser(&sum, &lexTables, "1 + 2 + 3");
    // The abort set during the first reduction stops the parse before any further step, so one
    // reduction is recorded and parse returns 1.
    parser.onReduce = [&](std::uint32_t, std::uint32_t) { parser.setAbort(1); };
    EXPECT_EQ(parser.parse(), 1);
    EXPECT_EQ(parser.reductions.size(), 1u);
}

TEST_F(ParserTest, NullElementFromReduceFails) {
    class Refusing : public SumParser {
    public:
        using SumParser::SumParser;
        // Returning no element makes parse fail with 1 instead of throwing.
        SSRefPtr<SSParseStackEntry> reduce(std::uint32_t, std::uint32_t) override { return {}; }
    };
    Refusing parser(&sum, &lexTables, "1");
    EXPECT_EQ(parser.parse(), 1);
}

TEST_F(ParserTest, ExpectedTokensOfAStateAndOutOfRangeStates) {
    SumParser parser(&sum, &lexTables, "");
    // Expected tokens follow the row's action order: '+' then eof for state 1. Rows run 0 to 5, so
    // 6 raises code 35 while 5 is answered.
    EXPECT_EQ(parser.expectedTokens(1), (std::vector<std::uint32_t>{2, kEof}));
    EXPECT_EQ(codeOf([&] { parser.expectedTokens(6); }), 35u);
    EXPECT_EQ(codeOf([&] { parser.expectedTokens(5); }), 0u);
}

TEST_F(ParserTest, LookaheadAutomatonReadsAheadAndDeliversEachLexemeOnce) {
    std::vector<unsigned char> bytes = YaccTable(TwoTokenLookahead());
    SSParseTables table(bytes.data(), bytes.size(), "LOOK");
    ASSERT_EQ(table.automatonCount(), 1u);
    // Each case gives the input, the production the automaton picks for 'a', and the L production
    // that follows.
    for (auto [text, production, last] :
         {std::tuple<const char*, std::uint32_t, std::uint32_t>{"a x b", 3, 1}, {"a x c", 4, 2}}) {
        SumParser parser(&table, &lexTables, text);
        parser.sums = false;
        EXPECT_EQ(parser.parse(), 0) << text;
        EXPECT_EQ(parser.reductions, (std::vector<std::uint32_t>{production, last})) << text;
        EXPECT_EQ(parser.shifted, (std::vector<std::uint32_t>{3, 4, production == 3 ? 5u : 6u}));
        // Only the token behind 'x' is queued, since 'x' was already the lookahead; every lexeme,
        // queued or not, is shifted once.
        EXPECT_EQ(parser.queued, (std::vector<std::uint32_t>{production == 3 ? 5u : 6u}));
    }
}

TEST_F(ParserTest, FailedLookaheadAutomatonIsASyntaxError) {
    std::vector<unsigned char> bytes = YaccTable(TwoTokenLookahead());
    SSParseTables table(bytes.data(), bytes.size(), "LOOK");
    // In "a x a" the automaton has no move on 'a' after 'x', and in "a x" it meets eof; either way
    // it does not accept, and the parse raises code 16.
    for (const char* text : {"a x a", "a x"}) {
        SumParser parser(&table, &lexTables, text);
        parser.sums = false;
        EXPECT_EQ(codeOf([&] { parser.parse(); }), 16u) << text;
    }
}

// The loop rewind: during a reduction the lexer goes back to a saved state and the parser
// takes a fresh lookahead from there.
TEST_F(ParserTest, RewoundLexerRepeatsInputThroughTheParser) {
    SumParser parser(&sum, &lexTables, "1 + 2 + 3");
    SSLexState saved;
    int rewinds = 0;
    bool savedOnce = false;
    parser.onShift = [&](SSToken*) {
        // At the first shift the lexer has read only "1", so restoring this state makes '+' the
        // next token.
        if (!savedOnce) saved = parser.lexer.saveState();  // just behind "1": '+' comes next
        savedOnce = true;
    };
    parser.onReduce = [&](std::uint32_t production, std::uint32_t) {
        // Only the final E -> E + number with eof ahead rewinds, at most twice; restartLookahead
        // then takes a fresh lookahead, '+', from the restored lexer.
        if (production == 1 && parser.lookahead()->token() == kEof && rewinds < 2) {
            ++rewinds;
            ASSERT_TRUE(parser.lexer.restoreState(saved));
            ASSERT_EQ(parser.restartLookahead(), 0);
        }
    };
    EXPECT_EQ(parser.parse(), 0);
    EXPECT_EQ(rewinds, 2);
    // 1, then "+ 2 + 3" three times.
    EXPECT_EQ(parser.last, 1 + 3 * (2 + 3));
}

}  // namespace

namespace {

// A parser and lexer kept for the next input: after any way a parse can end, a reset gives
// the same parse as a new object would.
TEST_F(ParserTest, ResetParserAndLexerParseTheNextInputAsNew) {
    std::vector<unsigned char> lookBytes = YaccTable(TwoTokenLookahead());
    SSParseTables look(lookBytes.data(), lookBytes.size(), "LOOK");
    struct Case {
        const char* first;
        std::uint32_t firstCode;  // 0: the first parse ends without an exception
        bool abortInReduce;
        bool throwInReduce;
    };
    // The first parse ends in success, a syntax error, a lexer error, eof too early, an abort, an
    // exception thrown from a reduction, or empty input.
    const Case cases[] = {
        {"1 + 20", 0, false, false},   {"1 + + 2", 16, false, false}, {"1 + ?", 5, false, false},
        {"1 +", 16, false, false},     {"1 + 2 + 3", 0, true, false}, {"1 + 2 + 3", 0, false, true},
        {"", 16, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        SumParser parser(&sum, &lexTables, c.first);
        if (c.abortInReduce) parser.onReduce = [&](std::uint32_t, std::uint32_t) { parser.setAbort(1); };
        // The runtime_error passes through codeOf, which only catches SSException, and is caught
        // below.
        if (c.throwInReduce) parser.onReduce = [](std::uint32_t, std::uint32_t) { throw std::runtime_error("action"); };
        try {
            EXPECT_EQ(codeOf([&] { parser.parse(); }), c.firstCode);
        } catch (const std::runtime_error&) {
            EXPECT_TRUE(c.throwInReduce);
        }
        for (int round = 0; round < 2; ++round) {
            // Both need resetting: the parser returns to one stack element with no pending error,
            // and the lexer to an empty list stack, so a source and list 0 are given again.
            parser.reset();
            parser.lexer.reset();
            parser.onReduce = nullptr;
            parser.reductions.clear();
            parser.shifted.clear();
            EXPECT_EQ(parser.stackDepth(), 1u);
            EXPECT_FALSE(parser.pendingError().pending());
            EXPECT_EQ(parser.lexer.expressionListDepth(), 0u);
            const std::string next = round == 0 ? "4 + 5 + 6" : "7";
            parser.lexer.setSource(std::make_unique<SSStringInputSource>(next.data(), next.size()));
            parser.lexer.pushExpressionList(0);
            EXPECT_EQ(parser.parse(), 0);
            EXPECT_EQ(parser.last, round == 0 ? 15 : 7);
            EXPECT_EQ(parser.reductions, round == 0 ? (std::vector<std::uint32_t>{2, 1, 1})
                                                    : (std::vector<std::uint32_t>{2}));
        }
        // The same object on another table, with queued lexemes from a lookahead.
        parser.reset();
        parser.lexer.reset();
        // The same object switches to the lookahead table; "a x c" reduces by 4, B -> a, then by
        // 2.
        parser.setTable(&look);
        parser.sums = false;
        parser.reductions.clear();
        parser.lexer.setSource(std::make_unique<SSStringInputSource>("a x c", 5));
        parser.lexer.pushExpressionList(0);
        EXPECT_EQ(parser.parse(), 0);
        EXPECT_EQ(parser.reductions, (std::vector<std::uint32_t>{4, 2}));
    }
}

TEST(StringInputSourceTest, AssignStartsOverOnAnotherText) {
    // Read to the end and take a token first, so that assign starts over from a used-up source.
    SSStringInputSource source("first text\r\n", SSInputText);
    while (source.read()) {
    }
    source.makeToken();
    for (const std::string& text : {std::string("a\r\nb\rc"), std::string(), std::string("longer text than before")}) {
        // Each read after assign begins again with the start-of-input mark.
        source.assign(text.data(), text.size());
        std::string read;
        bool first = true;
        while (source.read()) {
            if (first) {
                EXPECT_EQ(source.current(), kStartOfInput);  // every source starts with it
                first = false;
                continue;
            }
            read += static_cast<char>(source.current());
        }
        std::string expected = text;
        // The CRLF pair is read as one LF, while the lone CR stays as it is.
        if (expected == "a\r\nb\rc") expected = "a\nb\rc";
        EXPECT_EQ(read, expected);
        EXPECT_EQ(source.state().line, 0);
        EXPECT_FALSE(source.pendingError().pending());
    }
}

TEST_F(ParserTest, AStackDeeperThanTheBoundIsRefusedWithCode38) {
    // "1 + 2" stacks the start, E, "+" and the number: four deep.
    SumParser fits(&sum, &lexTables, "1 + 2");
    // 4 is exactly the depth "1 + 2" needs, so it parses; with 3 the deepest push is refused with
    // code 38.
    fits.setMaxStackDepth(4);
    EXPECT_EQ(fits.parse(), 0);
    SumParser deeper(&sum, &lexTables, "1 + 2");
    deeper.setMaxStackDepth(3);
    try {
        deeper.parse();
        FAIL() << "nothing thrown";
    } catch (const SSException& e) {
        EXPECT_EQ(e.code, 38u);
        EXPECT_STREQ(e.text, "SSYacc0115e: Input nested too deeply, more than 3 levels");
    }
    SumParser unbounded(&sum, &lexTables, "1 + 2");
    EXPECT_EQ(unbounded.maxStackDepth(), SSYacc::kDefaultMaxStackDepth);
    // A bound of 0 does not stop this parse.
    unbounded.setMaxStackDepth(0);
    EXPECT_EQ(unbounded.parse(), 0);
}

TEST_F(ParserTest, EveryParseOnTheThreadRunsTheInnermostCheckNowAndThen) {
    std::string text = "1";
    // 5001 ones joined by 5000 '+' signs, so the sum is 5001 and the parse shifts 10,001 tokens.
    for (int i = 0; i < 5000; ++i) text += " + 1";
    int outerChecks = 0, innerChecks = 0;
    // Each scope registers a check for the thread; only the innermost one present runs, so the
    // outer count stays 0 while inner exists.
    SSParseCheckScope outer([&outerChecks] { ++outerChecks; });
    {
        SSParseCheckScope inner([&innerChecks] { ++innerChecks; });
        SumParser parser(&sum, &lexTables, text);
        EXPECT_EQ(parser.parse(), 0);
        EXPECT_EQ(parser.last, 5001);
    }
    // About 10,000 steps: a check every 1024 of them.
    EXPECT_GE(innerChecks, 9);
    EXPECT_LE(innerChecks, 20);
    EXPECT_EQ(outerChecks, 0);
    // A check that throws ends the parse there.
    {
        SSParseCheckScope stopping([] { throw std::runtime_error("spent"); });
        SumParser parser(&sum, &lexTables, text);
        EXPECT_THROW(parser.parse(), std::runtime_error);
        // The first check comes after 1024 steps, so the throw ends the parse long before its
        // 10,001 shifts.
        EXPECT_LT(parser.shifted.size(), 2000u);
    }
    // With the inner scopes gone, the outer check runs for this parse.
    SumParser after(&sum, &lexTables, text);
    EXPECT_EQ(after.parse(), 0);
    EXPECT_GE(outerChecks, 9);
}

// A run of steps placed without counting references (its elements held elsewhere) leaves the
// stack as the same steps placed one by one do: the same states after each step, and once the
// run ends the same count on every element, whether a reduction takes off the run's own
// elements, reaches below where the run started, or takes off none.
class PlacingParser : public SSYacc {
public:
    SSRefPtr<SSParseStackEntry> reduce(std::uint32_t, std::uint32_t) override { return nullptr; }
    using SSYacc::beginUncountedRun;
    using SSYacc::endUncountedRun;
    using SSYacc::placeReduced;
    using SSYacc::placeReducedUncounted;
    using SSYacc::placeShifted;
    using SSYacc::placeShiftedUncounted;
    using SSYacc::roomFor;
    // Collects the states stackStates reports for the whole stack, for comparing step by step.
    std::vector<std::uint32_t> states() const {
        std::vector<std::uint32_t> out;
        stackStates(out);
        return out;
    }
};

TEST(UncountedRunTest, PlacesAsCountedStepsDoAndCountsTheElementsLeftOnce) {
    constexpr std::uint32_t kShift = ~0u;  // a step's right-hand length, or a shift
    constexpr std::size_t kBelow = 3;      // elements on the stack before the run
    // Runs mix shifts with reductions that take off the run's own elements, reductions that reach
    // below where the run started, such as 3 right after one shift, reductions of length 0 that
    // take nothing, and chains of length-1 reductions.
    const std::vector<std::vector<std::uint32_t>> runs = {
        {kShift, kShift, kShift},
        {kShift, kShift, 2, kShift, 2},
        {kShift, 3},
        {2, kShift, 1},
        {0, kShift, 0, 3},
        {3, kShift, kShift, 3},
        {1, 1, 1},
    };
    for (const std::vector<std::uint32_t>& run : runs) {
        SCOPED_TRACE(::testing::PrintToString(run));
        std::vector<std::vector<std::uint32_t>> statesSeen[2];
        std::vector<std::uint32_t> counts[2];
        for (int uncounted = 0; uncounted < 2; ++uncounted) {
            PlacingParser parser;
            std::vector<SSRefPtr<SSParseStackEntry>> held;
            // All elements are created here and kept in held, with states 1 upward, so their
            // counts can be compared after placement.
            for (std::size_t i = 0; i < kBelow + run.size(); ++i) {
                held.push_back(ssShare(new SSParseStackEntry()));
                held.back()->setState(static_cast<std::uint32_t>(i + 1));
            }
            // Three counted shifts lay down the elements below the run.
            for (std::size_t i = 0; i < kBelow; ++i) ASSERT_EQ(parser.placeShifted(held[i]), 0);
            if (uncounted) {
                // roomFor for every step comes before the run begins; uncounted placements take
                // raw pointers that held keeps alive.
                ASSERT_TRUE(parser.roomFor(static_cast<std::uint32_t>(run.size())));
                parser.beginUncountedRun();
            }
            for (std::size_t i = 0; i < run.size(); ++i) {
                const SSRefPtr<SSParseStackEntry>& element = held[kBelow + i];
                if (!uncounted)
                    ASSERT_EQ(run[i] == kShift ? parser.placeShifted(element) : parser.placeReduced(element, run[i]), 0);
                else if (run[i] == kShift)
                    parser.placeShiftedUncounted(element.get());
                else
                    parser.placeReducedUncounted(element.get(), run[i]);
                statesSeen[uncounted].push_back(parser.states());
                // Each placed element's state becomes the parser's state, whether it was shifted
                // or reduced.
                EXPECT_EQ(parser.state(), element->state());
            }
            // Ending the run settles the counts of the elements it left on the stack, so they
            // match the counted path.
            if (uncounted) parser.endUncountedRun();
            for (const SSRefPtr<SSParseStackEntry>& element : held) counts[uncounted].push_back(element->refCount());
            parser.reset();
            // After reset the parser holds none of them, so held's reference is the only one left.
            for (const SSRefPtr<SSParseStackEntry>& element : held) EXPECT_EQ(element->refCount(), 1u);
        }
        EXPECT_EQ(statesSeen[1], statesSeen[0]);
        EXPECT_EQ(counts[1], counts[0]);
    }
}

}  // namespace
