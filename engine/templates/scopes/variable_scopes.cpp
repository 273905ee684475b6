/*
 * Resolves template parameter names through the request's scopes, parses the names that assignment
 * tags target, and builds two texts: a client-variable list and an expression error.
 * ResolveParameterInScopes first looks up the current query by name. It then either walks the
 * chain of scopes for an unprefixed name, or maps a prefix through ScopeOfPrefix to one scope or
 * one named query. Every read goes through the CVariableScopeSources interface, so the file keeps
 * no request state of its own. Query cells reach CParameterResolution through ReadQueryCell, and
 * each failed lookup ends in ThrowUnresolved.
 */
#include "engine/templates/scopes/variable_scopes.h"

#include "engine/templates/core/query_results.h"
#include "platform/ascii_text.h"
#include "support/query_not_executed.h"
#include "support/text_helpers.h"
#include "support/web_exception.h"

namespace {

// Shared reason for three failures: an unprefixed name that no scope holds, an empty prefix when
// no current query is set, and the None scope.
const char kUnresolved[] =
    "Tessaro was unable to determine the value of the parameter. This problem is very likely due to the fact "
    "that either: <OL><LI> You have misspelled the parameter, or <LI> You have not specified a QUERY attribute "
    "for a TSOUTPUT or TSTABLE tag.</OL>";

// Caps how many characters of each store name, counted after the prefix, ClientVariableListText
// copies; a longer name is cut at that point.
constexpr std::size_t kMaxListedNameLength = 102400;

// Marked noreturn, so callers can write a bare if-check and go straight on to the read. The
// exception is allocated with new, so whoever catches it owns the pointer.
[[noreturn]] void ThrowUnresolved(std::string_view name, const CWebMessage& reason) {
    throw new CWebException(CWebMessage("Error resolving parameter <B>") + std::string(name) + "</B>", reason,
                            std::string());
}

// Query is what every prefix maps to when it is not one of the built-in names. The built-ins are
// tested first, so a query named like one of them cannot be reached through a prefix.
enum class Scope { None, Query, Variables, Cgi, File, Url, Form, Cookie, Client };

// The prefix as the author wrote it, in any case.
Scope ScopeOfPrefix(std::string_view prefix) {
    using tessaro::platform::EqualsNoCase;
    // HTTP and CGI are two spellings of one scope: HTTP.X and CGI.X both call GetCgiVariable with
    // X.
    if (EqualsNoCase(prefix, "HTTP") || EqualsNoCase(prefix, "CGI")) return Scope::Cgi;
    if (EqualsNoCase(prefix, "FORM")) return Scope::Form;
    if (EqualsNoCase(prefix, "URL")) return Scope::Url;
    if (EqualsNoCase(prefix, "VARIABLES")) return Scope::Variables;
    if (EqualsNoCase(prefix, "FILE")) return Scope::File;
    if (EqualsNoCase(prefix, "COOKIE")) return Scope::Cookie;
    if (EqualsNoCase(prefix, "CLIENT")) return Scope::Client;
    return Scope::Query;
}

std::string Upper(std::string_view text) {
    return tessaro::platform::UpperAscii(text);
}

// For the current query, reads the given row (a negative row reads row 0) and sets currentColumn
// so the caller can read it again for each row. Any other query always gives row 0 and is marked
// fixed. Example: row 3 on another query still reads GetColumnValue(0, column). The query pointer
// and column are stored so later rows can be fetched.
void ReadQueryCell(CTSXQueryImp* query, int column, bool current, int row, CParameterResolution& result) {
    result.query = query;
    result.column = column;
    if (current) {
        result.value = query->GetColumnValue(row < 0 ? 0 : row, column);
        result.currentColumn = 1;
    } else {
        result.value = query->GetColumnValue(0, column);
        result.fixedValue = 1;
    }
}

}  // namespace

// Queries and columns are searched with the name as written (their maps ignore case); only
// the scopes past them, and the error texts, get the upper-case copy they are keyed by.
CParameterResolution ResolveParameterInScopes(CVariableScopeSources& sources, std::string_view name, int row,
                                              std::string_view currentQuery) {
    CParameterResolution result;
    // An empty currentQuery means no query is being iterated, so an unprefixed name skips the
    // column search.
    CTSXQueryImp* current = currentQuery.empty() ? nullptr : sources.FindNamedQuery(currentQuery);
    const std::size_t dot = name.find('.');

    // No dot: a column of the current query wins over every other scope. After that the getters
    // are tried in a fixed order and the first hit ends the chain.
    if (dot == std::string_view::npos) {
        if (current != nullptr) {
            const int column = current->GetColumnIndex(name);
            if (column != kColumnUnknown) {
                ReadQueryCell(current, column, true, row, result);
                return result;
            }
        }
        const std::string var = Upper(name);
        std::string value;
        // The empty branches are meant to be empty: a hit has already filled value. Only CGI, URL
        // and FORM also set fixedValue; the template, file, cookie and client scopes leave it at
        // 0.
        if (sources.GetTemplateVariable(var, value)) {
        } else if (sources.GetCgiVariable(var, value)) {
            result.fixedValue = 1;
        } else if (sources.GetFileVariable(var, value)) {
        } else if (sources.GetUrlParameter(var, value)) {
            result.fixedValue = 1;
        } else if (sources.GetFormField(var, value)) {
            result.fixedValue = 1;
        } else if (sources.GetRequestCookie(var, value)) {
        } else if (sources.GetClientVariable(sources.ClientVariableName(std::string(name)), value)) {
        } else {
            ThrowUnresolved(name, kUnresolved);
        }
        result.value = std::move(value);
        return result;
    }

    // Only the first dot splits, so CUSTOMERS.NAME gives scope CUSTOMERS and name NAME, while
    // A.B.C keeps B.C as the name. A leading dot, as in .PRICE, borrows the current query's name;
    // with no current query that prefix is empty and fails just below.
    const std::string_view scopeName = dot == 0 ? currentQuery : name.substr(0, dot);
    const std::string_view varName = name.substr(dot + 1);
    if (scopeName.empty()) ThrowUnresolved(name, kUnresolved);

    const Scope scope = ScopeOfPrefix(scopeName);
    // A query prefix reads its column directly; query == current decides whether the row argument
    // is used or row 0 is fixed.
    if (scope == Scope::Query) {
        CTSXQueryImp* query = sources.FindNamedQuery(scopeName);
        // A missing query and a missing column give different reasons, so the author can tell a
        // query not yet run from a misspelled column.
        if (query == nullptr) ThrowUnresolved(name, QueryNotYetExecutedText(Upper(scopeName)));
        const int column = query->GetColumnIndex(varName);
        if (column == kColumnUnknown)
            ThrowUnresolved(name, CWebMessage("The column named '") + Upper(varName) +
                                      "' is not a part of the query named '" + Upper(scopeName) + "'");
        ReadQueryCell(query, column, query == current, row, result);
        return result;
    }

    const std::string var = Upper(varName);
    std::string value;
    switch (scope) {
        // Cannot be reached, because query scopes returned above; it is listed so the switch names
        // every enumerator.
        case Scope::Query:
            break;
        case Scope::Cookie:
            if (!sources.GetRequestCookie(var, value))
                ThrowUnresolved(
                    name,
                    CWebMessage("The cookie value ") + var +
                        " was not found in the current template file. The cause of this error is very likely one "
                        "of the following things:<P><OL><LI>The name of the cookie variable has been misspelled."
                        "<LI>The cookie variable has not yet been created or has timed out.</OL><P>To set default "
                        "values for cookie variables you should use the TSPARAM tag (e.g. &lt;TSPARAM "
                        "NAME=\"Cookie.Color\" DEFAULT=\"Red\"&gt;)");
            break;
        case Scope::Variables:
            if (!sources.GetTemplateVariable(var, value))
                ThrowUnresolved(name,
                                CWebMessage("The variable ") + var +
                                    " was not found in the current template file. Be sure to use the TSSET tag to "
                                    "create variables before attempting to use them.");
            break;
        case Scope::Client:
            // Runs before the lookup, so a disabled client store raises its own error rather than
            // the "does not exist" text.
            sources.CheckClientReadable(var);
            if (!sources.GetClientVariable(sources.ClientVariableName(var), value))
                ThrowUnresolved(
                    name, CWebMessage("The client variable ") + var +
                              " does not exist. The cause of this error is very likely one of the following things:<P>"
                              "<OL><LI>The name of the client variable has been misspelled.<LI>The client variable has "
                              "not yet been created or has timed out.</OL>To set default values for client variables "
                              "you should use the TSPARAM tag (e.g. &lt;TSPARAM NAME=\"Client.Color\" "
                              "DEFAULT=\"Red\"&gt;)");
            break;
        case Scope::Cgi:
            // CGI is the one prefixed scope that never fails: a missing variable resolves to an
            // empty string and is still marked fixed.
            if (!sources.GetCgiVariable(var, value)) value.clear();
            result.fixedValue = 1;
            break;
        case Scope::File:
            if (!sources.GetFileVariable(var, value))
                ThrowUnresolved(name,
                                CWebMessage("The name ") + var +
                                    " is not a a valid file status variable. Please refer to the documentation on "
                                    "TSFILE for a list of valid status variables.");
            break;
        case Scope::Form:
            if (!sources.GetFormField(var, value))
                ThrowUnresolved(name, CWebMessage("The form field ") + var + " was not found.");
            result.fixedValue = 1;
            break;
        case Scope::Url:
            if (!sources.GetUrlParameter(var, value))
                ThrowUnresolved(name, CWebMessage("The URL parameter ") + var + " was not found.");
            result.fixedValue = 1;
            break;
        case Scope::None:
            ThrowUnresolved(name, kUnresolved);
    }
    result.value = std::move(value);
    return result;
}

// Blanks are removed, then pound signs, then the text is upper-cased. Example: "# Cookie . Color
// #" becomes COOKIE.COLOR, giving scope Cookie and name COLOR. The name kept is everything after
// the first dot.
CAssignmentTarget ParseAssignmentName(const std::string& name) {
    const std::string w = RemoveWhitespace(name);
    const std::string s = UpperCopy(RemoveChar(w, '#'));
    CAssignmentTarget target;
    const std::size_t dot = s.find('.');
    if (dot == std::string::npos) {
        target.name = s;
        return target;
    }
    target.name = s.substr(dot + 1);
    // rfind at position 0 is a starts-with test on the whole upper-cased string. Any other start,
    // FORM, URL and CGI among them, falls to the throw.
    if (s.rfind("CLIENT", 0) == 0) {
        target.scope = CAssignableScope::Client;
    } else if (s.rfind("COOKIE", 0) == 0) {
        target.scope = CAssignableScope::Cookie;
    } else if (s.rfind("VARIABLES", 0) == 0) {
        target.scope = CAssignableScope::Variables;
    } else {
        // The message quotes w, the name with its blanks removed but its pound signs kept.
        throw new CWebException(
            CWebMessage("Unable to set variable <B>") + w + "</B>",
            CWebMessage("The variable name used in your TSSET or TSPARAM tag (") + w +
                ") does not have a valid prefix. Variables which are set using these tags must either have no prefix "
                "(e.g. #Color#) or have one of the following prefixes: <UL><LI><B>Variables</B> (e.g. "
                "#Variables.Color#) "
                "<LI><B>Cookie</B> (e.g. #Cookie.Color#) <LI><B>Client</B> (e.g. #Client.Color#) </UL> <P>Variables "
                "with "
                "the prefix Form, URL, or CGI cannot be set using TSSET or TSPARAM.",
            std::string());
    }
    return target;
}

// Both the prefix and each store name are upper-cased, so the match ignores case; each match adds
// what follows the prefix. Example: prefix app_ with APP_COLOR, Other and app_size gives
// COLOR,SIZE. No match at all gives an empty string.
std::string ClientVariableListText(const std::vector<std::string>& storeNames, const std::string& prefix) {
    const std::string upperPrefix = UpperCopy(prefix);
    std::string list;
    bool first = true;
    for (const std::string& storeName : storeNames) {
        const std::string upper = UpperCopy(storeName);
        if (upper.rfind(upperPrefix, 0) != 0) continue;
        // The comma goes before every entry but the first, so there is never a leading or trailing
        // separator.
        if (!first) list += ',';
        first = false;
        list.append(upper, upperPrefix.size(), kMaxListedNameLength);
    }
    return list;
}

CWebMessage ExpressionErrorTitle(const std::string& text, const std::string& errorReport, const std::string& reason) {
    // The expression as the template has it: a quote at either end is part of it
    // (#Len("abc"# shows Len("abc"), not a wrapper to take off.
    std::string t = TrimmedCopy(text);
    // Trims the text, then folds each run of two or more newlines into exactly two; single
    // newlines are kept. Example: "a\n\n\n\nb" becomes "a\n\nb".
    std::string collapsed;
    collapsed.reserve(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '\n' && i + 1 < t.size() && t[i + 1] == '\n') {
            collapsed += "\n\n";
            while (i + 1 < t.size() && t[i + 1] == '\n') ++i;
        } else {
            collapsed += t[i];
        }
    }
    // The expression may be request text (Evaluate(URL.x)): a value, since no element keeps
    // markup out once the text may close it, and one of megabytes is quoted by its start. The
    // excerpt and the evaluator's reason are HTML.
    return CWebMessage("An error has occurred while processing the expression:<PRE>   ") + collapsed + "\n</PRE>" +
           CWebMessage::FromHtml(errorReport) + "<HR><P>" + CWebMessage::FromHtml(reason);
}
