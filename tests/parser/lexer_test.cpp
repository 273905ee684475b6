/*
 * Checks the table-driven lexer against hand-built state tables. TestTable assembles four
 * expression lists with LexList, and the LexerTest fixture turns those bytes into SSLexStateTables
 * for each test. Each case feeds text through SSLex and compares the lexemes, their positions, the
 * list stack or the SSException raised. start() sets the tables, then a string source, then pushes
 * list 0; without tables or source the lexer raises code 7. LexerFlagsTest builds small one-list
 * tables of its own for cases the shared table does not cover.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/parser/ss_lex.h"
#include "engine/parser/table_layout.h"
#include "tests/parser/lexed.h"
#include "tests/parser/table_builder.h"
#include "tests/common/temp_home.h"

using namespace ss_layout;
using table_builder::LexList;

namespace {

// List 0: words "abc" (10) and "abcde" (11), numbers (2), '<' enters list 1 (3), '#...#'
// comments discarded through list 3, white space (LF, CR, space) discarded.
// List 1 (which may also come first): '>' leaves (4), 'x' (5), '!' switches to list 2 (6).
// List 2: 'y' (7), '>' leaves (8).
// List 3: '#' leaves, discarded; anything else discarded.
std::vector<unsigned char> TestTable() {
    LexList l0;
    std::uint32_t start = l0.add();
    std::uint32_t sentinel = l0.add(1, kLexAccepting | kLexDiscard);
    std::uint32_t space = l0.add(1, kLexAccepting | kLexDiscard);
    l0.on(start, kStartOfInput, kStartOfInput, sentinel);
    // White space loops from start and from space itself on LF, CR and space, so a run of blanks
    // is one discarded match.
    for (std::uint32_t s : {start, space}) {
        l0.on(s, '\n', '\n', space);
        l0.on(s, '\r', '\r', space);
        l0.on(s, ' ', ' ', space);
    }
    // literal returns the state after its last character. Extending that state with "de" shares
    // the "abc" path, so reading "abcd" can fall back to the accepting state of "abc".
    std::uint32_t abc = l0.literal(start, "abc", 10);
    l0.literal(abc, "de", 11);
    // Numbers take a digit from start, then any further digits stay in the same accepting state,
    // so "12" is a single token 2.
    std::uint32_t number = l0.add(2, kLexAccepting);
    l0.on(start, '0', '9', number);
    l0.on(number, '0', '9', number);
    // '<' accepts token 3 and pushes list 1; later lexemes are matched by list 1 until it pops or
    // switches.
    l0.literal(start, "<", 3, kLexAccepting | kLexPush, 1);
    // '#' pushes list 3 and is itself discarded, so a comment leaves no lexeme at either end.
    l0.literal(start, "#", 9, kLexAccepting | kLexPush | kLexDiscard, 3);

    LexList l1;
    std::uint32_t s1 = l1.add();
    l1.on(s1, kStartOfInput, kStartOfInput, l1.add(1, kLexAccepting | kLexDiscard));
    l1.literal(s1, ">", 4, kLexAccepting | kLexPop);
    l1.literal(s1, "x", 5);
    // '!' replaces the top list with list 2 instead of pushing, so the depth stays the same; list
    // 2's '>' then pops back to the list below.
    l1.literal(s1, "!", 6, kLexAccepting | kLexSwitch, 2);

    LexList l2;
    std::uint32_t s2 = l2.add();
    l2.literal(s2, "y", 7);
    l2.literal(s2, ">", 8, kLexAccepting | kLexPop);

    LexList l3;
    std::uint32_t s3 = l3.add();
    // Every byte but '#' leads to one discarding state that accepts after a single byte, so a
    // comment body is dropped byte by byte. The two ranges skip '#' so the popping literal gets
    // it.
    std::uint32_t other = l3.add(12, kLexAccepting | kLexDiscard);
    l3.on(s3, 0, '#' - 1, other);
    l3.on(s3, '#' + 1, 255, other);
    l3.literal(s3, "#", 13, kLexAccepting | kLexPop | kLexDiscard);
    // Position in this vector gives the list indexes 0 to 3 that pushes, switches and
    // isCurrentExpressionList use.
    return table_builder::LexTable({l0, l1, l2, l3});
}

class LexerTest : public ::testing::Test {
protected:
    // tableBytes is declared before tables, so it is filled before tables is constructed over its
    // data.
    LexerTest() : tableBytes(TestTable()), tables(tableBytes.data(), tableBytes.size(), "TEST") {}

    // Called on every lexer before its first nextToken; the source gets text's data and size.
    void start(SSLex& lexer, const std::string& text) {
        lexer.setTables(&tables);
        lexer.setSource(std::make_unique<SSStringInputSource>(text.data(), text.size()));
        lexer.pushExpressionList(0);
    }

    std::vector<Lexed> lexAll(const std::string& text) {
        SSLex lexer;
        start(lexer, text);
        return Drain(lexer);
    }

    std::vector<unsigned char> tableBytes;
    SSLexStateTables tables;
};

TEST_F(LexerTest, LongestMatchWinsAndTheRestIsReadAgain) {
    // "abcde" wins over its prefix "abc". The space is discarded, so the second word starts at
    // offset 7.
    EXPECT_EQ(lexAll("abcde abc"), (std::vector<Lexed>{{11, "abcde", 1, 1}, {10, "abc", 1, 7}}));
    // After "abcd" no longer match accepts: "abc" is taken and "d..." is scanned anew.
    SSLex lexer;
    start(lexer, "abcd");
    SSRefPtr<SSToken> first = lexer.nextToken();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->view(), "abc");
    try {
        lexer.nextToken();
        FAIL() << "nothing thrown";
    } catch (const SSException& e) {
        // Code 5 comes from the 'd' that no rule of list 0 starts with, at offset 4.
        EXPECT_EQ(e.code, 5u);
        EXPECT_STREQ(e.text, "SSLex0105e: Invalid token, Line 1, Offset 4, d");
    }
}

TEST_F(LexerTest, LineNumbersStartAtOneAndCountLineFeeds) {
    EXPECT_EQ(lexAll("1\n2\r\n3\r4"),
              (std::vector<Lexed>{{2, "1", 1, 1}, {2, "2", 2, 1}, {2, "3", 3, 1}, {2, "4", 3, 3}}));
}

TEST_F(LexerTest, TemplateFilesCountCrLfAsOneLine) {
    tessaro::test::TempFolder dir;
    std::string file = dir.write("t.tsm", "1\n2\r\n3\r4\r\n\r\n5");
    SSLex lexer(file.c_str());
    lexer.setTables(&tables);
    lexer.pushExpressionList(0);
    EXPECT_EQ(Drain(lexer),
              (std::vector<Lexed>{{2, "1", 1, 1}, {2, "2", 2, 1}, {2, "3", 3, 1}, {2, "4", 3, 3}, {2, "5", 5, 1}}));
}

TEST_F(LexerTest, ListStackFollowsPushSwitchAndPop) {
    // Trace: '<' pushes 1, 'x' is matched in list 1, '!' switches the top to 2, 'y' is read in
    // list 2, '>' pops to list 0, and "12" is a number again.
    EXPECT_EQ(lexAll("<x!y>12"),
              (std::vector<Lexed>{
                  {3, "<", 1, 1}, {5, "x", 1, 2}, {6, "!", 1, 3}, {7, "y", 1, 4}, {8, ">", 1, 5}, {2, "12", 1, 6}}));
}

// Whoever follows the list stack learns how much of its bottom stayed since it last looked,
// through every way the stack changes.
TEST_F(LexerTest, TheListStackSaysHowMuchOfItsBottomStayedSinceItWasSeen) {
    SSLex lexer;
    start(lexer, "<x!y> <x>");
    EXPECT_EQ(lexer.listsUnchangedBelow(), 0u);  // never seen
    // From here listsUnchangedBelow counts the bottom entries left alone since this mark, here the
    // single list 0.
    lexer.listsSeen();
    EXPECT_EQ(lexer.listsUnchangedBelow(), 1u);
    // Each step gives the lexeme expected, the count of unchanged bottom entries since the
    // previous look, and the whole stack after it.
    const struct {
        const char* lexeme;
        std::uint32_t unchanged;
        std::vector<std::uint32_t> lists;
    } steps[] = {
        {"<", 1, {0, 1}},                 // pushed on the one seen
        {"x", 2, {0, 1}},                 // no change
        {"!", 1, {0, 2}},                 // the top switched
        {"y", 2, {0, 2}}, {">", 1, {0}},  // popped
        {"<", 1, {0, 1}}, {"x", 2, {0, 1}}, {">", 1, {0}},
    };
    for (const auto& step : steps) {
        SSRefPtr<SSToken> lexeme = lexer.nextToken();
        ASSERT_TRUE(lexeme);
        EXPECT_EQ(lexeme->view(), step.lexeme);
        EXPECT_EQ(lexer.listsUnchangedBelow(), step.unchanged) << step.lexeme;
        EXPECT_EQ(lexer.expressionLists(), step.lists) << step.lexeme;
        // Marking after each step makes every count relative to the step just before it.
        lexer.listsSeen();
    }
    // Pops and pushes since the last look count from the lowest depth they changed.
    for (std::uint32_t list : {1u, 1u, 1u}) lexer.pushExpressionList(list);
    lexer.listsSeen();
    lexer.popExpressionList();
    lexer.popExpressionList();
    lexer.pushExpressionList(2);
    lexer.pushExpressionList(3);
    // The second pop reached depth 2, so only 0 and 1 count as unchanged, even though the stack is
    // deeper again.
    EXPECT_EQ(lexer.listsUnchangedBelow(), 2u);
    EXPECT_EQ(lexer.expressionLists(), (std::vector<std::uint32_t>{0, 1, 2, 3}));
    lexer.listsSeen();
    // Part of the stack put in place keeps its bottom; a whole one, or a saved one, keeps nothing.
    const std::uint32_t top[] = {1, 2};
    // Keeps the bottom two lists and puts top's two entries above them; 0 and 1 stay, so the count
    // is 2.
    lexer.replaceExpressionListsAbove(2, top, 2);
    EXPECT_EQ(lexer.expressionLists(), (std::vector<std::uint32_t>{0, 1, 1, 2}));
    EXPECT_EQ(lexer.listsUnchangedBelow(), 2u);
    lexer.listsSeen();
    SSLexState saved = lexer.saveState();
    // Restoring a saved state counts as a whole new stack even when it equals the present one, so
    // the count drops to 0.
    ASSERT_TRUE(lexer.restoreState(saved));
    EXPECT_EQ(lexer.listsUnchangedBelow(), 0u);
    lexer.listsSeen();
    lexer.replaceExpressionLists({0});
    EXPECT_EQ(lexer.listsUnchangedBelow(), 0u);
    EXPECT_EQ(lexer.expressionLists(), (std::vector<std::uint32_t>{0}));
}

TEST_F(LexerTest, DiscardedMatchesLeaveNoLexemeAndTheNextStartsBehind) {
    // '#' opens list 3, which eats "a<b" without acting on '<'; the closing '#' pops back, so 2
    // lies at offset 7 in list 0.
    EXPECT_EQ(lexAll("1#a<b#2"), (std::vector<Lexed>{{2, "1", 1, 1}, {2, "2", 1, 7}}));
}

TEST_F(LexerTest, UnmatchedTextRaisesCode5WithoutAToken) {
    SSLex lexer;
    start(lexer, "12 ?");
    ASSERT_TRUE(lexer.nextToken());
    try {
        lexer.nextToken();
        FAIL() << "nothing thrown";
    } catch (const SSException& e) {
        EXPECT_EQ(e.code, 5u);
        EXPECT_STREQ(e.text, "SSLex0105e: Invalid token, Line 1, Offset 4, ?");
    }
    // The error stays pending: the lexer delivers nothing more until it is cleared.
    EXPECT_FALSE(lexer.nextToken());
    ASSERT_TRUE(lexer.pendingError().pending());
    EXPECT_EQ(lexer.pendingError().get()->code, 5u);
}

TEST_F(LexerTest, PopThatEmptiesTheListStackRaisesCode9) {
    // '>' pops in list 1 only; pushing 1 directly leaves nothing below it.
    SSLex lexer;
    lexer.setTables(&tables);
    lexer.setSource(std::make_unique<SSStringInputSource>(">"));
    // List 1 goes first with nothing below it; its own start-of-input discard lets the '>' be
    // read.
    lexer.pushExpressionList(1);
    try {
        lexer.nextToken();
        FAIL() << "nothing thrown";
    } catch (const SSException& e) {
        EXPECT_EQ(e.code, 9u);
        EXPECT_STREQ(e.text, "SSLifo0002e: No top, stack empty");
    }
    // The pop has still happened: the stack is empty, and the pending error makes nextToken return
    // nothing.
    EXPECT_EQ(lexer.expressionListDepth(), 0u);
    ASSERT_TRUE(lexer.pendingError().pending());
    EXPECT_FALSE(lexer.nextToken());
}

TEST_F(LexerTest, ExpressionListIndexesAreChecked) {
    SSLex lexer;
    start(lexer, "");
    // Index 3 is valid but not the current list. Index 4 is one past the four lists and throws
    // code 6 instead of answering false.
    EXPECT_TRUE(lexer.isCurrentExpressionList(0));
    EXPECT_FALSE(lexer.isCurrentExpressionList(3));
    try {
        lexer.isCurrentExpressionList(4);
        FAIL() << "nothing thrown";
    } catch (const SSException& e) {
        EXPECT_EQ(e.code, 6u);
        EXPECT_STREQ(e.text, "SSLex0106e: Invalid expression list index, 4");
    }
    try {
        // The tables check indexes too, with the same message.
        tables.expressionList(26);
        FAIL() << "nothing thrown";
    } catch (const SSException& e) {
        EXPECT_STREQ(e.text, "SSLex0106e: Invalid expression list index, 26");
    }
}

TEST_F(LexerTest, MissingTableOrSourceRaisesCode7) {
    SSLex noTable;
    noTable.setSource(std::make_unique<SSStringInputSource>("1"));
    SSLex noSource;
    noSource.setTables(&tables);
    // Either missing piece gives the same code 7 and message on the first nextToken.
    for (SSLex* lexer : {&noTable, &noSource}) {
        try {
            lexer->nextToken();
            FAIL() << "nothing thrown";
        } catch (const SSException& e) {
            EXPECT_EQ(e.code, 7u);
            EXPECT_STREQ(e.text, "SSLex0107e: Table or consumer missing, required");
        }
    }
}

TEST_F(LexerTest, SavedStateRewindsPositionListsAndEndOfInput) {
    SSLex lexer;
    start(lexer, "1 <x!y> 2");
    ASSERT_TRUE(lexer.nextToken());  // 1
    ASSERT_TRUE(lexer.nextToken());  // <
    // Saved with list 1 on top and "x!y> 2" left to read.
    SSLexState saved = lexer.saveState();
    std::vector<Lexed> first = Drain(lexer);
    // The five tokens are x, !, y, > and 2; the run ends back in list 0 at end of input.
    ASSERT_EQ(first.size(), 5u);
    EXPECT_EQ(lexer.currentExpressionList(), 0u);
    // Restoring brings back list 1, the read position and the end-of-input state, so the second
    // drain repeats the first exactly.
    ASSERT_TRUE(lexer.restoreState(saved));
    EXPECT_EQ(lexer.currentExpressionList(), 1u);
    EXPECT_EQ(Drain(lexer), first);
}

TEST_F(LexerTest, TokenHookMayDropTokens) {
    class DropNumbers : public SSLex {
    public:
        SSRefPtr<SSToken> onTokenAccepted(SSInputSource& source, std::uint32_t token,
                                          const SSAcceptPosition& accept) override {
            // The base builds the token; returning an empty pointer for numbers makes nextToken
            // skip them and go on to the next match.
            SSRefPtr<SSToken> lexeme = SSLex::onTokenAccepted(source, token, accept);
            return token == 2 ? SSRefPtr<SSToken>() : lexeme;
        }
    };
    DropNumbers lexer;
    start(lexer, "1 abc 2 abcde 3");
    std::vector<Lexed> tokens = Drain(lexer);
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[0].token, 10u);
    EXPECT_EQ(tokens[1].token, 11u);
    // tokenCount still counts the three dropped numbers with the two words, giving five; discarded
    // spaces are not among them.
    EXPECT_EQ(lexer.tokenCount(), 5u);
}

TEST_F(LexerTest, ErrorHookThatDeclinesSkipsTheUnmatchedText) {
    class Skipping : public SSLex {
    public:
        SSRefPtr<SSToken> error(SSInputSource& source) override {
            // makeToken takes the unmatched text, one '?' at a time. Returning nothing lets lexing
            // go on past it instead of raising code 5.
            skipped.push_back(std::string(source.makeToken()->view()));
            return {};
        }
        std::vector<std::string> skipped;
    };
    Skipping lexer;
    start(lexer, "1 ?? 2");
    std::vector<Lexed> tokens = Drain(lexer);
    ASSERT_EQ(tokens.size(), 2u);
    // 2 keeps its true offset 6, because skipped text still advances the position.
    EXPECT_EQ(tokens[1], (Lexed{2, "2", 1, 6}));
    EXPECT_EQ(lexer.skipped, (std::vector<std::string>{"?", "?"}));
}

// A start state that accepts the empty text would return (or discard) nothing for ever.
TEST(LexerFlagsTest, EmptyMatchIsNoMatch) {
    // Both flag sets must fail the same way: the start state's own token 5 is never given for zero
    // characters.
    for (std::uint32_t flags : {kLexAccepting, kLexAccepting | kLexDiscard}) {
        LexList l0;
        std::uint32_t start = l0.add(5, flags);
        // The sentinel discard makes q, at offset 1, the first character with no transition.
        l0.on(start, kStartOfInput, kStartOfInput, l0.add(1, kLexAccepting | kLexDiscard));
        std::vector<unsigned char> bytes = table_builder::LexTable({l0});
        SSLexStateTables tables(bytes.data(), bytes.size(), "EMPTY");
        SSLex lexer;
        lexer.setTables(&tables);
        lexer.setSource(std::make_unique<SSStringInputSource>("q"));
        lexer.pushExpressionList(0);
        try {
            lexer.nextToken();
            FAIL() << "nothing thrown";
        } catch (const SSException& e) {
            EXPECT_STREQ(e.text, "SSLex0105e: Invalid token, Line 1, Offset 1, q");
        }
    }
}

// A table with the flags no template uses: give back the last character, and a leading
// line break that does not belong to the lexeme.
TEST(LexerFlagsTest, GiveBackAndLeadingLineBreak) {
    LexList l0;
    std::uint32_t start = l0.add();
    l0.on(start, kStartOfInput, kStartOfInput, l0.add(1, kLexAccepting | kLexDiscard));
    // "ab" gives back its 'b': token 20 is "a" and 'b' is read again as token 21.
    l0.literal(start, "ab", 20, kLexAccepting | kLexGiveBackLast);
    l0.literal(start, "b", 21);
    // "\nq": token 22 without its line feed.
    l0.literal(start, "\nq", 22, kLexAccepting | kLexLeadingLineBreak);
    std::vector<unsigned char> bytes = table_builder::LexTable({l0});
    SSLexStateTables tables(bytes.data(), bytes.size(), "FLAGS");
    SSLex lexer;
    lexer.setTables(&tables);
    lexer.setSource(std::make_unique<SSStringInputSource>("ab\nq"));
    lexer.pushExpressionList(0);
    EXPECT_EQ(Drain(lexer), (std::vector<Lexed>{{20, "a", 1, 1}, {21, "b", 1, 2}, {22, "q", 2, 1}}));
}

// Without a start-of-input discard the first lexeme starts at line 0, offset 0.
TEST(LexerFlagsTest, TableKeepingTheStartOfInputBeginsAtLineZero) {
    LexList l0;
    std::uint32_t start = l0.add();
    std::uint32_t word = l0.add(5, kLexAccepting);
    l0.on(start, kStartOfInput, kStartOfInput, word);
    l0.on(start, 'a', 'z', word);
    l0.on(word, 'a', 'z', word);
    std::vector<unsigned char> bytes = table_builder::LexTable({l0});
    SSLexStateTables tables(bytes.data(), bytes.size(), "RAW");
    SSLex lexer;
    lexer.setTables(&tables);
    lexer.setSource(std::make_unique<SSStringInputSource>("ab"));
    lexer.pushExpressionList(0);
    SSRefPtr<SSToken> t = lexer.nextToken();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->view(), "ab");
    EXPECT_EQ(t->line(), 0);
    EXPECT_EQ(t->offset(), 0);
}

}  // namespace
