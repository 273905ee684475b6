// The numbers tsgrammar gives a grammar's names: a grammar file names its lists, tokens and
// productions, the numbers listing kept beside it says which number each name keeps, and a
// new name takes the next free one.
#include <gtest/gtest.h>

#include <string>

#include "engine/parser/table_layout.h"
#include "tests/common/file_text.h"
#include "tests/tools/table_driver.h"
#include "tests/tools/tiny_grammar.h"
#include "tools/tsgrammar/grammar_compiler.h"

namespace {

using tessaro::test::ReadFileText;
using tessaro::test::ReadSourceText;
using tsgrammar::CompileGrammar;
using tsgrammar::CompiledGrammar;
using tsgrammar::GrammarError;
using tsgrammar::NumberListing;

using tinygrammar::GrammarText;
using tinygrammar::TablesOf;
using tinygrammar::TokenNumbers;

// Scans the number-to-name map for the name. On a miss it records a non-fatal failure and returns
// 0, so the test goes on and its comparison fails as well.
std::uint32_t tokenNumber(const CompiledGrammar& c, const std::string& name) {
    for (const auto& [number, named] : c.grammar.tokenNames)
        if (named == name) return number;
    ADD_FAILURE() << "no token " << name;
    return 0;
}

// Matches each production by the name ProductionName forms from its sides. The tests rely on
// "attrs = attrs Y" being named "attrs_attrs_Y" and on an empty right side giving "attrs_".
std::uint32_t productionNumber(const CompiledGrammar& c, const std::string& name) {
    for (const tsgrammar::Production& p : c.grammar.productions)
        if (tsgrammar::ProductionName(p) == name) return p.number;
    ADD_FAILURE() << "no production " << name;
    return 0;
}

// A tag with attributes: "<a", then x= or y= values in a list of their own, then ">".
const char* kTags =
    "list html the text\n"
    "token Text : [^<]+\n"
    "token TagA push attributes \"an A tag\" : '<a'\n"
    "list attributes the attributes\n"
    "token X : 'x=' [0-9]+\n"
    "token Y : 'y=' [0-9]+\n"
    "token End pop : '>'\n"
    "production start = items $end\n"
    "production items = items item\n"
    "production items = item\n"
    "production item = Text\n"
    "production item = TagA attrs End\n"
    "production attrs =\n"
    "production attrs = attrs X\n"
    "production attrs = attrs Y\n";

// Tokens are numbered from 1 in file order, and lists from 0. Productions are numbered from 0 in
// the order they are written: start 0, items_items_item 1, items_item 2, item_Text 3,
// item_TagA_attrs_End 4, attrs_ 5, attrs_attrs_X 6, attrs_attrs_Y 7. So "<ax=1>" lexes as TagA X
// End and reduces attrs_ (5), then attrs_attrs_X (6), then item_TagA_attrs_End (4), then
// items_item (2).
TEST(GrammarNumbers, NamesTakeNumbersInTheOrderTheFileFirstGivesThem) {
    const CompiledGrammar c = CompileGrammar(GrammarText(kTags), "tiny");
    ASSERT_EQ(c.grammar.lists.size(), 2u);
    EXPECT_EQ(c.grammar.lists[1].name, "attributes");
    EXPECT_EQ(c.grammar.lists[1].index, 1u);
    EXPECT_EQ(c.grammar.tokenNames, (std::map<std::uint32_t, std::string>{
                                        {1, "Text"}, {2, "TagA"}, {3, "X"}, {4, "Y"}, {5, "End"}}));
    EXPECT_EQ(c.grammar.tokenDescriptions, (std::map<std::uint32_t, std::string>{{2, "an A tag"}}));
    EXPECT_EQ(productionNumber(c, "start"), 0u);
    EXPECT_EQ(productionNumber(c, "attrs_attrs_Y"), 7u);
    // Only the named nonterminals are listed, in the order of their first production; start is
    // left out.
    EXPECT_EQ(c.grammar.nonterminalOrder, (std::vector<std::string>{"items", "item", "attrs"}));
    const auto t = TablesOf(c);
    // 'a' is Text (1), and TagA (2) enters list 1. X (3) and Y (4) lex in that list, End (5)
    // returns to list 0, and 'b' is Text again. listsAfter gives the list that is active after
    // each token.
    auto lexed = t.lex("a<ax=1y=2>b");
    EXPECT_EQ(TokenNumbers(lexed), (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 1}));
    EXPECT_EQ(lexed.listsAfter, (std::vector<std::uint32_t>{0, 1, 1, 1, 0, 0}));
    EXPECT_EQ(t.parse("<ax=1>").reductions, (std::vector<std::uint32_t>{5, 6, 4, 2}));
    // The symbols header gives each list its index as a constant inside namespace list.
    const std::string header = tsgrammar::WriteSymbolsHeader(c.grammar, "tiny");
    EXPECT_NE(header.find("namespace list {\ninline constexpr std::uint32_t html = 0;\n"
                          "inline constexpr std::uint32_t attributes = 1;\n}"),
              std::string::npos)
        << header;
}

// A listing written from the first build and read back stands for the numbers kept beside a
// grammar. Names in that listing keep their numbers wherever the grown file puts them; names
// absent from it take numbers after the kept ones.
TEST(GrammarNumbers, KeptNumbersStayAndNewNamesTakeTheNextFreeOnes) {
    const CompiledGrammar first = CompileGrammar(GrammarText(kTags), "tiny");
    const NumberListing kept = tsgrammar::ReadNumberListing(tsgrammar::WriteNumberListing(first.grammar), "kept");
    // A second tag written where it belongs, in the middle of the file: a token in the first
    // list, a list of its own before the other, productions among the others.
    std::string grown = kTags;
    // End is written again in the new list and keeps its one number, 5. bAttributes comes first in
    // the file, but the kept "attributes" holds index 1, so bAttributes takes 2.
    grown.insert(grown.find("list attributes"), "token TagB push bAttributes \"a B tag\" : '<b'\n"
                                                "list bAttributes the B tag's attributes\n"
                                                "token Z : 'z=' [0-9]+\n"
                                                "token End pop : '>'\n");
    // The kept productions keep 0 to 7, although the new ones stand before the attrs productions
    // in the file. The new ones follow in file order: item_TagB_bAttrs_End 8, bAttrs_ 9,
    // bAttrs_bAttrs_Z 10.
    grown.insert(grown.find("production attrs ="), "production item = TagB bAttrs End\n"
                                                   "production bAttrs =\nproduction bAttrs = bAttrs Z\n");
    const CompiledGrammar c = CompileGrammar(GrammarText(grown), "tiny", &kept);
    for (const char* name : {"Text", "TagA", "X", "Y", "End"})
        EXPECT_EQ(tokenNumber(c, name), tokenNumber(first, name)) << name;
    EXPECT_EQ(tokenNumber(c, "TagB"), 6u);
    EXPECT_EQ(tokenNumber(c, "Z"), 7u);
    for (const tsgrammar::Production& p : first.grammar.productions)
        EXPECT_EQ(productionNumber(c, tsgrammar::ProductionName(p)), p.number) << tsgrammar::ProductionName(p);
    EXPECT_EQ(productionNumber(c, "item_TagB_bAttrs_End"), 8u);
    EXPECT_EQ(productionNumber(c, "bAttrs_bAttrs_Z"), 10u);
    ASSERT_EQ(c.grammar.lists.size(), 3u);
    EXPECT_EQ(c.grammar.lists[1].name, "attributes");
    EXPECT_EQ(c.grammar.lists[2].name, "bAttributes");
    // The new nonterminal is appended after the kept ones, not placed where the file first gives
    // it.
    EXPECT_EQ(c.grammar.nonterminalOrder, (std::vector<std::string>{"items", "item", "attrs", "bAttrs"}));
    // The old tags lex and parse as they did; the new one enters its own list.
    const auto before = TablesOf(first), after = TablesOf(c);
    for (const char* text : {"a<ax=1y=2>b", "<a>", "<ay=3x=4>"}) {
        EXPECT_EQ(TokenNumbers(after.lex(text)), TokenNumbers(before.lex(text))) << text;
        EXPECT_EQ(after.parse(text).reductions, before.parse(text).reductions) << text;
    }
    // TagB (6) enters list 2, Z (7) lexes there, and the shared End (5) leaves it for list 0.
    auto b = after.lex("<bz=1>");
    EXPECT_EQ(TokenNumbers(b), (std::vector<std::uint32_t>{6, 7, 5}));
    EXPECT_EQ(b.listsAfter, (std::vector<std::uint32_t>{2, 2, 0}));
    EXPECT_TRUE(after.parse("<bz=1><ax=2>").accepted);
    // Numbered again with what it gave, the grown grammar keeps every number.
    const NumberListing grownKept = tsgrammar::ReadNumberListing(tsgrammar::WriteNumberListing(c.grammar), "grown");
    EXPECT_EQ(tsgrammar::WriteNumberListing(CompileGrammar(GrammarText(grown), "tiny", &grownKept).grammar),
              tsgrammar::WriteNumberListing(c.grammar));
}

// The removed token X and its production are replaced by W and a new production.
TEST(GrammarNumbers, AGoneNameLeavesNoHoleButItsTokenNumberIsNotGivenAgain) {
    const CompiledGrammar first = CompileGrammar(GrammarText(kTags), "tiny");
    const NumberListing kept = tsgrammar::ReadNumberListing(tsgrammar::WriteNumberListing(first.grammar), "kept");
    std::string shrunk = kTags;
    shrunk.erase(shrunk.find("token X"), std::string("token X : 'x=' [0-9]+\n").size());
    shrunk.erase(shrunk.find("production attrs = attrs X\n"), std::string("production attrs = attrs X\n").size());
    shrunk += "token W : 'w=' [0-9]+\nproduction attrs = attrs W\n";
    const CompiledGrammar c = CompileGrammar(GrammarText(shrunk), "tiny", &kept);
    EXPECT_EQ(tokenNumber(c, "Y"), tokenNumber(first, "Y"));
    // The kept listing's highest token is End at 5, so W takes 6. X's freed 3 is not reused, which
    // keeps an old token number from being read as a new token.
    EXPECT_EQ(tokenNumber(c, "W"), 6u);  // not X's 3
    // Productions stay dense: the one after the gone one moves up, the new one comes last.
    EXPECT_EQ(productionNumber(c, "attrs_attrs_Y"), 6u);
    EXPECT_EQ(productionNumber(c, "attrs_attrs_W"), 7u);
    EXPECT_EQ(c.grammar.productions.size(), 8u);
}

// Numbers written in the grammar itself are held. An unnumbered token takes the one after the
// highest given (A is 7, so B is 8), and the unnumbered s_A fills 1 between productions 0 and 2.
TEST(GrammarNumbers, NumbersTheFileGivesStay) {
    // A tiny grammar may number its tokens, lists and productions itself; names fill in around.
    const CompiledGrammar c = CompileGrammar(GrammarText("list 0 x\ntoken 7 A : 'a'\ntoken B : 'b'\n"
                                                         "production 0 start = s $end\nproduction s = A\n"
                                                         "production 2 s = B\n"),
                                             "tiny");
    EXPECT_EQ(tokenNumber(c, "A"), 7u);
    EXPECT_EQ(tokenNumber(c, "B"), 8u);
    EXPECT_EQ(productionNumber(c, "s_A"), 1u);
    EXPECT_EQ(productionNumber(c, "s_B"), 2u);
}

TEST(GrammarNumbers, MistakesAreReported) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Each listing line must have exactly three fields: a known kind, a name and a decimal number.
    // The first case fails on its second line, "list x", which has only two fields. A name given
    // twice under one kind is refused.
    for (const Case& k : {Case{"token A 1\nlist x\n", "a kind, a name and a number"},
                          Case{"token A 1 2\n", "a kind, a name and a number"},
                          Case{"symbol A 1\n", "unknown kind"}, Case{"token A x1\n", "bad number"},
                          Case{"token A 1\ntoken A 2\n", "listed twice"}}) {
        try {
            tsgrammar::ReadNumberListing(k.text, "tiny.numbers");
            ADD_FAILURE() << "accepted: " << k.text;
        } catch (const GrammarError& e) {
            // Listing errors begin with the file name passed to ReadNumberListing and a colon.
            EXPECT_NE(std::string(e.what()).find("tiny.numbers:"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(k.message), std::string::npos) << e.what();
        }
    }
    // The compile errors tested are a list defined twice, an identical production written twice,
    // and a token that pushes a list that is not defined.
    for (const Case& k : {Case{"list x a\nlist x b\ntoken A : 'a'\nproduction start = s $end\nproduction s = A\n",
                               "defined twice"},
                          Case{"list x a\ntoken A : 'a'\nproduction start = s $end\nproduction s = A\n"
                               "production s = A\n",
                               "written twice"},
                          Case{"list x a\ntoken A push y : 'a'\nproduction start = s $end\nproduction s = A\n",
                               "enters list y, which does not exist"}}) {
        try {
            CompileGrammar(GrammarText(k.text), "tiny.grammar");
            ADD_FAILURE() << "accepted: " << k.text;
        } catch (const GrammarError& e) {
            EXPECT_NE(std::string(e.what()).find(k.message), std::string::npos) << e.what();
        }
    }
}

// The listing kept beside each grammar is the one its build writes: a name the grammar lost
// or gained shows here, and the kept listing is copied from the build's once the change is
// meant.
TEST(GrammarNumbers, KeptListingsAreTheOnesTheBuildWrites) {
    // Each real grammar is compiled with its kept listing. The listing it writes must equal the
    // kept file byte for byte, and so must the copy the build wrote into its tree. The failure
    // message gives the copy command that accepts an intended change.
    for (const std::string name : {"template", "expression"}) {
        const std::string grammarFile = "tools/grammars/" + name + ".grammar";
        const std::string keptFile = "tools/grammars/" + name + ".numbers";
        const std::string keptText = ReadSourceText(keptFile);
        const NumberListing kept = tsgrammar::ReadNumberListing(keptText, keptFile);
        const CompiledGrammar c = CompileGrammar(ReadSourceText(grammarFile), grammarFile, &kept);
        const std::string written =
            std::string(TESSARO_BINARY_DIR) + "/engine/grammar/generated/engine/grammar/" + name + ".numbers";
        EXPECT_EQ(tsgrammar::WriteNumberListing(c.grammar), keptText)
            << keptFile << " is not what the build numbered; once the change of " << grammarFile
            << " is meant, keep the build's listing: cp " << written << " " << TESSARO_SOURCE_DIR << "/" << keptFile;
        EXPECT_EQ(ReadFileText(written), keptText) << written;
    }
}

}  // namespace
