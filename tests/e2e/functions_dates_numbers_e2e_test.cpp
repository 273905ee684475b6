// Built-in functions for dates, numbers and branching through the whole road: browser ->
// lighttpd -> ksml -> tsengine, with a SQLite data source whose date and money columns are
// formatted, and an ODBC date literal built by the template for a follow-up query.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>
#include <string>

#include "e2e_odbc.h"
#include "site_test.h"

namespace {

// Runs date, number and branching built-ins of templates end to end against a running web server
// and engine, with a SQLite ODBC data source named by kDsn. SetUp installs the engine, starts the
// web server and fills an orders table through a setup page. Each test then serves a template
// built on the fly, through Page or Body, and compares the whole body with the expected text.
// Query builds the TSQUERY tags the pages use. Body also checks that the HTTP status agrees with
// the status the page reports.
constexpr const char* kDsn = "e2e_orders";

class FunctionsThroughWebServer : public e2e::SiteTest {
protected:
    void SetUp() override {
        // Checked before anything else, so a machine without the driver stops here with the reason
        // instead of failing later inside a query.
        ASSERT_TRUE(e2e::SQLiteOdbcDriverInstalled()) << "the SQLite ODBC driver is needed";
        // Emplaced only once the driver check has passed; the data source takes the site home, the
        // DSN and a database file below home/data, and lives as long as the fixture.
        odbc_.emplace(site.home(), kDsn, site.home() + "/data/orders.db");
        ASSERT_TRUE(site.InstallEngine());
        ASSERT_TRUE(site.StartWebServer()) << site.WebServerLog();
        // Unnamed queries create the table and insert three rows, and the page then prints only
        // "ready". The rows hold a leap day, a negative fraction and a seven-digit amount, which
        // the formatting tests read back.
        auto setup = Page("setup.tsm",
                          Query("", "CREATE TABLE orders (id INTEGER, placed VARCHAR(19), amount REAL)") +
                              Query("", "INSERT INTO orders VALUES (1, '2024-02-29 10:30:00', 1234.5)") +
                              Query("", "INSERT INTO orders VALUES (2, '2024-03-01 08:05:00', -0.5)") +
                              Query("", "INSERT INTO orders VALUES (3, '2024-03-02 23:59:59', 1234567.891)") + "ready");
        // Both status and exact body are asserted, so a query error shown inside a 200 page is
        // caught too.
        ASSERT_EQ(setup.status, 200) << setup.error << site.WebServerLog();
        ASSERT_EQ(setup.body, "ready") << setup.body;
    }

    // An empty name leaves out the NAME attribute, which the setup statements do without. For
    // example, Query("q", "SELECT 1") gives <TSQUERY NAME="q" DATASOURCE="e2e_orders">SELECT
    // 1</TSQUERY>.
    static std::string Query(const std::string& name, const std::string& sql) {
        return "<TSQUERY " + (name.empty() ? std::string() : "NAME=\"" + name + "\" ") + "DATASOURCE=\"" + kDsn +
               "\">" + sql + "</TSQUERY>";
    }

    std::string Body(const std::string& file, const std::string& text) {
        auto page = Page(file, text);
        // EXPECT rather than ASSERT, so the caller still compares the body; the status must equal
        // what e2e::StatusOfPage reads from the body, so an error page and its 500 agree.
        EXPECT_EQ(page.status, e2e::StatusOfPage(page.body)) << page.error << site.WebServerLog();
        return page.body;
    }

    std::optional<e2e::SQLiteDataSource> odbc_;
};

// Worked values: DateDiff from 1 January to 1 March 2024 is 31 + 29 = 60 days; BitAnd(12,10) is
// 1100 & 1010 = 1000, or 8; the false condition 1 GT 2 makes IIf evaluate DE("b").
TEST_F(FunctionsThroughWebServer, AcceptanceLine) {
    EXPECT_EQ(Body("accept.tsm",
                   "<TSOUTPUT>#DecimalFormat(0.999)#|#DollarFormat(-1234.5)#|"
                   "#DateFormat(CreateDate(2024,2,29),\"mmm d, yyyy\")#|"
                   "#DateDiff(\"d\",CreateDate(2024,1,1),CreateDate(2024,3,1))#|"
                   "#IIf(1 GT 2, DE(\"a\"), DE(\"b\"))#|#Round(2.5)#|#BitAnd(12,10)#</TSOUTPUT>"),
              "1.00|($1,234.50)|Feb 29, 2024|60|b|3|8");
}

TEST_F(FunctionsThroughWebServer, QueryColumnsFormattedAndALiteralForTheNextQuery) {
    // NumberFormat pads to the twelve characters of its mask, so 1,234.50 (eight characters) gets
    // four leading spaces and -0.50 gets seven. since is the day after 29 February, 1 March, so
    // the later query selects rows 2 and 3, placed on 1 and 2 March.
    const std::string page =
        Query("q", "SELECT id, placed, amount FROM orders ORDER BY id") +
        "<TSOUTPUT QUERY=\"q\">#DateFormat(placed, \"dddd, mmmm d, yyyy\")# #TimeFormat(placed, \"h:mm tt\")# "
        "#DollarFormat(amount)# #NumberFormat(amount, \"9,999,999.99\")#;</TSOUTPUT>"
        "<TSSET since = CreateODBCDate(DateAdd(\"d\", 1, CreateDate(2024, 2, 29)))>" +
        Query("later", "SELECT id FROM orders WHERE placed >= #since# ORDER BY id") +
        "<TSOUTPUT>[#since#]</TSOUTPUT><TSOUTPUT QUERY=\"later\">#id#,</TSOUTPUT>";
    EXPECT_EQ(Body("orders.tsm", page),
              "Thursday, February 29, 2024 10:30 AM $1,234.50     1,234.50;"
              "Friday, March 1, 2024 8:05 AM ($0.50)        -0.50;"
              "Saturday, March 2, 2024 11:59 PM $1,234,567.89 1,234,567.89;"
              "[{d '2024-03-01'}]2,3,");
}

TEST_F(FunctionsThroughWebServer, BranchingAndNestedEvaluation) {
    // IIf evaluates its chosen argument as an expression, so "over " & DollarFormat(total) is
    // built and run. Evaluate returns its last argument, "x", after SetVariable has set doubled to
    // 2469 for the next TSOUTPUT. IsNumeric refuses "12 " because of its trailing space.
    const std::string page =
        "<TSSET total = 1234.5><TSSET limit = 1000>"
        "<TSOUTPUT>#IIf(total GT limit, DE(\"over \") & \" & DollarFormat(total)\", DE(\"fine\"))#|"
        "#Evaluate(\"SetVariable('doubled', total * 2)\", DE(\"x\"))#|</TSOUTPUT><TSOUTPUT>#doubled#|"
        "#Evaluate(DE(\"Week: \") & \" & Week(CreateDate(1996,12,31))\")#|"
        "#IIf(IsNumeric(\"12 \"), DE(\"numeric\"), DE(\"text\"))#</TSOUTPUT>";
    EXPECT_EQ(Body("branch.tsm", page), "over $1,234.50|x|2469|Week: 53|text");
}

TEST_F(FunctionsThroughWebServer, ClientVariablesAndPathsOfTheRunningTemplate) {
    // The paths are those of the requested (main) template, also inside an included one, as
    // the disk names it.
    site.WriteDocument(
        "paths.tsm",
        "<TSOUTPUT>#GetFileFromPath(GetTemplatePath())#|"
        "#GetFileFromPath(ExpandPath(\"sub/../data.txt\"))#|"
        "#GetDirectoryFromPath(GetTemplatePath()) IS GetDirectoryFromPath(ExpandPath(\"x\"))#</TSOUTPUT>");
    // data.txt is not written until the next line, so ExpandPath resolves sub/../data.txt without
    // needing the file to exist.
    EXPECT_EQ(Body("paths_run.tsm", "<TSINCLUDE TEMPLATE=\"paths.tsm\">"), "paths_run.tsm|data.txt|YES");
    site.WriteDocument("data.txt", "x");
    // A missing file and a folder both give NO; the template itself counts as an existing file.
    EXPECT_EQ(Body("exists.tsm",
                   "<TSOUTPUT>#FileExists(ExpandPath(\"data.txt\"))#|#FileExists(ExpandPath(\"none.txt\"))#|"
                   "#FileExists(GetTemplatePath())#|#FileExists(GetDirectoryFromPath(GetTemplatePath()))#"
                   "</TSOUTPUT>"),
              "YES|NO|YES|NO");
    // The client list is printed before and after DeleteClientVariable in one request; since the
    // list may hold other names in any order, the checks below look at pieces of the body.
    const std::string client =
        Body("client.tsm",
             "<TSAPPLICATION NAME=\"shop\" CLIENTMANAGEMENT=\"yes\"><TSSET Client.color = \"red\">"
             "<TSOUTPUT>[#GetClientVariablesList()#]#DeleteClientVariable(\"color\")#</TSOUTPUT>"
             "<TSOUTPUT>[#GetClientVariablesList()#]</TSOUTPUT>");
    // The variable set as Client.color is listed with an upper-case name.
    EXPECT_NE(client.find("COLOR"), std::string::npos) << client;
    // DeleteClientVariable answered YES, between the closing bracket of the first list and the
    // opening bracket of the second.
    EXPECT_NE(client.find("]YES["), std::string::npos) << client;
    // The second list, at the very end of the body, is empty.
    EXPECT_EQ(client.substr(client.size() - 2), "[]") << client;
    EXPECT_EQ(client.substr(client.rfind('[')).find("COLOR"), std::string::npos) << client;
}

TEST_F(FunctionsThroughWebServer, FaultsAreReportedNotPrinted) {
    // 10000000 as a date is refused with the engine's message instead of being printed.
    const std::string bad = Body("bad.tsm", "<TSOUTPUT>#DateFormat(10000000)#</TSOUTPUT>");
    EXPECT_NE(bad.find("Attempt to perform an invalid date operation"), std::string::npos) << bad;
    // again holds an expression that evaluates again, so evaluating it never ends on its own; the
    // page must report an expression error.
    const std::string loop =
        Body("loop.tsm", "<TSSET again = \"Evaluate(again)\"><TSOUTPUT>#Evaluate(again)#</TSOUTPUT>");
    EXPECT_NE(loop.find("An error has occurred while processing the expression"), std::string::npos) << loop;
    // The engine is still there after both.
    EXPECT_EQ(Body("after.tsm", "<TSOUTPUT>#Round(-2.5)#</TSOUTPUT>"), "-2");
}

// A visitor's number that an operator takes past the range of a real stops the page with
// the reason; no INF or NAN reaches the page, nor the SQL built from the value.
TEST_F(FunctionsThroughWebServer, ArithmeticPastTheRealRangeIsAnErrorPage) {
    site.WriteDocument("range.tsm", "<TSSET limit = URL.n * 10>" +
                                        Query("q", "SELECT COUNT(*) AS n FROM orders WHERE amount < #limit#") +
                                        "<TSOUTPUT>[#limit#] #q.n#</TSOUTPUT>");
    // Times 10, each value goes past the largest real (about 1.8e308), one on the positive side
    // and one on the negative.
    for (const char* n : {"1e308", "-1.7E308"}) {
        auto page = site.Get(std::string("/range.tsm?n=") + n);
        EXPECT_EQ(page.status, 500) << n << "\n" << page.body;
        EXPECT_NE(page.body.find("The result of the multiplication is too large for a real number"), std::string::npos)
            << n << "\n"
            << page.body;
        // The check also covers the SQL, since the query is built from limit before the output.
        EXPECT_EQ(page.body.find("INF"), std::string::npos) << page.body;
    }
    // 1e307 * 10 is 1e308, still finite, and printed as 1E+308; all three amounts lie below it, so
    // the count is 3.
    auto fine = site.Get("/range.tsm?n=1e307");
    EXPECT_EQ(fine.status, 200) << fine.body;
    EXPECT_EQ(fine.body, "[1E+308] 3");
}

// Val, CreateTimeSpan and a number mask take a visitor's number past what they can hold to
// an error page as well; what lies within stays a number, in the SQL too.
TEST_F(FunctionsThroughWebServer, VisitorsNumbersPastWhatAFunctionHoldsAreErrorPages) {
    site.WriteDocument("val.tsm", Query("q", "SELECT COUNT(*) AS n FROM orders WHERE amount < #Val(URL.n)#") +
                                      "<TSOUTPUT>#q.n#</TSOUTPUT>");
    // 1e307 lies above every amount, so all 3 rows count.
    EXPECT_EQ(site.Get("/val.tsm?n=1e307").body, "3");
    // Both "abc" and the underflowing 1e-400 count only the -0.5 row, so each becomes a finite
    // number above -0.5 and no larger than 1234.5, not an error.
    EXPECT_EQ(site.Get("/val.tsm?n=abc").body, "1");
    EXPECT_EQ(site.Get("/val.tsm?n=1e-400").body, "1");
    for (const char* n : {"1e999", "-1e400"}) {
        auto page = site.Get(std::string("/val.tsm?n=") + n);
        EXPECT_EQ(page.status, 500) << n << "\n" << page.body;
        EXPECT_NE(page.body.find("The function Val has no finite result for the argument"), std::string::npos)
            << page.body;
        // The error page quotes the argument as the visitor sent it.
        EXPECT_NE(page.body.find(n), std::string::npos) << page.body;
        EXPECT_EQ(page.body.find("INF"), std::string::npos) << page.body;
    }
    site.WriteDocument("span.tsm", "<TSOUTPUT>#CreateTimeSpan(URL.d, URL.h, 0, 0)#</TSOUTPUT>");
    // One day plus twelve hours is 1 + 12/24 = 1.5 days.
    EXPECT_EQ(site.Get("/span.tsm?d=1&h=12").body, "1.5");
    // 1.79e308 days plus 1e308 hours (about 4.2e306 days) add up to about 1.83e308, past the
    // largest real.
    auto span = site.Get("/span.tsm?d=1.79e308&h=1e308");
    EXPECT_EQ(span.status, 500) << span.body;
    EXPECT_NE(span.body.find("The result of the function CreateTimeSpan(days, hours, minutes, seconds) is too large "
                             "for a real number"),
              std::string::npos)
        << span.body;
    site.WriteDocument("mask.tsm", "<TSOUTPUT>#NumberFormat(URL.n, \"+999\")#</TSOUTPUT>");
    // The sign comes first, then 12 padded to the three digits of the mask.
    EXPECT_EQ(site.Get("/mask.tsm?n=12").body, "+ 12");
    // 1e19 is larger than 9223372036854775808 (2^63), the bound the message names.
    auto mask = site.Get("/mask.tsm?n=-1e19");
    EXPECT_EQ(mask.status, 500) << mask.body;
    EXPECT_NE(mask.body.find("must be a number smaller than 9223372036854775808 in absolute value"), std::string::npos)
        << mask.body;
}

// Both end days of the calendar are whole: a column holding the usual "valid forever" stamp
// (31 December 9999 23:59:59), or the first second of the year 100, goes through every date
// function, and a literal built from it selects the row again.
TEST_F(FunctionsThroughWebServer, ValidForeverColumnsGoThroughEveryDateFunction) {
    // TIMESTAMP columns hold the first second of year 100 and the last second of year 9999.
    auto setup = Page("terms_setup.tsm",
                      Query("", "CREATE TABLE terms (id INTEGER, valid_from TIMESTAMP, valid_to TIMESTAMP)") +
                          Query("", "INSERT INTO terms VALUES (1, '0100-01-01 00:00:00', '9999-12-31 23:59:59')") +
                          "ready");
    ASSERT_EQ(setup.body, "ready") << setup.body;
    const std::string page =
        Query("t", "SELECT valid_from, valid_to FROM terms") +
        "<TSOUTPUT QUERY=\"t\">#DateFormat(valid_to, \"dddd, mmmm d, yyyy\")# #TimeFormat(valid_to, \"HH:mm:ss\")#|"
        "#IsDate(valid_to)# #CreateODBCDateTime(valid_to)# #CreateODBCDate(valid_to)# #CreateODBCTime(valid_to)#|"
        "#Year(valid_to)# #DayOfYear(valid_to)# #Second(valid_to)# #DatePart(\"h\", valid_to)#|"
        "#DateAdd(\"s\", -1, valid_to)# #DateAdd(\"s\", 1, DateAdd(\"d\", -1, valid_to))#|"
        "#DateDiff(\"d\", valid_from, valid_to)# #DateCompare(valid_to, Now())#|"
        "#DateFormat(valid_from, \"yyyy-mm-dd\")# #TimeFormat(valid_from, \"HH:mm:ss\")# "
        "#DateAdd(\"s\", 86399, valid_from)# #DayOfWeek(valid_from)#</TSOUTPUT>"
        "<TSSET until = CreateODBCDateTime(CreateDateTime(9999, 12, 31, 23, 59, 59))>" +
        Query("forever", "SELECT id FROM terms WHERE valid_to >= #until#") +
        "<TSOUTPUT QUERY=\"forever\">|#id#</TSOUTPUT>";
    // 9999 is not a leap year, so its last day is day 365. Stepping back one day from the last
    // second and then forward one second gives 9999-12-31 00:00:00. Adding 86399 seconds to
    // midnight gives 23:59:59 of the same day. The closing |1 is the row that the literal built
    // from the end stamp selects again.
    EXPECT_EQ(Body("terms.tsm", page),
              "Friday, December 31, 9999 23:59:59|"
              "YES {ts '9999-12-31 23:59:59'} {d '9999-12-31'} {t '23:59:59'}|"
              "9999 365 59 23|"
              "{ts '9999-12-31 23:59:58'} {ts '9999-12-31 00:00:00'}|"
              "3615899 1|"
              "0100-01-01 00:00:00 {ts '0100-01-01 23:59:59'} 6|1");
    // A second past the end is refused with DateAdd's own words, not an invented date.
    const std::string past = Body("terms_past.tsm", Query("t", "SELECT valid_to FROM terms") +
                                                        "<TSOUTPUT QUERY=\"t\">#DateAdd(\"s\", 1, valid_to)#</TSOUTPUT>");
    EXPECT_NE(past.find("have resulted in an invalid date value"), std::string::npos) << past;
}

TEST_F(FunctionsThroughWebServer, DateMaskLiteralsAreWrittenAsTheyStand) {
    // Quoted colons are written as they stand. DateFormat keeps hh:nn as text, and TimeFormat
    // keeps the quoted h and dd while mm becomes minutes, so 9:05 gives 09hdd:05.
    EXPECT_EQ(Body("masks.tsm",
                   "<TSOUTPUT>#DateFormat(CreateDate(2024,2,29), \"dd':'-mm-':'yy\")#|"
                   "#DateFormat(CreateDateTime(2024,2,29,9,5,0), \"yyyy hh:nn\")#|"
                   "#TimeFormat(CreateTime(9,5,0), \"HH'h'dd:mm\")#</TSOUTPUT>"),
              "29:-02-:24|2024 hh:nn|09hdd:05");
}

// The ODBC literals a page writes have one shape, whether a function makes them or a form
// field's date or time rule does.
TEST_F(FunctionsThroughWebServer, OdbcDateAndTimeLiteralsOfFunctionsAndFormRulesHaveOneShape) {
    // Year 100 is padded to four digits in the literal.
    EXPECT_EQ(Body("odbc.tsm", "<TSOUTPUT>#CreateODBCDate(CreateDate(100, 12, 9))#|"
                               "#CreateODBCTime(CreateDateTime(2024, 1, 31, 9, 5, 7))#|"
                               "#CreateODBCDateTime(CreateDateTime(2024, 1, 31, 23, 59, 59))#</TSOUTPUT>"),
              "{d '0100-12-09'}|{t '09:05:07'}|{ts '2024-01-31 23:59:59'}");
    site.WriteDocument("when.tsm", "<TSOUTPUT>#FORM.day#|#FORM.at#</TSOUTPUT>");
    // The empty day_DATE and at_TIME fields ask the engine to read day and at as a date and a
    // time; 9:05 p.m. becomes 21:05:00.
    auto posted = e2e::HttpRequest(site.port(), "POST", "/when.tsm", {"Content-Type: application/x-www-form-urlencoded"},
                                   "day=March+3rd+2024&day_DATE=&at=9:05+p.m.&at_TIME=");
    EXPECT_EQ(posted.status, 200) << posted.body;
    EXPECT_EQ(posted.body, "{d '2024-03-03'}|{t '21:05:00'}");
}

// A span is counted as both dates read, to the second: just before midnight is midnight.
TEST_F(FunctionsThroughWebServer, DateDiffCountsTheSpanAsBothDatesReadToTheSecond) {
    // 0.000003 of a day is about 0.26 seconds and reads as midnight, so one whole day counts.
    // 0.00001 of a day is about 0.86 seconds and reads as 23:59:59, so no day counts. The week
    // intervals behave the same way.
    EXPECT_EQ(Body("diff.tsm", "<TSOUTPUT>#DateDiff('d', CreateDate(1996,1,1), CreateDate(1996,1,2) - 0.000003)#|"
                               "#DateDiff('d', CreateDate(1996,1,1), CreateDate(1996,1,2) - 0.00001)#|"
                               "#DateDiff('w', CreateDate(1996,1,1), CreateDate(1996,1,8) - 0.000003)#|"
                               "#DateDiff('ww', CreateDate(1996,1,7), CreateDate(1996,1,14) - 0.000003)#</TSOUTPUT>"),
              "1|0|1|1");
}

// A number mask shows every power of ten a mask can hold digit for digit.
TEST_F(FunctionsThroughWebServer, NumberMasksShowEveryPowerOfTenExactly) {
    // The mask has 19 digits, exactly as many as 10^18; Trim strips the padding on the left of the
    // smaller powers.
    const std::string shown =
        Body("tens.tsm", "<TSLOOP INDEX=\"n\" FROM=\"0\" TO=\"18\"><TSOUTPUT>"
                         "[#Trim(NumberFormat(10 ^ n, \"9999999999999999999\"))#]</TSOUTPUT></TSLOOP>");
    std::string expected;
    for (int n = 0; n <= 18; ++n) expected += "[1" + std::string(n, '0') + "]";
    EXPECT_EQ(shown, expected);
}

// FileExists names any entry but a folder (a pipe too), found in any case.
TEST_F(FunctionsThroughWebServer, FileExistsFindsEveryEntryButAFolderInAnyCase) {
    site.WriteDocument("kinds/Mixed.txt", "x");
    site.WriteDocument("kinds/Sub/x.txt", "x");
    // document_root() has no trailing slash, so it is added here and every name below is appended
    // directly.
    const std::string folder = site.document_root() + "/kinds/";
    ASSERT_EQ(::mkfifo((folder + "pipe").c_str(), 0644), 0);
    // The pipe is made by the test process and then handed to the engine's account through the
    // site helper, before the page looks at it.
    site.GiveToEngineAccount(folder + "pipe");
    // Different case spellings of Mixed.txt all find it. SUB names the folder Sub and gives NO, as
    // does a name with an extra extension.
    EXPECT_EQ(Body("kinds.tsm", "<TSOUTPUT>#FileExists('" + folder + "pipe')#|#FileExists('" + folder +
                                    "MIXED.TXT')#|#FileExists('" + folder + "mixed.txt')#|#FileExists('" + folder +
                                    "Mixed.txt')#|#FileExists('" + folder + "SUB')#|#FileExists('" + folder +
                                    "MIXED.TXT.OLD')#</TSOUTPUT>"),
              "YES|YES|YES|YES|NO|NO");
}

}  // namespace
