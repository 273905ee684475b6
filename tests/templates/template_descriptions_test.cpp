// The words of the template syntax-error page, held to the token table the page's wording
// was first written with. Three of that table's rows were wrong for the tokens the grammar
// really has, and the page keeps the corrected words: token 64 is the TSERROR tag's closing
// ">", token 125 the TSQUERY tag's bare DEBUG, and token 173 the TSCOL tag's HEADER=.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>

#include "engine/grammar/template_descriptions.h"
#include "engine/grammar/template_symbols.h"
#include "engine/templates/interpreter/template_descriptions.h"

namespace {

namespace g = tessaro::grammar::template_grammar;

// One row of the table: every token number in the list shares the text, so {{9, 156}, "TSIF tag"}
// gives token 9 and token 156 the same words.
struct Row {
    std::initializer_list<std::uint32_t> tokens;
    const char* text;
};

// Token number to words, as first written; a number not listed has no words.
const Row kWrittenTable[] = {
    {{1}, "Standard HTML text"},
    {{3}, "TSAPPLICATION tag"},
    {{4}, "TSCONTENT tag"},
    {{5}, "TSHEADER tag"},
    {{7}, "TSX extension tag"},
    {{8}, "TSREPORT tag"},
    {{9, 156}, "TSIF tag"},
    {{10}, "TSELSE tag"},
    {{11, 157}, "TSELSEIF tag"},
    {{12}, "</TSIF> tag"},
    {{13}, "TSLOOP tag"},
    {{14}, "/TSLOOP tag"},
    {{16}, "TSERROR tag"},
    {{17}, "TSSET tag"},
    {{18}, "TSPARAM set"},
    {{19}, "TSCOOKIE tag"},
    {{20}, "TSINCLUDE tag"},
    {{21}, "TSTRANSACTION tag"},
    {{22}, "/TSTRANSACTION tag"},
    {{23}, "TSLOCATION tag"},
    {{24}, "TSABORT tag"},
    {{25}, "TSQUERY tag"},
    {{26}, "/TSQUERY tag"},
    {{27}, "TSSQL tag"},
    {{28}, "TSINSERT tag"},
    {{29}, "TSUPDATE tag"},
    {{30}, "TSOUTPUT tag"},
    {{31}, "TSMAIL tag"},
    {{32}, "TSTABLE tag"},
    {{39, 40, 41, 43}, "An tag attribute"},
    {{46}, "a boolean expression to be evaluated by TSIF or TSELSEIF"},
    {{47, 59, 75, 84, 88, 106, 109, 113, 116, 128, 137}, "End tag character (>)"},
    {{49, 139, 162}, "QUERY attribute"},
    {{50, 141, 165}, "STARTROW attribute"},
    {{51}, "ENDROW attribute"},
    {{52}, "LIST attribute"},
    {{53}, "DELIMITERS attribute"},
    {{54}, "INDEX attribute"},
    {{55, 148}, "FROM attribute"},
    {{56, 149}, "TO attribute"},
    {{57}, "STEP attribute"},
    {{58}, "CONDITION attribute"},
    {{61, 77, 146}, "TYPE attribute"},
    {{62}, "MAILTO attribute"},
    {{63, 108}, "TEMPLATE attribute"},
    {{64}, "End tag character (<)"},
    {{66}, "Variable or value used in a TSSET statement"},
    {{67}, "="},
    {{69, 73, 82, 100, 122}, "NAME attribute"},
    {{74}, "DEFAULT attribute"},
    {{78, 91}, "FILE attribute"},
    {{79}, "DELETEFILE attribute"},
    {{83, 101}, "VALUE attribute"},
    {{86}, "A tag property (e.g. FOO=\"BAR\")"},
    {{87}, "A tag attribute (e.g. FOOBAR)"},
    {{90}, "ACTION attribute"},
    {{92}, "FILEFIELD attribute"},
    {{93}, "SOURCE attribute"},
    {{94}, "DESTINATION attribute"},
    {{95}, "OUTPUT attribute"},
    {{96}, "VARIABLE attribute"},
    {{97}, "ACCEPT attribute"},
    {{98}, "NAMECONFLICT attribute"},
    {{102}, "EXPIRES attribute"},
    {{103}, "PATH attribute"},
    {{104}, "DOMAIN attribute"},
    {{105}, "SECURE attribute"},
    {{111}, "URL attribute"},
    {{112}, "ADDTOKEN attribute"},
    {{115}, "ISOLATION attribute"},
    {{118, 130, 183}, "DATASOURCE attribute"},
    {{119, 142, 166}, "MAXROWS attribute"},
    {{120, 145, 179}, "TIMEOUT attribute"},
    {{121, 125}, "SQL attribute"},
    {{123, 131, 184}, "USERNAME attribute"},
    {{124, 132, 185}, "PASSWORD attribute"},
    {{126}, ">"},
    {{133}, "TABLENAME attribute"},
    {{134}, "TABLEOWNER attribute"},
    {{135}, "TABLEQUALIFIER attribute"},
    {{136}, "FORMFIELDS attribute"},
    {{140}, "GROUP attribute"},
    {{143}, "SERVER attribute"},
    {{144}, "PORT attribute"},
    {{147}, "SUBJECT attribute"},
    {{150}, "CC attribute"},
    {{151}, "MIMEATTACH attribute"},
    {{153}, "HTML text with pound (#) delimited variable references"},
    {{158}, "/TSOUTPUT, /TSMAIL, or /TSREPORT tag"},
    {{163}, "COLSPACING attribute"},
    {{164}, "HEADERLINES attribute"},
    {{167}, "BORDER attribute"},
    {{168}, "COLHEADERS attribute"},
    {{169}, "HTMLTABLE attribute"},
    {{170}, "TSCOL tag"},
    {{171}, "WIDTH attribute"},
    {{172}, "ALIGN attribute"},
    {{173, 174}, "TEXT attribute"},
    {{175}, "/TSTABLE tag"},
    {{177}, "REPORT attribute"},
    {{180}, "HTMLTYPE attribute"},
    {{181}, "A report formula (e.g. @MyFormula)"},
    {{182}, "ORDERBY attribute"},
};

// A token whose words in kWrittenTable differ from what TokenDescription must return: written is
// the table's text, checked before the swap, and shown replaces it in the expected map.
struct Correction {
    std::uint32_t token;
    const char* written;
    const char* shown;
};

// The tokens come from the grammar's symbol names; the ASSERT in the test ties each name to a
// number that kWrittenTable lists with the written text.
const Correction kCorrections[] = {
    {g::token::ErrorEnd, "End tag character (<)", "End tag character (>)"},
    {g::token::QueryDebug, "SQL attribute", "DEBUG attribute"},
    {g::token::ColumnHeader, "TEXT attribute", "HEADER attribute"},
};

// Flattens kWrittenTable into one map entry per token number; a number listed in two rows would
// keep the later row's text and add no second entry, so the map's size counts distinct numbers.
std::map<std::uint32_t, std::string> Expected() {
    std::map<std::uint32_t, std::string> expected;
    for (const Row& row : kWrittenTable)
        for (std::uint32_t token : row.tokens) expected[token] = row.text;
    return expected;
}

TEST(TemplateDescriptions, EveryTokenHasTheWordsOfTheTableButTheThreeCorrections) {
    std::map<std::uint32_t, std::string> expected = Expected();
    // 145 distinct numbers are expected, so a row dropped or a number lost to a repeat shows up
    // here before any token is compared.
    ASSERT_EQ(expected.size(), 145u);
    // operator[] inserts an empty text for a number the table lacks, so this ASSERT also stops a
    // correction whose token has no row at all.
    for (const Correction& c : kCorrections) {
        ASSERT_EQ(expected[c.token], c.written) << c.token;
        // After the swap the map is the exact answer TokenDescription must give for every listed
        // number.
        expected[c.token] = c.shown;
    }
    // Numbers past the last token (185) have no words either.
    for (std::uint32_t token = 0; token < 300; ++token) {
        // A number not in the map, such as 0, 2 or 6, which no row lists, must give the empty
        // string.
        auto it = expected.find(token);
        // The streamed token number names the failing case, since one loop covers all 300 numbers.
        EXPECT_EQ(TokenDescription(token), it == expected.end() ? std::string() : it->second) << "token " << token;
    }
}

// Checks the per-list descriptions: each entry of g::kListDescriptions, keyed by its number, must
// match this map exactly, and number 23 has no entry on either side.
TEST(TemplateDescriptions, EveryLexerListHasTheWordsOfTheTable) {
    const std::map<std::uint32_t, std::string> expected = {
        {0, "HTML text"},
        {1, "a Comment"},
        {2, "a TStag attribute"},
        {3, "a TStag attribute"},
        {4, "a TSIF or TSELSEIF tag"},
        {5, "a TSLOOP tag"},
        {6, "a TSERROR tag"},
        {7, "a TSSET tag"},
        {8, "a TSAPPLICATION tag"},
        {9, "a TSPARAM tag"},
        {10, "a TSCONTENT tag"},
        {11, "a TSHEADER tag"},
        {12, "a TSOBJECT tag"},
        {13, "a TSFILE tag"},
        {14, "a TSCOOKIE tag"},
        {15, "a TSINCLUDE tag"},
        {16, "a TSLOCATION tag"},
        {17, "a TSTRANSACTION tag"},
        {18, "a TSQUERY tag"},
        {19, "a TSSQL tag"},
        {20, "a TSINSERT or TSUPDATE tag"},
        {21, "a TSOUTPUT tag"},
        {22, "the text section of a TSOUTPUT tag"},
        {24, "a TSTABLE or TSCOL tag"},
        {25, "a TSREPORT tag"},
    };
    // Built in the order of kListDescriptions; a repeated number keeps its last text.
    std::map<std::uint32_t, std::string> listed;
    for (const g::Description& d : g::kListDescriptions) listed[d.number] = d.text;
    // Map equality fails on an extra number, a missing one or any differing text, so
    // kListDescriptions must yield exactly these 25 numbers.
    EXPECT_EQ(listed, expected);
}

}  // namespace
