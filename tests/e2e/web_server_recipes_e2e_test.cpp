// The README's recipes for Apache httpd and for nginx with fcgiwrap, as written, on Debian's
// own servers and stock configurations: the engine installed with the README's scripts/install
// (as root), each server running ksml as www-data, and the same requests as through the
// README's lighttpd lines: pages, statuses, redirects, an upload, cookies, the extension's
// cases, a folder under an access rule in another case, a missing template, a folder with and
// without its index, a template's URL with more path after it. No template's or report's
// source is ever sent, nor where the site lies.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <ostream>
#include <map>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

#include "child_process.h"
#include "e2e_site.h"
#include "http_client.h"
#include "leaving_visitor.h"
#include "readme_lighttpd_lines.h"
#include "recipe_web_servers.h"
#include "site_test.h"
#include "tests/common/ci_require.h"
#include "tests/common/file_text.h"
#include "tests/common/temp_home.h"
#include "tests/common/text_matchers.h"
#include "tests/common/wait_until.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using tessaro::test::CountOf;
using tessaro::test::ReadFileText;

constexpr const char* kService = "Brendlow Tessaro 2.0";

struct Recipe {
    const char* name;
    bool answersAHalfClosedVisitor;  // one that sent its request and closed its sending side
    std::function<std::string()> missing;
    std::function<std::unique_ptr<e2e::RecipeWebServer>(const e2e::RecipeSite&, std::string*)> start;
};

void PrintTo(const Recipe& recipe, std::ostream* out) {
    *out << recipe.name;
}

class WebServerRecipe : public ::testing::TestWithParam<Recipe> {
protected:
    void SetUp() override {
        REQUIRE_OR_SKIP(::geteuid() == 0, "the web server's account is taken on by root only");
        const std::string missing = GetParam().missing();
        REQUIRE_OR_SKIP(missing.empty(), GetParam().name << " is not installed: there is no " << missing);
        // The README's install command, with the programs this build made, for a root that stands
        // in for /var/lib/tessaro (and so names its account).
        std::vector<std::string> install{std::string(TESSARO_SOURCE_DIR) + "/scripts/install", "--bin",
                                         std::string(TESSARO_BINARY_DIR) + "/bin", "--account", "tessaro"};
        const std::vector<std::string> readme = e2e::ReadmeInstallArguments();
        ASSERT_FALSE(readme.empty()) << "the README has no scripts/install line";
        for (const std::string& word : readme) install.push_back(word == "/var/www/html" ? site_.document_root() : word);
        const std::string out = site_.home() + "/install.out";
        ASSERT_EQ(e2e::RunProgram(install, {{"TESSARO_HOME", site_.home()}, {"ODBCSYSINI", ""}, {"ODBCINI", ""}}, out), 0)
            << ReadFileText(out);
        std::string why;
        server_ = GetParam().start({web_.path(), site_.document_root(), site_.home(), "/sub/"}, &why);
        ASSERT_TRUE(server_) << why;
    }

    void TearDown() override {
        server_.reset();
        e2e::RunProgram({site_.home() + "/bin/tsscm", "stop", kService, "--wait", "15"}, {{"TESSARO_HOME", site_.home()}});
    }

    std::string Log() const { return server_ ? server_->ErrorLog() : ""; }
    std::string Docs() const { return site_.document_root(); }

    e2e::Site site_;
    tessaro::test::TempFolder web_{"tsrecipe"};
    std::unique_ptr<e2e::RecipeWebServer> server_;
};

struct Request {
    const char* what;
    std::string method, target;
    std::vector<std::string> headers;
    std::string body;
    int status;
    std::string page;  // the page's text, or a part of it ("" for the server's own pages)
};

TEST_P(WebServerRecipe, EveryRequestIsAnsweredAsThroughLighttpd) {
    const int port = server_->port();
    const std::string host = "127.0.0.1:" + std::to_string(port);
    site_.WriteDocument("hello.tsm", "<TSOUTPUT>#UCase(\"hello\")# from ksml</TSOUTPUT>");
    site_.WriteDocument("index.tsm", "<TSOUTPUT>the index</TSOUTPUT>");
    site_.WriteDocument("query.tsm", "<TSOUTPUT>[#URL.name#]</TSOUTPUT>");
    site_.WriteDocument("form.tsm", "<TSOUTPUT>[#FORM.city#] #CGI.REQUEST_METHOD#</TSOUTPUT>");
    site_.WriteDocument("upload.tsm", "<TSOUTPUT>#Len(FORM.notes)# characters</TSOUTPUT>");
    site_.WriteDocument("cookie.tsm", "<TSCOOKIE NAME=\"flavour\" VALUE=\"mint\"><TSOUTPUT>[#COOKIE.b#]</TSOUTPUT>");
    site_.WriteDocument("host.tsm", "<TSOUTPUT>#CGI.HTTP_HOST#</TSOUTPUT>");
    site_.WriteDocument("go.tsm", "<TSCOOKIE NAME=\"flavour\" VALUE=\"mint\"><TSLOCATION URL=\"/hello.tsm\">");
    site_.WriteDocument("broken.tsm", "<P>one\n<TSCOOKIE NAME=\"c\" VALUE=\"v>\n");
    site_.WriteDocument("Upper.TSM", "<TSOUTPUT>upper</TSOUTPUT>");
    site_.WriteDocument("nosub/readme.txt", "nothing to run here");
    site_.WriteDocument("withsub/index.tsm", "<TSOUTPUT>the folder's index</TSOUTPUT>");
    site_.WriteDocument("staff.rpt", "[Report]\nColumns={t.a}\n");
    const std::string notes(2 * 1024 * 1024, 'n');
    std::string uploadType;
    std::string upload = e2e::MultipartFileBody("notes", "notes.txt", notes, &uploadType);
    // Declared as text, the file's text is the field's value.
    upload.replace(upload.find("application/octet-stream"), 24, "text/plain");
    const std::string form = "Content-Type: application/x-www-form-urlencoded";

    const std::vector<Request> requests = {
        // The sample at the first request, the engine started by it.
        {"hello", "GET", "/hello.tsm", {}, "", 200, "HELLO from ksml"},
        {"index", "GET", "/", {}, "", 200, "the index"},
        {"query", "GET", "/query.tsm?name=Ana%20Mar", {}, "", 200, "[Ana Mar]"},
        {"form", "POST", "/form.tsm", {form}, "city=Split", 200, "[Split] POST"},
        {"upload of 2 MB", "POST", "/upload.tsm", {"Content-Type: " + uploadType}, upload, 200, "2097152 characters"},
        {"cookie", "GET", "/cookie.tsm", {"Cookie: b=2"}, "", 200, "[2]"},
        {"host with its port", "GET", "/host.tsm", {}, "", 200, host},
        {"redirect", "GET", "/go.tsm", {}, "", 302, ""},
        {"redirect of a post", "POST", "/go.tsm", {form}, "a=1", 302, ""},
        {"error page", "GET", "/broken.tsm", {}, "", 500, "is not closed"},
        {"a .ksm", "GET", "/y.ksm", {}, "", 200, "<P>template y.ksm"},
        {"the extension as written", "GET", "/Upper.TSM", {}, "", 200, "upper"},
        {"the name in another case", "GET", "/upper.tsm", {}, "", 404, ""},
        {"the extension in another case", "GET", "/Upper.tSm", {}, "", 404, ""},
        {"a folder under an access rule", "GET", "/sub/z.tsm", {}, "", 403, ""},
        {"that folder in another case", "GET", "/SUB/z.tsm", {}, "", 404, ""},
        {"that folder in a third case", "GET", "/Sub/Z.TSM", {}, "", 404, ""},
        {"a missing template", "GET", "/missing.tsm", {}, "", 404, ""},
        {"a folder without an index", "GET", "/nosub/", {}, "", 403, ""},
        {"a folder without an index, in another case", "GET", "/NOSUB/", {}, "", 404, ""},
        {"a folder with its index", "GET", "/withsub/", {}, "", 200, "the folder's index"},
        {"a folder without its slash", "GET", "/withsub", {}, "", 301, ""},
        {"more path after a template", "GET", "/x.tsm/anything", {}, "", 403, ""},
        {"more path after a .ksm", "GET", "/y.ksm/x", {}, "", 403, ""},
        {"a report's source", "GET", "/staff.rpt", {}, "", 403, ""},
    };
    for (const Request& r : requests) {
        SCOPED_TRACE(r.what);
        const e2e::HttpResponse answer = e2e::HttpRequest(port, r.method, r.target, r.headers, r.body);
        EXPECT_EQ(answer.status, r.status) << answer.error << answer.body << Log();
        if (!r.page.empty()) {
            EXPECT_THAT(answer.body, HasSubstr(r.page)) << Log();
        }
        // No source of a template or a report, nor where the site lies (the engine's error
        // page, for the template's author, quotes both).
        if (answer.status != 500) {
            for (const std::string& inside : {std::string("<TS"), std::string("[Report]"), Docs()})
                EXPECT_THAT(answer.body, Not(HasSubstr(inside))) << Log();
        }
        if (answer.status == 302) {
            // A redirect, not the page under the old URL; the URL keeps the visitor's host.
            const std::string location = answer.Header("Location");
            EXPECT_THAT(location, ::testing::EndsWith("/hello.tsm"));
            if (location.rfind("http", 0) == 0) {
                EXPECT_THAT(location, HasSubstr(host));
            }
            EXPECT_THAT(answer.body, Not(HasSubstr("HELLO from ksml")));
        }
        // The cookies a page sets go with it, a redirect's too.
        const bool setsCookie = r.target == "/cookie.tsm" || r.target == "/go.tsm";
        EXPECT_EQ(e2e::CookieValue(answer, "FLAVOUR"), setsCookie ? "mint" : "") << answer.headers;
    }
    EXPECT_EQ(CountOf(ReadFileText(site_.home() + "/log/TSENGINE.LOG"), "Request abandoned"), 0u);
}

// A visitor who closes its connection before the page is done: the web server or the gateway
// notices, and the engine stops the page ("Request abandoned") long before its time limit.
TEST_P(WebServerRecipe, AVisitorWhoLeavesIsNoticed) {
    const e2e::BegunPages begun(site_);
    site_.WriteDocument("spin.tsm", begun.Tag() + "<TSLOOP CONDITION=\"TRUE\"></TSLOOP>");
    const std::string log = site_.home() + "/log/TSENGINE.LOG";
    ASSERT_TRUE(e2e::VisitAndGiveUp(server_->port(), "/spin.tsm", [&] { return begun.Count() >= 1; }, false))
        << Log();
    EXPECT_TRUE(tessaro::test::WaitUntil([&] { return CountOf(ReadFileText(log), "Request abandoned") == 1; }))
        << ReadFileText(log) << Log();
    EXPECT_EQ(CountOf(ReadFileText(log), "Request timed out"), 0u);
    // The engine's worker is free again.
    EXPECT_EQ(e2e::HttpGet(server_->port(), "/x.tsm").status, 200) << Log();
}

// Pages that wait for the test hold no other page: two run at once, and a third page answers
// while both still wait (Debian's fcgiwrap service, left as it is, runs one page at a time).
TEST_P(WebServerRecipe, ASlowPageHoldsNoOtherPage) {
    const int port = server_->port();
    const e2e::BegunPages begun(site_);
    const std::string release = Docs() + "/release.txt";
    site_.WriteDocument("held.tsm", begun.Tag() + "<TSLOOP CONDITION=\"NOT FileExists('" + release +
                                        "')\"></TSLOOP>held page done");
    site_.WriteDocument("hello.tsm", "<TSOUTPUT>#UCase(\"hello\")# from ksml</TSOUTPUT>");
    // Whatever fails below, the held pages end before their requests are waited for.
    struct Release {
        std::string file;
        ~Release() { tessaro::test::WriteFileText(file, "go"); }
    };
    std::vector<std::future<e2e::HttpResponse>> held;
    std::future<e2e::HttpResponse> other;
    const Release releaseAtTheEnd{release};
    for (int i = 0; i < 2; ++i)
        held.push_back(std::async(std::launch::async, [port] { return e2e::HttpGet(port, "/held.tsm"); }));
    ASSERT_TRUE(begun.WaitFor(2)) << "the second page waited for the first\n" << Log();
    other = std::async(std::launch::async, [port] { return e2e::HttpGet(port, "/hello.tsm"); });
    const auto done = [](auto& answer) { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
    ASSERT_TRUE(tessaro::test::WaitUntil([&] { return done(other); })) << "another page waited for the held ones";
    const e2e::HttpResponse hello = other.get();
    EXPECT_EQ(hello.status, 200) << hello.error << hello.body << Log();
    EXPECT_THAT(hello.body, HasSubstr("HELLO from ksml"));
    for (auto& page : held) EXPECT_FALSE(done(page)) << "a held page ended before it was released";

    tessaro::test::WriteFileText(release, "go");
    for (auto& page : held) {
        const e2e::HttpResponse answer = page.get();
        EXPECT_EQ(answer.status, 200) << answer.error << answer.body << Log();
        EXPECT_THAT(answer.body, HasSubstr("held page done"));
    }
}

// An HTTP/1.0 client that sends its request and closes its sending side, as scripts do:
// Apache keeps the connection and answers it, and the gateway waits for the page; nginx takes
// it for a visitor who left and closes the connection, and the page is given up.
TEST_P(WebServerRecipe, AnHttp10VisitorWhoOnlyFinishedSending) {
    // A page that takes two seconds; the client closes its side once it runs.
    const e2e::BegunPages begun(site_);
    site_.WriteDocument("slow.tsm", begun.Tag() +
                                        "<TSSET end=DateAdd(\"s\", 2, Now())><TSLOOP CONDITION=\"DateCompare(Now(), end) "
                                        "LT 0\"></TSLOOP>slow page done");
    const int fd = e2e::ConnectToLoopback(server_->port());
    ASSERT_GE(fd, 0);
    timeval wait{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    const std::string request = "GET /slow.tsm HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    ASSERT_TRUE(begun.WaitFor(1)) << Log();
    ASSERT_EQ(::shutdown(fd, SHUT_WR), 0);
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    const std::string log = site_.home() + "/log/TSENGINE.LOG";
    if (GetParam().answersAHalfClosedVisitor) {
        EXPECT_THAT(answer, ::testing::StartsWith("HTTP/1.1 200 OK\r\n")) << answer;
        EXPECT_THAT(answer, ::testing::EndsWith("\r\n\r\nslow page done")) << answer;
        EXPECT_EQ(CountOf(ReadFileText(log), "Request abandoned"), 0u) << ReadFileText(log);
    } else {
        EXPECT_EQ(answer, "");
        EXPECT_TRUE(tessaro::test::WaitUntil([&] { return CountOf(ReadFileText(log), "Request abandoned") == 1; }))
            << ReadFileText(log) << Log();
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, WebServerRecipe,
                         ::testing::Values(Recipe{"Apache", true, e2e::MissingApache, e2e::StartRecipeApache},
                                           Recipe{"Nginx", false, e2e::MissingNginx, e2e::StartRecipeNginx}),
                         [](const ::testing::TestParamInfo<Recipe>& info) { return std::string(info.param.name); });

}  // namespace
