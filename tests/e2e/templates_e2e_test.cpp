// Templates served through the whole road: lighttpd -> ksml -> tsengine.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <regex>
#include <string>

#include "e2e_site.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The fixture owns its Site directly. The engine is installed and the web server started before
// each test, and the test stops if either fails.
class TemplatesThroughWebServer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(site.InstallEngine());
        ASSERT_TRUE(site.StartWebServer()) << site.WebServerLog();
    }

    e2e::Site site;
};

TEST_F(TemplatesThroughWebServer, TemplatesRunInOnePass) {
    const std::string plain = "<HTML><BODY>\r\n<P>Only HTML & text, CR-LF lines\r\n</BODY></HTML>\r\n";
    site.WriteDocument("plain.tsm", plain);
    auto page = site.Get("/plain.tsm");
    ASSERT_EQ(page.status, 200) << page.error << site.WebServerLog();
    // Read in text mode: the CR of each CR LF is dropped.
    EXPECT_EQ(page.body, "<HTML><BODY>\n<P>Only HTML & text, CR-LF lines\n</BODY></HTML>\n");
    EXPECT_THAT(page.Header("Content-type"), HasSubstr("text/html")) << page.headers;

    // The TSINCLUDE tag is replaced by the included text in place. The newlines around it stay,
    // giving "<P>first\n<P>included\n<P>last\n".
    site.WriteDocument("main.tsm", "<P>first\n<TSINCLUDE TEMPLATE=\"inc.tsm\">\n<P>last\n");
    site.WriteDocument("inc.tsm", "<P>included");
    auto included = site.Get("/main.tsm");
    ASSERT_EQ(included.status, 200) << included.error;
    EXPECT_EQ(included.body, "<P>first\n<P>included\n<P>last\n");

    // The Application.tsm in app/ runs before a page two levels below it, in app/sub/, and its
    // output comes first.
    site.WriteDocument("app/Application.tsm", "[application]");
    site.WriteDocument("app/sub/page.tsm", "[page]");
    auto application = site.Get("/app/sub/page.tsm");
    ASSERT_EQ(application.status, 200) << application.error;
    EXPECT_EQ(application.body, "[application][page]");

    // The value "a b" is written as "a+b" and the name upper-cased. The year may read 2029 because
    // the local midnight of 1/1/2030 can fall on the previous day in GMT.
    site.WriteDocument("cookie.tsm", "<TSCOOKIE NAME=\"visit\" VALUE=\"a b\" EXPIRES=\"1/1/2030\">set");
    auto cookie = site.Get("/cookie.tsm");
    ASSERT_EQ(cookie.status, 200) << cookie.error;
    EXPECT_EQ(cookie.body, "set");
    std::string line = cookie.Header("Set-Cookie");
    EXPECT_TRUE(std::regex_search(
        line, std::regex(R"(^VISIT=a\+b; expires=\w{3}, \d\d-\w{3}-(2029|2030) \d\d:\d\d:\d\d GMT; path=/;)")))
        << cookie.headers;
}

// A request serves its files as they were when it began, and reads back at once what its own
// work writes: a template served from what the engine kept, then edited; an Application.tsm
// made above it; an Application.tsm that adds to the template requested, request after request
// (the template is read again after it, and shows what it added).
TEST_F(TemplatesThroughWebServer, ARequestServesItsFilesAsTheyWereWhenItBeganAndItsOwnWritesAtOnce) {
    // Fetches a target and expects status 200, reporting the target and the server log on failure,
    // then returns the body.
    auto body = [&](const std::string& target) {
        const e2e::HttpResponse page = site.Get(target);
        EXPECT_EQ(page.status, 200) << target << " " << page.error << site.WebServerLog();
        return page.body;
    };
    site.WriteDocument("kept/page.tsm", "[one]");
    EXPECT_EQ(body("/kept/page.tsm"), "[one]");
    // The repeated request for an unchanged file still shows "[one]". After the edit, the next
    // request shows "[two]", and an Application.tsm added later is picked up at once.
    EXPECT_EQ(body("/kept/page.tsm"), "[one]");
    site.WriteDocument("kept/page.tsm", "[two]");
    EXPECT_EQ(body("/kept/page.tsm"), "[two]");
    site.WriteDocument("kept/Application.tsm", "[application]");
    EXPECT_EQ(body("/kept/page.tsm"), "[application][two]");

    std::string page = "x";
    site.WriteDocument("own/page.tsm", page);
    // Before each request's template is read, its Application.tsm appends a "+" line to that same
    // template. So request n shows "x" plus n lines of "+": the first shows "x+\n".
    site.WriteDocument("own/Application.tsm",
                       "<TSFILE ACTION=\"APPEND\" FILE=\"" + site.document_root() + "/own/page.tsm\" OUTPUT=\"+\">");
    for (int request = 0; request < 8; ++request) {
        SCOPED_TRACE(request);
        page += "+\n";
        EXPECT_EQ(body("/own/page.tsm"), page);
    }
}

// An expiry from 2070 on is written with its four-digit year: with two digits a browser reads
// 2126 as 2026, and a cookie meant to last a century dies at once.
TEST_F(TemplatesThroughWebServer, CookieExpiriesPast2069KeepTheirCentury) {
    // Returns the calendar year of a time in UTC.
    const auto yearIn = [](std::time_t when) {
        std::tm utc{};
        gmtime_r(&when, &utc);
        return utc.tm_year + 1900;
    };
    const std::time_t century = 36525L * 86400;  // the longest expiry a count of days gives
    // The year a century from now is taken both before and after the request, so the test passes
    // even if the year turns during it. The year written must equal one of the two.
    const int before = yearIn(std::time(nullptr) + century);
    site.WriteDocument("forever.tsm",
                       "<TSCOOKIE NAME=\"forever\" VALUE=\"1\" EXPIRES=\"99999\">"
                       "<TSCOOKIE NAME=\"later\" VALUE=\"2\" EXPIRES=\"7/1/2071 12:00\">set");
    auto page = site.Get("/forever.tsm");
    const int after = yearIn(std::time(nullptr) + century);
    ASSERT_EQ(page.status, 200) << page.error;
    EXPECT_EQ(page.body, "set");
    std::smatch year;
    ASSERT_TRUE(std::regex_search(page.headers, year,
                                  std::regex(R"(Set-Cookie: FOREVER=1; expires=\w{3}, \d\d-\w{3}-(\d{4}) \d\d:\d\d:\d\d GMT;)")))
        << page.headers;
    const int written = std::stoi(year[1]);
    EXPECT_TRUE(written == before || written == after) << page.headers;
    // The fixed date 7/1/2071 12:00 must come out as Wed, 01-Jul-2071, keeping its four-digit
    // year.
    EXPECT_THAT(page.headers, HasSubstr("Set-Cookie: LATER=2; expires=Wed, 01-Jul-2071 ")) << page.headers;
}

// A date the language made is an expiry: every date it turns into text is an ODBC literal
// ("{ts '...'}", "{d '...'}"), which EXPIRES reads as the language's date conversion does.
TEST_F(TemplatesThroughWebServer, CookieExpiriesTakeTheDatesTheLanguageMakes) {
    // The expiry of a cookie, in seconds since 1970, from its Set-Cookie value.
    const auto expiryOf = [](const std::string& line) -> std::time_t {
        // Returns -1 when the line has no expires field in this format or the date does not parse.
        // Otherwise timegm reads the date as UTC seconds.
        std::smatch when;
        if (!std::regex_search(line, when, std::regex(R"(expires=\w{3}, (\d\d-\w{3}-\d{4} \d\d:\d\d:\d\d) GMT;)")))
            return -1;
        std::tm utc{};
        if (strptime(when[1].str().c_str(), "%d-%b-%Y %H:%M:%S", &utc) == nullptr) return -1;
        return timegm(&utc);
    };
    // A is thirty days from now, B is now, and C is today as an ODBC date. D is an ODBC date
    // literal written by hand.
    site.WriteDocument("dates.tsm",
                       "<TSSET TheDate = DateAdd(\"d\", 30, Now())>"
                       "<TSCOOKIE NAME=\"a\" VALUE=\"1\" EXPIRES=\"#TheDate#\">"
                       "<TSCOOKIE NAME=\"b\" VALUE=\"2\" EXPIRES=\"#Now()#\">"
                       "<TSCOOKIE NAME=\"c\" VALUE=\"3\" EXPIRES=\"#CreateODBCDate(Now())#\">"
                       "<TSCOOKIE NAME=\"d\" VALUE=\"4\" EXPIRES=\"{d '2070-01-01'}\">set");
    const std::time_t before = std::time(nullptr);
    auto page = site.Get("/dates.tsm");
    const std::time_t after = std::time(nullptr);
    ASSERT_EQ(page.status, 200) << page.body;
    EXPECT_EQ(page.body, "set");
    std::map<std::string, std::time_t> expiry;
    // Each cookie is keyed by its name up to '='. Names come back upper-cased, so the keys are "A"
    // to "D", and four entries means each cookie was sent once.
    for (const std::string& line : page.Headers("Set-Cookie")) expiry[line.substr(0, line.find('='))] = expiryOf(line);
    ASSERT_EQ(expiry.size(), 4u) << page.headers;
    // Thirty calendar days on: a change of daylight saving time between moves it by an hour.
    constexpr std::time_t kDay = 86400, kHour = 3600;
    // The window is "before" to "after", widened by an hour either way for daylight saving. The
    // extra second on the lower bound covers a whole-second cut.
    EXPECT_GE(expiry["A"], before + 30 * kDay - kHour - 1) << page.headers;
    EXPECT_LE(expiry["A"], after + 30 * kDay + kHour) << page.headers;
    // Now() must land inside the request's window, less a second for the whole-second cut.
    EXPECT_GE(expiry["B"], before - 1) << page.headers;
    EXPECT_LE(expiry["B"], after) << page.headers;
    // Today at midnight.
    EXPECT_GT(expiry["C"], before - kDay - kHour) << page.headers;
    // Local midnight today, read in GMT, can lie up to a day and an hour before the request, but
    // never after it.
    EXPECT_LE(expiry["C"], after) << page.headers;
    // Local midnight of 2070-01-01 can be 31-Dec-2069 in GMT, so either day is accepted.
    EXPECT_TRUE(std::regex_search(page.headers, std::regex(R"(Set-Cookie: D=4; expires=\w{3}, (01-Jan-2070|31-Dec-2069) )")))
        << page.headers;
}

TEST_F(TemplatesThroughWebServer, ErrorsAnswerWithTheirPages) {
    site.WriteDocument("bad.tsm", "<P>one\n<P>two\n<TSINCLUDE TEMPLATE=\"x.tsm\"\n");
    auto bad = site.Get("/bad.tsm");
    // A failed request is not a success: the error page answers 500.
    ASSERT_EQ(bad.status, 500) << bad.error;
    EXPECT_THAT(bad.body, HasSubstr("An error occurred while attempting to process a TSINCLUDE tag."));
    EXPECT_THAT(bad.body, HasSubstr("The error occurred on (or near) line "));
    EXPECT_THAT(bad.body, HasSubstr("     3: &lt;TSINCLUDE TEMPLATE=&quot;x.tsm&quot;"));

    // The web server sees the file; the engine's mapping points elsewhere.
    ASSERT_TRUE(e2e::Site::SetSetting("Templates", "/MOVED/", site.home() + "/nowhere"));
    site.WriteDocument("moved/page.tsm", "never served");
    auto missing = site.Get("/moved/page.tsm");
    ASSERT_EQ(missing.status, 404) << missing.error;
    EXPECT_THAT(missing.body, HasSubstr("/nowhere/page.tsm</B> not found."));
    EXPECT_THAT(missing.body, Not(HasSubstr("never served")));

    site.WriteDocument("form.tsm", "stored");
    // Two rules fail: AGE_INTEGER against "x", and NAME_REQUIRED with no NAME field at all. The
    // page lists both failures with status 200, and form.tsm does not run.
    std::string body = "AGE=x&AGE_INTEGER=&NAME_REQUIRED=";
    auto form =
        e2e::HttpRequest(site.port(), "POST", "/form.tsm", {"Content-Type: application/x-www-form-urlencoded"}, body);
    ASSERT_EQ(form.status, 200) << form.error;
    EXPECT_THAT(form.body, HasSubstr("<H3>Form Entries Incomplete or Invalid</H3>"));
    EXPECT_THAT(form.body, HasSubstr("<LI>A value must be entered for the <B>Name</B> field.<P>"));
    EXPECT_THAT(form.body, HasSubstr("(you entered 'x')"));
    EXPECT_THAT(form.body, Not(HasSubstr("stored")));

    // Requesting an Application.tsm directly is refused, even when the file is empty.
    site.WriteDocument("Application.tsm", "");
    auto reserved = site.Get("/Application.tsm");
    EXPECT_THAT(reserved.body, HasSubstr("Invalid Request of <B>APPLICATION.TSM</B> File"));
}

}  // namespace

namespace {

TEST_F(TemplatesThroughWebServer, RangeRuleRefusesAValueNoNumberHolds) {
    site.WriteDocument("price.tsm", "<TSOUTPUT>PRICE=[#FORM.PRICE#]</TSOUTPUT>");
    auto post = [&](const std::string& body) {
        return e2e::HttpRequest(site.port(), "POST", "/price.tsm",
                                {"Content-Type: application/x-www-form-urlencoded"}, body);
    };
    // The value 1e300 with a range rule is listed as not a number, and the template's own output
    // never appears.
    auto wide = post("PRICE=1e300&PRICE_RANGE=MIN%3D1");
    ASSERT_EQ(wide.status, 200) << wide.error;
    EXPECT_THAT(wide.body, HasSubstr("<H3>Form Entries Incomplete or Invalid</H3>"));
    EXPECT_THAT(wide.body, HasSubstr("<LI>Data entered in the <B>Price</B> field must be a number (you entered "
                                     "'1e300').<P>"));
    EXPECT_THAT(wide.body, Not(HasSubstr("PRICE=[")));

    // "$12.50" passes the minimum of 1 and is read as 12.5: the '$' is dropped and the number
    // printed without the trailing zero.
    auto fits = post("PRICE=%2412.50&PRICE_RANGE=MIN%3D1");
    EXPECT_EQ(fits.body, "PRICE=[12.5]");
}

TEST_F(TemplatesThroughWebServer, HostileRequestValuesEndInPagesAndTheEngineStaysUp) {
    site.WriteDocument("echo.tsm", "<TSOUTPUT>[#FORM.x#]</TSOUTPUT>");
    std::string big;
    // 50000 copies of "a%3C%26" decode to "a<&". The echo prints them back decoded and unescaped,
    // so the body is the decoded text in brackets.
    for (int i = 0; i < 50000; ++i) big += "a%3C%26";
    auto echo = e2e::HttpRequest(site.port(), "POST", "/echo.tsm", {"Content-Type: application/x-www-form-urlencoded"},
                                 "x=" + big);
    ASSERT_EQ(echo.status, 200) << echo.error;
    std::string expected;
    for (int i = 0; i < 50000; ++i) expected += "a<&";
    EXPECT_EQ(echo.body, "[" + expected + "]") << echo.body.substr(0, 200);

    site.WriteDocument("cookie.tsm", "<TSOUTPUT>[#COOKIE.b#]</TSOUTPUT>");
    // The Cookie header mixes a bad escape, an empty name and empty pairs, yet the page still
    // answers 200. The lone "%" of b comes back as it was sent.
    auto odd = e2e::HttpRequest(site.port(), "GET", "/cookie.tsm", {"Cookie: a%zz=1; =2; ;; b=%"});
    ASSERT_EQ(odd.status, 200) << odd.error;
    EXPECT_EQ(odd.body, "[%]");

    site.WriteDocument("split.tsm", "<TSCOOKIE NAME=\"#FORM.n#\" VALUE=\"v\">set");
    // The name decodes to CR LF followed by a second Set-Cookie line. TSCOOKIE refuses it with
    // 500, and no Set-Cookie header is sent.
    auto split = e2e::HttpRequest(site.port(), "POST", "/split.tsm",
                                  {"Content-Type: application/x-www-form-urlencoded"}, "n=a%0D%0ASet-Cookie:%20evil=1");
    ASSERT_EQ(split.status, 500) << split.error;
    EXPECT_THAT(split.body, HasSubstr("Invalid TSCOOKIE NAME attribute")) << split.body.substr(0, 300);
    EXPECT_TRUE(split.Header("Set-Cookie").empty()) << split.headers;

    site.WriteDocument("fine.tsm", "fine");
    // After the hostile requests, a plain page is still served, so the engine answers as before.
    EXPECT_EQ(site.Get("/fine.tsm").body, "fine");
}

}  // namespace
