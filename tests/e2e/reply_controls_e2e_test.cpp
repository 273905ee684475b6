// Control characters a request puts into what a template sends as headers (TSHEADER,
// TSCONTENT, TSLOCATION, TSCOOKIE), through the whole road (browser -> lighttpd -> ksml -> tsengine):
// each one refuses its tag with the engine's error page, which names the tag, and nothing of
// it reaches the reply's headers.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "site_test.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class ReplyControls : public e2e::SiteTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(site.InstallEngine());
        ASSERT_TRUE(site.StartWebServer()) << site.WebServerLog();
    }
    // The page run with the form field v, posted url-encoded as given.
    e2e::HttpResponse Post(const std::string& file, const std::string& encodedValue) {
        return e2e::HttpRequest(site.port(), "POST", "/" + file, {"Content-Type: application/x-www-form-urlencoded"},
                                "v=" + encodedValue);
    }
};

TEST_F(ReplyControls, ControlCharactersRefuseHeadersRedirectsAndCookies) {
    struct Tag {
        const char* file;
        const char* text;
        const char* title;  // the error page's heading
    } const tags[] = {
        {"value.tsm", "<TSHEADER NAME=\"X-Probe\" VALUE=\"a#FORM.v#b\">page", "Invalid TSHEADER tag"},
        {"name.tsm", "<TSHEADER NAME=\"X-#FORM.v#Probe\" VALUE=\"1\">page", "Invalid TSHEADER tag"},
        {"type.tsm", "<TSCONTENT TYPE=\"text/probe#FORM.v#\">page", "Invalid TSCONTENT tag"},
        {"location.tsm", "<TSLOCATION URL=\"/next.html?x=#FORM.v#\">", "Invalid TSLOCATION tag"},
        {"path.tsm", "<TSCOOKIE NAME=\"probe\" VALUE=\"1\" PATH=\"/a#FORM.v#b\">page",
         "Invalid TSCOOKIE PATH attribute"},
        {"domain.tsm", "<TSCOOKIE NAME=\"probe\" VALUE=\"1\" DOMAIN=\"example.com#FORM.v#\">page",
         "Invalid TSCOOKIE DOMAIN attribute"},
        {"cookie.tsm", "<TSCOOKIE NAME=\"pro#FORM.v#be\" VALUE=\"1\">page", "Invalid TSCOOKIE NAME attribute"},
    };
    struct Character {
        const char* encoded;
        const char* name;
    } const characters[] = {
        {"%0B", "VT"},  {"%0C", "FF"},  {"%C2%85", "NEL"}, {"%85", "NEL"}, {"%00", "NUL"},
        {"%7F", "DEL"}, {"%1B", "ESC"}, {"%09", "TAB"},    {"%01", "SOH"}, {"%C2%9B", "U+009B"},
    };
    for (const Tag& tag : tags) {
        site.WriteDocument(tag.file, tag.text);
        for (const Character& c : characters) {
            const std::string what = std::string(tag.file) + " with " + c.name;
            auto response = Post(tag.file, c.encoded);
            EXPECT_EQ(response.status, 500) << what << "\n" << response.body;
            EXPECT_THAT(response.body, HasSubstr(tag.title)) << what;
            EXPECT_THAT(response.body, HasSubstr(std::string("holds a control character (") + c.name + ")")) << what;
            EXPECT_EQ(response.Header("X-Probe"), "") << what;
            EXPECT_TRUE(response.Headers("Set-Cookie").empty()) << what;
            EXPECT_EQ(response.Header("Location"), "") << what;
            EXPECT_THAT(response.headers, Not(HasSubstr("probe"))) << what;
        }
    }
    // At either end of a header's name or value white space is trimmed, as before; line breaks
    // keep the value on its line; text beyond ASCII passes unchanged.
    site.WriteDocument("trimmed.tsm", "<TSHEADER NAME=\"X-Probe#FORM.v#\" VALUE=\"#FORM.v#1#FORM.v#\">page");
    for (const char* space : {"%0B", "%0C", "%09"}) {
        auto trimmed = Post("trimmed.tsm", space);
        EXPECT_EQ(trimmed.status, 200) << space << trimmed.body;
        EXPECT_EQ(trimmed.Header("X-Probe"), "1") << space;
    }
    auto folded = Post("value.tsm", "1%0D%0ASet-Cookie:+x%3D1");
    EXPECT_EQ(folded.status, 200) << folded.body;
    EXPECT_EQ(folded.Header("X-Probe"), "a1Set-Cookie: x=1b");
    EXPECT_TRUE(folded.Headers("Set-Cookie").empty());
    auto utf8 = Post("value.tsm", "%C3%85ngstr%C3%B6m");
    EXPECT_EQ(utf8.status, 200) << utf8.body;
    EXPECT_EQ(utf8.Header("X-Probe"), "a\xC3\x85ngstr\xC3\xB6mb");
    auto type = Post("type.tsm", "%0D%0AX-Probe:+1");
    EXPECT_EQ(type.status, 200) << type.body;
    EXPECT_EQ(type.Header("Content-Type"), "text/probeX-Probe: 1");
    EXPECT_EQ(type.Header("X-Probe"), "");
}

// A cookie's name is a token, as a header's name is: a quote, a colon, a separator or a byte
// beyond ASCII would end the name where one browser reads it and not another. Its path and
// domain are ASCII. Each is refused with the tag's error page, and no cookie goes out.
TEST_F(ReplyControls, CookieNamesAreTokensAndPathsAndDomainsAscii) {
    site.WriteDocument("named.tsm", "<TSCOOKIE NAME=\"#URL.n#\" VALUE=\"1\">page");
    site.WriteDocument("path.tsm", "<TSCOOKIE NAME=\"probe\" VALUE=\"1\" PATH=\"/a#FORM.v#b\">page");
    site.WriteDocument("domain.tsm", "<TSCOOKIE NAME=\"probe\" VALUE=\"1\" DOMAIN=\"example.com#FORM.v#\">page");
    const struct {
        const char* encoded;
        const char* shown;  // as the page writes it
    } names[] = {
        {"C%22X", "&#39;&quot;&#39;"}, {"C%3AX", "&#39;:&#39;"}, {"C(X", "&#39;(&#39;"}, {"C%2FX", "&#39;/&#39;"},
        {"C%40X", "&#39;@&#39;"},      {"C%5BX", "&#39;[&#39;"}, {"C%C3%A9X", "0xC3"},   {"%E2%82%AC", "0xE2"},
    };
    for (const auto& name : names) {
        auto response = site.Get(std::string("/named.tsm?n=") + name.encoded);
        EXPECT_EQ(response.status, 500) << name.encoded << "\n" << response.body;
        EXPECT_THAT(response.body, HasSubstr("Invalid TSCOOKIE NAME attribute")) << name.encoded;
        EXPECT_THAT(response.body, HasSubstr(std::string("The NAME attribute of the TSCOOKIE tag holds a character (") +
                                             name.shown + ") that is not allowed in the name of a cookie"))
            << name.encoded;
        EXPECT_TRUE(response.Headers("Set-Cookie").empty()) << name.encoded;
    }
    auto token = site.Get("/named.tsm?n=c!%23%24%25%26'*%2B-.%5E_%60%7C~9");
    EXPECT_EQ(token.status, 200) << token.body;
    EXPECT_EQ(token.Headers("Set-Cookie"), std::vector<std::string>{"C!#$%&'*+-.^_`|~9=1; path=/; "});
    for (const auto& [file, title] :
         {std::pair<const char*, const char*>{"path.tsm", "PATH"}, {"domain.tsm", "DOMAIN"}}) {
        auto beyond = Post(file, "%C3%85");
        EXPECT_EQ(beyond.status, 500) << file << "\n" << beyond.body;
        EXPECT_THAT(beyond.body, HasSubstr(std::string("Invalid TSCOOKIE ") + title + " attribute")) << file;
        EXPECT_THAT(beyond.body, HasSubstr("holds a byte (0xC3) outside ASCII, which is not allowed there.")) << file;
        EXPECT_TRUE(beyond.Headers("Set-Cookie").empty()) << file;
    }
}

// A status from a form value is a final one or none: an informational status (1xx) would make
// the web server send the header block as an interim answer and read the page's text as the
// real reply's header; a final one goes out as the reply's status.
TEST_F(ReplyControls, AStatusFromTheRequestIsAFinalOneOrRefused) {
    site.WriteDocument("status.tsm",
                       "<TSHEADER NAME=\"Status\" VALUE=\"#FORM.v#\">X-Injected: yes\nSet-Cookie: injected=1\n\npage");
    for (const char* status : {"100+Continue", "101+Switching+Protocols", "102", "103+Early+Hints", "Continue", "099"}) {
        auto response = Post("status.tsm", status);
        EXPECT_EQ(response.status, 500) << status << "\n" << response.headers << response.body;
        EXPECT_THAT(response.body, HasSubstr("Invalid TSHEADER tag")) << status;
        EXPECT_THAT(response.body, HasSubstr("is not a final one")) << status;
        EXPECT_EQ(response.Header("X-Injected"), "") << status;
        EXPECT_TRUE(response.Headers("Set-Cookie").empty()) << status;
    }
    auto missing = Post("status.tsm", "404+Not+Found");
    EXPECT_EQ(missing.status, 404) << missing.headers << missing.body;
    EXPECT_EQ(missing.Header("X-Injected"), "");
    EXPECT_THAT(missing.body, HasSubstr("X-Injected: yes\nSet-Cookie: injected=1\n\npage"));
}

// A redirect needs somewhere to go: an empty URL (a value from an empty field) refuses the tag
// with its error page rather than answering a redirect that has no Location.
TEST_F(ReplyControls, AnEmptyRedirectIsRefused) {
    site.WriteDocument("location.tsm", "<TSLOCATION URL=\"#FORM.v#\">");
    site.WriteDocument("header.tsm", "<TSHEADER NAME=\"Location\" VALUE=\"#FORM.v#\">page");
    site.WriteDocument("lower.tsm", "<TSHEADER NAME=\"location:\" VALUE=\"#FORM.v#\">page");
    const struct {
        const char* file;
        const char* title;
        const char* detail;
    } tags[] = {
        {"location.tsm", "Invalid TSLOCATION tag", "The URL attribute of the TSLOCATION tag is empty"},
        {"header.tsm", "Invalid TSHEADER tag",
         "The VALUE attribute of the TSHEADER tag that sets the Location header is empty"},
        {"lower.tsm", "Invalid TSHEADER tag",
         "The VALUE attribute of the TSHEADER tag that sets the Location header is empty"},
    };
    for (const auto& tag : tags) {
        for (const char* value : {"", "+%20"}) {
            const std::string what = std::string(tag.file) + " with '" + value + "'";
            auto refused = Post(tag.file, value);
            EXPECT_EQ(refused.status, 500) << what << "\n" << refused.headers << refused.body;
            EXPECT_THAT(refused.body, HasSubstr(tag.title)) << what;
            EXPECT_THAT(refused.body, HasSubstr(tag.detail)) << what;
            EXPECT_THAT(refused.body, HasSubstr("so the browser would be redirected nowhere.")) << what;
            EXPECT_TRUE(refused.Headers("Location").empty()) << what << "\n" << refused.headers;
        }
        auto sent = Post(tag.file, "%2Fnext.html");
        EXPECT_EQ(sent.status, 302) << tag.file << "\n" << sent.headers << sent.body;
        EXPECT_THAT(sent.Header("Location"), HasSubstr("/next.html")) << tag.file;
    }
}

}  // namespace
