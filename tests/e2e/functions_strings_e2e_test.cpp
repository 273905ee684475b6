// String, pattern, list and page-format functions through the whole road: browser ->
// lighttpd -> ksml -> tsengine, on URL, form and query values, with a SQLite data source.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "e2e_odbc.h"
#include "site_test.h"

namespace {

using ::testing::HasSubstr;

// Runs string, list and page-format built-ins end to end through the web server and engine, on
// values from the template, the URL, a posted form and the query columns of a SQLite data source
// named by kDsn. SetUp installs the engine, starts the server and fills a names table with three
// rows, one of them holding a quote. Each test then serves a page and asserts both its status and
// its exact body, with Query building the TSQUERY tags.
constexpr const char* kDsn = "e2e_functions";

class StringFunctionsThroughWebServer : public e2e::SiteTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(e2e::SQLiteOdbcDriverInstalled()) << "the SQLite ODBC driver is needed";
        odbc_.emplace(site.home(), kDsn, site.home() + "/data/names.db");
        ASSERT_TRUE(site.InstallEngine());
        ASSERT_TRUE(site.StartWebServer()) << site.WebServerLog();
        // The doubled quote is SQL's escape, so the column holds O'Brien; QuotedValueList doubles
        // it again later.
        auto setup = Page("setup.tsm", Query("", "CREATE TABLE names (id INTEGER, name VARCHAR(20))") +
                                           Query("", "INSERT INTO names VALUES (1, 'Ann')") +
                                           Query("", "INSERT INTO names VALUES (2, 'O''Brien')") +
                                           Query("", "INSERT INTO names VALUES (3, 'Cy')") + "ready");
        // A 200 with a different body would mean a statement failed inside the page, so both are
        // asserted.
        ASSERT_EQ(setup.status, 200) << setup.error << site.WebServerLog();
        ASSERT_EQ(setup.body, "ready") << setup.body;
    }

    // An empty name leaves out NAME, as the setup statements need no result.
    static std::string Query(const std::string& name, const std::string& sql) {
        return "<TSQUERY " + (name.empty() ? std::string() : "NAME=\"" + name + "\" ") + "DATASOURCE=\"" + kDsn +
               "\">" + sql + "</TSQUERY>";
    }

    // Empty until SetUp has passed the driver check; it holds the data source for the whole test.
    std::optional<e2e::SQLiteDataSource> odbc_;
};

TEST_F(StringFunctionsThroughWebServer, OneFunctionOfEachFamily) {
    auto page = Page("accept.tsm",
                     "<TSOUTPUT>#Len(Trim(\"  ab \"))#|#UCase(\"\xC3\xA9\")#|#ListGetAt(\"a,,b;c\", 2, \",;\")#|"
                     "#Replace(\"aaa\",\"a\",\"b\",\"ALL\")#|#URLEncodedFormat(\"a b&c\")#</TSOUTPUT>");
    ASSERT_EQ(page.status, 200) << page.error;
    // Len counts the two letters left after Trim. ListGetAt skips the empty element and splits on
    // either delimiter, so element 2 of a,,b;c is b. URLEncodedFormat writes the space as + and &
    // as %26.
    EXPECT_EQ(page.body, "2|\xC3\x89|b|bbb|a+b%26c");
}

// The list searches take A-Z as a-z and every other letter as it is, as IS does, on values
// from the template and from the request alike (URL.l is "É,é", URL.v "é", URL.w "ÉCOLE").
TEST_F(StringFunctionsThroughWebServer, ListSearchesWithoutCaseFoldOnlyAToZ) {
    auto page = Page("nocase.tsm",
                     "<TSOUTPUT>#ListFindNoCase(\"\xC3\x89,\xC3\xA9\", \"\xC3\xA9\")#|"
                     "#ListContainsNoCase(\"\u00C9COLE\", \"\xC3\xA9\")#|"
                     "#ListFindNoCase(URL.l, URL.v)#|#ListContainsNoCase(URL.w, URL.v)#|"
                     "#ListContainsNoCase(URL.w, \"co\")#|#ListFindNoCase(\"a,B\", \"b\")#|"
                     "#\"\xC3\x89\" IS \"\xC3\xA9\"#</TSOUTPUT>",
                     "l=%C3%89,%C3%A9&v=%C3%A9&w=%C3%89COLE");
    ASSERT_EQ(page.status, 200) << page.error << page.body;
    // "co" is found in the upper-case word because A-Z fold, and ListFindNoCase("a,B", "b") finds
    // position 2; the other accented searches find only exact bytes.
    EXPECT_EQ(page.body, "2|0|2|0|1|2|NO");
}

TEST_F(StringFunctionsThroughWebServer, UrlFormAndQueryValues) {
    const std::string text =
        "<TSOUTPUT>#URLEncodedFormat(URL.q)#|#ListLen(URL.ids)#|#GetToken(URL.q, 2)#|#HTMLEditFormat(URL.h)#"
        "</TSOUTPUT>" +
        Query("q", "SELECT id, name FROM names ORDER BY id") +
        "<TSOUTPUT>|#ValueList(q.name)#|#QuotedValueList(Q.NAME)#|#ValueList(q.id)#|"
        "#ListFind(ValueList(q.name), \"Cy\")#</TSOUTPUT>";
    // The value of q is "a b&c" and the Latin-1 byte 0xE9, sent percent-encoded.
    auto page = Page("values.tsm", text, "q=a+b%26c%E9&ids=1,2,,3&h=%3Cb%3E%26");
    ASSERT_EQ(page.status, 200) << page.error;
    // ListLen skips the empty element of 1,2,,3, giving 3. GetToken splits on white space, so its
    // second token is b&c with the raw byte. HTMLEditFormat escapes <, > and &. Q.NAME finds the
    // column q.name, since names are matched without case.
    EXPECT_EQ(page.body, "a+b%26c%E9|3|b&c\xE9|&lt;b&gt;&amp;|Ann,O'Brien,Cy|'Ann','O''Brien','Cy'|1,2,3|3");

    site.WriteDocument("form.tsm",
                       "<TSOUTPUT>#UCase(Form.who)#|#ListAppend(Form.list, Form.who, \";\")#|"
                       "#Replace(Form.who, \" \", \"_\", \"ALL\")#</TSOUTPUT>");
    auto posted = e2e::HttpRequest(site.port(), "POST", "/form.tsm",
                                   {"Content-Type: application/x-www-form-urlencoded"}, "who=ann+lee&list=x%3By");
    ASSERT_EQ(posted.status, 200) << posted.error;
    // + decodes to a space and %3B to the ; that ListAppend then uses as its delimiter.
    EXPECT_EQ(posted.body, "ANN LEE|x;y;ann lee|ann_lee");

    // The column-list names are checked: a wrong column is the author's error.
    auto wrong = Page("wrong.tsm", Query("q", "SELECT id FROM names") + "<TSOUTPUT>#ValueList(q.nothing)#</TSOUTPUT>");
    // Asking for a column the query lacks gives the engine's error text instead of an empty list.
    EXPECT_THAT(wrong.body, HasSubstr("must be pointing to a valid column name"));
}

TEST_F(StringFunctionsThroughWebServer, ColumnListOfASharedNameListsTheFirstSuchColumn) {
    // A join selects two columns named ID, and an alias may be given twice: the name means the
    // first of them, whatever column the driver reports last.
    auto page = Page("join.tsm",
                     Query("", "CREATE TABLE pets (id INTEGER, owner INTEGER)") +
                         Query("", "INSERT INTO pets VALUES (10, 1)") + Query("", "INSERT INTO pets VALUES (30, 3)") +
                         Query("j",
                               "SELECT names.id, pets.id FROM names JOIN pets ON pets.owner = names.id "
                               "ORDER BY names.id") +
                         Query("r",
                               "SELECT pets.id, names.id FROM names JOIN pets ON pets.owner = names.id "
                               "ORDER BY names.id") +
                         Query("x", "SELECT 1 AS x, 2 AS x") +
                         "<TSOUTPUT>#ValueList(j.id)#|#QuotedValueList(j.ID)#|#ValueList(r.Id)#|#ValueList(x.x)#"
                         "</TSOUTPUT>");
    ASSERT_EQ(page.status, 200) << page.error;
    // Only owners 1 and 3 have pets, so each list has two values. j.id gives the names ids and
    // r.Id the pets ids, because each takes its first ID column, and x.x gives the first alias's
    // 1.
    EXPECT_EQ(page.body, "1,3|'1','3'|10,30|1");
}

TEST_F(StringFunctionsThroughWebServer, HugeResultIsAnErrorPageAndTheEngineKeepsServing) {
    const auto started = std::chrono::steady_clock::now();
    // Asking for 2147483647 bytes must be refused before any memory is filled, which the time
    // bound below checks.
    auto huge = Page("huge.tsm", "<TSOUTPUT>#RepeatString(\"x\", 2147483647)#</TSOUTPUT>");
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
    ASSERT_EQ(huge.status, 500) << huge.error;
    EXPECT_THAT(huge.body, HasSubstr("An error has occurred while processing the expression"));
    EXPECT_THAT(huge.body, HasSubstr("RepeatString(String, Count) would be longer than the limit of 16777216 bytes"));
    EXPECT_LT(seconds, 10);

    auto after = Page("after.tsm", "<TSOUTPUT>#Len(RepeatString(\"ab\", 1000))#</TSOUTPUT>");
    ASSERT_EQ(after.status, 200) << after.error;
    EXPECT_EQ(after.body, "2000");

    // The limit is the server's setting, read for each request.
    ASSERT_TRUE(e2e::Site::SetSetting("Server", "MaxFunctionResultBytes", "1000"));
    auto limited = site.Get("/after.tsm");
    EXPECT_THAT(limited.body, HasSubstr("would be longer than the limit of 1000 bytes"));
    ASSERT_TRUE(e2e::Site::SetSetting("Server", "MaxFunctionResultBytes", "2000"));
    EXPECT_EQ(site.Get("/after.tsm").body, "2000");
    // Put back to the 16777216 limit that the first request reported.
    ASSERT_TRUE(e2e::Site::SetSetting("Server", "MaxFunctionResultBytes", "16777216"));
}

}  // namespace
