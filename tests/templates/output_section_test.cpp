/*
 * Tests COutputSectionStack by driving it through FakePage, a host that owns the queries,
 * variables and URL values, splits text on '#', evaluates a small expression language and collects
 * mail. Each test opens a section (output, report or mail), sets its attributes, fills Current()
 * with text, sets and conditions, then closes it and checks the rendered string, the fake's
 * counters or the error WebErrorOf catches. Attributes go between opening and closing; QUERY comes
 * before any nesting and, in mail, before SUBJECT, FROM, TO and CC. One stack is often reused
 * across sections, so each close must leave nothing behind for the next open.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/runtime_file_gate.h"
#include "support/web_exception.h"
#include "engine/templates/core/output_section.h"
#include "engine/templates/core/query_results.h"
#include "tests/common/temp_home.h"
#include "tests/common/web_error_capture.h"

namespace {

// A page with a few queries, variables and URL parameters. Expressions are
// names, "INC(x)" (x + 1) or "ROW()" (the row evaluated for); conditions are
// "name=value".
class FakePage : public COutputSectionHost {
public:
    // Keyed by the name the query reports, not the one passed to AddQuery: tests reach a query
    // added as "q" under "Q".
    std::map<std::string, std::unique_ptr<CTSXQueryImp>> queries;
    std::map<std::string, std::string> variables;
    std::map<std::string, std::string> url;
    std::string runningQuery;
    // What LoopQueryRow reports. A value of 3 makes ROW() evaluate to 2, so the row handed on is
    // one less.
    int loopRow = 0;  // 0: no query loop
    // Counts ResolveParameter calls, so a test can see how often a name is looked up rather than
    // read again.
    int resolutions = 0;
    // Counts CheckRequestTime calls; three rows give three checks.
    int timeChecks = 0;
    // Cleared by a test to provoke the missing-SMTP-server error.
    std::string defaultServer = "smtp.example.com";
    // Messages in the order they were spooled. posted counts MailPosted calls, which do not happen
    // when a later row fails.
    std::vector<SectionMailMessage> mail;
    int posted = 0;

    // Replaces any query stored under the same name, which would leave earlier references to it
    // dangling.
    CTSXQueryImp& AddQuery(const std::string& name, const std::vector<std::string>& columns,
                           const std::vector<std::vector<std::string>>& rows) {
        auto q = std::make_unique<CTSXQueryImp>();
        q->SetName(name);
        for (const auto& c : columns) q->AddColumn(c);
        for (const auto& r : rows) q->AddRow(r);
        CTSXQueryImp& ref = *q;
        queries[q->GetName()] = std::move(q);
        return ref;
    }

    // Splits text into literal and expression runs; "##" is a literal '#'. Example: "a##b#x#c"
    // gives literal "a#b", expression "x", literal "c". A '#' with no closing '#' throws
    // "unmatched".
    std::shared_ptr<const TextRuns> SplitText(const std::string& text) override {
        auto out = std::make_shared<TextRuns>();
        std::string literal;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '#') {
                literal += text[i];
            } else if (i + 1 < text.size() && text[i + 1] == '#') {
                literal += '#';
                ++i;
            } else {
                std::size_t end = text.find('#', i + 1);
                // Reached by "#u#,#": the last '#' has nothing after it.
                if (end == std::string::npos) throw new CWebException("unmatched", "");
                if (!literal.empty()) out->push_back({false, literal});
                literal.clear();
                out->push_back({true, text.substr(i + 1, end - i - 1)});
                i = end;
            }
        }
        if (!literal.empty()) out->push_back({false, literal});
        return out;
    }
    // Looks names up in the running query's columns first, then variables, then URL values. The
    // stack can reuse a column answer, which carries its query and column, and a URL answer,
    // marked fixed, without asking again.
    SectionResolution ResolveParameter(const std::string& name, int row) override {
        ++resolutions;
        SectionResolution r;
        if (CTSXQueryImp* q = FindQuery(runningQuery)) {
            int column = q->GetColumnIndex(name);
            if (column != kColumnUnknown) {
                // A negative row reads the first row.
                r.value = q->GetColumnValue(row < 0 ? 0 : row, column);
                r.currentColumn = true;
                r.query = q;
                r.column = column;
                return r;
            }
        }
        // Variables are not marked fixed, so a value changed by AddSet shows on the next row.
        if (variables.count(name)) {
            r.value = variables[name];
            return r;
        }
        if (url.count(name)) {
            r.value = url[name];
            r.fixed = true;
            return r;
        }
        // An unknown name is an error, not an empty value.
        throw new CWebException(CWebMessage::FromHtml("Error resolving parameter <B>" + name + "</B>"), "");
    }
    // ROW() gives the row. INC(x) evaluates x and adds one, so INC(INC(X)) with X at 10 gives
    // "12". Any other text is resolved as a name.
    std::string EvaluateExpression(const std::string& e, int row) override {
        if (e == "ROW()") return std::to_string(row);
        if (e.rfind("INC(", 0) == 0)
            return std::to_string(std::stoi(EvaluateExpression(e.substr(4, e.size() - 5), row)) + 1);
        return ResolveParameter(e, row).value;
    }
    // "QUOTE(x)": x between quotes the expression's own literals wrote.
    CTracedText EvaluateTracedExpression(const std::string& e, int row) override {
        // Other expressions go to the base class, so only QUOTE differs from plain evaluation.
        if (e.rfind("QUOTE(", 0) != 0) return COutputSectionHost::EvaluateTracedExpression(e, row);
        CTracedText quoted = CTracedText::Literal("'");
        // The true flag records the value's characters as coming from a value; the quotes count as
        // template text.
        quoted.AppendUniform(EvaluateExpression(e.substr(6, e.size() - 7), row), true);
        quoted.AppendLiteral("'");
        return quoted;
    }
    // Used for mail fields such as "Hello #name#", evaluated for each row.
    std::string EvaluateField(const std::string& text, int row) override {
        std::string out;
        const auto runs = SplitText(text);
        for (auto& [isExpression, piece] : *runs)
            out += isExpression ? EvaluateExpression(piece, row) : piece;
        return out;
    }
    // Without '=', eq is npos and npos + 1 wraps to 0, so the evaluated name is compared with the
    // whole condition text.
    bool EvaluateCondition(const std::string& c, int row) override {
        std::size_t eq = c.find('=');
        return EvaluateExpression(c.substr(0, eq), row) == c.substr(eq + 1);
    }
    // Writes the variable ResolveParameter reads, so later rows and later sections see it.
    void SetVariableFromExpression(const std::string& name, const std::string& e, int row) override {
        variables[name] = EvaluateExpression(e, row);
    }
    CTSXQueryImp* FindQuery(const std::string& name) override {
        auto it = queries.find(name);
        return it == queries.end() ? nullptr : it->second.get();
    }
    void CheckRequestTime() override { ++timeChecks; }
    // True only for a positive row; 0 tells the stack there is no enclosing loop.
    bool LoopQueryRow(int& row) override {
        row = loopRow;
        return loopRow > 0;
    }
    // Returns the previous query so the stack can put it back; after a close the tests expect it
    // empty again.
    std::string SetRunningSectionQuery(const std::string& name) override {
        std::string previous = runningQuery;
        runningQuery = name;
        return previous;
    }
    std::string DefaultMailServer() override { return defaultServer; }
    void SpoolMail(const SectionMailMessage& m) override { mail.push_back(m); }
    void MailPosted() override { ++posted; }
    const CRuntimeFileGate& PrivateFiles() override { return files; }
    CRuntimeFileGate files;
};

// One column holding "1" through count.
std::vector<std::vector<std::string>> Numbers(int count) {
    std::vector<std::vector<std::string>> rows;
    for (int i = 1; i <= count; ++i) rows.push_back({std::to_string(i)});
    return rows;
}

// Closing also runs the rows and leaves the stack empty.
TEST(OutputSectionTest, QueryRowsAreListedInOrder) {
    FakePage page;
    page.AddQuery("q", {"name"}, {{"Ann"}, {"Bob"}, {"Cy"}});
    COutputSectionStack sections(page);
    sections.OpenOutput(false);
    sections.OnQuery("q");
    sections.Current()->AddText("#name#,");
    EXPECT_EQ(sections.CloseTopLevel(), "Ann,Bob,Cy,");
    EXPECT_FALSE(sections.IsOpen());
    EXPECT_EQ(page.timeChecks, 3);
    EXPECT_EQ(page.runningQuery, "");
}

// STARTROW counts from 1 and MAXROWS caps the count: start 9, max 5 leaves only rows 9 and 10 of
// ten, and start 11 is past the end.
TEST(OutputSectionTest, RowWindowFromStartRowAndMaxRows) {
    struct Case {
        const char* start;
        const char* max;
        std::string expected;
    } cases[] = {
        {"3", "2", "3,4,"}, {"1", "0", ""}, {"9", "5", "9,10,"}, {"11", "", ""}, {"", "", "1,2,3,4,5,6,7,8,9,10,"}};
    for (const Case& c : cases) {
        FakePage page;
        page.AddQuery("q", {"n"}, Numbers(10));
        COutputSectionStack sections(page);
        sections.OpenOutput(false);
        // Upper case on purpose: the lookup finds the query added as "q".
        sections.OnQuery("Q");
        if (*c.start) sections.OnStartRow(c.start, "");
        if (*c.max) sections.OnMaxRows(c.max, "");
        sections.Current()->AddText("#n#,");
        EXPECT_EQ(sections.CloseTopLevel(), c.expected) << c.start << " " << c.max;
    }
}

// The position text passed in ("[pos]") leads the detail.
TEST(OutputSectionTest, BadRowAttributesAreRefused) {
    FakePage page;
    COutputSectionStack sections(page);
    sections.OpenOutput(false);
    Thrown max = WebErrorOf([&] { sections.OnMaxRows("-2", "[pos]"); });
    EXPECT_EQ(max.message, "An error occurred while attempting to process a TSOUTPUT tag.<P>");
    EXPECT_EQ(max.detail,
              "[pos]The MAXROWS attribute of the TSOUTPUT tag, which evaluates to -2, must be a "
              "non-negative number.<P>");
    Thrown start = WebErrorOf([&] { sections.OnStartRow("0", "[pos]"); });
    EXPECT_EQ(start.detail,
              "[pos]The STARTROW attribute of the TSOUTPUT tag, which evaluates to 0, must be a "
              "positive number.<P>");
    Thrown query = WebErrorOf([&] { sections.OnQuery("nope"); });
    EXPECT_EQ(query.message, "Invalid QUERY specified in TSOUTPUT tag<P>");
}

// With no query and no loop, the body runs once at row 0.
TEST(OutputSectionTest, SectionWithoutQueryRunsOnceOrOnTheLoopRow) {
    FakePage page;
    COutputSectionStack sections(page);
    sections.OpenOutput(false);
    sections.Current()->AddText("[#ROW()#]");
    EXPECT_EQ(sections.CloseTopLevel(), "[0]");

    page.loopRow = 3;
    sections.OpenOutput(false);
    sections.Current()->AddText("[#ROW()#]");
    EXPECT_EQ(sections.CloseTopLevel(), "[2]");

    // MAXROWS does not repeat a section that has no query.
    page.loopRow = 0;
    sections.OpenOutput(false);
    sections.OnMaxRows("1000000000", "");
    sections.Current()->AddText("[#ROW()#]");
    EXPECT_EQ(sections.CloseTopLevel(), "[0]");
}

// A loop closes its section turn after turn: each one resolves its names for itself (a value
// fixed for one section is not the next one's, nor is its query), and another text at the
// same place is split as its own, a text in error too.
TEST(OutputSectionTest, ASectionClosedAgainIsResolvedAndSplitAsItsOwn) {
    // Every turn shares one stack and one FakePage, so anything kept from an earlier turn would
    // show in a later one.
    FakePage page;
    page.AddQuery("q", {"name"}, {{"Ann"}, {"Bob"}});
    page.AddQuery("r", {"name"}, {{"Ro"}});
    COutputSectionStack sections(page);
    // The URL value u changes each turn; a URL value kept from the last turn would show the old
    // letter.
    struct Turn {
        const char* query;
        const char* u;
        const char* text;
        const char* expected;  // null: refused
    } turns[] = {
        {"q", "a", "#name##u#,", "Anna,Boba,"}, {"q", "b", "#name##u#,", "Annb,Bobb,"},
        {"r", "b", "#name##u#,", "Rob,"},       {"", "c", "#u#,", "c,"},
        {"q", "c", "<#name#>", "<Ann><Bob>"},   {"", "d", "#u#,", "d,"},
        {"", "e", "#u#,#", nullptr},            {"", "f", "#u#,", "f,"},
    };
    for (const Turn& t : turns) {
        page.url["u"] = t.u;
        sections.OpenOutput(false);
        if (*t.query) sections.OnQuery(t.query);
        sections.Current()->AddText(t.text);
        // The failing turn throws at close; the next turn must still open and render.
        if (t.expected == nullptr)
            EXPECT_EQ(WebErrorOf([&] { sections.CloseTopLevel(); }).message, "unmatched<P>") << t.text;
        else
            EXPECT_EQ(sections.CloseTopLevel(), t.expected) << t.text << " " << t.u;
    }
}

// A section's text arrives in pieces; a turn's text is its own whether its pieces make the
// last turn's text at that place, a part of it, more than it, or the same with another end.
TEST(OutputSectionTest, ATextReadInPiecesIsTheTurnsOwnWhateverTheLastTurnRead) {
    // The pieces are joined before splitting: "#u" then "#" make the expression "#u#", hence "h".
    FakePage page;
    COutputSectionStack sections(page);
    struct Turn {
        std::vector<const char*> pieces;
        const char* expected;
    } turns[] = {
        {{"#u#", ",[x]"}, "a,[x]"},   {{"#u#,", "[x]"}, "b,[x]"},  {{"#u#,", "[y]"}, "c,[y]"},
        {{"#u#,"}, "d,"},             {{"#u#,", "[y]", "!"}, "e,[y]!"}, {{"", "#u#,[y]!"}, "f,[y]!"},
        {{"#u#,[y]!", ""}, "g,[y]!"}, {{"#u", "#"}, "h"},          {{"x#u#"}, "xi"},
    };
    // The letter moves on each turn, so a turn rendered from the last turn's text shows a stale
    // letter.
    char u = 'a';
    for (const Turn& t : turns) {
        page.url["u"] = std::string(1, u++);
        sections.OpenOutput(false);
        for (const char* piece : t.pieces) sections.Current()->AddText(piece);
        EXPECT_EQ(sections.CloseTopLevel(), t.expected) << t.expected;
    }
}

// GROUP is trimmed, and MAXROWS counts groups, not rows: two groups give "A;B;". "abc" and "ABC"
// form separate groups.
TEST(OutputSectionTest, WithGroupMaxRowsCountsGroups) {
    FakePage page;
    page.AddQuery("q", {"region", "name"},
                  {{"A", "a1"}, {"A", "a2"}, {"B", "b1"}, {"B", "b2"}, {"C", "c1"}, {"abc", "x"}, {"ABC", "y"}});
    COutputSectionStack sections(page);
    sections.OpenOutput(false);
    sections.OnQuery("q");
    sections.OnGroup(" region ");
    sections.OnMaxRows("2", "");
    sections.Current()->AddText("#region#;");
    EXPECT_EQ(sections.CloseTopLevel(), "A;B;");

    sections.OpenOutput(false);
    sections.OnQuery("q");
    sections.OnGroup("region");
    sections.Current()->AddText("#region#;");
    EXPECT_EQ(sections.CloseTopLevel(), "A;B;C;abc;ABC;");
}

// Outer text before and after the nested section renders once per group; the nested section lists
// that group's rows.
TEST(OutputSectionTest, NestedSectionsListEachGroup) {
    FakePage page;
    page.AddQuery("q", {"region", "name"}, {{"A", "a1"}, {"A", "a2"}, {"B", "b1"}, {"C", "c1"}, {"C", "c2"}});
    COutputSectionStack sections(page);
    sections.OpenOutput(false);
    sections.OnQuery("q");
    sections.OnGroup("region");
    sections.Current()->AddText("#region#:[");
    sections.OpenOutput(false);
    // A nested section takes the outer query and may not name its own.
    EXPECT_EQ(sections.Current()->GetQuery(), "Q");
    Thrown nestedQuery = WebErrorOf([&] { sections.OnQuery("q"); });
    EXPECT_EQ(nestedQuery.message, "Invalid use of QUERY attribute on nested TSOUTPUT tag<P>");
    sections.Current()->AddText("#name# ");
    sections.CloseNested(false);
    sections.Current()->AddText("] #region# ");
    EXPECT_EQ(sections.CloseTopLevel(), "A:[a1 a2 ] A B:[b1 ] B C:[c1 c2 ] C ");
}

// QUERY is checked when the nested section opens, GROUP when it closes. A nested section opened
// with true is left alone.
TEST(OutputSectionTest, NestingNeedsQueryAndGroupOnTheOuterSection) {
    FakePage page;
    page.AddQuery("q", {"n"}, Numbers(3));
    COutputSectionStack sections(page);
    sections.OpenOutput(false);
    Thrown noQuery = WebErrorOf([&] { sections.OpenOutput(false); });
    EXPECT_EQ(noQuery.message, "No QUERY attribute specified for top-level TSOUTPUT tag<P>");

    COutputSectionStack grouped(page);
    grouped.OpenOutput(false);
    grouped.OnQuery("q");
    grouped.OpenOutput(false);
    Thrown noGroup = WebErrorOf([&] { grouped.CloseNested(false); });
    EXPECT_EQ(noGroup.message, "No GROUP attribute specified for top-level TSOUTPUT tag<P>");

    // Inside a TSREPORT body, nesting is not this code's business.
    COutputSectionStack report(page);
    report.OpenOutput(false);
    report.OpenOutput(true);
    report.CloseNested(true);
    EXPECT_TRUE(report.IsOpen());
}

// Leaves kMaxSectionNesting sections open, each grouped by g, before trying one more.
TEST(OutputSectionTest, SectionsNestUpToTheBoundAndRunThere) {
    FakePage page;
    page.AddQuery("q", {"g"}, {{"a"}, {"b"}});
    COutputSectionStack sections(page);
    sections.OpenOutput(false);
    sections.OnQuery("q");
    for (std::size_t depth = 1; depth < kMaxSectionNesting; ++depth) {
        sections.OnGroup("g");
        sections.OpenOutput(false);
    }
    sections.Current()->AddText("#g#");
    Thrown deeper = WebErrorOf([&] { sections.OpenOutput(false); });
    EXPECT_EQ(deeper.message, "An error occurred while attempting to process a TSOUTPUT tag.<P>");
    EXPECT_NE(deeper.detail.find("would be nested inside 1000 other sections"), std::string::npos)
        << deeper.detail;
    for (std::size_t depth = 1; depth < kMaxSectionNesting; ++depth) sections.CloseNested(false);
    // Each of the two groups reaches the innermost text once, giving "ab".
    EXPECT_EQ(sections.CloseTopLevel(), "ab");
}

// The set runs after the text on each row, so X shows 10, 11, 12 and ends at 13; the fixed URL
// value U does not change.
TEST(OutputSectionTest, VariablesChangedInTheBodyShowTheirNewValue) {
    FakePage page;
    page.AddQuery("q", {"n"}, Numbers(3));
    page.variables["X"] = "10";
    page.url["U"] = "fixed";
    COutputSectionStack sections(page);
    sections.OpenOutput(false);
    sections.OnQuery("q");
    sections.Current()->AddText("#X#/#U#/#n#,");
    sections.Current()->AddSet("X", "INC(X)");
    EXPECT_EQ(sections.CloseTopLevel(), "10/fixed/1,11/fixed/2,12/fixed/3,");
    EXPECT_EQ(page.variables["X"], "13");
}

// Two names over five rows, each resolved once.
TEST(OutputSectionTest, FixedValuesAreResolvedOnce) {
    FakePage page;
    page.AddQuery("q", {"n"}, Numbers(5));
    page.url["U"] = "u";
    COutputSectionStack sections(page);
    sections.OpenOutput(false);
    sections.OnQuery("q");
    sections.Current()->AddText("#U##n#");
    EXPECT_EQ(sections.CloseTopLevel(), "u1u2u3u4u5");
    EXPECT_EQ(page.resolutions, 2);
}

// Each character of a report body, as recorded: L the template's, v a value's.
std::string Origins(const CTracedText& text) {
    std::string marks;
    for (std::size_t i = 0; i < text.size(); ++i) marks += text.IsValueAt(i) ? 'v' : 'L';
    return marks;
}

// CloseTopLevel fills body with the same text plus an origin per character. "{d} = '" is seven
// template characters, then "Lab" from the value, and the set makes the last X read 11.
TEST(OutputSectionTest, AReportBodyRecordsWhereEachCharacterCameFrom) {
    FakePage page;
    page.url["U"] = "Lab";
    page.variables["X"] = "10";
    COutputSectionStack sections(page);
    sections.OpenReport();
    sections.Current()->AddText("{d} = #QUOTE(U)# or {n} = #X#");
    sections.Current()->AddSet("X", "INC(X)");
    sections.Current()->AddText(" or #U##X#");
    CTracedText body;
    EXPECT_EQ(sections.CloseTopLevel(&body), "{d} = 'Lab' or {n} = 10 or Lab11");
    EXPECT_EQ(body.Text(), "{d} = 'Lab' or {n} = 10 or Lab11");
    EXPECT_EQ(Origins(body), "LLLLLLLvvvLLLLLLLLLLLvvLLLLvvvvv");
}

// Each row takes the first branch whose condition holds. An AddIf with no AddEndIf is refused at
// close.
TEST(OutputSectionTest, ConditionsAreEvaluatedPerRowAndMustBeClosed) {
    FakePage page;
    page.AddQuery("q", {"n"}, Numbers(3));
    COutputSectionStack sections(page);
    sections.OpenOutput(false);
    sections.OnQuery("q");
    COutputSection& body = *sections.Current();
    body.AddIf("n=1");
    body.AddText("one");
    body.AddElseIf("n=2");
    body.AddText("two");
    body.AddElse();
    body.AddText("other");
    body.AddEndIf();
    body.AddText(";");
    EXPECT_EQ(sections.CloseTopLevel(), "one;two;other;");

    sections.OpenOutput(false);
    sections.OnQuery("q");
    sections.Current()->AddIf("n=1");
    sections.Current()->AddText("x");
    Thrown t = WebErrorOf([&] { sections.CloseTopLevel(); });
    EXPECT_NE(t.message.find("are not properly matched"), std::string::npos);
}

// An unknown GROUP column is found only at close, when the query's columns are looked up.
TEST(OutputSectionTest, UnknownGroupColumnAndInvalidTags) {
    FakePage page;
    page.AddQuery("q", {"n"}, Numbers(2));
    COutputSectionStack sections(page);
    sections.OpenOutput(false);
    sections.OnQuery("q");
    sections.OnGroup("nope");
    Thrown t = WebErrorOf([&] { sections.CloseTopLevel(); });
    EXPECT_EQ(t.message, "Invalid column specified in GROUP attribute for TSOUTPUT tag.<P>");
    EXPECT_NE(t.detail.find("The column 'nope' was specified"), std::string::npos);

    // The tag is HTML-escaped into the detail.
    Thrown tag = WebErrorOf([] { ThrowInvalidSectionTag("<TSQUERY>"); });
    EXPECT_EQ(tag.message, "Error processing TSOUTPUT tag<P>");
    EXPECT_EQ(tag.detail.rfind("The tag <B>&lt;TSQUERY&gt;</B> was parsed from within a TSOUTPUT section.", 0), 0u);
}

// Writes a.txt into the temp folder and adds rows whose name holds a CR LF and a second header
// line, with the file column naming the attachment.
class MailSectionTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        if (HasFatalFailure()) return;
        std::ofstream(dir_ + "/a.txt") << "attached";
        page_.AddQuery(
            "q", {"email", "name", "file"},
            {{"ann@example.com", "Ann\r\nBcc: evil@example.com", "a.txt"}, {"bob@example.com", "Bob", "a.txt"}});
    }
    // QUERY goes before SUBJECT, FROM and TO, as the mail section requires. The reference comes
    // from Current() just after opening.
    COutputSection& OpenMail() {
        sections_.OpenMail();
        sections_.OnQuery("q");
        COutputSection& mail = *sections_.Current();
        sections_.OnSubject("Hello #name#");
        sections_.OnFrom("shop@example.com");
        sections_.OnTo("#email#");
        return mail;
    }
    FakePage page_;
    COutputSectionStack sections_{page_};
};

// One message per row but only one MailPosted call. The subject loses the row's CR LF while the
// body keeps it. CC loses its trailing newline, and the attachment path is evaluated per row.
TEST_F(MailSectionTest, OneMessagePerRowWithFieldsFromTheRow) {
    COutputSection& mail = OpenMail();
    sections_.OnCc("boss@example.com\n");
    mail.SetHtmlMail();
    mail.SetPort(2525);
    mail.SetMimeAttach(dir_ + "/#file#");
    mail.AddText("Dear #name#");
    EXPECT_EQ(sections_.CloseTopLevel(), "");
    ASSERT_EQ(page_.mail.size(), 2u);
    EXPECT_EQ(page_.posted, 1);
    const SectionMailMessage& first = page_.mail[0];
    EXPECT_EQ(first.server, "smtp.example.com");
    EXPECT_EQ(first.port, 2525);
    EXPECT_EQ(first.timeout, -1);
    EXPECT_EQ(first.to, "ann@example.com");
    EXPECT_EQ(first.subject, "Hello AnnBcc: evil@example.com");
    EXPECT_EQ(first.cc, "boss@example.com");
    EXPECT_EQ(first.attachment, dir_ + "/a.txt");
    EXPECT_TRUE(first.html);
    EXPECT_EQ(first.body, "Dear Ann\r\nBcc: evil@example.com");
    EXPECT_EQ(page_.mail[1].subject, "Hello Bob");
}

// The third row names a missing file: the two earlier messages stay spooled and nothing is posted.
TEST_F(MailSectionTest, AttachmentsAreCheckedOnceEvaluated) {
    page_.queries["Q"]->AddRow({"cy@example.com", "Cy", "missing.txt"});
    COutputSection& mail = OpenMail();
    mail.SetMimeAttach(dir_ + "/#file#");
    mail.AddText("x");
    Thrown t = WebErrorOf([&] { sections_.CloseTopLevel(); });
    EXPECT_EQ(t.message, "Syntax error in TSMAIL tag<P>");
    EXPECT_NE(t.detail.find("An invalid file name (" + dir_ + "/missing.txt)"), std::string::npos);
    EXPECT_EQ(page_.mail.size(), 2u);  // earlier rows stay spooled
    EXPECT_EQ(page_.posted, 0);
}

// Each check uses a section that satisfies all the earlier ones, so the message shows which rule
// failed; nothing is spooled.
TEST_F(MailSectionTest, ValidationOrderAndQueryFirst) {
    sections_.OpenMail();
    sections_.OnSubject("s");
    Thrown late = WebErrorOf([&] { sections_.OnQuery("q"); });
    EXPECT_EQ(late.message, "Syntax error in TSMAIL tag<P>");
    EXPECT_EQ(late.detail,
              "The syntax of the TSMAIL tag requires that you specify the QUERY attribute prior to "
              "specifying the SUBJECT, FROM, TO, or CC attributes. <P>");

    page_.defaultServer.clear();
    COutputSectionStack other(page_);
    other.OpenMail();
    Thrown server = WebErrorOf([&] { other.CloseTopLevel(); });
    EXPECT_EQ(server.message, "No SMTP Server Specified for TSMAIL<P>");

    other.OpenMail();
    other.Current()->SetServer("mx");
    other.OnSubject("s");
    other.OnFrom("f");
    Thrown to = WebErrorOf([&] { other.CloseTopLevel(); });
    EXPECT_NE(to.detail.find("TO attribute"), std::string::npos);

    other.OpenMail();
    other.Current()->SetServer("mx");
    other.OnSubject("s");
    other.OnFrom("f");
    other.OnTo("t");
    other.Current()->SetMimeAttach(dir_ + "/none.txt");
    Thrown attach = WebErrorOf([&] { other.CloseTopLevel(); });
    EXPECT_NE(attach.detail.find("none.txt"), std::string::npos);
    EXPECT_TRUE(page_.mail.empty());
}

// Without GROUP, the nested section inside a mail runs over every row, giving one message that
// lists them all.
TEST_F(MailSectionTest, NestedBodyWithoutGroupSendsOneMessageListingAllRows) {
    COutputSection& mail = OpenMail();
    mail.AddText("Rows:");
    sections_.OpenOutput(false);
    sections_.Current()->AddText(" #name#");
    sections_.CloseNested(false);
    sections_.CloseTopLevel();
    ASSERT_EQ(page_.mail.size(), 1u);
    EXPECT_EQ(page_.mail[0].body, "Rows: Ann\r\nBcc: evil@example.com Bob");
}

}  // namespace
