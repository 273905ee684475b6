// Database-driven templates through the whole road: browser -> lighttpd -> ksml -> tsengine,
// with a SQLite data source registered for the engine.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "e2e_odbc.h"
#include "site_test.h"
#include "tests/common/ci_require.h"

namespace {

using e2e::CookieValue;

using ::testing::HasSubstr;

// The data source name that every TSQUERY built by Query names; SetUp registers it with the SQLite
// file data/people.db under the site's home.
constexpr const char* kDsn = "e2e_people";

// Each test gets a running site whose engine reaches a SQLite data source holding a three-row
// people table, ids 1 to 3 with regions A, A and B.
class CoreTagsThroughWebServer : public e2e::SiteTest {
protected:
    void SetUp() override {
        // The test is skipped rather than failed when the driver is absent, before any data source
        // or engine is set up.
        REQUIRE_OR_SKIP(e2e::SQLiteOdbcDriverInstalled(), "SQLite ODBC driver not installed");
        // The data source is registered before the engine is installed and the web server is
        // started.
        odbc_.emplace(site.home(), kDsn, site.home() + "/data/people.db");
        ASSERT_TRUE(site.InstallEngine());
        ASSERT_TRUE(site.StartWebServer()) << site.WebServerLog();

        // The table is created and filled by a page run through the engine itself, and the page
        // writes "ready" after its four queries.
        site.WriteDocument("setup.tsm",
                           Query("", "CREATE TABLE people (id INTEGER, name VARCHAR(20), region VARCHAR(5))") +
                               Query("", "INSERT INTO people VALUES (1, 'Ann', 'A')") +
                               Query("", "INSERT INTO people VALUES (2, 'Bob', 'A')") +
                               Query("", "INSERT INTO people VALUES (3, 'Cy', 'B')") + "ready");
        auto setup = site.Get("/setup.tsm");
        ASSERT_EQ(setup.status, 200) << setup.error << site.WebServerLog();
        ASSERT_EQ(setup.body, "ready") << setup.body;
    }

    // Builds a TSQUERY tag on kDsn, leaving out NAME when name is empty: Query("q", "SELECT 1")
    // gives <TSQUERY NAME="q" DATASOURCE="e2e_people">SELECT 1</TSQUERY>.
    static std::string Query(const std::string& name, const std::string& sql) {
        return "<TSQUERY " + (name.empty() ? std::string() : "NAME=\"" + name + "\" ") + "DATASOURCE=\"" + kDsn +
               "\">" + sql + "</TSQUERY>";
    }

    // Kept in an optional so it is made in SetUp only once the driver check has passed.
    std::optional<e2e::SQLiteDataSource> odbc_;
};

TEST_F(CoreTagsThroughWebServer, QueryRowsGroupsLoopsAndConditions) {
    auto list = Page("list.tsm",
                     Query("q", "SELECT name FROM people ORDER BY id") + "<TSOUTPUT QUERY=\"q\">#name#,</TSOUTPUT>");
    ASSERT_EQ(list.status, 200) << list.error;
    EXPECT_EQ(list.body, "Ann,Bob,Cy,");

    // With rows sorted by region, the outer body runs once per region and the inner TSOUTPUT once
    // per row of that region, giving A(Ann Bob ) and B(Cy ).
    auto grouped = Page("group.tsm",
                        Query("q", "SELECT name, region FROM people ORDER BY region, id") +
                            "<TSOUTPUT QUERY=\"q\" GROUP=\"region\">#region#(<TSOUTPUT>#name# </TSOUTPUT>)</TSOUTPUT>");
    EXPECT_EQ(grouped.body, "A(Ann Bob )B(Cy )");

    auto loops =
        Page("loops.tsm", Query("q", "SELECT id, name FROM people ORDER BY id") +
                              "<TSLOOP QUERY=\"q\"><TSIF #id# GT 2>big<TSELSEIF #name# IS \"Bob\">bob"
                              "<TSELSE>other</TSIF>,</TSLOOP>|"
                              "<TSLOOP LIST=\"x;y\" DELIMITERS=\";\" INDEX=\"v\"><TSOUTPUT>#v#</TSOUTPUT></TSLOOP>|"
                              "<TSSET n = 0><TSLOOP CONDITION=\"n LT 2\"><TSSET n = n + 1>c</TSLOOP>|"
                              "<TSLOOP INDEX=\"i\" FROM=\"1\" TO=\"3\"><TSOUTPUT>#i#</TSOUTPUT></TSLOOP>");
    // id 1 (Ann) matches neither branch, so it gives "other"; id 2 gives "bob"; id 3 gives "big".
    // The list "x;y" split on ";" gives "xy". The condition loop runs with n at 0 and 1, stopping
    // when 2 LT 2 is false, so it gives "cc". FROM 1 TO 3 gives "123".
    EXPECT_EQ(loops.body, "other,bob,big,|xy|cc|123");
}

TEST_F(CoreTagsThroughWebServer, LoopEndingTheTemplateRunsEveryIteration) {
    // The closing tag is the last thing in the template, with nothing after it.
    auto response = Page("end.tsm", "<TSLOOP INDEX=\"i\" FROM=\"1\" TO=\"3\">x</TSLOOP>");
    ASSERT_EQ(response.status, 200) << response.error;
    EXPECT_EQ(response.body, "xxx");
}

TEST_F(CoreTagsThroughWebServer, VariableSetAndUsedInAQuery) {
    // URL.who is copied into a variable and substituted inside the SQL literal, so who=Cy selects
    // id 3.
    auto response = Page("set.tsm",
                         "<TSSET who = URL.who>" + Query("q", "SELECT id FROM people WHERE name = '#who#'") +
                             "<TSOUTPUT QUERY=\"q\">#id#</TSOUTPUT>",
                         "who=Cy");
    EXPECT_EQ(response.body, "3");
    // A quote in the value stays inside the literal.
    auto quoted = site.Get("/set.tsm?who=O%27Neil");
    EXPECT_EQ(quoted.status, 200);
    // %27 decodes to a quote; the page still answers 200 and matches no row, so the body is empty.
    EXPECT_EQ(quoted.body, "");
}

TEST_F(CoreTagsThroughWebServer, ClientVariablesAreKeptByCookieAndForgedTokensRefused) {
    site.WriteDocument(
        "client.tsm",
        "<TSAPPLICATION NAME=\"shop\" CLIENTMANAGEMENT=\"yes\"><TSPARAM NAME=\"Client.visits\" DEFAULT=\"0\">"
        "<TSSET Client.visits = Client.visits + 1><TSOUTPUT>#Client.visits#/#Client.TSID#</TSOUTPUT>");
    auto first = site.Get("/client.tsm");
    ASSERT_EQ(first.status, 200) << first.error;
    // With no cookie, a new client with TSID 1 is made, and visits goes from its default 0 to 1.
    EXPECT_EQ(first.body, "1/1");
    std::string id = CookieValue(first, "TSID"), token = CookieValue(first, "TSTOKEN");
    ASSERT_EQ(id, "1") << first.headers;
    ASSERT_FALSE(token.empty()) << first.headers;

    auto second = e2e::HttpRequest(site.port(), "GET", "/client.tsm", {"Cookie: TSID=1; TSTOKEN=" + token});
    // Sending both cookies brings back the same client, so visits reaches 2.
    EXPECT_EQ(second.body, "2/1");

    auto forged = e2e::HttpRequest(site.port(), "GET", "/client.tsm", {"Cookie: TSID=1; TSTOKEN=" + token + "0"});
    // A token with an extra digit is refused: a new client, TSID 2, starts again at 1.
    EXPECT_EQ(forged.body, "1/2");
    EXPECT_EQ(CookieValue(forged, "TSID"), "2");
}

// Under client management every TSLOCATION to a template carries the client's TSID and
// TSTOKEN: a second browser that opens that URL is the first one's client, cart and all. The
// guide's idiom for visitors who keep cookies, ADDTOKEN="No", leaves them out: the first browser
// keeps its cart by its cookies, and the second one's is its own.
TEST_F(CoreTagsThroughWebServer, ARedirectWithoutTheTokenKeepsEveryBrowsersCartItsOwn) {
    // Both add pages and the cart page share one application name, so they share CLIENT.cart.
    const std::string application = "<TSAPPLICATION NAME=\"shop\" CLIENTMANAGEMENT=\"Yes\">";
    site.WriteDocument("cart.tsm", application + "<TSPARAM NAME=\"CLIENT.cart\" DEFAULT=\"empty\">"
                                                 "<TSOUTPUT>#CLIENT.cart#</TSOUTPUT>");
    site.WriteDocument("add.tsm", application + "<TSSET CLIENT.cart = URL.item><TSLOCATION URL=\"cart.tsm\">");
    site.WriteDocument("add-kept.tsm",
                       application + "<TSSET CLIENT.cart = URL.item><TSLOCATION URL=\"cart.tsm\" ADDTOKEN=\"No\">");

    auto added = site.Get("/add.tsm?item=mug");
    ASSERT_EQ(added.status, 302) << added.headers << added.body;
    const std::string id = CookieValue(added, "TSID"), token = CookieValue(added, "TSTOKEN");
    // Without ADDTOKEN, the Location carries the new client's id and token as query parameters.
    EXPECT_EQ(added.Header("Location"), "cart.tsm?TSID=" + id + "&TSTOKEN=" + token);
    // site.Get sends no cookies, so "mug" can only come from the TSID and TSTOKEN in the URL.
    EXPECT_EQ(site.Get("/" + added.Header("Location")).body, "mug");  // another browser, no cookies

    auto kept = site.Get("/add-kept.tsm?item=teapot");
    ASSERT_EQ(kept.status, 302) << kept.headers << kept.body;
    EXPECT_EQ(kept.Header("Location"), "cart.tsm");
    const std::string cookies = "Cookie: TSID=" + CookieValue(kept, "TSID") + "; TSTOKEN=" + CookieValue(kept, "TSTOKEN");
    EXPECT_EQ(e2e::HttpRequest(site.port(), "GET", "/cart.tsm", {cookies}).body, "teapot");
    // The bare URL without cookies makes a fresh client, whose cart is the TSPARAM default.
    EXPECT_EQ(site.Get("/" + kept.Header("Location")).body, "empty");
}

TEST_F(CoreTagsThroughWebServer, RedirectKeepsCookiesAndAbortStops) {
    auto redirect = Page("go.tsm", "<TSCOOKIE NAME=\"flavour\" VALUE=\"mint\">x<TSLOCATION URL=\"/done.html\">y");
    // TSLOCATION makes the page a 302 even after output has been written.
    EXPECT_EQ(redirect.status, 302) << redirect.headers << redirect.body;
    EXPECT_EQ(redirect.Header("Location"), "/done.html");
    // The cookie is set as flavour but expected back under FLAVOUR.
    EXPECT_EQ(CookieValue(redirect, "FLAVOUR"), "mint") << redirect.headers;

    // TSABORT ends the page; the text and the header produced before it are still sent.
    auto aborted = Page("abort.tsm", "<TSHEADER NAME=\"X-Test\" VALUE=\"one\">before<TSABORT>after");
    EXPECT_EQ(aborted.body, "before");
    EXPECT_EQ(aborted.Header("X-Test"), "one");
}

TEST_F(CoreTagsThroughWebServer, ParamDefaultsMissingParamsAndCustomErrorPage) {
    auto param = Page("param.tsm", "<TSPARAM NAME=\"x\" DEFAULT=\"dflt\"><TSOUTPUT>#x#</TSOUTPUT>");
    EXPECT_EQ(param.body, "dflt");
    // The default applies only when the URL gives no x.
    EXPECT_EQ(site.Get("/param.tsm?x=given").body, "given");

    auto missing = Page("missing.tsm", "<TSPARAM NAME=\"needed\">");
    // With no default and no value, the page carries the required-parameter error.
    EXPECT_THAT(missing.body, HasSubstr("Required parameter <B>needed</B> not found"));

    site.WriteDocument("oops.htm", "Custom: [#ERROR.QUERYSTRING#]");
    // Request errors go to oops.htm, where ERROR.QUERYSTRING appears exactly as received, still
    // percent-encoded.
    auto custom =
        Page("custom.tsm", "<TSERROR TYPE=\"Request\" TEMPLATE=\"oops.htm\"><TSPARAM NAME=\"needed\">", "a=%3Cb%3E");
    EXPECT_EQ(custom.body, "Custom: [a=%3Cb%3E]");
}

}  // namespace

namespace {

TEST_F(CoreTagsThroughWebServer, NullsAndVeryLongTextComeBackWhole) {
    // NULL comes out empty. hex(zeroblob(100000)) gives 200000 zeros, and replacing each "00" with
    // "ab" gives 100000 "ab" pairs. The odd column carries markup characters that must come back
    // unescaped.
    auto response = Page("long.tsm", Query("q",
                                           "SELECT NULL AS empty, replace(hex(zeroblob(100000)), '00', 'ab') AS big, "
                                           "'a<b>&\"' AS odd") +
                                         "<TSOUTPUT QUERY=\"q\">[#empty#][#big#][#odd#]</TSOUTPUT>");
    ASSERT_EQ(response.status, 200) << response.error;
    std::string big;
    // Builds the same 200000 characters to compare against.
    for (int i = 0; i < 100000; ++i) big += "ab";
    EXPECT_EQ(response.body, "[][" + big + "][a<b>&\"]") << response.body.substr(0, 300);
}

TEST_F(CoreTagsThroughWebServer, SelfIncludeUnderAnotherPathIsRefusedAndTheEngineStaysUp) {
    // "./self.tsm" names the including file under another path and must still be refused as
    // recursion.
    auto self = Page("self.tsm", "x<TSINCLUDE TEMPLATE=\"./self.tsm\">");
    ASSERT_EQ(self.status, 500) << self.error;
    EXPECT_THAT(self.body, HasSubstr("Recursive template file includes not permitted.")) << self.body.substr(0, 300);
    // A plain page afterwards shows that the engine still serves requests.
    auto after = Page("after.tsm", "fine");
    EXPECT_EQ(after.body, "fine");
}

}  // namespace
