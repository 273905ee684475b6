/*
 * Checks the HTML error page built for an ODBC failure. ODBCErrorTitle turns a SQLSTATE into "ODBC
 * Error Code = state (text)", and ODBCErrorDetail escapes the driver message, ends it with "<P>"
 * and may add a hint chosen by state and message. The hint for a missing data source names files
 * taken from ODBCINI, ODBCSYSINI or HOME. SqlStateHints throws a CWebODBCException pointer
 * carrying the title and the detail. GetSqlStateText is checked on its own for exact-match
 * lookups.
 */
#include "database/access/odbc_error_page.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "database/odbc/sqlstate_texts.h"
#include "support/web_exception.h"

namespace {

// One expected page: input state and message, plus the exact title and detail HTML they must give.
struct PageCase {
    const char* state;
    const char* message;
    const char* title;
    std::string detail;
};

TEST(OdbcErrorPage, TitleAndDetailFollowStateAndMessage) {
    const std::string unixOdbcMissing =
        "[unixODBC][Driver Manager]Data source name not found and no default driver specified";
    // The cases show that lookups and message matching are case-sensitive. "s1000" gets no text,
    // and "Source Name Not Found" gets no hint, while its lowercase form does. The same "file
    // already in use" message gets a different hint under 07001 than under S1000. Apostrophes come
    // out as &#39;.
    const PageCase cases[] = {
        {"S1000", "boom", "ODBC Error Code = S1000 (General error)", "boom<P>"},
        // ODBC 3 and server states are looked up by their ODBC 2 counterpart.
        {"42P01", "no table", "ODBC Error Code = 42P01 (Base table not found)", "no table<P>"},
        {"HY000", "odbc3", "ODBC Error Code = HY000 (General error)", "odbc3<P>"},
        {"XX123", "unknown", "ODBC Error Code = XX123 (General error)", "unknown<P>"},
        {"ZZ999", "unmapped", "ODBC Error Code = ZZ999 ()", "unmapped<P>"},
        {"s1000", "lower", "ODBC Error Code = s1000 ()", "lower<P>"},
        {"08001", "cannot connect", "ODBC Error Code = 08001 (Unable to connect to data source)", "cannot connect<P>"},
        {"07001", "file already in use", "ODBC Error Code = 07001 (Wrong number of parameters)",
         std::string("file already in use<P>") + kHintMissingField},
        {"S1000", "the file already in use", "ODBC Error Code = S1000 (General error)",
         std::string("the file already in use<P>") + kHintExclusiveMode},
        {"S1000", "'(unknown)' source name not found", "ODBC Error Code = S1000 (General error)",
         std::string("&#39;(unknown)&#39; source name not found<P>") + kHintMovedDataSource},
        {"IM002", unixOdbcMissing.c_str(),
         "ODBC Error Code = IM002 (Data source not found and no default driver specified)",
         unixOdbcMissing + "<P>" + DataSourceNotFoundHint().Html()},
        {"S1000", "Source Name Not Found", "ODBC Error Code = S1000 (General error)", "Source Name Not Found<P>"},
    };
    for (const PageCase& c : cases) {
        // Labels any failure with the case's state and message.
        SCOPED_TRACE(std::string(c.state) + " / " + c.message);
        EXPECT_EQ(ODBCErrorTitle(c.state).Html(), c.title);
        EXPECT_EQ(ODBCErrorDetail(c.state, c.message).Html(), c.detail);
    }
}

// The hint for a missing data source names the files this engine reads, whatever they are.
TEST(OdbcErrorPage, MissingDataSourceHintNamesTheFilesTheEngineReads) {
    // Saves the three variables first and restores them before any assertion, so a failing check
    // cannot leave the environment changed. std::optional tells an unset variable apart from an
    // empty one.
    struct Saved {
        const char* name;
        std::optional<std::string> value;
    } saved[] = {{"ODBCINI", {}}, {"ODBCSYSINI", {}}, {"HOME", {}}};
    for (Saved& s : saved)
        if (const char* v = std::getenv(s.name)) s.value = v;
    ::setenv("ODBCINI", "/srv/shop/odbc/odbc.ini", 1);
    ::setenv("ODBCSYSINI", "/srv/shop/odbc", 1);
    // With ODBCSYSINI set, the system file is ODBCSYSINI plus "/odbc.ini". Here that gives
    // /srv/shop/odbc/odbc.ini, the same path as ODBCINI, so the hint lists that path twice.
    const std::string named = DataSourceNotFoundHint().Html();
    ::unsetenv("ODBCINI");
    ::unsetenv("ODBCSYSINI");
    ::setenv("HOME", "/home/tessaro", 1);
    // With both variables unset, the hint falls back to HOME plus "/.odbc.ini", then /etc/odbc.ini
    // and /etc/odbcinst.ini.
    const std::string unset = DataSourceNotFoundHint().Html();
    for (const Saved& s : saved) {
        if (s.value)
            ::setenv(s.name, s.value->c_str(), 1);
        else
            ::unsetenv(s.name);
    }
    EXPECT_EQ(named,
              "<B>Hint</B>: In order to use ODBC data sources with Tessaro you must create the data source as a "
              "section of an odbc.ini file the engine reads: /srv/shop/odbc/odbc.ini (ODBCINI) or "
              "/srv/shop/odbc/odbc.ini (in ODBCSYSINI), with its driver in /srv/shop/odbc/odbcinst.ini. The engine "
              "service takes ODBCINI and ODBCSYSINI from the environment of tsengine -INSTALL.<P>");
    EXPECT_NE(unset.find("reads: /home/tessaro/.odbc.ini or /etc/odbc.ini, with its driver in /etc/odbcinst.ini."),
              std::string::npos)
        << unset;
    for (const std::string& hint : {named, unset}) EXPECT_EQ(hint.find("run-home"), std::string::npos) << hint;
}

TEST(OdbcErrorPage, DriverMessageIsEscapedButHintKeepsItsMarkup) {
    // The driver's "<", ">" and "&" are escaped, but the hint added after "<P>" keeps its raw <B>
    // markup.
    std::string detail = ODBCErrorDetail("IM002", "DSN <b>\"x\"</b> & source name not found").Html();
    EXPECT_EQ(detail.find("<b>"), std::string::npos);
    EXPECT_NE(detail.find("DSN &lt;b&gt;"), std::string::npos);
    EXPECT_NE(detail.find("&amp; source name not found<P><B>Hint</B>:"), std::string::npos);
}

TEST(OdbcErrorPage, HandlerThrowsOdbcExceptionWithThePage) {
    unsigned char state[] = "22012";
    unsigned char message[] = "divide by zero";
    try {
        // The title plus "<P>" becomes the exception message. The detail is the escaped message
        // plus "<P>", followed by one more "<P>".
        SqlStateHints(-1, state, 0, message, nullptr);
        FAIL() << "no exception";
    } catch (CWebException* e) {
        EXPECT_NE(dynamic_cast<CWebODBCException*>(e), nullptr);
        EXPECT_EQ(e->GetMessage(), "ODBC Error Code = 22012 (Division by zero)<P>");
        EXPECT_EQ(e->GetDetail(), "divide by zero<P><P>");
        e->Delete();
    }
}

TEST(OdbcErrorPage, HandlerToleratesMissingTexts) {
    try {
        // Null state and message texts give an empty code and an empty text, not a crash.
        SqlStateHints(-1, nullptr, 0, nullptr, nullptr);
        FAIL() << "no exception";
    } catch (CWebException* e) {
        EXPECT_EQ(e->GetMessage(), "ODBC Error Code =  ()<P>");
        e->Delete();
    }
}

TEST(SqlStateTexts, KnownStatesHaveTheirTextsAndOthersNone) {
    const std::pair<const char*, const char*> rows[] = {
        {"01000", "General warning"},
        {"08S01", "Communication link failure"},
        {"22012", "Division by zero"},
        {"23000", "Integrity constraint violation"},
        {"37000", "Syntax error or access violation"},
        {"S0002", "Base table not found"},
        {"S0022", "Column not found"},
        {"S1T00", "Timeout expired"},
        {"IM006", ""},
        {"HY000", ""},
        {"", ""},
        {"S1000 ", ""},
    };
    // Lookups are exact. "HY000" and "IM006" have no entry here, and neither does the empty state
    // or "S1000" with a trailing space.
    for (const auto& [state, text] : rows) EXPECT_EQ(GetSqlStateText(state), text) << state;
}

}  // namespace
