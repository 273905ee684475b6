// tsgrammar on small grammars: lexer automata, LALR(1) tables, conflicts and the layout.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

#include "engine/parser/table_layout.h"
#include "tests/common/temp_home.h"
#include "tests/tools/table_driver.h"
#include "tests/tools/tiny_grammar.h"
#include "tools/tsgrammar/grammar_compiler.h"

namespace {

using tsgrammar::CompiledGrammar;
using tsgrammar::CompileGrammar;
using tsgrammar::GrammarError;

using tinygrammar::GrammarText;
using tinygrammar::TablesOf;
using tinygrammar::TokenNumbers;

const char* kLexOnlyProductions = "production 0 start = s $end\nproduction 1 s = A\n";

// Longest match with fallback, traced: in "abcdx" the lexer passes the accepting state after "abc"
// (A), tries B's 'abcde', fails at 'x', and returns to the last accept, so 'd' and 'x' are reread
// as C. In "abcdeab" the trailing "ab" is a prefix of A that runs out of input, so it falls back
// to 'a' alone and rereads 'b'. '!' matches no rule, so the result carries the error flag.
TEST(GeneratorLexer, LongestMatchRereadsWhatFollowsTheLastAcceptingState) {
    auto c = CompileGrammar(
        GrammarText("list 0 x\ntoken 1 A : 'abc'\ntoken 2 B : 'abcde'\ntoken 3 C : [a-z]\n") + kLexOnlyProductions,
        "t");
    auto t = TablesOf(c);
    EXPECT_EQ(TokenNumbers(t.lex("abcdx")), (std::vector<std::uint32_t>{1, 3, 3}));
    EXPECT_EQ(TokenNumbers(t.lex("abcdeab")), (std::vector<std::uint32_t>{2, 3, 3}));
    EXPECT_TRUE(t.lex("ab!").error);
}

// Double-quoted text matches in any case, but single-quoted text matches exactly. Where both
// match, the rule not marked weak wins: "if" in every case is If (7), and "Go" is Exact (8). "go"
// and "GO" miss 'Go' and become Ident (5). "iffy" is Ident because the longer match beats the tie.
// Space is marked discard, so it leaves no token.
TEST(GeneratorLexer, KeywordsWinTiesAgainstWeakRulesAndIgnoreCase) {
    auto c = CompileGrammar(GrammarText("list 0 x\ntoken 5 Ident weak : [a-zA-Z]+\ntoken 7 If : \"if\"\n"
                                        "token 8 Exact : 'Go'\ntoken 9 Space discard : ' '+\n") +
                                "production 0 start = s $end\nproduction 1 s = If\n",
                            "t");
    auto t = TablesOf(c);
    EXPECT_EQ(TokenNumbers(t.lex("if IF iF iffy Go go GO")), (std::vector<std::uint32_t>{7, 7, 7, 5, 8, 5, 5}));
}

// [a-z]+ and "if" both accept "if" and neither rule is weak, so compiling must throw. The message
// must name both tokens and the contested text.
TEST(GeneratorLexer, TwoRulesMatchingTheSameTextAreAnError) {
    try {
        CompileGrammar(GrammarText("list 0 x\ntoken 1 A : [a-z]+\ntoken 2 B : \"if\"\n") + kLexOnlyProductions, "t");
        FAIL() << "tie not reported";
    } catch (const GrammarError& e) {
        std::string m = e.what();
        EXPECT_NE(m.find("A and B"), std::string::npos) << m;
        EXPECT_NE(m.find("\"if\""), std::string::npos) << m;
    }
    // The same token from two rules is no tie.
    EXPECT_NO_THROW(
        CompileGrammar(GrammarText("list 0 x\ntoken 1 A : 'x'\ntoken 1 A : 'x' | 'y'\n") + kLexOnlyProductions, "t"));
}

// Mixes patterns that accept the empty text or no text with malformed ones, such as unbalanced
// parentheses, an unclosed or reversed class, and an unknown brace form. Each must raise
// GrammarError, and the streamed rule shows which one slipped through.
TEST(GeneratorLexer, PatternsThatMatchNothingOrTheEmptyTextAreRefused) {
    for (const char* rule :
         {"token 1 A : 'a'*", "token 1 A : [^\\x00-\\xFF]", "token 1 A : ('a'", "token 1 A : {nope}",
          "token 1 A : \"\"", "token 1 A : [z-a]", "token 1 A : 'a' )", "token 1 A : [ab", "token 1 A : 'a\\x4'"}) {
        EXPECT_THROW(CompileGrammar(GrammarText(std::string("list 0 x\n") + rule + "\n") + kLexOnlyProductions, "t"),
                     GrammarError)
            << rule;
    }
}

// 5000 levels of parentheses must end in a GrammarError from the compiler rather than a crash from
// recursion depth.
TEST(GeneratorLexer, DeeplyNestedGroupsAreRefusedNotOverflowed) {
    std::string pattern = std::string(5000, '(') + "'a'" + std::string(5000, ')');
    EXPECT_THROW(CompileGrammar(GrammarText("list 0 x\ntoken 1 A : " + pattern + "\n") + kLexOnlyProductions, "t"),
                 GrammarError);
}

// The expected values show one bit per option: 0x10 is set in every case, push adds 0x20, pop adds
// 0x08, switch sets both (0x28), discard adds 0x40 and give-back-last adds 0x80. For example,
// "discard switch 1" gives 0x10|0x40|0x20|0x08 = 0x78. list holds the target list, and 0 when the
// option names none. List 1 exists so that "push 1" and "switch 1" have a target.
TEST(GeneratorLexer, AcceptFlagsEncodeTheListActions) {
    struct Case {
        const char* options;
        std::uint32_t flags;
        std::uint32_t list;
    };
    for (const Case& k : {Case{"", 0x10, 0}, Case{"push 1", 0x30, 1}, Case{"pop", 0x18, 0}, Case{"switch 1", 0x38, 1},
                          Case{"discard", 0x50, 0}, Case{"discard push 1", 0x70, 1}, Case{"discard switch 1", 0x78, 1},
                          Case{"discard pop", 0x58, 0}, Case{"give-back-last", 0x90, 0}}) {
        auto c = CompileGrammar(
            GrammarText(std::string("list 0 x\ntoken 1 A ") + k.options + " : 'a'\nlist 1 y\ntoken 1 A : 'b'\n") +
                kLexOnlyProductions,
            "t");
        const auto& states = c.lex.lists[0].states;
        const auto& start = states[0].row;
        // Two entries: the transition on 'a', and the start-of-input entry that every start row
        // ends with (see the next test).
        ASSERT_EQ(start.size(), 2u) << k.options;
        EXPECT_EQ(start[0].low, static_cast<std::uint32_t>('a'));
        // The state reached on 'a' is the accepting state whose flags, list and token encode the
        // rule's options.
        const auto& accepted = states[start[0].next];
        EXPECT_EQ(accepted.flags, k.flags) << k.options;
        EXPECT_EQ(accepted.list, k.list) << k.options;
        EXPECT_EQ(accepted.token, 1u);
    }
}

// Every list's start row must end with a single-value transition on kStartOfInput into an
// accepting, discarding state with token 0 and no outgoing transitions. All other states must stay
// within 0..0xFF, so start of input can only be consumed at the start state.
TEST(GeneratorLexer, StartOfInputIsDiscardedFromTheStartStateOfEveryList) {
    auto c = CompileGrammar(
        GrammarText("list 0 x\ntoken 1 A : [^a]\nlist 1 y\ntoken 2 B : 'b'\n") + kLexOnlyProductions, "t");
    for (const auto& list : c.lex.lists) {
        const auto& row = list.states[0].row;
        ASSERT_FALSE(row.empty());
        EXPECT_EQ(row.back().low, ss_layout::kStartOfInput);
        EXPECT_EQ(row.back().high, ss_layout::kStartOfInput);
        const auto& soi = list.states[row.back().next];
        EXPECT_EQ(soi.flags, ss_layout::kLexAccepting | ss_layout::kLexDiscard);
        EXPECT_EQ(soi.token, 0u);
        EXPECT_TRUE(soi.row.empty());
        // Skips state 0, the only state allowed the start-of-input transition.
        for (std::size_t s = 1; s < list.states.size(); ++s)
            for (const auto& tr : list.states[s].row) EXPECT_LE(tr.high, 0xFFu);
    }
    // A negated class stops at 0xFF.
    EXPECT_EQ(c.lex.lists[0].states[0].row[1].high, 0xFFu);
}

// 'ac', 'bc' and 'a' 'c' all denote the same two-character language, so minimisation must merge
// the states after 'a' and after 'b' into one. The start row then holds a single range from 'a' to
// 'b'.
TEST(GeneratorLexer, AutomataAreMinimal) {
    auto c = CompileGrammar(GrammarText("list 0 x\ntoken 1 A : 'ac' | 'bc' | 'a' 'c'\n") + kLexOnlyProductions, "t");
    // start, after a or b, accepting, start-of-input
    EXPECT_EQ(c.lex.lists[0].states.size(), 4u);
    EXPECT_EQ(c.lex.lists[0].states[0].row[0].low, static_cast<std::uint32_t>('a'));
    EXPECT_EQ(c.lex.lists[0].states[0].row[0].high, static_cast<std::uint32_t>('b'));
}

// give-back-last: Pair needs one character after "not", then returns it to the input. So "is not("
// yields Pair "is not" followed by '(' read again as Paren. In "is nothing" the 'h' is a letter,
// so Pair fails. The lexer falls back to "is", where Is beats the weak Word, drops the space, then
// reads "nothing" as Word.
TEST(GeneratorLexer, GivenBackCharacterIsReadAgain) {
    auto c = CompileGrammar(GrammarText("list 0 x\ntoken 1 Word weak : [a-z]+\ntoken 2 Pair give-back-last : "
                                        "\"is\" ' '+ \"not\" [^a-z]\ntoken 3 Is : \"is\"\ntoken 4 Sp discard : ' '\n"
                                        "token 5 Paren : '('\n") +
                                "production 0 start = s $end\nproduction 1 s = Word\n",
                            "t");
    auto t = TablesOf(c);
    EXPECT_EQ(t.lex("is not(").tokens, (std::vector<tablecheck::Token>{{2, "is not"}, {5, "("}}));
    EXPECT_EQ(TokenNumbers(t.lex("is nothing")), (std::vector<std::uint32_t>{3, 1}));
}

// Left-associative + and *, right-associative ^, non-associative <.
const char* kExpressionGrammar =
    "list 0 x\ntoken 1 N : [0-9]\ntoken 2 Plus : '+'\ntoken 3 Times : '*'\ntoken 4 Pow : '^'\ntoken 5 Less : '<'\n"
    "nonassoc Less\nleft Plus\nleft Times\nright Pow\n"
    "production 0 start = e $end\n"
    "production 1 e = e Plus e\nproduction 2 e = e Times e\nproduction 3 e = e Pow e\n"
    "production 4 e = e Less e\nproduction 5 e = N\n";

// The declaration lines run from loosest to tightest: nonassoc Less, left Plus, left Times, right
// Pow. Traced: in "1+2*3", N is reduced three times before Times (2) and then Plus (1). In
// "1+2+3", the first Plus is reduced before the third N is shifted (left), and "1^2^3" reduces
// both Pows only at the end (right). Chaining the non-associative Less is a syntax error at the
// second Less, token 5.
TEST(GeneratorParser, PrecedenceAndAssociativitySettleConflicts) {
    auto c = CompileGrammar(GrammarText(kExpressionGrammar), "t");
    EXPECT_EQ(c.parse.unsettled(), 0u);
    EXPECT_GT(c.parse.settled(), 0u);
    auto t = TablesOf(c);
    struct Case {
        const char* input;
        std::vector<std::uint32_t> reductions;
    };
    for (const Case& k :
         {Case{"1+2*3", {5, 5, 5, 2, 1}}, Case{"1*2+3", {5, 5, 2, 5, 1}}, Case{"1+2+3", {5, 5, 1, 5, 1}},
          Case{"1^2^3", {5, 5, 5, 3, 3}}, Case{"1<2+3", {5, 5, 5, 1, 4}}}) {
        auto r = t.parse(k.input);
        EXPECT_TRUE(r.accepted) << k.input;
        EXPECT_EQ(r.reductions, k.reductions) << k.input;
    }
    auto chained = t.parse("1<2<3");
    EXPECT_TRUE(chained.syntaxError);
    EXPECT_EQ(chained.errorToken, 5u);
}

// Without precedence, the If/Else conflict has no declared settlement. The parser shifts and
// records the conflict as unsettled on Else (token 2), which pins the else to the nearest If.
TEST(GeneratorParser, UnsettledConflictsAreResolvedLikeYaccAndReported) {
    // The dangling else: shift wins.
    auto c = CompileGrammar(GrammarText("list 0 x\ntoken 1 If : 'i'\ntoken 2 Else : 'e'\ntoken 3 X : 'x'\n"
                                        "production 0 start = s $end\nproduction 1 s = If s\n"
                                        "production 2 s = If s Else s\nproduction 3 s = X\n"),
                            "t");
    ASSERT_EQ(c.parse.conflicts.size(), 1u);
    EXPECT_EQ(c.parse.unsettled(), 1u);
    EXPECT_EQ(c.parse.conflicts[0].kind, "shift/reduce");
    EXPECT_EQ(c.parse.conflicts[0].token, 2u);
    auto r = TablesOf(c).parse("iixex");
    EXPECT_TRUE(r.accepted);
    // Reading "iixex": X (3) twice, then the inner If s Else s (2), then the outer If s (1).
    EXPECT_EQ(r.reductions, (std::vector<std::uint32_t>{3, 3, 2, 1}));  // else binds to the inner if
    std::string report = tsgrammar::ConflictReport(c);
    EXPECT_NE(report.find("1 shift/reduce and 0 reduce/reduce conflicts unsettled"), std::string::npos) << report;

    // Reduce/reduce: the earlier production wins.
    auto rr = CompileGrammar(GrammarText("list 0 x\ntoken 1 N : 'n'\ntoken 2 X : 'x'\n"
                                         "production 0 start = s $end\nproduction 1 s = a X\nproduction 2 s = b X\n"
                                         "production 3 b = N\nproduction 4 a = N\n"),
                             "t");
    // After N with X ahead, both b = N (3) and a = N (4) can reduce. Production 3 is chosen by its
    // lower number, so "nx" reduces 3 and then s = b X (2).
    ASSERT_EQ(rr.parse.conflicts.size(), 1u);
    EXPECT_EQ(rr.parse.conflicts[0].kind, "reduce/reduce");
    EXPECT_EQ(TablesOf(rr).parse("nx").reductions, (std::vector<std::uint32_t>{3, 2}));
}

// Assignment-style grammar: the state holding s = l . Eq r and r = l . would have a shift/reduce
// conflict on Eq under follow sets. LALR(1) lookaheads leave r = l reducible only at end of input
// there.
TEST(GeneratorParser, LookaheadsAreLalrNotSlr) {
    // Conflicts under follow-set lookaheads, none under LALR(1).
    auto c = CompileGrammar(GrammarText("list 0 x\ntoken 1 Eq : '='\ntoken 2 Star : '*'\ntoken 3 Id : 'i'\n"
                                        "production 0 start = s $end\nproduction 1 s = l Eq r\nproduction 2 s = r\n"
                                        "production 3 l = Star r\nproduction 4 l = Id\nproduction 5 r = l\n"),
                            "t");
    EXPECT_TRUE(c.parse.conflicts.empty());
    EXPECT_TRUE(TablesOf(c).parse("*i=i").accepted);
}

// In "abb", b = B is reduced only when C follows. With a second B ahead, no reduction may happen,
// and the error must list C (3) as the only expected token.
TEST(GeneratorParser, EveryReductionIsKeyedOnItsLookaheads) {
    auto c = CompileGrammar(GrammarText("list 0 x\ntoken 1 A : 'a'\ntoken 2 B : 'b'\ntoken 3 C : 'c'\n"
                                        "production 0 start = s $end\nproduction 1 s = A b C\nproduction 2 b = B\n"),
                            "t");
    auto t = TablesOf(c);
    auto r = t.parse("abb");
    EXPECT_TRUE(r.syntaxError);
    EXPECT_TRUE(r.reductions.empty());  // B is not reduced before the lookahead says so
    EXPECT_EQ(r.expected, (std::vector<std::uint32_t>{3}));
    // Accept sits on end of input in the state after the start symbol.
    std::uint32_t afterS = 0;
    // afterS stays 0 if state 0 has no goto on kFirstNonTerminal, and then the accept check reads
    // state 0.
    for (const auto& g : c.parse.states[0].gotos)
        if (g.symbol == ss_layout::kFirstNonTerminal) afterS = g.value;
    EXPECT_EQ(t.action(afterS, ss_layout::kEndOfInputToken), ss_layout::kActionAccept);
}

TEST(GeneratorGrammarFile, MistakesAreReportedWithTheirLine) {
    struct Case {
        const char* body;
        const char* message;
    };
    const std::string lex = "list 0 x\ntoken 1 A : 'a'\n";
    // Each case adds one mistake to an otherwise valid grammar, and its message must contain the
    // quoted fragment. ADD_FAILURE is used instead of FAIL so that one accepted case does not stop
    // the remaining cases.
    for (const Case& k :
         {Case{"production 0 start = s $end\nproduction 2 s = A\n", "out of order"},
          Case{"production 0 start = s $end\nproduction 1 s = t\n", "neither a token nor defined"},
          Case{"production 0 start = s $end\nproduction 1 s = [9]\n", "not produced by any list"},
          Case{"production 0 start = s $end\nproduction 1 s = [1]\n", "written by its name, A"},
          Case{"token B\nproduction 0 start = s $end\nproduction 1 s = A\n", "not defined yet"},
          Case{"token B push nowhere : 'b'\nproduction 0 start = s $end\nproduction 1 s = A\n", "enters list nowhere"},
          Case{"production 0 start = s $end\nproduction 1 s = A @set A\n", "after its right side"},
          Case{"production 0 start = s $end\nproduction 1 s = A @a-b\n", "bad production mark"},
          Case{"production 0 start = s $end\nproduction 1 s = A @x @x\n", "given twice"},
          Case{"production 0 start = s\nproduction 1 s = A\n", "production 0"},
          Case{"token 1 B : 'b'\nproduction 0 start = s $end\nproduction 1 s = A\n", "named both"},
          Case{"token 2 B push 4 : 'b'\nproduction 0 start = s $end\nproduction 1 s = A\n", "does not exist"},
          Case{"production 0 start = A $end\nproduction 1 A = A\n", "is a token name"},
          Case{"left Q\nproduction 0 start = s $end\nproduction 1 s = A\n", "not a token"},
          Case{"frobnicate\n", "unknown directive"}}) {
        try {
            CompileGrammar(GrammarText(lex + k.body), "tiny.grammar");
            ADD_FAILURE() << "accepted: " << k.body;
        } catch (const GrammarError& e) {
            EXPECT_NE(std::string(e.what()).find(k.message), std::string::npos) << e.what();
        }
    }
}

TEST(GeneratorGrammarFile, DescriptionsStandBesideTheirTokensAndLists) {
    // A quoted phrase right after the list number goes to stateWords and the rest of the line to
    // description. List 1 has no quotes, so its stateWords stays empty. In the token line, the
    // quoted description may hold escaped quotes, backslashes and a colon without ending the
    // options. It is stored with escapes resolved, while the pattern keeps its source form.
    auto c = CompileGrammar(GrammarText("list 0 \"plain text\" the body\n"
                                        "token 1 A push 1 \"an \\\"A\\\" : or \\\\\" : 'a'\n"
                                        "list 1 the inside\ntoken 2 B pop : '\"'\ntoken 1 A : 'b'\n") +
                                kLexOnlyProductions,
                            "t");
    ASSERT_EQ(c.grammar.lists.size(), 2u);
    EXPECT_EQ(c.grammar.lists[0].stateWords, "plain text");
    EXPECT_EQ(c.grammar.lists[0].description, "the body");
    EXPECT_EQ(c.grammar.lists[1].stateWords, "");
    EXPECT_EQ(c.grammar.tokenDescriptions, (std::map<std::uint32_t, std::string>{{1, "an \"A\" : or \\"}}));
    EXPECT_EQ(c.grammar.lists[0].rules[0].action, tsgrammar::ListAction::Push);
    EXPECT_EQ(c.grammar.lists[0].rules[0].pattern, "'a'");
    EXPECT_EQ(c.grammar.lists[1].rules[0].pattern, "'\"'");

    // The header must write the description escaped again as a C++ string, key list descriptions
    // by list number, and include the symbols header built from the given prefix.
    std::string header = tsgrammar::WriteDescriptionsHeader(c.grammar, "tiny");
    EXPECT_NE(header.find("Description{token::A, \"an \\\"A\\\" : or \\\\\"}"), std::string::npos) << header;
    EXPECT_NE(header.find("Description{0, \"plain text\"}"), std::string::npos) << header;
    EXPECT_NE(header.find("#include \"engine/grammar/tiny_symbols.h\""), std::string::npos) << header;
}

TEST(GeneratorGrammarFile, ATokenDefinedAboveIsNamedWithoutItsNumber) {
    // "token A" takes A's pattern and options into list 1; "token B pop : 'c'" is another
    // rule for B, with options of its own.
    auto c = CompileGrammar(GrammarText("list 0 x\ntoken 1 A push 1 \"an A\" : 'a'\ntoken 2 B : 'b'\n"
                                        "list 1 y\ntoken A\ntoken B pop : 'c'\n") +
                                kLexOnlyProductions,
                            "t");
    const auto& again = c.grammar.lists[1].rules;
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].token, 1u);
    EXPECT_EQ(again[0].pattern, "'a'");
    EXPECT_EQ(again[0].action, tsgrammar::ListAction::Push);
    EXPECT_EQ(again[0].targetList, 1u);
    EXPECT_EQ(again[1].token, 2u);
    EXPECT_EQ(again[1].action, tsgrammar::ListAction::Pop);
    EXPECT_EQ(c.grammar.tokenDescriptions, (std::map<std::uint32_t, std::string>{{1, "an A"}}));
    auto t = TablesOf(c);
    // The list stack traced: 'a' in list 0 pushes 1, giving 0,1. The 'a' rule copied into list 1
    // pushes 1 again, giving 0,1,1. Each 'c' pops, first to 0,1 and then to 0, so listsAfter reads
    // 1,1,1,0.
    auto r = t.lex("aacc");
    EXPECT_EQ(TokenNumbers(r), (std::vector<std::uint32_t>{1, 1, 2, 2}));
    EXPECT_EQ(r.listsAfter, (std::vector<std::uint32_t>{1, 1, 1, 0}));
}

TEST(GeneratorGrammarFile, MarkedProductionsFormSetsOfTheSymbolsHeader) {
    auto c = CompileGrammar(GrammarText("list 0 x\ntoken 1 A : 'a'\ntoken 2 B : 'b'\n"
                                        "production 0 start = s $end\nproduction 1 s = s t @open\n"
                                        "production 2 s = t\nproduction 3 t = A @open @letters\n"
                                        "production 4 t = B @letters\nproduction 5 t = @open\n"),
                            "t");
    // Marks are stripped from the right side, and production 5, with only a mark, has an empty
    // right side.
    EXPECT_EQ(c.grammar.productions[3].rhs, std::vector<std::string>{"A"});
    EXPECT_EQ(c.grammar.productions[5].rhs.size(), 0u);
    std::string header = tsgrammar::WriteSymbolsHeader(c.grammar, "tiny");
    // Each mark becomes an array of production constants, sized by the number of marked
    // productions and in production order. The empty right side is named with "empty".
    EXPECT_NE(header.find("inline constexpr std::array<std::uint32_t, 3> open{\n    production::s_s_t,\n"
                          "    production::t_A,\n    production::t_empty,\n};"),
              std::string::npos)
        << header;
    EXPECT_NE(header.find("std::array<std::uint32_t, 2> letters{\n    production::t_A,\n    production::t_B,\n};"),
              std::string::npos)
        << header;
    // A grammar without marks has no sets.
    auto plain = CompileGrammar(GrammarText("list 0 x\ntoken 1 A : 'a'\n") + kLexOnlyProductions, "t");
    EXPECT_EQ(tsgrammar::WriteSymbolsHeader(plain.grammar, "tiny").find("production_set"), std::string::npos);
}

// A is marked on its second rule only, yet must appear once in opens next to B. The description "a
// B" after B's mark must still be read.
TEST(GeneratorGrammarFile, MarkedTokensFormSetsOfTheSymbolsHeader) {
    // A mark on any rule of a token puts the token in the set, once.
    auto c = CompileGrammar(GrammarText("list 0 x\ntoken 2 B @opens \"a B\" : 'b'\ntoken 1 A : 'a'\n"
                                        "token A @opens @closes : 'aa'\nlist 1 y\ntoken B\n") +
                                kLexOnlyProductions,
                            "t");
    std::string header = tsgrammar::WriteSymbolsHeader(c.grammar, "tiny");
    EXPECT_NE(header.find("namespace token_set {\ninline constexpr std::array<std::uint32_t, 1> closes{\n"
                          "    token::A,\n};\ninline constexpr std::array<std::uint32_t, 2> opens{\n"
                          "    token::A,\n    token::B,\n};"),
              std::string::npos)
        << header;
    EXPECT_EQ(c.grammar.tokenDescriptions.at(2), "a B");
    // A bare "@" and the same mark twice on one rule must both be refused.
    for (const char* bad : {"list 0 x\ntoken 1 A @ : 'a'\n", "list 0 x\ntoken 1 A @m @m : 'a'\n"}) {
        EXPECT_THROW(CompileGrammar(GrammarText(bad) + kLexOnlyProductions, "t"), tsgrammar::GrammarError) << bad;
    }
    auto plain = CompileGrammar(GrammarText("list 0 x\ntoken 1 A : 'a'\n") + kLexOnlyProductions, "t");
    EXPECT_EQ(tsgrammar::WriteSymbolsHeader(plain.grammar, "tiny").find("token_set"), std::string::npos);
}

TEST(GeneratorGrammarFile, DescriptionMistakesAreReported) {
    // An unterminated quote, an empty description, an unknown escape, and a second, different
    // description for token 1 in another list. Each error must start with the file name given to
    // CompileGrammar and a colon.
    for (const char* body : {"list 0 x\ntoken 1 A \"words : 'a'\n", "list 0 x\ntoken 1 A \"\" : 'a'\n",
                             "list 0 x\ntoken 1 A \"a\\b\" : 'a'\n",
                             "list 0 x\ntoken 1 A \"one\" : 'a'\nlist 1 y\ntoken 1 A \"two\" : 'b'\n"}) {
        try {
            CompileGrammar(GrammarText(body) + kLexOnlyProductions, "tiny.grammar");
            ADD_FAILURE() << "accepted: " << body;
        } catch (const GrammarError& e) {
            EXPECT_NE(std::string(e.what()).find("tiny.grammar:"), std::string::npos) << e.what();
        }
    }
}

// The program itself: conflicts fail the build unless allowed, and the symbols header is checked.
class GeneratorProgram : public TempFolderTest {
protected:
    // folder_ is copied only after the base SetUp has filled dir_.
    void SetUp() override {
        TempFolderTest::SetUp();
        folder_ = dir_;
    }

    // Writes the grammar, runs the built tsgrammar through the shell with paths in single quotes,
    // and sends stdout and stderr to "log". extra is appended unquoted, so it may carry several
    // options. Returns the exit code, or -1 when the process did not exit normally.
    int run(const std::string& grammar, const std::string& extra) {
        std::ofstream(folder_ / "g.grammar") << GrammarText(grammar);
        std::string cmd = "'" + std::string(TESSARO_BINARY_DIR) + "/bin/tsgrammar' '" +
                          (folder_ / "g.grammar").string() + "' --prefix Tiny --namespace tiny --source '" +
                          (folder_ / "out.cpp").string() + "' " + extra + " >'" + (folder_ / "log").string() + "' 2>&1";
        int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The temporary folder that holds the grammar, output, symbols header and log for one test.
    std::filesystem::path folder_;
};

TEST_F(GeneratorProgram, FailsOnUnsettledConflictsAndStaleSymbols) {
    const std::string dangling =
        "list 0 x\ntoken 1 If : 'i'\ntoken 2 Else : 'e'\ntoken 3 X : 'x'\nproduction 0 start = s $end\n"
        "production 1 s = If s\nproduction 2 s = If s Else s\nproduction 3 s = X\n";
    // An unsettled conflict without --allow-conflicts must exit 1 and leave no source file behind.
    EXPECT_EQ(run(dangling, ""), 1);
    EXPECT_FALSE(std::filesystem::exists(folder_ / "out.cpp"));
    // --symbols writes s.h. The following --check-symbols run compares against it unchanged and
    // passes.
    EXPECT_EQ(run(dangling, "--allow-conflicts --symbols " + (folder_ / "s.h").string()), 0);
    EXPECT_TRUE(std::filesystem::exists(folder_ / "out.cpp"));
    EXPECT_EQ(run(dangling, "--allow-conflicts --check-symbols " + (folder_ / "s.h").string()), 0);
    // Appending one line makes s.h differ from what the grammar would produce, so the check must
    // fail with 1.
    std::ofstream(folder_ / "s.h", std::ios::app) << "// edited\n";
    EXPECT_EQ(run(dangling, "--allow-conflicts --check-symbols " + (folder_ / "s.h").string()), 1);
}

}  // namespace
