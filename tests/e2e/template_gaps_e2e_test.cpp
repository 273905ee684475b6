// Through the whole road (lighttpd -> ksml -> tsengine): the open TSQUERY block,
// client variables over several requests, and the application's own error pages.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "e2e_odbc.h"
#include "site_test.h"
#include "tests/common/ci_require.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using e2e::CookieValue;

// The engine is installed and the web server started before each test. If the server fails to
// start, the test stops with the server log.
class TemplatePagesThroughWebServer : public e2e::SiteTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(site.InstallEngine());
        ASSERT_TRUE(site.StartWebServer()) << site.WebServerLog();
    }
};

// The first visit counts 1. LASTVISIT prints as an ODBC timestamp literal, so the first 8
// characters are "1;{ts '2". URLTOKEN is "TSID=1&TSTOKEN=" followed by the token that came back as
// a cookie.
TEST_F(TemplatePagesThroughWebServer, ClientIsCountedOnEveryVisitAndItsCookiesResent) {
    site.WriteDocument("visit.tsm",
                       "<TSAPPLICATION NAME=\"shop\" CLIENTMANAGEMENT=\"YES\">"
                       "<TSOUTPUT>#CLIENT.HITCOUNT#;#CLIENT.LASTVISIT#;#CLIENT.URLTOKEN#</TSOUTPUT>");
    auto first = site.Get("/visit.tsm");
    ASSERT_EQ(first.status, 200) << first.error << site.WebServerLog();
    std::string token = CookieValue(first, "TSTOKEN");
    ASSERT_FALSE(token.empty()) << first.headers;
    EXPECT_EQ(first.body.substr(0, 8), "1;{ts '2") << first.body;
    EXPECT_THAT(first.body, HasSubstr("'};TSID=1&TSTOKEN=" + token));

    // By cookie, then by URL parameters: the same client, one more hit each time,
    // and the identifying cookies come back with each reply.
    auto byCookie = e2e::HttpRequest(site.port(), "GET", "/visit.tsm", {"Cookie: TSID=1; TSTOKEN=" + token});
    // The second hit, identified by cookie, counts 2. The third, identified by URL parameters,
    // counts 3, so both ways reach the same client record.
    EXPECT_EQ(byCookie.body.substr(0, 2), "2;") << byCookie.body;
    EXPECT_EQ(CookieValue(byCookie, "TSID"), "1") << byCookie.headers;
    EXPECT_EQ(CookieValue(byCookie, "TSTOKEN"), token);
    auto byUrl = site.Get("/visit.tsm?TSID=1&TSTOKEN=" + token);
    EXPECT_EQ(byUrl.body.substr(0, 2), "3;") << byUrl.body;
    EXPECT_EQ(CookieValue(byUrl, "TSID"), "1") << byUrl.headers;

    // Without the tag the client is neither opened nor told its id.
    auto plain = Page("plain.tsm", "no client", "TSID=1&TSTOKEN=" + token);
    EXPECT_EQ(plain.body, "no client");
    EXPECT_TRUE(plain.Headers("Set-Cookie").empty()) << plain.headers;
}

TEST_F(TemplatePagesThroughWebServer, ApplicationErrorPagesReplaceTheEnginesPages) {
    // shop/Application.tsm sends Validation errors to invalid.htm and Request errors to oops.htm.
    // The oops page prints the MAILTO address through ERROR.MAILTO.
    site.WriteDocument("shop/Application.tsm",
                       "<TSERROR TYPE=\"Validation\" TEMPLATE=\"invalid.htm\">"
                       "<TSERROR TYPE=\"Request\" TEMPLATE=\"oops.htm\" MAILTO=\"web@example.com\">");
    site.WriteDocument("shop/invalid.htm", "<H1>Please correct</H1>#ERROR.INVALIDFIELDS#");
    site.WriteDocument("shop/oops.htm", "Oops [#ERROR.DIAGNOSTICS#] mail #ERROR.MAILTO# query [#ERROR.QUERYSTRING#]");
    site.WriteDocument("shop/order.tsm", "ordered<TSPARAM NAME=\"item\">");

    // The rule QTY_INTEGER fails for the value "many". The Validation page then answers with
    // status 200, and order.tsm never runs, so "ordered" is absent.
    const std::string bad = "QTY=many&QTY_INTEGER=";
    auto invalid = e2e::HttpRequest(site.port(), "POST", "/shop/order.tsm",
                                    {"Content-Type: application/x-www-form-urlencoded"}, bad);
    ASSERT_EQ(invalid.status, 200) << invalid.error << site.WebServerLog();
    EXPECT_EQ(invalid.body.rfind("<H1>Please correct</H1><UL><LI>", 0), 0u) << invalid.body;
    EXPECT_THAT(invalid.body, HasSubstr("(you entered 'many')"));
    EXPECT_THAT(invalid.body, Not(HasSubstr("ordered")));

    // The required parameter "item" is missing, which is a Request error. ERROR.QUERYSTRING
    // repeats the query still percent-encoded, as "x=%3Ci%3E".
    auto failed = site.Get("/shop/order.tsm?x=%3Ci%3E");
    // The application's own error page still reports the failure.
    ASSERT_EQ(failed.status, 500) << failed.error;
    EXPECT_EQ(failed.body.rfind("Oops [Required parameter <B>item</B> not found", 0), 0u) << failed.body;
    EXPECT_THAT(failed.body, HasSubstr("mail web@example.com query [x=%3Ci%3E]"));
    EXPECT_THAT(failed.body, Not(HasSubstr("Date/Time")));
    EXPECT_THAT(e2e::WithoutQuotedLines(failed.body), Not(HasSubstr("ordered")));

    // Once "item" is given, the same template runs normally and writes only its own text.
    auto good = site.Get("/shop/order.tsm?item=pen");
    EXPECT_EQ(good.body, "ordered");
}

// This is the ODBC data source created for each QueryBlockThroughWebServer test. Open names it in
// every TSQUERY tag it builds.
constexpr const char* kDsn = "e2e_gaps";

// "action" names one of the engine's own pages (in any case) or is the template's own
// parameter: any other value runs the template, which reads it like any other.
TEST_F(TemplatePagesThroughWebServer, AnActionTheEngineDoesNotKnowIsTheTemplatesOwnParameter) {
    site.WriteDocument("page.tsm", "<TSIF ParameterExists(URL.action)><TSOUTPUT>action #URL.action#</TSOUTPUT>"
                                   "<TSELSE>no action</TSIF>");
    struct Case {
        const char* query;
        int status;
        const char* body;  // the whole page, or a part of the engine's error page
    } const cases[] = {
        {"", 200, "no action"},
        {"action=edit", 200, "action edit"},
        {"action=EDIT&id=4", 200, "action EDIT"},
        {"action=Insret", 200, "action Insret"},
        {"action=", 200, "action "},
        {"action=query", 200, "action query"},
        {"action=Query", 200, "action Query"},
        // The engine's actions run their own pages, whatever the template.
        {"action=getgraphic", 500, "FILE parameter not specified for GetGraphic action"},
        {"action=GetGraphic&FILE=..%2fx.gif", 500, "Error in GetGraphic action"},
        {"action=INSERT", 500, "Form field 'DATASOURCE' not found in script input."},
        {"action=update", 500, "Form field 'DATASOURCE' not found in script input."},
    };
    // A 200 case must match the whole body. For an engine action the engine's message must appear,
    // and neither branch of the template may have written anything.
    for (const Case& c : cases) {
        auto page = site.Get(std::string("/page.tsm?") + c.query);
        EXPECT_EQ(page.status, c.status) << c.query << "\n" << page.body;
        if (c.status == 200) {
            EXPECT_EQ(page.body, c.body) << c.query;
        } else {
            EXPECT_THAT(page.body, HasSubstr(c.body)) << c.query;
            EXPECT_NE(page.body.rfind("action ", 0), 0u) << c.query;  // the template did not run
            EXPECT_THAT(page.body, Not(HasSubstr("no action"))) << c.query;
        }
    }
}


// The test is skipped without the SQLite ODBC driver. The data source is made before the server
// starts. A setup page then creates "people" with three rows, and setup must answer "ready".
class QueryBlockThroughWebServer : public e2e::SiteTest {
protected:
    void SetUp() override {
        REQUIRE_OR_SKIP(e2e::SQLiteOdbcDriverInstalled(), "SQLite ODBC driver not installed");
        // odbc_ is an optional so it is only built after the skip check. The fixture holds it for
        // the whole test.
        odbc_.emplace(site.home(), kDsn, site.home() + "/data/gaps.db");
        ASSERT_TRUE(site.InstallEngine());
        ASSERT_TRUE(site.StartWebServer()) << site.WebServerLog();
        // Open("", "") has no NAME and no SQL attribute. The text up to </TSQUERY> is therefore
        // the statement itself.
        site.WriteDocument("setup.tsm", Open("", "") + "CREATE TABLE people (id INTEGER, name VARCHAR(20))</TSQUERY>" +
                                            Open("", "") +
                                            "INSERT INTO people VALUES (1, 'Ann'), (2, 'Bob'), (3, 'Cy')"
                                            "</TSQUERY>ready");
        auto setup = site.Get("/setup.tsm");
        ASSERT_EQ(setup.body, "ready") << setup.error << setup.body << site.WebServerLog();
    }

    // Open builds the tag. For example, Open("q", "") gives <TSQUERY NAME="q"
    // DATASOURCE="e2e_gaps">, and a non-empty sql adds SQL="..." before the '>'.
    static std::string Open(const std::string& name, const std::string& sql) {
        return "<TSQUERY " + (name.empty() ? std::string() : "NAME=\"" + name + "\" ") + "DATASOURCE=\"" + kDsn + "\"" +
               (sql.empty() ? std::string() : " SQL=\"" + sql + "\"") + ">";
    }

    std::optional<e2e::SQLiteDataSource> odbc_;
};

TEST_F(QueryBlockThroughWebServer, ConditionsInsideTheBlockShapeTheStatement) {
    // The TSIF inside the block decides the SQL text. The default id 0 leaves the WHERE out,
    // giving all three names; id=2 adds "WHERE id = 2", giving only "Bob,".
    auto page = Page("pick.tsm", "<TSPARAM NAME=\"id\" DEFAULT=\"0\">" + Open("q", "") +
                                     "SELECT name FROM people <TSIF id GT 0>WHERE id = #id# </TSIF>"
                                     "ORDER BY id</TSQUERY><TSOUTPUT QUERY=\"q\">#name#,</TSOUTPUT>");
    ASSERT_EQ(page.status, 200) << page.error;
    EXPECT_EQ(page.body, "Ann,Bob,Cy,");
    EXPECT_EQ(site.Get("/pick.tsm?id=2").body, "Bob,");
}

TEST_F(QueryBlockThroughWebServer, ReferenceToTheOpenQueryRunsIt) {
    // The query has an SQL attribute and no closing tag. Referring to people.RECORDCOUNT runs it:
    // 3 rows is more than 2, so the page writes "several".
    auto page = Page("count.tsm", Open("people", "SELECT name FROM people") +
                                      "<TSIF people.RECORDCOUNT GT 2>several<TSELSE>few</TSIF>");
    ASSERT_EQ(page.status, 200) << page.error;
    EXPECT_EQ(page.body, "several");

    // Closed by another tag: its text is written as it stands.
    auto closed = Page("closed.tsm", Open("q", "SELECT name FROM people WHERE id = 1") +
                                         "<B>raw</B><TSOUTPUT QUERY=\"q\">#name#</TSOUTPUT>");
    EXPECT_EQ(closed.body, "<B>raw</B>Ann");
}

}  // namespace
