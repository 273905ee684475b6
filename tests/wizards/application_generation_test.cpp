/*
 * Tests the wizards' page generators against the templates in the source tree. GenerateDataEntry
 * turns a DataEntryModel into three pages, checked as form, store and EntryList.
 * GenerateDrillDown's results and detail pages stand at indexes 1 and 2. Each test builds a model,
 * generates with a TCodeGenerator and looks for exact fragments of the page text, so a template or
 * spacing change shows up here. The file also covers filling placeholders in the completion RTF,
 * RtfToHtml, and copying files into a folder.
 */
#include "wizards/application_generation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "tests/common/file_text.h"
#include "tests/common/temp_home.h"
#include "wizards/rtf_to_html.h"

namespace tessaro::wizards {
namespace {

// Templates are read from the source tree, so these tests need no installed copy.
std::string Templates() {
    return std::string(TESSARO_SOURCE_DIR) + "/wizards/templates";
}

using ::testing::HasSubstr;
using ::testing::Not;

// A base model that each test adjusts: table staff with a single chosen field, name varchar(20), a
// generated next page, and no mail recipient and no key.
DataEntryModel EntryModel() {
    DataEntryModel m;
    m.ApplicationTitle = "Staff";
    m.DataSource = {"db", "", ""};
    m.Tables = {"staff"};
    m.ChosenFields.Add("staff.name", {"staff", "name", "varchar(20)", "", ""});
    m.PageStyle = "SimpleStyle";
    m.Header = DefaultHeader("Staff");
    m.Footer = DefaultFooter();
    m.TargetType = "NextPage Generated";
    return m;
}

// Without a recipient and with a generated next page, the store page gets neither a mail block nor
// a redirect. With a recipient and an existing next page, it gets both, and the mail body lists
// each field as "name: #name#".
TEST(DataEntryGeneration, MailBlockOnlyWithARecipientAndTheNextPage) {
    TCodeGenerator g;
    DataEntryModel plain = EntryModel();
    GenerationResult result = GenerateDataEntry(plain, g, Templates());
    ASSERT_TRUE(result.error.empty()) << result.error;
    ASSERT_EQ(result.files.size(), 3u);
    EXPECT_THAT(result.files[1].text, Not(HasSubstr("TSMAIL")));
    EXPECT_THAT(result.files[1].text, Not(HasSubstr("TSLOCATION")));
    EXPECT_THAT(result.files[0].text, Not(HasSubstr("#")));  // every placeholder was filled
    EXPECT_THAT(result.files[0].text, HasSubstr("<CENTER><H1>Staff</H1></CENTER>"));

    DataEntryModel mailed = EntryModel();
    mailed.MailTo = "boss@example.com";
    mailed.MailFrom = "form@example.com";
    mailed.TargetType = "NextPage Existing";
    mailed.NextPageURL = "http://example.com/done";
    result = GenerateDataEntry(mailed, g, Templates());
    EXPECT_THAT(result.files[1].text, HasSubstr("<TSMAIL FROM=\"form@example.com\"\n"));
    EXPECT_THAT(result.files[1].text, HasSubstr("        SUBJECT=\"Data Submition (Staff)\">\n"));
    EXPECT_THAT(result.files[1].text, HasSubstr("name: #name#\n"));
    EXPECT_THAT(result.files[1].text, HasSubstr("<TSLOCATION URL=\"http://example.com/done\">"));
    EXPECT_EQ(result.pictures, (std::vector<std::string>{"entryform.gif", "dataentry.gif"}));
}

// Values are escaped to fit where they land. In page text, & and " become entities and # stays.
// Inside a tag attribute a quote is doubled and so is #: d"b# becomes d""b##.
TEST(DataEntryGeneration, TitlesAndAddressesAreEscapedWhereTheyLand) {
    TCodeGenerator g;
    DataEntryModel m = EntryModel();
    m.ApplicationTitle = R"(Tom & "Jerry" #1)";
    m.Header = DefaultHeader(m.ApplicationTitle);
    m.DataSource = {R"(d"b#)", "", ""};
    m.MailTo = R"(x"@y)";
    m.TargetType = "NextPage Existing";
    m.NextPageURL = R"(http://e.com/a"b#top)";
    GenerationResult result = GenerateDataEntry(m, g, Templates());
    ASSERT_EQ(result.files.size(), 3u) << result.error;
    EXPECT_THAT(result.files[0].text, HasSubstr("<CENTER><H1>Tom &amp; &quot;Jerry&quot; #1</H1></CENTER>"));
    EXPECT_THAT(result.files[1].text, HasSubstr(R"(<TSINSERT DATASOURCE="d""b##" TABLENAME="staff")"));
    EXPECT_THAT(result.files[1].text, HasSubstr(R"(TO="x""@y")"));
    EXPECT_THAT(result.files[1].text, HasSubstr(R"x(SUBJECT="Data Submition (Tom & ""Jerry"" ##1)">)x"));
    EXPECT_THAT(result.files[1].text, HasSubstr(R"(<TSLOCATION URL="http://e.com/a""b##top">)"));
    EXPECT_THAT(result.files[2].text, HasSubstr("<TITLE>Tom &amp; &quot;Jerry&quot; #1</TITLE>"));
    EXPECT_THAT(result.files[2].text, HasSubstr(R"(<TSQUERY NAME="Entries" DATASOURCE="d""b##">)"));
}

// The key of the table lets the list link each row to the form opened on it, and the
// posted form then changes that row instead of adding one.
TEST(DataEntryGeneration, StoredRowsAreListedAndChangedThroughTheirKey) {
    // The model adds id to AllFields and ChosenFields and makes it the key. Since name was chosen
    // first, fields appear as name,id in SELECT and FORMFIELDS.
    TCodeGenerator g;
    DataEntryModel m = EntryModel();
    m.PageStyle = "TabularStyle";
    m.AllFields.Add("staff.id", {"staff", "id", "INTEGER", "", ""});
    m.AllFields.Add("staff.name", {"staff", "name", "varchar(20)", "", ""});
    m.ChosenFields.Add("staff.id", {"staff", "id", "INTEGER", "", ""});
    m.KeyFields = {"id"};
    GenerationResult result = GenerateDataEntry(m, g, Templates());
    ASSERT_EQ(result.files.size(), 3u) << result.error;
    const std::string& form = result.files[0].text;
    EXPECT_THAT(
        form, HasSubstr("<TSIF ParameterExists(URL.id)>\n<TSQUERY NAME=\"EntryRow\" DATASOURCE=\"db\" MAXROWS=\"1\">\n"
                        "SELECT name,id FROM staff WHERE id = #Val(URL.id)#\n</TSQUERY>\n</TSIF>\n"));
    std::size_t edit = form.find("<TSOUTPUT QUERY=\"EntryRow\">");
    std::size_t fresh = form.find("\n<TSELSE>\n");
    ASSERT_NE(edit, std::string::npos);
    ASSERT_NE(fresh, std::string::npos);
    // The edit branch is the text from the EntryRow output up to the TSELSE; the rest of the form
    // is the fresh-row branch.
    std::string editPart = form.substr(edit, fresh - edit);
    EXPECT_THAT(editPart, HasSubstr(R"(<INPUT TYPE="hidden" NAME="EntryAction" VALUE="Update">)"));
    EXPECT_THAT(editPart, HasSubstr(R"(<INPUT TYPE="hidden" NAME="id" VALUE="#HTMLEditFormat(EntryRow.id)#">)"));
    EXPECT_THAT(editPart, HasSubstr(R"(<INPUT TYPE="text" NAME="name" VALUE="#HTMLEditFormat(EntryRow.name)#")"));
    // A stored value with a line break is edited in a text area instead.
    EXPECT_THAT(editPart, HasSubstr("<TSIF FindOneOf(Chr(10) & Chr(13), EntryRow.name) GT 0><TEXTAREA NAME=\"name\""));
    EXPECT_THAT(editPart, Not(HasSubstr(R"(<INPUT TYPE="text" NAME="id")")));  // the key is not edited
    // In a new row the key is an ordinary text input of size 50.
    EXPECT_THAT(form.substr(fresh), HasSubstr(R"(<INPUT TYPE="text" NAME="id" SIZE="50")"));

    const std::string& store = result.files[1].text;
    // The hidden EntryAction field, which only the edit branch writes, chooses an update over an
    // insert.
    EXPECT_THAT(store, HasSubstr("<TSIF ParameterExists(FORM.EntryAction)>\n"
                                 "<TSUPDATE DATASOURCE=\"db\" TABLENAME=\"staff\" FORMFIELDS=\"name,id\">\n<TSELSE>\n"
                                 "<TSINSERT DATASOURCE=\"db\" TABLENAME=\"staff\" FORMFIELDS=\"name,id\">\n</TSIF>"));

    const std::string& list = result.files[2].text;
    EXPECT_EQ(result.files[2].name, "EntryList.TSM");
    EXPECT_THAT(list, HasSubstr("SELECT name,id FROM staff ORDER BY id\n"));
    // The leading empty header cell stands above the column of Change links.
    EXPECT_THAT(list, HasSubstr("<TR><TH></TH><TH>name</TH><TH>id</TH></TR>"));
    EXPECT_THAT(list,
                HasSubstr(R"(<TR><TD><A HREF="EntryForm.TSM?id=#URLEncodedFormat(Entries.id)#">Change</A></TD>)"
                          R"(<TD>#HTMLEditFormat(Entries.name)#</TD><TD>#HTMLEditFormat(Entries.id)#</TD></TR>)"));
}

// A hidden field keeps a stored row's value unless the author gave it a fixed one.
TEST(DataEntryGeneration, HiddenFieldsOfANewAndOfAStoredRow) {
    TCodeGenerator g;
    DataEntryModel m = EntryModel();
    m.ChosenFields.Add("staff.note", {"staff", "note", "TEXT", "", ""});
    m.ChosenFields.Add("staff.source", {"staff", "source", "TEXT", "", ""});
    m.FieldProperties.Properties(FindOrCreateProperties("staff.note", m.FieldProperties)).ControlType = "Hidden Field";
    TFormFieldProperties& source =
        m.FieldProperties.Properties(FindOrCreateProperties("staff.source", m.FieldProperties));
    source.ControlType = "Hidden Field";
    source.Content = "web #1";
    // With no key, a hidden field without Content gets an empty value and one with Content gets
    // that text as given.
    GenerationResult keyless = GenerateDataEntry(m, g, Templates());
    ASSERT_EQ(keyless.files.size(), 3u) << keyless.error;
    EXPECT_THAT(keyless.files[0].text, HasSubstr("<INPUT TYPE=\"hidden\" NAME=\"note\" VALUE=\"\">\n"
                                                 "<INPUT TYPE=\"hidden\" NAME=\"source\" VALUE=\"web #1\">\n"));

    m.KeyFields = {"id"};
    const std::string form = GenerateDataEntry(m, g, Templates()).files[0].text;
    // With a key the form has both branches. The stored-row branch fills note from EntryRow but
    // keeps source's fixed Content, written with its # doubled as "web ##1". The new-row branch
    // writes "web #1" with a single #.
    std::size_t edit = form.find("<TSOUTPUT QUERY=\"EntryRow\">"), fresh = form.find("<TSELSE>");
    ASSERT_LT(edit, fresh);
    // The FORM tag opens before the branches, so both sit inside one form.
    EXPECT_LT(form.find("<FORM"), edit);
    EXPECT_THAT(form.substr(edit, fresh - edit),
                HasSubstr("<INPUT TYPE=\"hidden\" NAME=\"note\" VALUE=\"#HTMLEditFormat(EntryRow.note)#\">\n"
                          "<INPUT TYPE=\"hidden\" NAME=\"source\" VALUE=\"web ##1\">\n"))
        << form;
    EXPECT_THAT(form.substr(fresh), HasSubstr("<INPUT TYPE=\"hidden\" NAME=\"note\" VALUE=\"\">\n"
                                              "<INPUT TYPE=\"hidden\" NAME=\"source\" VALUE=\"web #1\">\n"));
    // Each branch has its own: none stands outside them.
    EXPECT_EQ(form.find("NAME=\"source\""), form.find("NAME=\"source\"", edit));
}

// The key columns come from AllFields and are appended to SELECT after the chosen field. The CHAR
// key is compared quoted, '#URL.code#', and the SMALLINT key through Val. The conditions are
// joined with AND, and in the list's link the parameters are joined with &amp;.
TEST(DataEntryGeneration, KeysOfTextAndOfSeveralColumns) {
    TCodeGenerator g;
    DataEntryModel m = EntryModel();
    m.AllFields.Add("staff.code", {"staff", "code", "CHAR(4)", "", ""});
    m.AllFields.Add("staff.n", {"staff", "n", "SMALLINT", "", ""});
    m.KeyFields = {"code", "n"};
    GenerationResult result = GenerateDataEntry(m, g, Templates());
    ASSERT_EQ(result.files.size(), 3u) << result.error;
    EXPECT_THAT(result.files[0].text, HasSubstr("<TSIF ParameterExists(URL.code) AND ParameterExists(URL.n)>"));
    EXPECT_THAT(result.files[0].text, HasSubstr("SELECT name,code,n FROM staff WHERE code = '#URL.code#' AND n = "
                                                "#Val(URL.n)#\n"));
    EXPECT_THAT(result.files[2].text, HasSubstr("EntryForm.TSM?code=#URLEncodedFormat(Entries.code)#&amp;"
                                                "n=#URLEncodedFormat(Entries.n)#"));
}

// Without a key the form has no row lookup, and the list has no ORDER BY and no Change column.
TEST(DataEntryGeneration, WithoutAKeyRowsAreOnlyListed) {
    TCodeGenerator g;
    DataEntryModel m = EntryModel();
    GenerationResult result = GenerateDataEntry(m, g, Templates());
    ASSERT_EQ(result.files.size(), 3u) << result.error;
    EXPECT_THAT(result.files[0].text, Not(HasSubstr("EntryRow")));
    EXPECT_THAT(result.files[2].text, HasSubstr("SELECT name FROM staff\n"));
    EXPECT_THAT(result.files[2].text, HasSubstr("<TR><TD>#HTMLEditFormat(Entries.name)#</TD></TR>"));
}

TEST(DataEntryGeneration, AMissingTemplateIsReported) {
    TCodeGenerator g;
    DataEntryModel m = EntryModel();
    GenerationResult result = GenerateDataEntry(m, g, "/no/such/folder");
    // Generation stops at the first template it cannot open, wiz2_1.txt in this folder, and
    // returns no files.
    EXPECT_EQ(result.error, "Cannot open file /no/such/folder/wiz2_1.txt");
    EXPECT_TRUE(result.files.empty());
}

// A one-table drill-down: T.C is searched with LIKE xxx*, shown under header "Hdr" at width "20"
// and in the detail page, and T.ID identifies a row.
DrillDownModel DrillModel() {
    DrillDownModel m;
    m.ApplicationTitle = "Finder";
    m.DataSource = {"db", "", ""};
    m.SearchFields.Add("T.C", {"T", "C", "VARCHAR", "LIKE xxx*", ""});
    m.ResultFields.Add("T.C", {"T", "C", "VARCHAR", "Hdr", "20"});
    m.DetailFields.Add("T.C", {"T", "C", "VARCHAR", "", ""});
    m.UniqueId = {"T", "ID", "INTEGER", "", ""};
    return m;
}

// Every page the wizards write declares UTF-8 twice: in its reply's type and in the page itself,
// whatever header the author typed.
TEST(Generation, EveryPageDeclaresUtf8) {
    DataEntryModel entry = EntryModel();
    entry.Header = {"<P>a header of the author's</P>"};
    DrillDownModel drill = DrillModel();
    TCodeGenerator g;
    std::vector<GeneratedFile> files = GenerateDataEntry(entry, g, Templates()).files;
    const std::vector<GeneratedFile> drilled = GenerateDrillDown(drill, g, Templates()).files;
    files.insert(files.end(), drilled.begin(), drilled.end());
    ASSERT_GE(files.size(), 5u);
    for (const GeneratedFile& file : files) {
        EXPECT_THAT(file.text, HasSubstr("<TSCONTENT TYPE=\"text/html; charset=utf-8\">")) << file.name;
        EXPECT_THAT(file.text, HasSubstr("<META CHARSET=\"utf-8\">")) << file.name;
    }
}

TEST(DrillDownGeneration, OneTableNeedsNoJoins) {
    DrillDownModel m = DrillModel();
    ASSERT_TRUE(CheckDrillDownJoins(m));
    TCodeGenerator g;
    GenerationResult result = GenerateDrillDown(m, g, Templates());
    ASSERT_TRUE(result.error.empty()) << result.error;
    const std::string& results = result.files[1].text;
    // The unique id is added to SELECT after the shown column. WHERE starts with 0=0 so that every
    // search condition can begin with AND.
    EXPECT_THAT(results, HasSubstr("SELECT T.C,T.ID\nFROM T\nWHERE  0=0 \n"));
    // The results page must open with the search parameter, named table__column (T__C), and
    // nothing may stand before it.
    EXPECT_EQ(results.rfind("<TSPARAM NAME=\"T__C\" DEFAULT=\"\">\n", 0), 0u) << results;
    // The pattern's xxx is replaced by the parameter and its * by %: LIKE xxx* becomes LIKE
    // '#T__C#%'.
    EXPECT_THAT(results, HasSubstr("       AND T.C LIKE '#T__C#%' \n"));
    EXPECT_THAT(
        results,
        HasSubstr(
            R"(<TSCOL HEADER="Hdr" WIDTH="20" TEXT="<A HREF=""Detail.TSM?T__ID=#URLEncodedFormat(ID)#"">#HTMLEditFormat(C)#</A>">)"));
    const std::string& detail = result.files[2].text;
    EXPECT_THAT(detail, HasSubstr("WHERE  T.ID = #Val(T__ID)# \n"));
    // On the detail page each field line is indented by 22 spaces.
    EXPECT_THAT(detail, HasSubstr(std::string(22, ' ') + "T.C: #HTMLEditFormat(C)#\n"));
}

TEST(DrillDownGeneration, UnconnectedTablesAreRefused) {
    DrillDownModel m = DrillModel();
    m.DetailFields.Add("U.D", {"U", "D", "TEXT", "", ""});
    // results starts false and detail true, so the call must set both: results true, detail false.
    // Only the detail page uses U.D, and U has no join to T.
    bool results = false, detail = true;
    EXPECT_FALSE(CheckDrillDownJoins(m, &results, &detail));
    EXPECT_TRUE(results);
    EXPECT_FALSE(detail);
    m.Joins.Add("T.ID = U.TID", {"T", "U"});
    EXPECT_TRUE(CheckDrillDownJoins(m));
    TCodeGenerator g;
    GenerationResult result = GenerateDrillDown(m, g, Templates());
    // Once the join is given, the detail page lists both tables and starts WHERE with the join
    // condition, ahead of the unique-id test.
    EXPECT_THAT(result.files[2].text, HasSubstr("FROM T,U\nWHERE T.ID = U.TID AND  T.ID"));
}

// A to-do of category 2 shows category 2: the detail and result pages of a join read every
// column that another table shares the name of by its own form label.
TEST(DrillDownGeneration, JoinedTablesColumnsOfOneNameKeepTheirOwnValues) {
    DrillDownModel m;
    m.ApplicationTitle = "To-dos";
    m.DataSource = {"db", "", ""};
    m.Joins.Add("todos.category_id = categories.id", {"todos", "categories"});
    m.SearchFields.Add("todos.title", {"todos", "title", "VARCHAR", "LIKE *xxx*", ""});
    m.ResultFields.Add("categories.id", {"categories", "id", "INTEGER", "Category", "10"});
    m.ResultFields.Add("todos.title", {"todos", "title", "VARCHAR", "Title", "20"});
    m.DetailFields.Add("categories.id", {"categories", "id", "INTEGER", "", ""});
    m.DetailFields.Add("categories.name", {"categories", "name", "VARCHAR", "", ""});
    m.DetailFields.Add("todos.id", {"todos", "id", "INTEGER", "", ""});
    m.UniqueId = {"todos", "id", "INTEGER", "", ""};
    ASSERT_TRUE(CheckDrillDownJoins(m));
    TCodeGenerator g;
    GenerationResult result = GenerateDrillDown(m, g, Templates());
    ASSERT_TRUE(result.error.empty()) << result.error;
    const std::string& results = result.files[1].text;
    EXPECT_THAT(results, HasSubstr("SELECT categories.id AS categories__id,todos.title,todos.id AS todos__id\n"));
    EXPECT_THAT(results, HasSubstr(R"(Detail.TSM?todos__id=#URLEncodedFormat(todos__id)#"">#HTMLEditFormat(categories__id)#</A>)"));
    EXPECT_THAT(results, HasSubstr("#HTMLEditFormat(title)#</A>"));
    const std::string& detail = result.files[2].text;
    EXPECT_THAT(detail, HasSubstr("SELECT categories.id AS categories__id,categories.name,todos.id AS todos__id\n"));
    EXPECT_THAT(detail, HasSubstr("categories.id: #HTMLEditFormat(categories__id)#\n"));
    EXPECT_THAT(detail, HasSubstr("todos.id: #HTMLEditFormat(todos__id)#\n"));
    EXPECT_THAT(detail, HasSubstr("categories.name: #HTMLEditFormat(name)#\n"));
    EXPECT_THAT(detail, HasSubstr("todos.id = #Val(todos__id)#"));
}

// Generation gives the fields the author left alone the controls their columns suggest.
TEST(DataEntryGeneration, FieldsFollowTheirColumnsUnlessTheAuthorChoseOtherwise) {
    DataEntryModel m = EntryModel();
    // The two trailing numbers of each field come from its column. A VARCHAR(2000) becomes a text
    // area with MAXLENGTH 2000, and a CHAR(4) a text input of size and MAXLENGTH 4.
    m.ChosenFields.Add("staff.note", {"staff", "note", "VARCHAR(2000)", "", "", -1, 2000});
    m.ChosenFields.Add("staff.code", {"staff", "code", "CHAR(4)", "", "", 1, 4});
    m.ChosenFields.Add("staff.memo", {"staff", "memo", "TEXT", "", "", -1, 0});
    m.FieldProperties.Properties(FindOrCreateProperties("staff.memo", m.FieldProperties)).ControlType = "TextBox";
    TCodeGenerator g;
    GenerationResult result = GenerateDataEntry(m, g, Templates());
    ASSERT_TRUE(result.error.empty()) << result.error;
    const std::string& form = result.files[0].text;
    EXPECT_THAT(form, HasSubstr(R"(note <TEXTAREA NAME="note" COLS="50" ROWS="5" MAXLENGTH="2000"></TEXTAREA><BR>)"));
    EXPECT_THAT(form, HasSubstr(R"(code <INPUT TYPE="text" NAME="code" SIZE="4" MAXLENGTH="4"><BR>)"));
    // A field whose control the author set stays as set: memo's TEXT column would suggest
    // otherwise, yet it gets a text input with size 50 and MAXLENGTH 40.
    EXPECT_THAT(form, HasSubstr(R"(memo <INPUT TYPE="text" NAME="memo" SIZE="50" MAXLENGTH="40"><BR>)"));
}

TEST(CompletionText, NamesAreFilledIn) {
    std::string rtf = tessaro::test::ReadFileText(Templates() + "/wizard1.rtf");
    std::string text = FillCompletionText(rtf, {{"#DataEntryHTMLFile#", "/w/EntryForm.TSM"},
                                                {"#DataEntryTSMLFile#", "/w/DataEntry.TSM"},
                                                {"#EntryListFile#", "/w/EntryList.TSM"},
                                                {"#HTMLFileName#", "EntryForm.TSM"}});
    // Every placeholder in the shipped completion RTF must be filled, leaving no #.
    EXPECT_THAT(text, HasSubstr("{\\i /w/EntryForm.TSM}"));
    EXPECT_THAT(text, Not(HasSubstr("#")));
    text = FillCompletionText("{\\i #DataEntryHTMLFile#}\\par", {{"#DataEntryHTMLFile#", "/w/a{b}\\c.TSM"}});
    EXPECT_EQ(text, "{\\i /w/a\\{b\\}\\\\c.TSM}\\par");
    EXPECT_EQ(RtfToHtml(text), "<I>/w/a{b}\\c.TSM</I><BR>\n");
}

// TempFolderTest provides the dir_ folder where the source files are written.
class CopyFileTest : public TempFolderTest {};

TEST_F(CopyFileTest, CopiesIntoAFolderAndReportsBothEnds) {
    // One file of 2 * 8192 + 5 bytes and one of exactly 8192 bytes must both arrive whole.
    std::string big(8192 * 2 + 5, 'x');
    std::ofstream(dir_ + "/src.gif", std::ios::binary) << big;
    std::ofstream(dir_ + "/exact.gif", std::ios::binary) << std::string(8192, 'y');
    tessaro::test::TempFolder target;
    CopyFileToDirectory(dir_ + "/src.gif", target.path());
    CopyFileToDirectory(dir_ + "/exact.gif", target.path());
    EXPECT_EQ(tessaro::test::ReadFileText(target.path() + "/src.gif"), big);
    EXPECT_EQ(tessaro::test::ReadFileText(target.path() + "/exact.gif").size(), 8192u);
    try {
        CopyFileToDirectory(dir_ + "/none.gif", target.path());
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        // An unreadable source is reported with its own path.
        EXPECT_EQ(std::string(e.what()), "Cannot open file " + dir_ + "/none.gif");
    }
    try {
        CopyFileToDirectory(dir_ + "/src.gif", dir_ + "/missing/out.gif");
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        // A target inside a folder that does not exist is reported with that target path.
        EXPECT_EQ(std::string(e.what()), "Cannot create file " + dir_ + "/missing/out.gif");
    }
}

}  // namespace
}  // namespace tessaro::wizards

namespace tessaro::wizards {
namespace {

TEST(RtfToHtml, ParagraphsEmphasisGroupsAndHexCharacters) {
    // The font table group is dropped and \par becomes <BR> and a newline. \'95 gives &bull; and
    // \'e9 gives &#233;, and < in text is escaped.
    EXPECT_EQ(RtfToHtml("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 {\\b Ready.}\\par a {\\i x<y} \\'95 caf\\'e9\\par}"),
              "<B>Ready.</B><BR>\na <I>x&lt;y</I> &bull; caf&#233;<BR>\n");
    // \b0 closes the bold it ends, and the space after a control word is part of that word, so one
    // of the two spaces remains.
    EXPECT_EQ(RtfToHtml("\\b bold\\b0  plain"), "<B>bold</B> plain");
    // Nested groups close their tags in reverse order.
    EXPECT_EQ(RtfToHtml("{\\b {\\i both} b}"), "<B><I>both</I> b</B>");
}

}  // namespace
}  // namespace tessaro::wizards
