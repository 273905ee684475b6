// The four compiled tables: registration, layout invariants, and agreement with the
// grammar files they were built from.
#include <gtest/gtest.h>

#include <set>

#include "engine/parser/table_layout.h"
#include "platform/resources.h"
#include "tests/common/file_text.h"
#include "tests/tools/table_driver.h"
#include "engine/grammar/grammar_tables.h"
#include "tools/tsgrammar/grammar_compiler.h"

namespace {

namespace tg = tessaro::grammar;
using tablecheck::Tables;

using tessaro::test::ReadFileText;
using tessaro::test::ReadSourceText;

// The symbols headers are written into the build tree next to the generated tables.
std::string readGenerated(const std::string& relative) {
    // Resolves the path under the build tree, not the source tree, because these headers exist
    // only after a build.
    return ReadFileText(std::string(TESSARO_BINARY_DIR) + "/engine/grammar/generated/" + relative);
}

// Copies the blob's bytes into a vector so it can be compared with the compiler's lexBlob and
// parseBlob.
std::vector<unsigned char> bytes(const tg::TableBlob& b) {
    return {b.data, b.data + b.size};
}

// A grammar file of tools/grammars/ compiled as the build does, with the numbers kept beside it.
tsgrammar::CompiledGrammar compileKept(const std::string& grammarFile) {
    // Cuts everything from the last dot: "tools/grammars/template.grammar" gives
    // "tools/grammars/template.numbers".
    const std::string numbersFile = grammarFile.substr(0, grammarFile.rfind('.')) + ".numbers";
    const tsgrammar::NumberListing kept = tsgrammar::ReadNumberListing(ReadSourceText(numbersFile), numbersFile);
    return tsgrammar::CompileGrammar(ReadSourceText(grammarFile), grammarFile, &kept);
}

// Registration may run more than once and still reports success. Each table must then be found
// through the Windows resource calls under its own name and type. The loaded resource must be the
// blob's own data pointer and size.
TEST(GrammarTables, RegisteredUnderTheirResourceNames) {
    ASSERT_TRUE(tg::RegisterGrammarTables());
    ASSERT_TRUE(tg::RegisterGrammarTables());  // again: harmless
    for (const tg::TableBlob* t :
         {&tg::kTemplateLexTable, &tg::kTemplateParseTable, &tg::kExpressionLexTable, &tg::kExpressionParseTable}) {
        HRSRC found = FindResourceA(nullptr, t->name, t->type);
        ASSERT_NE(found, nullptr) << t->name;
        EXPECT_EQ(LockResource(LoadResource(nullptr, found)), t->data);
        EXPECT_EQ(SizeofResource(nullptr, found), t->size);
    }
    // This lowercase name and type must be found; the uppercase pair on the next line must find
    // nothing.
    EXPECT_NE(FindResourceA(nullptr, "idr_lex_boolparser", "lex"), nullptr);
    EXPECT_EQ(FindResourceA(nullptr, "IDR_LEX_TSPARSER", "YACC"), nullptr);
}

// Compiling each grammar file again with its kept numbers must give the same bytes as the tables
// built into the program, and the same symbols header as the build wrote. It must also leave no
// conflict unsettled.
TEST(GrammarTables, BuiltFromTheGrammarFilesDeterministically) {
    struct Case {
        const char* file;
        const tg::TableBlob* lex;
        const tg::TableBlob* yacc;
        const char* symbols;
        const char* ns;
    };
    for (const Case& k :
         {Case{"tools/grammars/template.grammar", &tg::kTemplateLexTable, &tg::kTemplateParseTable,
               "engine/grammar/template_symbols.h", "template_grammar"},
          Case{"tools/grammars/expression.grammar", &tg::kExpressionLexTable, &tg::kExpressionParseTable,
               "engine/grammar/expression_symbols.h", "expression_grammar"}}) {
        auto c = compileKept(k.file);
        EXPECT_EQ(c.parse.unsettled(), 0u) << k.file;
        EXPECT_EQ(c.lexBlob, bytes(*k.lex)) << k.file;
        EXPECT_EQ(c.parseBlob, bytes(*k.yacc)) << k.file;
        EXPECT_EQ(tsgrammar::WriteSymbolsHeader(c.grammar, k.ns), readGenerated(k.symbols)) << k.symbols;
    }
}

TEST(GrammarTables, ExpressionConflictsAreAllOperatorConflictsSettledByPrecedence) {
    auto c = compileKept("tools/grammars/expression.grammar");
    // Every conflict in the expression grammar is settled, 462 in all, and each of them is
    // shift/reduce; the template grammar has none.
    EXPECT_EQ(c.parse.settled(), 462u);
    for (const auto& k : c.parse.conflicts) EXPECT_EQ(k.kind, "shift/reduce");
    auto t = compileKept("tools/grammars/template.grammar");
    EXPECT_TRUE(t.parse.conflicts.empty());
}

// The lex blob starts with the list count and the lex magic. One block follows per list, packed
// end to end, and together the blocks must fill the blob exactly.
void checkLexLayout(const tg::TableBlob& blob, std::uint32_t lists, const std::set<std::uint32_t>& allowedFlags) {
    using namespace ss_layout;
    std::vector<unsigned char> b = bytes(blob);
    ASSERT_EQ(Tables::word(b, 0), lists);
    ASSERT_EQ(Tables::word(b, 4), kLexMagic);
    std::size_t block = kLexFileHeaderBytes;
    for (std::uint32_t l = 0; l < lists; ++l) {
        SCOPED_TRACE("list " + std::to_string(l));
        ASSERT_EQ(Tables::word(b, block), kLexMagic);
        std::uint32_t size = Tables::word(b, block + 4);
        // The block size at +4 is repeated at +44. +40 holds the state count, +52 the offset of
        // the accept records, and +48 the offset of the row-offset table, which follows the
        // records.
        ASSERT_EQ(Tables::word(b, block + 44), size);
        ASSERT_LE(block + size, b.size());
        std::uint32_t states = Tables::word(b, block + 40);
        ASSERT_EQ(Tables::word(b, block + 52), kLexBlockHeaderBytes);
        // One accept record per state lies between the header and the row-offset table. So for N
        // states the table starts at kLexBlockHeaderBytes + kLexAcceptRecordBytes * N.
        ASSERT_EQ(Tables::word(b, block + 48), kLexBlockHeaderBytes + kLexAcceptRecordBytes * states);
        for (std::uint32_t s = 0; s < states; ++s) {
            std::size_t rec = block + kLexBlockHeaderBytes + kLexAcceptRecordBytes * s;
            std::uint32_t flags = Tables::word(b, rec + 8);
            EXPECT_TRUE(allowedFlags.count(flags)) << "flags " << flags;
            // A state that does not accept must carry 0 in its record's first word, and a pushing
            // state must name an existing list.
            if (!(flags & kLexAccepting)) {
                EXPECT_EQ(Tables::word(b, rec), 0u);
            }
            if (flags & kLexPush) {
                EXPECT_LT(Tables::word(b, rec + 4), lists);
            }
            // The row offset is read from entry s of the row-offset table and is relative to the
            // block's start. The row holds a count and then that many (low, high, target) triples
            // of 12 bytes each.
            std::size_t row = block + Tables::word(b, block + Tables::word(b, block + 48) + 4 * s);
            std::uint32_t n = Tables::word(b, row);
            std::uint64_t previousHigh = 0;
            for (std::uint32_t i = 0; i < n; ++i) {
                std::uint32_t low = Tables::word(b, row + 4 + 12 * i), high = Tables::word(b, row + 8 + 12 * i);
                EXPECT_LE(low, high);
                if (i) {
                    // Ranges must rise strictly and must not overlap: each low lies above the
                    // previous high. The first range has no predecessor and is not checked.
                    EXPECT_GT(low, previousHigh);
                }
                previousHigh = high;
                EXPECT_LT(Tables::word(b, row + 12 + 12 * i), states);
                // A range reaching kStartOfInput is allowed only in state 0.
                if (high == kStartOfInput) {
                    EXPECT_EQ(s, 0u);
                }
            }
        }
        block += size;
    }
    EXPECT_EQ(block, b.size());
}

// The yacc blob's header gives magic, production count, state count, the offset of the first row
// at +12, and the offset of the production table at +16. State row offsets start at byte 20. For
// 380 states and 259 productions, the production table is at 20 + 4*380 = 1540 and the first row
// at 1540 + 8*259 = 3612.
void checkYaccLayout(const tg::TableBlob& blob, std::uint32_t productions, std::uint32_t states) {
    using namespace ss_layout;
    std::vector<unsigned char> b = bytes(blob);
    ASSERT_EQ(Tables::word(b, 0), kYaccMagic);
    ASSERT_EQ(Tables::word(b, 4), productions);
    ASSERT_EQ(Tables::word(b, 8), states);
    ASSERT_EQ(Tables::word(b, 16), 20 + 4 * states);
    ASSERT_EQ(Tables::word(b, 12), 20 + 4 * states + 8 * productions);
    // The first production's 8-byte record must hold 2 and then 0.
    EXPECT_EQ(Tables::word(b, 20 + 4 * states), 2u);
    EXPECT_EQ(Tables::word(b, 24 + 4 * states), 0u);
    std::size_t cursor = Tables::word(b, 12);
    for (std::uint32_t s = 0; s < states; ++s) {
        SCOPED_TRACE("state " + std::to_string(s));
        ASSERT_EQ(Tables::word(b, 20 + 4 * s), cursor);  // rows packed in state order
        EXPECT_EQ(Tables::word(b, cursor), 0u);          // no row flags
        // Each row has a flags word, a goto count and an action count. Then come the (action,
        // token) pairs and the (state, symbol) goto pairs, so the row takes 12 + 8 * (actions +
        // gotos) bytes.
        std::uint32_t gotos = Tables::word(b, cursor + 4), actions = Tables::word(b, cursor + 8);
        std::uint64_t previous = 0;
        for (std::uint32_t i = 0; i < actions; ++i) {
            std::uint32_t action = Tables::word(b, cursor + 12 + 8 * i), token = Tables::word(b, cursor + 16 + 8 * i);
            if (i) {
                // Action tokens must rise strictly within a row; the first is not compared.
                EXPECT_GT(token, previous);
            }
            previous = token;
            if (action & kActionShift) {
                EXPECT_LT(action & kActionValueMask, states);
            }
            if (action & kActionReduce) {
                EXPECT_LT(action & kActionValueMask, productions);
            }
            // Every action sets at least one of shift, reduce or accept. A shift target must be a
            // state and a reduce target a production.
            EXPECT_NE(action & (kActionShift | kActionReduce | kActionAccept), 0u);
        }
        for (std::uint32_t i = 0; i < gotos; ++i) {
            std::size_t e = cursor + 12 + 8 * actions + 8 * i;
            EXPECT_LT(Tables::word(b, e), states);
            // Gotos lead to an existing state on a nonterminal symbol.
            EXPECT_GE(Tables::word(b, e + 4), kFirstNonTerminal);
        }
        cursor += 12 + 8 * (actions + gotos);
    }
    EXPECT_EQ(cursor, b.size());
}

TEST(GrammarTables, LayoutInvariants) {
    // These are the flag words the template's lex states are allowed to carry; any other value
    // fails the check.
    const std::set<std::uint32_t> templateFlags{0, 0x10, 0x18, 0x30, 0x38, 0x50, 0x58, 0x70, 0x78};
    checkLexLayout(tg::kTemplateLexTable, 26, templateFlags);
    std::set<std::uint32_t> expressionFlags = templateFlags;
    expressionFlags.insert(0x90);  // multi-word operators give back the character behind them
    checkLexLayout(tg::kExpressionLexTable, 3, expressionFlags);
    // The expected production and state counts of each compiled parse table.
    checkYaccLayout(tg::kTemplateParseTable, 259, 380);
    checkYaccLayout(tg::kExpressionParseTable, 93, 144);
}

}  // namespace
