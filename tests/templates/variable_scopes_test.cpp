// Name resolution through the template language's scopes, and the names TSSET assigns.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "support/web_exception.h"
#include "engine/templates/core/query_results.h"
#include "engine/templates/scopes/variable_scopes.h"

namespace {

using Scope = std::map<std::string, std::string>;

// Answers each scope from its own map, so a test steers resolution by filling or clearing single
// maps.
class FakeSources : public CVariableScopeSources {
public:
    // LessNoCase lets a query added as "Items" be found as "ITEMS" or "items", while the scope
    // maps below are case-sensitive.
    std::map<std::string, std::unique_ptr<CTSXQueryImp>, tessaro::platform::LessNoCase> queries;
    Scope variables, cgi, file, url, form, cookies, client;
    std::string applicationPrefix = "SHOP::";

    CTSXQueryImp* FindNamedQuery(std::string_view name) override {
        const auto it = queries.find(name);
        return it == queries.end() ? nullptr : it->second.get();
    }
    bool GetTemplateVariable(const std::string& n, std::string& v) override { return Get(variables, n, v); }
    bool GetCgiVariable(const std::string& n, std::string& v) override { return Get(cgi, n, v); }
    bool GetFileVariable(const std::string& n, std::string& v) override { return Get(file, n, v); }
    bool GetUrlParameter(const std::string& n, std::string& v) override { return Get(url, n, v); }
    bool GetFormField(const std::string& n, std::string& v) override { return Get(form, n, v); }
    bool GetRequestCookie(const std::string& n, std::string& v) override { return Get(cookies, n, v); }
    bool GetClientVariable(const std::string& n, std::string& v) override { return Get(client, n, v); }
    // The client map must hold the prefix plus the name as the resolver passes it, for example
    // "SHOP::Color".
    std::string ClientVariableName(const std::string& name) override { return applicationPrefix + name; }

    // Gives the query one column and one single-cell row per entry, so row 0 holds cells[0]; a
    // second query under the same name replaces the first.
    void AddQuery(const std::string& name, const std::string& column, std::vector<std::string> cells) {
        auto q = std::make_unique<CTSXQueryImp>();
        q->SetName(name);
        q->AddColumn(column);
        for (auto& cell : cells) q->AddRow({cell});
        queries[name] = std::move(q);
    }

private:
    // Exact-match lookup: "color" does not find "COLOR".
    static bool Get(const Scope& scope, const std::string& name, std::string& value) {
        const auto it = scope.find(name);
        if (it == scope.end()) return false;
        value = it->second;
        return true;
    }
};

struct Thrown {
    bool thrown = false;
    std::string message, detail;
};

// Turns a thrown CWebException pointer into a value and deletes the exception, so a test can check
// the message and detail after the call returns.
template <class F>
Thrown CatchWeb(F&& call) {
    Thrown t;
    try {
        call();
    } catch (CWebException* e) {
        t.thrown = true;
        t.message = e->GetMessage();
        t.detail = e->GetDetail();
        e->Delete();
    }
    return t;
}

// The same name in every scope: each step removes the winner and the next scope wins.
TEST(VariableScopes, UnprefixedNamesFollowTheScopeOrder) {
    FakeSources s;
    s.AddQuery("Q", "COLOR", {"query", "query2"});
    s.variables["COLOR"] = "variables";
    s.cgi["COLOR"] = "cgi";
    s.file["COLOR"] = "file";
    s.url["COLOR"] = "url";
    s.form["COLOR"] = "form";
    s.cookies["COLOR"] = "cookie";
    // The key keeps "Color" as the test writes it, because ClientVariableName only adds "SHOP::"
    // in front.
    s.client["SHOP::Color"] = "client";
    struct Step {
        const char* expected;
        // 1 for the scopes this test expects to be marked fixed (cgi, url and form), 0 for the
        // others.
        int fixed;
        Scope* drop;
    };
    const Step steps[] = {
        {"variables", 0, &s.variables}, {"cgi", 1, &s.cgi},        {"file", 0, &s.file},    {"url", 1, &s.url},
        {"form", 1, &s.form},           {"cookie", 0, &s.cookies}, {"client", 0, &s.client}};
    // With current query "q" and row 1, the column COLOR of query Q wins over every scope and
    // gives its second cell, "query2".
    CParameterResolution r = ResolveParameterInScopes(s, "Color", 1, "q");
    EXPECT_EQ(r.value, "query2");
    EXPECT_EQ(r.currentColumn, 1);
    EXPECT_EQ(r.column, 0);
    // Row -1 and no current query leave Q unused, so the scopes win in the order variables, cgi,
    // file, url, form, cookie, client; clearing each winner lets the next one win.
    for (const Step& step : steps) {
        r = ResolveParameterInScopes(s, "Color", -1, "");
        EXPECT_EQ(r.value, step.expected);
        EXPECT_EQ(r.fixedValue, step.fixed) << step.expected;
        step.drop->clear();
    }
    // Once every scope is empty, resolution throws instead of returning an empty value.
    const Thrown t = CatchWeb([&] { ResolveParameterInScopes(s, "Color", -1, ""); });
    EXPECT_EQ(t.message, "Error resolving parameter <B>Color</B><P>");
    EXPECT_EQ(t.detail.rfind("Tessaro was unable to determine the value of the parameter.", 0), 0u);
}

TEST(VariableScopes, PrefixedNames) {
    FakeSources s;
    s.AddQuery("Q", "NAME", {"first", "second"});
    s.AddQuery("OTHER", "NAME", {"o1", "o2"});
    s.url["X"] = "x";
    // A leading dot names the current query, and row 1 reads "second".
    EXPECT_EQ(ResolveParameterInScopes(s, ".Name", 1, "Q").value, "second");
    // Row -1 reads the first row.
    EXPECT_EQ(ResolveParameterInScopes(s, "q.name", -1, "Q").value, "first");
    // A query other than the current one reads row 0 whatever row is passed, and its value is
    // marked fixed.
    const CParameterResolution other = ResolveParameterInScopes(s, "Other.Name", 1, "Q");
    EXPECT_EQ(other.value, "o1") << "another query reads its first row";
    EXPECT_EQ(other.fixedValue, 1);
    // An unknown CGI name resolves to "" rather than throwing.
    EXPECT_EQ(ResolveParameterInScopes(s, "CGI.ANYTHING", -1, "").value, "");
    EXPECT_EQ(ResolveParameterInScopes(s, "HTTP.ANYTHING", -1, "").fixedValue, 1);
    EXPECT_EQ(ResolveParameterInScopes(s, "url.x", -1, "").value, "x");
    Thrown t = CatchWeb([&] { ResolveParameterInScopes(s, "URL.Y", -1, ""); });
    EXPECT_EQ(t.message, "Error resolving parameter <B>URL.Y</B><P>");
    EXPECT_EQ(t.detail, "The URL parameter Y was not found.<P>");
    t = CatchWeb([&] { ResolveParameterInScopes(s, "Form.X", -1, ""); });
    EXPECT_EQ(t.detail, "The form field X was not found.<P>");
    t = CatchWeb([&] { ResolveParameterInScopes(s, "Nope.X", -1, ""); });
    // The error names the query upper-cased, "NOPE", although it was written "Nope".
    EXPECT_EQ(t.detail.rfind("The query named 'NOPE' has not yet executed.", 0), 0u);
    t = CatchWeb([&] { ResolveParameterInScopes(s, "Q.Missing", -1, ""); });
    EXPECT_EQ(t.detail, "The column named 'MISSING' is not a part of the query named 'Q'<P>");
    t = CatchWeb([&] { ResolveParameterInScopes(s, ".x", -1, ""); });
    EXPECT_EQ(t.detail.rfind("Tessaro was unable to determine", 0), 0u);
    t = CatchWeb([&] { ResolveParameterInScopes(s, "Variables.V", -1, ""); });
    EXPECT_EQ(t.detail.rfind("The variable V was not found in the current template file.", 0), 0u);
    t = CatchWeb([&] { ResolveParameterInScopes(s, "Client.C", -1, ""); });
    EXPECT_EQ(t.detail.rfind("The client variable C does not exist.", 0), 0u);
    t = CatchWeb([&] { ResolveParameterInScopes(s, "Cookie.K", -1, ""); });
    EXPECT_EQ(t.detail.rfind("The cookie value K was not found", 0), 0u);
    t = CatchWeb([&] { ResolveParameterInScopes(s, "File.Z", -1, ""); });
    EXPECT_EQ(t.detail.rfind("The name Z is not a a valid file status variable.", 0), 0u);
}

// Queries, columns and scope prefixes are found with the name as written, in any case; a
// column shadows another scope's name only in its own query; errors name what was looked for
// upper-cased.
TEST(VariableScopes, NamesAreFoundInAnyCase) {
    FakeSources s;
    s.AddQuery("Items", "PRICE", {"7", "14"});
    // The lookup with "ITEMS" finds the query added as "Items"; SetCell(row, column) then fills
    // the new column 1 in both rows.
    s.queries["ITEMS"]->AddColumn("A@");
    s.queries["ITEMS"]->SetCell(0, 1, "at");
    s.queries["ITEMS"]->SetCell(1, 1, "at2");
    s.AddQuery("OTHER", "NAME", {"o1"});
    s.variables["PRICE"] = "variable";
    // The characters ` and @ differ only by the ASCII bit that separates lower-case from
    // upper-case letters. This variable checks that "a`" is not matched to the column A@ and falls
    // through to the variables scope.
    s.variables["A`"] = "grave";
    s.url["X"] = "url";
    s.cookies["PRICE"] = "cookie";
    struct Case {
        const char* name;
        const char* current;
        const char* value;  // null: an error whose detail begins with `error`
        const char* error;
    };
    // Current row is 1 throughout: unprefixed columns of the current query give "14", "CurrentRow"
    // gives 2 (row 1 counted from one), and a prefixed query that is not current gives its first
    // row, "7".
    const Case cases[] = {
        {"price", "items", "14", nullptr},
        {"PRICE", "ITEMS", "14", nullptr},
        {"pRiCe", "iTeMs", "14", nullptr},
        {"price", "", "variable", nullptr},
        {"price", "other", "variable", nullptr},
        {"price", "nothing", "variable", nullptr},
        {"a@", "items", "at2", nullptr},
        {"A@", "items", "at2", nullptr},
        {"a`", "items", "grave", nullptr},
        {"recordcount", "items", "2", nullptr},
        {"CurrentRow", "Items", "2", nullptr},
        {"items.price", "", "7", nullptr},
        {"ITEMS.Price", "other", "7", nullptr},
        {"Items.PRICE", "items", "14", nullptr},
        {".price", "iTEMS", "14", nullptr},
        {"items.RecordCount", "", "2", nullptr},
        {"vArIaBlEs.price", "items", "variable", nullptr},
        {"cookie.PRICE", "items", "cookie", nullptr},
        {"uRl.x", "items", "url", nullptr},
        {"other.name", "items", "o1", nullptr},
        {"items.a`", "", nullptr, "The column named 'A`' is not a part of the query named 'ITEMS'"},
        {"items.nope", "items", nullptr, "The column named 'NOPE' is not a part of the query named 'ITEMS'"},
        {".nope", "Other", nullptr, "The column named 'NOPE' is not a part of the query named 'OTHER'"},
        {"itemz.price", "items", nullptr, "The query named 'ITEMZ' has not yet executed."},
        {"url.price", "items", nullptr, "The URL parameter PRICE was not found."},
        {"form.Price", "items", nullptr, "The form field PRICE was not found."},
        {"nope", "items", nullptr, "Tessaro was unable to determine the value of the parameter."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " in " + c.current);
        if (c.value != nullptr) {
            // A column without a prefix shadows the variables scope only when its query is
            // current: "price" in "other" or "nothing" reads "variable".
            EXPECT_EQ(ResolveParameterInScopes(s, c.name, 1, c.current).value, c.value);
            continue;
        }
        const Thrown t = CatchWeb([&] { ResolveParameterInScopes(s, c.name, 1, c.current); });
        // The title repeats the name exactly as written, while the detail is checked only at its
        // start and shows names upper-cased.
        EXPECT_EQ(t.message, std::string("Error resolving parameter <B>") + c.name + "</B><P>");
        EXPECT_EQ(t.detail.rfind(c.error, 0), 0u) << t.detail;
    }
}

TEST(VariableScopes, AssignmentNames) {
    struct Case {
        const char* name;
        CAssignableScope scope;
        const char* var;
    };
    // The cases cover pound signs being stripped, spaces around the dot being trimmed, names
    // upper-cased, and any prefix beginning "Client", including "ClientX", being taken as the
    // client scope.
    const Case cases[] = {{"#Color#", CAssignableScope::Variables, "COLOR"},
                          {"Variables.X", CAssignableScope::Variables, "X"},
                          {" Cookie . Y ", CAssignableScope::Cookie, "Y"},
                          {"ClientX.A", CAssignableScope::Client, "A"},
                          {"client.b", CAssignableScope::Client, "B"}};
    for (const Case& c : cases) {
        const CAssignmentTarget t = ParseAssignmentName(c.name);
        EXPECT_EQ(t.scope, c.scope) << c.name;
        EXPECT_EQ(t.name, c.var) << c.name;
    }
    // Only variables, cookie and client scopes can be assigned: form, URL and CGI prefixes and
    // query columns are refused with a CWebException.
    for (const char* refused : {"Form.X", "URL.X", "CGI.X", "Q.COL"}) {
        const Thrown t = CatchWeb([&] { ParseAssignmentName(refused); });
        EXPECT_EQ(t.message, std::string("Unable to set variable <B>") + refused + "</B><P>");
        EXPECT_NE(t.detail.find("does not have a valid prefix"), std::string::npos);
    }
}

TEST(VariableScopes, ClientVariableList) {
    // Keeps the names that start with the prefix in any case, removes the prefix, upper-cases the
    // rest and joins them with commas in input order; "OTHER::x" and "LASTVISIT" are dropped, and
    // an empty list gives "".
    EXPECT_EQ(ClientVariableListText({"SHOP::colour", "OTHER::x", "shop::Size", "LASTVISIT"}, "SHOP::"), "COLOUR,SIZE");
    EXPECT_EQ(ClientVariableListText({}, "SHOP::"), "");
}

TEST(VariableScopes, ExpressionErrorTitle) {
    // The expression is trimmed, given three leading spaces and escaped, and runs of blank lines
    // shrink to one, so the four newlines become two. The report follows </PRE>, then <HR><P> and
    // the reason.
    EXPECT_EQ(
        ExpressionErrorTitle("  \"a\n\n\n\nb\"  ", "<report>", "why").Html(),
        "An error has occurred while processing the expression:<PRE>   &quot;a\n\nb&quot;\n</PRE><report><HR><P>why");
    // Shown as written, its closing quote too.
    EXPECT_EQ(ExpressionErrorTitle("Len(\"abc\"", "", "").Html(),
              "An error has occurred while processing the expression:<PRE>   Len(&quot;abc&quot;\n</PRE><HR><P>");
    // The expression may be a request's text: it cannot close the element around it.
    EXPECT_EQ(
        ExpressionErrorTitle("Evaluate(\"</PRE><b>\")", "", "why").Html(),
        "An error has occurred while processing the expression:<PRE>   Evaluate(&quot;&lt;/PRE&gt;&lt;b&gt;&quot;)"
        "\n</PRE><HR><P>why");
}

}  // namespace
