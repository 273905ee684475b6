// The page's variable scopes through the expression evaluator: the same name in
// several scopes resolves to the first scope in order, and TSSET assigns by prefix.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/expressions/expression_driver.h"
#include "engine/expressions/random_state.h"
#include "engine/templates/scopes/page_scopes.h"
#include "engine/templates/interpreter/template_page.h"
#include "template_test_site.h"

namespace {

using ::testing::HasSubstr;

// Each scope gets a template that prints only its own name, so the page's body shows which scope
// supplied Color; an unresolved Color makes the include fail instead.
class PageScopes : public TemplateSite {
protected:
    void SetUp() override {
        TemplateSite::SetUp();
        for (const char* scope : {"variables", "cgi", "url", "form", "cookie"})
            Write(std::string(scope) + ".tsm", scope);
        Write("page.tsm", "<TSINCLUDE TEMPLATE=\"#Color#.tsm\">");
    }

    // The body, when given, makes the request a urlencoded POST whose CONTENT_LENGTH is the body's
    // size, for example "10" for "Color=form". A failed page is returned as "failed: " followed by
    // its title and detail, so each check compares a single string.
    std::string RunWith(std::map<std::string, std::string> cgi, const std::string& body = {}) {
        if (!body.empty()) {
            cgi["REQUEST_METHOD"] = "POST";
            cgi["CONTENT_TYPE"] = "application/x-www-form-urlencoded";
            cgi["CONTENT_LENGTH"] = std::to_string(body.size());
        }
        PageOutcome out = RunPage<CQueryPage>(cgi, body);
        return out.failed ? "failed: " + out.title + out.detail : out.body;
    }
};

// The checks remove one source at a time. The winning scope goes variables, cgi, url, form and
// then cookie, the same order in which SetUp writes the scope files.
TEST_F(PageScopes, FirstScopeInOrderWins) {
    auto all = Script("/page.tsm", "Color=url");
    // HTTP_COLOR is the CGI variable for a Color request header, so Color is found in the cgi
    // scope.
    all["HTTP_COLOR"] = "cgi";
    all["HTTP_COOKIE"] = "COLOR=cookie";
    const std::string form = "Color=form";
    EXPECT_EQ(RunWith(all, form), "cgi");
    // A value set by TSSET lives in the variables scope, which is checked ahead of the CGI header
    // that won just before.
    Write("page.tsm", "<TSSET Color=\"variables\"><TSINCLUDE TEMPLATE=\"#Color#.tsm\">");
    EXPECT_EQ(RunWith(all, form), "variables");
    Write("page.tsm", "<TSINCLUDE TEMPLATE=\"#Color#.tsm\">");
    all.erase("HTTP_COLOR");
    EXPECT_EQ(RunWith(all, form), "url");
    // An empty QUERY_STRING removes the url value, which leaves the form value from the POST body.
    all["QUERY_STRING"] = "";
    EXPECT_EQ(RunWith(all, form), "form");
    // With no body there is no form value, so the cookie is the only source left.
    EXPECT_EQ(RunWith(all), "cookie");
    all.erase("HTTP_COOKIE");
    // With every source gone, the lookup fails with the engine's parameter error.
    const std::string failed = RunWith(all);
    EXPECT_THAT(failed, HasSubstr("Error resolving parameter <B>Color</B>"));
    EXPECT_THAT(failed, HasSubstr("Tessaro was unable to determine the value of the parameter."));
}

TEST_F(PageScopes, PrefixedNamesAndAssignment) {
    Write("page.tsm", "<TSSET Cookie.Flavour=\"cookie\"><TSINCLUDE TEMPLATE=\"#Cookie.Flavour#.tsm\">");
    EXPECT_EQ(RunWith(Script("/page.tsm")), "cookie");
    // The pound signs around the target still assign Variables.X, and reading it back as x shows
    // that the lookup ignores case.
    Write("page.tsm", "<TSSET #Variables.X#=\"url\"><TSINCLUDE TEMPLATE=\"#x#.tsm\">");
    EXPECT_EQ(RunWith(Script("/page.tsm")), "url");
    // The form scope refuses assignment, and the page fails naming the prefixed variable.
    Write("page.tsm", "<TSSET Form.X=\"1\">");
    const std::string refused = RunWith(Script("/page.tsm"));
    EXPECT_THAT(refused, HasSubstr("Unable to set variable <B>Form.X</B>"));
    Write("page.tsm", "<TSINCLUDE TEMPLATE=\"#URL.Missing#.tsm\">");
    const std::string missing = RunWith(Script("/page.tsm"));
    // The message gives the missing name in upper case.
    EXPECT_THAT(missing, HasSubstr("The URL parameter MISSING was not found."));
    // An unknown CGI name evaluates to an empty string rather than failing, so the path becomes
    // "url.tsm".
    Write("page.tsm", "<TSINCLUDE TEMPLATE=\"#CGI.Anything#url.tsm\">");
    EXPECT_EQ(RunWith(Script("/page.tsm")), "url");
}

TEST_F(PageScopes, ConditionsAndExpressionErrors) {
    Write("page.tsm", "<TSIF 2 GT 1 AND URL.n IS 'x'>yes<TSELSE>no</TSIF>");
    EXPECT_EQ(RunWith(Script("/page.tsm", "n=x")), "yes");
    EXPECT_EQ(RunWith(Script("/page.tsm", "n=y")), "no");
    // The failing expression is echoed inside PRE with three leading spaces, followed by the
    // reason after a rule.
    Write("page.tsm", "<TSIF 1 / 0>x</TSIF>");
    const std::string failed = RunWith(Script("/page.tsm"));
    EXPECT_THAT(failed, HasSubstr("An error has occurred while processing the expression:<PRE>   1 / 0\n</PRE>"));
    EXPECT_THAT(failed, HasSubstr("<HR><P>Division by zero is not allowed"));
}

TEST_F(PageScopes, ClientVariableNamesCarryTheApplication) {
    CQueryPage page(services().Services());
    page.SetApplicationName("SHOP");
    // The prefix is the application name followed by "::".
    EXPECT_EQ(page.GetScopes().ClientVariablePrefix(), "SHOP::");
    EXPECT_EQ(page.GetScopes().ClientVariableName("colour"), "SHOP::colour");
    EXPECT_EQ(page.GetScopes().ClientVariableName("HitCount"), "HitCount") << "reserved names carry no prefix";
}

TEST_F(PageScopes, ClientIdRandomUsesTheRequestSequence) {
    CQueryPage page(services().Services());
    CRandomState& state = *page.GetScopes().RandomState();
    // Writing value and seeded directly fixes the state that the page's id source draws from.
    state.value = 7;
    state.seeded = 1;
    // The expected number is one step of the generator: 7 times 1103515245 plus 12345, wrapped in
    // unsigned arithmetic, then taken modulo 32767.
    EXPECT_EQ(page.GetScopes().IdSource().Random(), static_cast<int>((7u * 1103515245u + 12345u) % 32767u));
}

}  // namespace

namespace {

TEST_F(PageScopes, LookupsPassThroughTheHookFirst) {
    CQueryPage page(services().Services());
    std::vector<std::string> seen;
    // The hook records every name it is handed, so the test can show it runs before resolution
    // fails.
    page.GetScopes().SetBeforeLookup([&](const std::string& name) { seen.push_back(name); });
    std::string value;
    try {
        page.GetScopes().LookupVariable("Q.col", -1, value);
        ADD_FAILURE() << "no query Q";
    } catch (CWebException* e) {
        EXPECT_THAT(e->GetDetail(), HasSubstr("The query named 'Q' has not yet executed."));
        // The engine throws exceptions as pointers, and the catcher frees each one with Delete.
        e->Delete();
    }
    EXPECT_EQ(seen, std::vector<std::string>{"Q.col"});
    // A page outside a request refuses assignments instead of failing on a missing scope.
    try {
        // No request is attached to this page.
        page.GetScopes().AssignVariable("x", "1");
        ADD_FAILURE() << "assigned without a request";
    } catch (CWebException* e) {
        e->Delete();
    }
}

}  // namespace
