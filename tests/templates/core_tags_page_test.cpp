// Templates using the core tags, run through a whole page over a SQLite data source.
#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

#include <sql.h>
#include <sqlext.h>

#include "database/access/connection_pool.h"
#include "engine/expressions/expression_driver.h"
#include "engine/templates/scopes/page_scopes.h"
#include "engine/templates/pages/pooled_data_sources.h"
#include "engine/templates/interpreter/template_page.h"
#include "sqlite_page_site.h"
#include "template_test_site.h"
#include "tests/common/ci_require.h"
#include "tests/common/file_text.h"
#include "tests/common/odbc_test_config.h"
#include "tests/common/pg_test_server.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Each row of q writes its name and then a comma, so the three people ordered by id give
// Ann,Bob,Cy, with the comma kept after the last row as well.
TEST_F(CoreTagsPage, QueryRowsListedInAnOutputSection) {
    PageOutcome out =
        RunText(Query("q", "SELECT name FROM people ORDER BY id") + "<TSOUTPUT QUERY=\"q\">#name#,</TSOUTPUT>");
    // ASSERT stops the test here if the page failed, and streams the page's error title and detail
    // so the failure message shows why.
    ASSERT_FALSE(out.failed) << out.title << out.detail;
    EXPECT_EQ(out.body, "Ann,Bob,Cy,");
}

TEST_F(CoreTagsPage, ExpressionsInAnOutputSectionAreEvaluatedForEachRow) {
    // Only a bare name is resolved once for the section; an expression with an operator is
    // evaluated for each row, as one with a function call is.
    PageOutcome out = RunText(Query("q", "SELECT id FROM people ORDER BY id") + "<TSSET n = 10>" +
                              "<TSOUTPUT QUERY=\"q\">#id + 1#:#n + id#:#Len(id)#,</TSOUTPUT>");
    ASSERT_FALSE(out.failed) << out.title << out.detail;
    // With ids 1 to 3 and n set to 10, each row gives id + 1, then 10 + id, then the length of the
    // one-digit id, which yields 2:11:1, 3:12:1 and 4:13:1.
    EXPECT_EQ(out.body, "2:11:1,3:12:1,4:13:1,");
}

TEST_F(CoreTagsPage, ANameLookedUpAgainFollowsWhatItNowNames) {
    // The same names, looked up row after row, while what they name changes between looks:
    // the current query, a variable of the same name, a query entered again with its columns
    // in another order, then without the column.
    const std::string names = "<TSOUTPUT>[#id + 0#|#Len(region)#|#q.id + 0#|#id#]</TSOUTPUT>";
    // In q's loop, id and region come from the row, so rows 1 and 2 give [1|1|1|1] and [2|1|2|2].
    // In r's loop, id is 13 and region is 'ab' (length 2), while q.id still reads 1.
    PageOutcome out = RunText(
        Query("q", "SELECT id, region FROM people WHERE id < 3 ORDER BY id") + "<TSSET id = 7><TSSET region = 'xyz'>" +
        Query("r", "SELECT id + 10 AS id, 'ab' AS region FROM people WHERE id = 3") + "<TSLOOP QUERY=\"q\">" +
        names + "</TSLOOP>;<TSLOOP QUERY=\"r\">" + names + "</TSLOOP>;<TSOUTPUT>#id + 0#,#Len(region)#</TSOUTPUT>;" +
        "<TSLOOP INDEX=\"i\" FROM=\"1\" TO=\"3\"><TSIF i IS 1><TSSET cols = 'id AS a, region AS b'>"
        "<TSELSEIF i IS 2><TSSET cols = 'region AS b, id AS a'><TSELSE><TSSET cols = 'region AS b'></TSIF>" +
        Query("v", "SELECT #cols# FROM people WHERE id = #i#") +
        "<TSOUTPUT>[#v.a#|#v.b#|#v.a + 0#|#Len(v.b)#]</TSOUTPUT></TSLOOP>");
    // The page is expected to fail, yet the body written before the failing third pass is kept and
    // compared.
    ASSERT_TRUE(out.failed);
    // Outside any loop the variables answer: 7, and 3 for the length of 'xyz'. The last loop
    // queries v anew on each pass, so a and b are found by name whatever their column order. The
    // third pass selects only b, so v.a is not found and the page fails.
    EXPECT_EQ(out.body, "[1|1|1|1][2|1|2|2];[13|2|1|13];7,3;[1|A|1|1][2|A|2|1]");
    EXPECT_THAT(out.detail, HasSubstr("The column named 'A' is not a part of the query named 'V'"));
}

// GROUP runs the outer body once for each run of equal region values. The nested TSOUTPUT, which
// names no query, walks only that group's rows, giving A for Ann and Bob and B for Cy.
TEST_F(CoreTagsPage, GroupedOutputWithNestedSection) {
    PageOutcome out =
        RunText(Query("q", "SELECT name, region FROM people ORDER BY region, id") +
                "<TSOUTPUT QUERY=\"q\" GROUP=\"region\">#region#:<TSOUTPUT>#name# </TSOUTPUT>;</TSOUTPUT>");
    ASSERT_FALSE(out.failed) << out.title << out.detail;
    EXPECT_EQ(out.body, "A:Ann Bob ;B:Cy ;");
}

// Four loop kinds are separated by bars. The first walks query rows, with a TSIF/TSELSEIF chain
// choosing ! or ?. The second walks a list whose empty middle item adds nothing to the body. The
// third re-evaluates its condition after each pass that increments n. The fourth counts an index
// from 1 to 3 inclusive.
TEST_F(CoreTagsPage, LoopsOverQueryListIndexAndCondition) {
    PageOutcome out =
        RunText(Query("q", "SELECT name FROM people ORDER BY id") +
                "<TSLOOP QUERY=\"q\"><TSOUTPUT>#name#</TSOUTPUT><TSIF #name# IS \"Ann\">!"
                "<TSELSEIF #name# IS \"Bob\">?</TSIF>,</TSLOOP>|"
                "<TSLOOP LIST=\"a,,b\" INDEX=\"x\"><TSOUTPUT>#x#</TSOUTPUT></TSLOOP>|"
                "<TSSET n = 0><TSLOOP CONDITION=\"n LT 3\"><TSSET n = n + 1><TSOUTPUT>#n#</TSOUTPUT></TSLOOP>|"
                "<TSLOOP INDEX=\"i\" FROM=\"1\" TO=\"3\"><TSOUTPUT>#i#</TSOUTPUT></TSLOOP>");
    ASSERT_FALSE(out.failed) << out.title << out.detail;
    EXPECT_EQ(out.body, "Ann!,Bob?,Cy,|ab|123|123");
}

// A closing /TSLOOP has to be found both when it is the last text of the template and when another
// tag follows it at once; the variable set after the loop must still be output.
TEST_F(CoreTagsPage, LoopEndingTheTemplateOrFollowedByATag) {
    PageOutcome atEnd = RunText("<TSLOOP INDEX=\"i\" FROM=\"1\" TO=\"3\"><TSOUTPUT>#i#</TSOUTPUT></TSLOOP>");
    ASSERT_FALSE(atEnd.failed) << atEnd.title << atEnd.detail;
    EXPECT_EQ(atEnd.body, "123");
    PageOutcome tagAfter = RunText(
        "<TSLOOP INDEX=\"i\" FROM=\"1\" TO=\"2\">[<TSOUTPUT>#i#</TSOUTPUT>]</TSLOOP><TSSET x = "
        "5><TSOUTPUT>#x#</TSOUTPUT>");
    ASSERT_FALSE(tagAfter.failed) << tagAfter.title << tagAfter.detail;
    EXPECT_EQ(tagAfter.body, "[1][2]5");
}

// The quoted #who# inside the SQL is replaced before the query runs, so only Bob's id 2 is found.
// Inside the loop, the query named one runs again on each pass with the new i, whereas a second
// query of the same name at top level is refused.
TEST_F(CoreTagsPage, SetVariableUsedInAQueryAndQueryRerunInALoop) {
    PageOutcome out =
        RunText("<TSSET who = \"Bob\">" + Query("q", "SELECT id FROM people WHERE name = '#who#'") +
                "<TSOUTPUT QUERY=\"q\">#id#</TSOUTPUT>|"
                "<TSLOOP INDEX=\"i\" FROM=\"1\" TO=\"3\">" +
                Query("one", "SELECT name FROM people WHERE id = #i#") + "<TSOUTPUT>#one.name#</TSOUTPUT></TSLOOP>");
    ASSERT_FALSE(out.failed) << out.title << out.detail;
    EXPECT_EQ(out.body, "2|AnnBobCy");
}

// The spaces around the header value are trimmed, and TSABORT ends the page, so only the text
// before it, a, reaches the body.
TEST_F(CoreTagsPage, HeaderAbortAndParam) {
    PageOutcome header = RunText("<TSHEADER NAME=\"Refresh\" VALUE=\" 5 \">a<TSABORT>b");
    ASSERT_FALSE(header.failed) << header.title << header.detail;
    EXPECT_THAT(header.headers, HasSubstr("Refresh: 5\n"));
    EXPECT_EQ(header.body, "a");

    // x keeps its DEFAULT because the request carries no x, while y=url from the query string
    // overrides the default d.
    PageOutcome param = RunText(
        "<TSPARAM NAME=\"x\" DEFAULT=\"0\"><TSPARAM NAME=\"y\" DEFAULT=\"d\"><TSOUTPUT>#x#/#y#</TSOUTPUT>", "y=url");
    ASSERT_FALSE(param.failed) << param.title << param.detail;
    EXPECT_EQ(param.body, "0/url");

    // A TSPARAM with no DEFAULT and no matching request value fails the page, and the title names
    // the parameter.
    PageOutcome missing = RunText("<TSPARAM NAME=\"z\">");
    EXPECT_TRUE(missing.failed);
    EXPECT_EQ(missing.title, "Required parameter <B>z</B> not found<P>");
}

// TSABORT inside the included file ends the whole page, not just the include, so neither never nor
// after is written.
TEST_F(CoreTagsPage, AbortInAnIncludedTemplateStopsTheIncludingOne) {
    Write("inner.tsm", "in<TSABORT>never");
    PageOutcome out = RunText("before<TSINCLUDE TEMPLATE=\"inner.tsm\">after");
    ASSERT_FALSE(out.failed) << out.title << out.detail;
    EXPECT_EQ(out.body, "beforein");
}

// The expected header shows a single # where the attribute has ##. The client token parameters are
// added after a=1 and before the #top fragment, and output after TSLOCATION, here y, is not
// written.
TEST_F(CoreTagsPage, LocationRedirectsWithTheClientToken) {
    PageOutcome out = RunText("<TSAPPLICATION CLIENTMANAGEMENT=\"yes\">x<TSLOCATION URL=\"next.tsm?a=1##top\">y");
    ASSERT_FALSE(out.failed) << out.title << out.detail;
    EXPECT_THAT(out.headers, HasSubstr("Location: next.tsm?a=1&TSID=1&TSTOKEN="));
    EXPECT_THAT(out.headers, HasSubstr("#top\n"));
    EXPECT_THAT(out.body, Not(HasSubstr("y")));
}

TEST_F(CoreTagsPage, ConditionalMismatchAndBadClientManagement) {
    // The value perhaps is not accepted for CLIENTMANAGEMENT, and the page fails on this tag.
    PageOutcome bad = RunText("<TSAPPLICATION CLIENTMANAGEMENT=\"perhaps\">");
    EXPECT_TRUE(bad.failed);
    // The tag's line comes first, then what is wrong with it.
    EXPECT_EQ(bad.detail.rfind("The error occurred on (or near) line 1 of the template file ", 0), 0u) << bad.detail;
    EXPECT_THAT(bad.detail, HasSubstr("</PRE><P>Invalid attribute value.<P>"));
    // A TSLOOP that is never closed fails with a message about the count of opening and closing
    // tags.
    PageOutcome open = RunText("<TSLOOP INDEX=\"i\" FROM=\"1\" TO=\"2\">x");
    EXPECT_TRUE(open.failed);
    // Only a substring of the title is checked, so any text around the count message is allowed.
    EXPECT_THAT(open.title, HasSubstr("There are more TSLOOP tags than there are /TSLOOP tags."));
}

// The outer TSIF is followed by TSELSE and then TSELSEIF and is never closed. The title lists
// every conditional tag in order, HTML-escaped, indented one step deeper for the nested TSIF and
// one step back for its /TSIF.
TEST_F(CoreTagsPage, MismatchedConditionalsListTheTagsSeen) {
    PageOutcome out = RunText("<TSIF TRUE>a<TSIF 1 LT 2>b</TSIF><TSELSE>c<TSELSEIF FALSE>");
    ASSERT_TRUE(out.failed);
    EXPECT_THAT(out.title, HasSubstr("detected:<P> <PRE>\n    &lt;TSIF TRUE &gt;\n      &lt;TSIF 1 LT 2 &gt;\n"
                                     "    &lt;/TSIF&gt;\n    &lt;TSELSE&gt;\n    &lt;TSELSEIF FALSE &gt;\n</PRE>\n"));
    // rfind with position 0 holds only for a prefix, so the detail must start with the line note;
    // the template's file name follows it.
    EXPECT_EQ(out.detail.rfind("The error occurred on (or near) line 1 of the template file ", 0), 0u) << out.detail;
    EXPECT_THAT(out.detail, HasSubstr("</PRE><P>Error in conditional evaluation tags.<P>"));
}

// An include inside a loop is run again on each pass, writing p three times with its comma.
TEST_F(CoreTagsPage, LoopsWithIncludesAndBreaks) {
    Write("part.tsm", "p");
    PageOutcome repeated =
        RunText("<TSLOOP INDEX=\"i\" FROM=\"1\" TO=\"3\"><TSINCLUDE TEMPLATE=\"part.tsm\">,</TSLOOP>");
    ASSERT_FALSE(repeated.failed) << repeated.title << repeated.detail;
    EXPECT_EQ(repeated.body, "p,p,p,");

    // A /TSLOOP supplied only by the included file does not close the loop of the including
    // template.
    Write("end.tsm", "</TSLOOP>");
    PageOutcome crossing = RunText("<TSLOOP INDEX=\"i\" FROM=\"1\" TO=\"2\">x<TSINCLUDE TEMPLATE=\"end.tsm\">");
    EXPECT_TRUE(crossing.failed);
    EXPECT_THAT(crossing.title, HasSubstr("are not matched"));

    // When i is 2, TSBREAK leaves the loop at once. The ] after the TSIF is skipped on that pass,
    // and the text after /TSLOOP follows directly.
    PageOutcome broken = RunText(
        "<TSLOOP INDEX=\"i\" FROM=\"1\" TO=\"5\"><TSOUTPUT>[#i#</TSOUTPUT>"
        "<TSIF i IS 2><TSBREAK></TSIF>]</TSLOOP>done");
    ASSERT_FALSE(broken.failed) << broken.title << broken.detail;
    EXPECT_EQ(broken.body, "[1][2done");

    // A TSIF the body leaves open is closed when the loop ends.
    PageOutcome openIf = RunText("<TSLOOP INDEX=\"i\" FROM=\"1\" TO=\"2\"><TSIF TRUE>x</TSLOOP>shown");
    ASSERT_FALSE(openIf.failed) << openIf.title << openIf.detail;
    EXPECT_EQ(openIf.body, "xxshown");
}

// Each row of q spools its own message file, with #name# resolved per row in SUBJECT, TO and the
// message body. The page body holds only the text after the section.
TEST_F(CoreTagsPage, MailSectionsSpoolOneMessagePerRow) {
    Set("Mail", "MailServer", "smtp.example.com");
    PageOutcome out =
        RunText(Query("q", "SELECT name FROM people ORDER BY id") +
                "<TSMAIL QUERY=\"q\" SUBJECT=\"Hi #name#\" FROM=\"shop@example.com\" TO=\"#name#@example.com\">"
                "Dear #name#</TSMAIL>sent");
    ASSERT_FALSE(out.failed) << out.title << out.detail;
    EXPECT_EQ(out.body, "sent");
    // Directory iteration order is unspecified, so the messages are sorted on their text from To:
    // onward, which puts Ann, Bob and Cy at indexes 0, 1 and 2.
    std::vector<std::string> messages;
    for (const auto& entry : std::filesystem::directory_iterator(home() + "/Mail/SPOOL")) {
        messages.push_back(tessaro::test::ReadFileText(entry.path()));
    }
    // Three files are expected: one per row of q and no more.
    ASSERT_EQ(messages.size(), 3u);
    std::sort(messages.begin(), messages.end(), [](const std::string& a, const std::string& b) {
        return a.substr(a.find("To: ")) < b.substr(b.find("To: "));
    });
    EXPECT_THAT(messages[0], HasSubstr("To: Ann@example.com\r\n"));
    EXPECT_THAT(messages[0], HasSubstr("Subject: Hi Ann\r\n"));
    EXPECT_THAT(messages[0], HasSubstr("X-Mailer: Brendlow Tessaro 2.0\r\n\r\nDear Ann"));
    // The configured mail server is written into each spooled message; Cy's message is the one
    // checked.
    EXPECT_THAT(messages[2], HasSubstr("Server: smtp.example.com\r\n"));
}

// Four distinct refusals are checked: the name form for a query, the same name used twice at top
// level, a /TSQUERY with no opening tag, and a TSQUERY placed inside a TSOUTPUT section.
TEST_F(CoreTagsPage, QueryErrorsOfThePage) {
    PageOutcome form = RunText("<TSQUERY NAME=\"form\" DATASOURCE=\"" + dsn_ + "\">SELECT 1</TSQUERY>");
    EXPECT_EQ(form.title, "Invalid TSQUERY name<P>");
    PageOutcome twice = RunText(Query("q", "SELECT 1") + Query("q", "SELECT 2"));
    EXPECT_EQ(twice.title, "Duplicate TSQUERY name<P>");
    PageOutcome stray = RunText("</TSQUERY>");
    EXPECT_EQ(stray.title, "Invalid syntax for TSQUERY tag<P>");
    PageOutcome inSection = RunText(Query("q", "SELECT 1") + "<TSOUTPUT QUERY=\"q\"><TSQUERY NAME=\"x\"></TSOUTPUT>");
    EXPECT_EQ(inSection.title, "Error processing TSOUTPUT tag<P>");
}

// The page runs against a PostgreSQL server through ODBC instead of SQLite.
class CoreTagsPagePostgres : public CoreTagsPage {
protected:
    void SetUp() override {
        // Started before the site's private TMPDIR, which the server's user cannot reach.
        tessaro::database::OdbcTestConfig::Instance();
        tessaro::database::PgTestServer::Instance();
        CoreTagsPage::SetUp();
    }
};

// REQUIRE_OR_SKIP skips rather than fails when no server is reachable. The process id in the table
// name gives each test process its own table.
TEST_F(CoreTagsPagePostgres, SameQueryPageOnPostgres) {
    auto& pg = tessaro::database::PgTestServer::Instance();
    REQUIRE_OR_SKIP(pg.Available(), "PostgreSQL not available: " << pg.Reason());
    const std::string table = "tags_page_" + std::to_string(getpid());
    // The lambda builds a TSQUERY for the server's data source and user. An empty name leaves out
    // NAME, which the CREATE, INSERT and DROP statements do without.
    auto query = [&](const std::string& name, const std::string& sql) {
        return "<TSQUERY " + (name.empty() ? std::string() : "NAME=\"" + name + "\" ") + "DATASOURCE=\"" +
               tessaro::database::PgTestServer::kDsn + "\" USERNAME=\"" + tessaro::database::PgTestServer::kUser +
               "\">" + sql + "</TSQUERY>";
    };
    // Creation, inserts, the listing and the drop all run in one page in that order, so the
    // expected body matches the SQLite one.
    PageOutcome out = RunText(query("", "CREATE TABLE " + table + " (id int, name varchar(20))") +
                              query("", "INSERT INTO " + table + " VALUES (1, 'Ann'), (2, 'Bob'), (3, 'Cy')") +
                              query("q", "SELECT name FROM " + table + " ORDER BY id") +
                              "<TSOUTPUT QUERY=\"q\">#name#,</TSOUTPUT>" + query("", "DROP TABLE " + table));
    ASSERT_FALSE(out.failed) << out.title << out.detail;
    EXPECT_EQ(out.body, "Ann,Bob,Cy,");
}

// Output written before TSCONTENT is dropped and only the text after it is kept.
TEST_F(CoreTagsPage, ContentTypeAndFileReplies) {
    PageOutcome typed = RunText("dropped<TSCONTENT TYPE=\"text/plain\">kept");
    ASSERT_FALSE(typed.failed) << typed.title << typed.detail;
    EXPECT_EQ(typed.body, "kept");
    // Beside the template: a file directly in the runtime root is private.
    std::string file = home() + "/docs/reply.txt";
    std::ofstream(file) << "file body";
    // With FILE, the text after the tag is not written to the body.
    PageOutcome withFile = RunText("x<TSCONTENT TYPE=\"text/plain\" FILE=\"" + file + "\" DELETEFILE=\"yes\">after");
    ASSERT_FALSE(withFile.failed) << withFile.title << withFile.detail;
    EXPECT_THAT(withFile.body, Not(HasSubstr("after")));
    // A FILE that does not exist and a path containing .. both give the same title; only the ..
    // case has its detail checked.
    PageOutcome missing = RunText("<TSCONTENT TYPE=\"text/plain\" FILE=\"" + home() + "/none.txt\">");
    EXPECT_EQ(missing.title, "Invalid TSCONTENT tag<P>");
    PageOutcome dotted = RunText("<TSCONTENT TYPE=\"text/plain\" FILE=\"" + home() + "/../x.txt\">");
    EXPECT_EQ(dotted.title, "Invalid TSCONTENT tag<P>");
    EXPECT_THAT(dotted.detail, HasSubstr("is illegal."));
}

// Posting age=abc along with the field age_INTEGER makes the page show the error template from the
// application template, with its list of invalid fields in place of page.tsm's text. Posting
// age=42 with the same field lets page.tsm run.
TEST_F(CoreTagsPage, ValidationErrorPageFromTheApplicationTemplate) {
    Write("Application.tsm", "<TSERROR TYPE=\"Validation\" TEMPLATE=\"invalid.htm\">");
    Write("invalid.htm", "Fix: #ERROR.INVALIDFIELDS#");
    Write("page.tsm", "accepted");
    std::map<std::string, std::string> cgi = Script("/page.tsm");
    cgi["REQUEST_METHOD"] = "POST";
    cgi["CONTENT_TYPE"] = "application/x-www-form-urlencoded";
    const std::string body = "age=abc&age_INTEGER=Age+must+be+a+number";
    cgi["CONTENT_LENGTH"] = std::to_string(body.size());
    PageOutcome out = RunPage<CQueryPage>(cgi, body);
    ASSERT_FALSE(out.failed) << out.title << out.detail;
    EXPECT_EQ(out.body.rfind("Fix: <UL><LI>", 0), 0u) << out.body;
    EXPECT_THAT(out.body, Not(HasSubstr("accepted")));

    cgi = Script("/page.tsm");
    cgi["REQUEST_METHOD"] = "POST";
    cgi["CONTENT_TYPE"] = "application/x-www-form-urlencoded";
    const std::string good = "age=42&age_INTEGER=Age+must+be+a+number";
    cgi["CONTENT_LENGTH"] = std::to_string(good.size());
    // With the valid value the body is page.tsm's text alone.
    EXPECT_EQ(RunPage<CQueryPage>(cgi, good).body, "accepted");
}

// The page is run by hand to catch the CWebException it throws. Its page text comes from err.htm:
// MAILTO fills error.mailto, the query string a=<b> appears HTML-escaped, and the diagnostics hold
// the missing-parameter message.
TEST_F(CoreTagsPage, RequestErrorPageReplacesTheEnginesPage) {
    Write("err.htm", "Sorry: #error.mailto# [#ERROR.QUERYSTRING#] #ERROR.DIAGNOSTICS#");
    Write("page.tsm",
          "<TSERROR TYPE=\"request\" TEMPLATE=\"err.htm\" MAILTO=\"web@example.com\"><TSPARAM NAME=\"nope\">");
    TestRequest request(Script("/page.tsm", "a=<b>"));
    request.ParseCgiEnvironment();
    NullChannel channel;
    CReplyWriter writer(&channel);
    CQueryPage page(services().Services());
    std::string pageText, message;
    // The exception is thrown by pointer and is released with its Delete method once its two texts
    // are copied.
    try {
        page.Run(nullptr, settings(), &request, &writer);
    } catch (CWebException* e) {
        pageText = e->GetPageText();
        message = e->GetMessage();
        e->Delete();
    }
    // Finish runs after Run whether Run returned or threw.
    page.Finish();
    EXPECT_EQ(message, "Required parameter <B>nope</B> not found<P>");
    EXPECT_EQ(pageText.rfind("Sorry: web@example.com [a=&lt;b&gt;] Required parameter <B>nope</B> not found", 0), 0u)
        << pageText;

    // TYPE exception is not accepted for TSERROR. ReadBack returns the written file's text so that
    // it can run through RunText.
    Write("page.tsm", "<TSERROR TYPE=\"exception\" TEMPLATE=\"err.htm\">");
    EXPECT_EQ(RunText(ReadBack("page.tsm")).title, "Invalid TSERROR Tag<P>");
}

}  // namespace
