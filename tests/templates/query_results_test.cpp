/*
 * Tests how a query tag's statement runs over ODBC and keeps its rows as text, how the tag builds
 * and checks the query, and how a request budget limits result bytes and stops statements. Most
 * fixtures open a SQLite file in a temporary home twice. Raw ODBC handles create and fill the
 * people table, and a class-library connection hands out cursors that CTSXQueryImp runs on after
 * PrepareExecution. Tag tests drive CQueryTag through a fake host that records written text,
 * executed statements and debug lines, with named results kept in CNamedQueries. PostgreSQL cases
 * skip when the test server is unavailable. Budget cases stop the budget from a second thread that
 * then calls Watch the way a request watch would.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "engine/grammar/template_symbols.h"
#include "engine/server/request_budget.h"
#include "support/registry.h"
#include "support/server_settings.h"
#include "support/web_exception.h"
#include "database/odbc/odbc_connect.h"
#include "database/odbc/odbc_cursor.h"
#include "database/odbc/odbc_env.h"
#include "engine/templates/core/query_results.h"
#include "engine/templates/core/query_block.h"
#include "tests/common/ci_require.h"
#include "tests/common/odbc_test_config.h"
#include "tests/common/pg_test_server.h"
#include "tests/common/temp_home.h"
#include "tests/common/web_error_capture.h"

namespace {

// A statement handle of the ODBC class library on a connection, as the engine's pool hands out.
std::unique_ptr<odbcCURSOR> CursorOn(odbcCONNECT* connection) {
    return std::make_unique<odbcCURSOR>(connection, static_cast<char*>(nullptr), 0, 0, 0, nullptr, 0, nullptr,
                                        nullptr, 0, nullptr);
}

// A SQLite data source of its own per test, set up over raw ODBC handles and queried through
// the ODBC class library.
class QueryResultsTest : public TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        // A fatal failure in the base set-up ends this one before any handle is allocated, so
        // TearDown then finds only null members and skips them.
        if (HasFatalFailure()) return;
        // Called before any ODBC handle is made, as every fixture in this file does.
        tessaro::database::OdbcTestConfig::Instance();
        // Reached by driver and file rather than by a data source name: the driver manager
        // keeps what it read of odbc.ini for a while, so a name written a moment ago may point
        // to the file of the test before. The name only keys the data source's settings.
        dsn_ = "tags_people";
        // The same string serves both connections below, so the raw handles and the class library
        // open one and the same database file.
        std::string connect = std::string("DRIVER=") + tessaro::database::kSQLiteDriverName +
                              ";Database=" + home() + "/data.db";
        // The ODBC version must be set on the environment before a connection handle can be
        // allocated from it, hence this order.
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_)));
        SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_)));
        ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(connect.data()), SQL_NTS,
                                                   nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)));
        // A second connection to the same file, made through the class library: queries under test
        // run here, while Exec uses the raw handle, so the tables it creates are seen once each
        // autocommitted statement ends.
        library_ = std::make_unique<odbcENV>();
        connection_ = library_->AllocConnect(static_cast<char*>(nullptr), nullptr, nullptr, 0);
        ASSERT_NE(connection_, nullptr);
        // Receives the completed connection string; its size is passed so the driver cannot write
        // past it.
        char answer[512] = "";
        connection_->DriverConnectNoPrompt(connect.data(), answer, sizeof answer);
        ASSERT_TRUE(connection_->Connected()) << connection_->ErrMsg();
        // The three rows cover the cases the reading tests need: a NULL note on row 1, a NULL
        // timestamp and an empty note on row 3, and the two-byte é in "Cé".
        Exec("CREATE TABLE people (id INTEGER, name VARCHAR(20), born TIMESTAMP, note TEXT)");
        Exec("INSERT INTO people VALUES (1, 'Ann', '2001-02-03 04:05:06.789', NULL)");
        Exec("INSERT INTO people VALUES (2, 'Bob', '1999-12-31 23:59:59', 'x')");
        Exec("INSERT INTO people VALUES (3, 'Cé', NULL, '')");
        // Each object is built over the one before, and the last is what PrepareExecution receives
        // in Run.
        root_ = OpenTessaroRootKey();
        registry_ = std::make_unique<CRegistrySettings>(root_.get());
        settings_ = std::make_unique<CServerSettings>(registry_.get());
    }
    // Released in the reverse order of SetUp: the settings chain first, then the library
    // connection before its library, then the raw handles.
    void TearDown() override {
        settings_.reset();
        registry_.reset();
        root_.reset();
        // The connection came from library_, so it is given back before library_ is destroyed.
        if (connection_) library_->DeAllocConnect(connection_);
        library_.reset();
        if (dbc_) {
            SQLDisconnect(dbc_);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        }
        if (env_) SQLFreeHandle(SQL_HANDLE_ENV, env_);
        TempHomeTest::TearDown();
    }
    // Runs set-up SQL on the raw handle; the statement is freed before the check so a failing
    // statement does not leave its handle open, and the SQL is printed on failure.
    void Exec(const std::string& sql) {
        SQLHSTMT stmt = nullptr;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt)));
        SQLRETURN rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << sql;
    }
    // Each run gets a fresh cursor. PrepareExecution with the fixture's settings comes before
    // ExecuteOnCursor, and the callback counts every time check the run makes.
    void Run(CTSXQueryImp& query) {
        std::unique_ptr<odbcCURSOR> cursor = CursorOn(connection_);
        ASSERT_NE(cursor->GetHstmt(), nullptr);
        query.PrepareExecution(settings_.get());
        query.ExecuteOnCursor(*cursor, [this] { ++timeChecks_; });
    }
    // Every query is tied to dsn_, so the per-source settings written under that name in the
    // authorisation test apply to it.
    CTSXQueryImp Query(const std::string& sql) {
        CTSXQueryImp query;
        query.SetDataSource(dsn_);
        query.AppendSQL(sql);
        return query;
    }

    std::string dsn_;
    SQLHENV env_ = nullptr;
    SQLHDBC dbc_ = nullptr;
    std::unique_ptr<odbcENV> library_;
    odbcCONNECT* connection_ = nullptr;
    // Counts time-check callbacks across all runs of one test; no test resets it.
    int timeChecks_ = 0;
    std::unique_ptr<CRegistryKey> root_;
    std::unique_ptr<CRegistrySettings> registry_;
    std::unique_ptr<CServerSettings> settings_;
};

TEST_F(QueryResultsTest, RowsAreReadAsTextInOrder) {
    // Leading blanks and the trailing newline are there to show that GetSQL returns the statement
    // trimmed.
    CTSXQueryImp q = Query("  SELECT id, name, born, note FROM people ORDER BY id \n");
    Run(q);
    EXPECT_TRUE(q.IsExecuted());
    EXPECT_EQ(q.GetSQL(), "SELECT id, name, born, note FROM people ORDER BY id");
    ASSERT_EQ(q.GetRowCount(), 3);
    ASSERT_EQ(q.GetColumnCount(), 4);
    // Columns are stored upper-cased, while GetColumnIndex below matches names in any case.
    EXPECT_EQ(q.GetColumn(1).name, "NAME");
    int name = q.GetColumnIndex("Name"), born = q.GetColumnIndex("BORN"), note = q.GetColumnIndex("note");
    EXPECT_EQ(q.GetColumnValue(0, name), "Ann");
    EXPECT_EQ(q.GetColumnValue(1, name), "Bob");
    EXPECT_EQ(q.GetColumnValue(2, name), "Cé");
    // The stored '.789' fraction is dropped: timestamps read to the second.
    EXPECT_EQ(q.GetColumnValue(0, born), "2001-02-03 04:05:06");
    EXPECT_EQ(q.GetColumnValue(1, born), "1999-12-31 23:59:59");
    // NULL and the empty text both read as "" (row 0's note is NULL, row 2's is empty), so a
    // reader cannot tell them apart.
    EXPECT_EQ(q.GetColumnValue(2, born), "");
    EXPECT_EQ(q.GetColumnValue(0, note), "");
    EXPECT_EQ(q.GetColumnValue(1, note), "x");
    // Three rows were fetched and three checks counted, one for each row in this run.
    EXPECT_EQ(timeChecks_, 3);
}

TEST_F(QueryResultsTest, PseudoColumnsAndUnknownNames) {
    CTSXQueryImp q = Query("SELECT name FROM people");
    Run(q);
    // The pseudo-column names match in any case and map to fixed indexes, not to positions among
    // the real columns.
    EXPECT_EQ(q.GetColumnIndex("recordcount"), kColumnRecordCount);
    EXPECT_EQ(q.GetColumnIndex("ReturnValue"), kColumnReturnValue);
    EXPECT_EQ(q.GetColumnIndex("CURRENTROW"), kColumnCurrentRow);
    EXPECT_EQ(q.GetColumnIndex("nothing"), kColumnUnknown);
    EXPECT_EQ(q.GetColumnValue(0, kColumnRecordCount), "3");
    EXPECT_EQ(q.GetColumnValue(0, kColumnReturnValue), "0");
    // CURRENTROW is one-based: row index 0 reads "1", index 2 reads "3".
    EXPECT_EQ(q.GetColumnValue(0, kColumnCurrentRow), "1");
    EXPECT_EQ(q.GetColumnValue(2, kColumnCurrentRow), "3");
    // Row 7 is past the three rows and column 9 past the single column; both read as empty rather
    // than throwing.
    EXPECT_EQ(q.GetColumnValue(7, 0), "");
    EXPECT_EQ(q.GetColumnValue(0, 9), "");
}

TEST_F(QueryResultsTest, MaxRowsBoundsTheRowsStored) {
    // Worked: max 0 gives min(0,3) = 0 rows, 2 gives 2, and 10 gives all 3; the column is still
    // counted when no row is kept.
    for (int max : {0, 2, 10}) {
        CTSXQueryImp q = Query("SELECT id FROM people ORDER BY id");
        q.SetMaxRows(max);
        Run(q);
        EXPECT_EQ(q.GetRowCount(), std::min(max, 3)) << max;
        EXPECT_EQ(q.GetColumnCount(), 1);
    }
}

TEST_F(QueryResultsTest, StatementsWithoutResultStoreNothing) {
    // An INSERT returns no result set: no columns are stored and RECORDCOUNT reads "0", yet the
    // row is written, as the check query confirms.
    CTSXQueryImp q = Query("INSERT INTO people (id, name) VALUES (4, 'Dee')");
    Run(q);
    EXPECT_EQ(q.GetColumnCount(), 0);
    EXPECT_EQ(q.GetColumnValue(0, q.GetColumnIndex("RECORDCOUNT")), "0");
    CTSXQueryImp check = Query("SELECT name FROM people WHERE id = 4");
    Run(check);
    EXPECT_EQ(check.GetColumnValue(0, 0), "Dee");
}

TEST_F(QueryResultsTest, LongAndMultiByteValuesAreNeverCut) {
    std::string longText(100000, 'a');
    longText += "end";
    std::string wide;
    // Each é is two bytes, so wide holds 3000 characters in 6000 bytes.
    for (int i = 0; i < 3000; ++i) wide += "\xC3\xA9";  // é
    // Declared sizes smaller than the data: the driver reports the declared ones.
    Exec("CREATE TABLE texts (short CHAR(2), big TEXT, num VARCHAR(5))");
    // wide.substr(0, 20) is ten two-byte characters put into a column declared CHAR(2), and a
    // forty-digit number into VARCHAR(5); reading must go by the data, not by the declared size.
    Exec("INSERT INTO texts VALUES ('" + wide.substr(0, 20) + "', '" + longText + "', " +
         "'123456789012345678901234567890.1234567891')");
    Exec("INSERT INTO texts VALUES ('x', '" + wide + "', 1)");
    CTSXQueryImp q = Query("SELECT short, big, num FROM texts");
    Run(q);
    ASSERT_EQ(q.GetRowCount(), 2);
    EXPECT_EQ(q.GetColumnValue(0, 0), wide.substr(0, 20));
    EXPECT_EQ(q.GetColumnValue(0, 1), longText);
    EXPECT_EQ(q.GetColumnValue(1, 1), wide);
    EXPECT_EQ(q.GetColumnValue(0, 2), "123456789012345678901234567890.1234567891");
}

TEST_F(QueryResultsTest, ValuesAroundThePieceSizesAreWhole) {
    // A value is read in pieces, the first smaller than the rest: every length about either
    // size, and a two-byte character across the first piece's end, comes back whole.
    std::vector<std::string> values;
    // The lengths sit on either side of 128, 256 and 8192, and of 8320 = 8192 + 128 and 8448 =
    // 8192 + 256, so each boundary is tried one short, exact and one over.
    for (std::size_t length : {126, 127, 128, 129, 254, 255, 256, 257, 8190, 8191, 8192, 8193, 8318, 8319, 8320, 8321,
                               8446, 8447, 8448})
        values.push_back(std::string(length, 'v'));
    // These put é's two bytes at offsets 126–127 and 254–255, just before the 128 and 256 marks,
    // so a split inside the character would show as a mangled value.
    values.push_back(std::string(126, 'v') + "\xC3\xA9" + std::string(10, 'w'));
    values.push_back(std::string(254, 'v') + "\xC3\xA9" + std::string(10, 'w'));
    Exec("CREATE TABLE sized (n INTEGER, t TEXT)");
    for (std::size_t i = 0; i < values.size(); ++i)
        Exec("INSERT INTO sized VALUES (" + std::to_string(i) + ", '" + values[i] + "')");
    CTSXQueryImp q = Query("SELECT t FROM sized ORDER BY n");
    Run(q);
    ASSERT_EQ(q.GetRowCount(), static_cast<int>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(q.GetColumnValue(static_cast<int>(i), 0), values[i]) << values[i].size() << " bytes";
}

TEST_F(QueryResultsTest, EveryColumnTypeReadsAsItsText) {
    // One value a cell, read as text in one piece or several: numbers, dates and times,
    // binary data (as a hex literal), NULLs and empty texts beside each other in one row.
    Exec("CREATE TABLE typed (i INTEGER, big BIGINT, r REAL, d NUMERIC(10,2), v VARCHAR(10), t TEXT, b BLOB, "
         "dt DATE, tm TIME, ts TIMESTAMP, bit BIT)");
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so getting it back exactly shows
    // it was not read through a double.
    Exec("INSERT INTO typed VALUES (-42, 9007199254740993, 2.5, 12.25, 'abc', 'long', x'00ff10', "
         "'2024-02-29', '13:14:15', '2024-02-29 13:14:15.5', 1)");
    Exec("INSERT INTO typed VALUES (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)");
    Exec("INSERT INTO typed VALUES (0, 0, 0, 0, '', '', x'', '', '', '', 0)");
    // Makes row one's text 9000 bytes and its blob 5000 zero bytes, so both are read in several
    // pieces; the blob comes back as 10000 hex digits inside X'…'.
    Exec("UPDATE typed SET t = printf('%.*c', 9000, 'y'), b = zeroblob(5000) WHERE i = -42");
    // NULLs sort last, so the order is -42, 0, then the all-NULL row, matching expected.
    CTSXQueryImp q = Query("SELECT * FROM typed ORDER BY i IS NULL, i");
    Run(q);
    ASSERT_EQ(q.GetRowCount(), 3);
    ASSERT_EQ(q.GetColumnCount(), 11);
    const std::vector<std::vector<std::string>> expected = {
        {"-42", "9007199254740993", "2.5", "12.25", "abc", std::string(9000, 'y'), "X'" + std::string(10000, '0') + "'",
         "2024-02-29", "13:14:15", "2024-02-29 13:14:15", "1"},
        {"0", "0", "0.0", "0", "", "", "X''", "", "", "", "0"},
        {"", "", "", "", "", "", "", "", "", "", ""},
    };
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 11; ++column)
            EXPECT_EQ(q.GetColumnValue(row, column), expected[row][column])
                << "row " << row << ", column " << q.GetColumn(column).name;
}

TEST_F(QueryResultsTest, OdbcErrorsCarryTheSqlOnlyWhenShown) {
    CTSXQueryImp hidden = Query("SELECT nope FROM missing_table");
    // A plain query's ODBC error names the code in its message but keeps the SQL out of its
    // detail.
    Thrown t = WebErrorOf([&] { Run(hidden); });
    EXPECT_EQ(t.type, "CWebODBCException");
    EXPECT_EQ(t.message.rfind("ODBC Error Code = ", 0), 0u) << t.message;
    EXPECT_EQ(t.detail.find("SQL = "), std::string::npos);

    // Constructed with true, a failing query puts its SQL into the detail, HTML-escaped, and the
    // failed run leaves IsExecuted false.
    CTSXQueryImp shown(true);
    shown.SetDataSource(dsn_);
    shown.AppendSQL("SELECT <b> FROM missing_table");
    Thrown s = WebErrorOf([&] { Run(shown); });
    EXPECT_NE(s.detail.find("SQL = \"SELECT &lt;b&gt; FROM missing_table\"<P>"), std::string::npos) << s.detail;
    EXPECT_FALSE(shown.IsExecuted());
}

TEST_F(QueryResultsTest, AFailureAfterTheFirstRowsIsTheRunsError) {
    // The second row's value overflows while the rows are fetched: the rows before it do not
    // make the run a success, and the connection serves the next statement.
    CTSXQueryImp q = Query("SELECT abs(x) FROM (SELECT 1 AS x UNION ALL SELECT -9223372036854775807 - 1)");
    Thrown t = WebErrorOf([&] { Run(q); });
    EXPECT_EQ(t.type, "CWebODBCException");
    EXPECT_EQ(t.message.rfind("ODBC Error Code = ", 0), 0u) << t.message;
    EXPECT_NE(t.detail.find("integer overflow"), std::string::npos) << t.detail;
    // Rows read before the failure do not count as a run, and the next statement on the same
    // connection still succeeds.
    EXPECT_FALSE(q.IsExecuted());
    CTSXQueryImp next = Query("SELECT count(*) FROM people");
    Run(next);
    EXPECT_EQ(next.GetColumnValue(0, 0), "3");
}

TEST_F(QueryResultsTest, SqlAuthorisationPerDataSource) {
    const std::string section = "DataSources\\" + dsn_;
    CTSXQueryImp del = Query("  \n delete FROM people WHERE id = 1");
    Run(del);  // AllowAllSQL missing: everything is allowed

    // Once AllowAllSQL is "0", per-operation flags apply; the statement is still recognised as
    // DELETE after leading blanks and a newline, in lower case.
    registry_->Set(section, "AllowAllSQL", "0");
    registry_->Set(section, "DISABLE_DELETE", "1");
    CTSXQueryImp refused = Query("  \n delete FROM people WHERE id = 2");
    Thrown t = WebErrorOf([&] { Run(refused); });
    EXPECT_EQ(t.message, "SQL operation unauthorized.<P>");
    EXPECT_NE(t.detail.find("The SQL operation DELETE is unauthorized for the data source '" + dsn_ + "'."),
              std::string::npos);

    // EXEC is not a recognised operation, so it is refused and its detail quotes the statement.
    CTSXQueryImp exec = Query("EXEC something");
    Thrown u = WebErrorOf([&] { Run(exec); });
    EXPECT_EQ(u.message, "SQL operation unrecognized<P>");
    EXPECT_NE(u.detail.find("<P>SQL = 'EXEC something'"), std::string::npos);

    CTSXQueryImp select = Query("select name from people");
    Run(select);
    // Two rows remain: the first delete removed id 1, and the refused one left id 2.
    EXPECT_EQ(select.GetRowCount(), 2);
}

TEST(QueryNameTest, ScopeNamesAreRefusedAndNamesAreUpperCased) {
    CTSXQueryImp q;
    q.SetName("people");
    EXPECT_EQ(q.GetName(), "PEOPLE");
    // Scope names are refused in any mix of case.
    for (const char* scope : {"form", "URL", "Cgi", "HTTP", "variables", "FILE", "cookie", "Client"}) {
        Thrown t = WebErrorOf([&] { q.SetName(scope); });
        EXPECT_EQ(t.message, "Invalid TSQUERY name<P>") << scope;
    }
}

TEST(QueryValidateTest, SqlErrorComesBeforeDataSourceError) {
    CTSXQueryImp q;
    // With no SQL, and again with blank SQL, the SQL error is reported; the data source is only
    // checked once SQL is present.
    EXPECT_EQ(WebErrorOf([&] { q.ValidateQuery(); }).message, "SQL attribute of TSQUERY tag not specified.<P>");
    q.AppendSQL(" ");
    EXPECT_EQ(WebErrorOf([&] { q.ValidateQuery(); }).message, "SQL attribute of TSQUERY tag not specified.<P>");
    q.AppendSQL("SELECT 1");
    EXPECT_EQ(WebErrorOf([&] { q.ValidateQuery(); }).message, "DataSource attribute of TSQUERY tag not specified.<P>");
}

TEST(QueryDebugLineTest, ShowsNameCountTimeAndTidiedSql) {
    CTSXQueryImp q;
    q.SetName("q");
    q.AppendSQL("\nSELECT a\n\nFROM t\n\n");
    // A never-run query shows Records=0 and Time=0ms, its name upper-cased, and blank lines in the
    // statement dropped.
    EXPECT_EQ(q.DebugLine(), "\n<B>Q</B> (Records=0, Time=0ms)\nSQL = \nSELECT a\nFROM t\n");
}

TEST(QueryDebugLineTest, StatementTextIsEscapedForTheHtmlBlock) {
    CTSXQueryImp q;
    q.SetName("q");
    q.AppendSQL("SELECT '<script>' & 1");
    // Quotes, angle brackets and ampersands are escaped so the statement cannot break the HTML
    // around it.
    EXPECT_EQ(q.DebugLine(), "\n<B>Q</B> (Records=0, Time=0ms)\nSQL = \nSELECT &#39;&lt;script&gt;&#39; &amp; 1\n");
}

// The page as the query tag sees it.
class FakeHost : public CQueryTagHost {
public:
    // Collects what the tag writes to the page; stays empty when a block's text all went into its
    // statement.
    std::string written;
    std::vector<std::string> executed;
    std::vector<std::string> debugLines;
    void WriteText(const std::string& text) override { written += text; }
    // Replaces only the first "#who#" (five characters) with a value whose quote is already
    // doubled, standing for variable substitution.
    std::string SubstituteSql(const std::string& text) override {
        std::string out = text;
        std::size_t at = out.find("#who#");
        if (at != std::string::npos) out.replace(at, 5, "O''Neil");
        return out;
    }
    // Records the final statement instead of running it, so tag tests need no database.
    void Execute(CTSXQueryImp& query) override { executed.push_back(query.GetSQL()); }
    void AddDebugLine(const std::string& line) override { debugLines.push_back(line); }
    // This fixed prefix opens error details the tag builds, as the MAXROWS test shows.
    std::string PositionReport() override { return "[line 4]"; }
};

TEST(QueryTagTest, SqlPiecesArriveInTagOrder) {
    FakeHost host;
    CNamedQueries queries;
    CQueryTag tag(host, queries);
    // Trace of the expected statement: each SQL attribute is added with a leading blank (" a", "
    // c") ahead of the body text ("b O''Neil" then "d"), and the blank-only text adds nothing.
    tag.OnBegin(false, false);
    // The name is stored trimmed, without its quotes and upper-cased, so it is found as "Q" or
    // "q"; the data source is trimmed too.
    tag.OnName("\"q\" ", "t.tsm:1");
    tag.OnDataSource(" ds ");
    tag.OnSql("a");
    tag.OnText("b #who#");
    tag.OnText("  \n\t");
    tag.OnSql("c");
    tag.OnText("d");
    tag.OnEnd();
    ASSERT_EQ(host.executed.size(), 1u);
    EXPECT_EQ(host.executed[0], " a cb O''Neild");
    EXPECT_FALSE(tag.IsPending());
    ASSERT_NE(queries.Find("Q"), nullptr);
    EXPECT_EQ(queries.Find("q")->GetDataSource(), "ds");
    EXPECT_EQ(host.written, "");
}

TEST(QueryTagTest, BlockClosedByAnotherTagWritesItsTextAndSendsOnlyItsAttributes) {
    FakeHost host;
    CNamedQueries queries;
    CQueryTag tag(host, queries);
    tag.OnBegin(false, true);
    tag.OnDataSource("ds");
    tag.OnSql("SELECT 1");
    tag.OnText("<P>text</P>");
    // Finish closes the block without /TSQUERY: the body is written to the page as text, only the
    // SQL attribute is executed, and the unnamed query is not entered.
    tag.Finish();
    EXPECT_EQ(host.written, "<P>text</P>");
    EXPECT_EQ(host.executed, std::vector<std::string>{" SELECT 1"});
    EXPECT_EQ(host.debugLines.size(), 1u);
    EXPECT_EQ(queries.Find(""), nullptr);
    // With nothing pending, a closing tag or a further SQL attribute is a syntax error.
    EXPECT_EQ(WebErrorOf([&] { tag.OnEnd(); }).message, "Invalid syntax for TSQUERY tag<P>");
    EXPECT_EQ(WebErrorOf([&] { tag.OnSql("x"); }).message, "Invalid syntax for TSQUERY tag<P>");
}

TEST(QueryTagTest, NamesMustBeUniqueExceptWhenTheSameTagRunsAgain) {
    FakeHost host;
    CNamedQueries queries;
    CQueryTag tag(host, queries);
    auto run = [&](const std::string& origin) {
        tag.OnBegin(false, false);
        tag.OnName("q", origin);
        tag.OnDataSource("ds");
        tag.OnSql("SELECT 1");
        tag.OnEnd();
    };
    run("t.tsm:3");
    CTSXQueryImp* first = queries.Find("Q");
    // The same name from the same origin replaces the entry instead of failing, as when a loop
    // runs one tag repeatedly.
    run("t.tsm:3");  // a loop body running the same tag again
    EXPECT_NE(queries.Find("Q"), first);
    // The replaced query is still valid through the pointer taken earlier.
    EXPECT_EQ(first->GetName(), "Q");  // the earlier result is still alive
    // The same name from another origin, or from an empty one, is a duplicate.
    Thrown t = WebErrorOf([&] { run("t.tsm:9"); });
    EXPECT_EQ(t.message, "Duplicate TSQUERY name<P>");
    EXPECT_NE(t.detail.find("existing TSQUERY (Q)"), std::string::npos);
    Thrown blank = WebErrorOf([&] { run(""); });
    EXPECT_EQ(blank.message, "Duplicate TSQUERY name<P>");
}

// The last answer is kept only until the names change: a name not found yet is found once
// its query is entered, in any case, and none after the page's queries go.
TEST(NamedQueriesTest, FindSeesEveryEntryAndTheClear) {
    CNamedQueries queries;
    auto enter = [&](const std::string& name) {
        auto query = std::make_unique<CTSXQueryImp>();
        query->SetName(name);
        CTSXQueryImp* entered = query.get();
        queries.Enter(std::move(query), "t.tsm:1");
        return entered;
    };
    EXPECT_EQ(queries.Find("items"), nullptr);
    CTSXQueryImp* items = enter("Items");
    EXPECT_EQ(queries.Find("items"), items);
    EXPECT_EQ(queries.Find("ITEMS"), items);
    EXPECT_EQ(queries.Find("item"), nullptr);
    // Entering the same name again replaces the earlier answer, whatever the case of either
    // spelling.
    CTSXQueryImp* again = enter("ITEMS");
    EXPECT_EQ(queries.Find("items"), again);
    EXPECT_EQ(queries.Find("iTEMs"), again);
    // Clear drops every entry, so a name found before is no longer found.
    queries.Clear();
    EXPECT_EQ(queries.Find("items"), nullptr);
}

TEST(QueryTagTest, ANameWrittenWithBlanksIsStillADuplicate) {
    FakeHost host;
    CNamedQueries queries;
    CQueryTag tag(host, queries);
    auto run = [&](const std::string& name, const std::string& origin) {
        tag.OnBegin(false, false);
        tag.OnName(name, origin);
        tag.OnDataSource("ds");
        tag.OnSql("SELECT 1");
        tag.OnEnd();
    };
    run("q", "t.tsm:3");
    CTSXQueryImp* first = queries.Find("Q");
    // Trimmed before the look-up: otherwise it would pass and replace the first query's rows.
    Thrown t = WebErrorOf([&] { run(" \"q\"\t", "t.tsm:9"); });
    EXPECT_EQ(t.message, "Duplicate TSQUERY name<P>");
    EXPECT_NE(t.detail.find("existing TSQUERY (Q)"), std::string::npos) << t.detail;
    EXPECT_EQ(queries.Find("Q"), first);
}

TEST(QueryTagTest, MaxRowsMustNotBeNegativeAndErrorsNameTheDataSourceWhenShown) {
    FakeHost host;
    CNamedQueries queries;
    CQueryTag tag(host, queries);
    // The detail below opens with the host's position report and gives the value as the attribute
    // evaluated.
    tag.OnBegin(true, false);
    Thrown t = WebErrorOf([&] { tag.OnMaxRows("-1"); });
    EXPECT_EQ(t.message, "An error occurred while attempting to process a TSQUERY tag.<P>");
    EXPECT_EQ(t.detail,
              "[line 4]The MAXROWS attribute of the TSQUERY tag, which evaluates to -1, must be a "
              "non-negative number.<P>");
    // Leading blanks are skipped and the number ends at the first non-digit, so " 12abc" stores
    // 12.
    tag.OnMaxRows(" 12abc");
    EXPECT_EQ(tag.Pending()->GetMaxRows(), 12);
    tag.OnDataSource("pubs");
    // No SQL was given and /TSQUERY never came, so Finish reports the block as unclosed and names
    // its data source.
    Thrown v = WebErrorOf([&] { tag.Finish(); });
    // Run before any /TSQUERY and without SQL: the block was left open, and the error says so.
    EXPECT_EQ(v.message, "TSQUERY tag not closed.<P>");
    EXPECT_NE(v.detail.find("Data Source = \"pubs\"<P>"), std::string::npos);
}

TEST(QueryTagTest, TimeoutIsStoredAsWritten) {
    struct Case {
        const char* value;
        int stored;
    } cases[] = {{"30", 30}, {"-1", -1}, {"-5", -5}, {"0", 0}, {"abc", 0}, {" 7s", 7}, {"99999999999", 0x7FFFFFFF}};
    for (const Case& c : cases) {
        FakeHost host;
        CNamedQueries queries;
        CQueryTag tag(host, queries);
        tag.OnBegin(false, false);
        tag.OnTimeout(c.value);
        EXPECT_EQ(tag.Pending()->GetTimeout(), c.stored) << c.value;
    }
}

TEST(QueryTagTest, DataSourceNamedInAnErrorIsEscaped) {
    FakeHost host;
    CNamedQueries queries;
    CQueryTag tag(host, queries);
    tag.OnBegin(true, false);
    tag.OnDataSource("<b>ds</b>");
    Thrown t = WebErrorOf([&] { tag.Finish(); });
    // The data source in the error detail is HTML-escaped, like the SQL in the ODBC errors above.
    EXPECT_NE(t.detail.find("Data Source = \"&lt;b&gt;ds&lt;/b&gt;\"<P>"), std::string::npos) << t.detail;
}

// A host whose substitution runs the open query, as a reference to one of its columns does.
class FinishingHost : public FakeHost {
public:
    // Set after construction, since the tag needs the host first.
    CQueryTag* tag = nullptr;
    // Any text naming a column of q finishes the tag from inside substitution, and every text
    // substitutes to "evaluated".
    std::string SubstituteSql(const std::string& text) override {
        if (text.find("#q.") != std::string::npos) tag->Finish();
        return "evaluated";
    }
};

TEST(QueryTagTest, TextThatRunsItsOwnQueryLeavesNothingBehind) {
    FinishingHost host;
    CNamedQueries queries;
    CQueryTag tag(host, queries);
    host.tag = &tag;
    tag.OnBegin(false, false);
    tag.OnName("q", "t.tsm:1");
    tag.OnDataSource("ds");
    tag.OnSql("SELECT a");
    // This text causes the tag to finish while the text is still being handled: only the SQL
    // attribute reaches the statement, and the raw text goes to the page.
    tag.OnText(" WHERE b = '#q.a#'");
    EXPECT_FALSE(tag.IsPending());
    EXPECT_EQ(host.executed, std::vector<std::string>{" SELECT a"});
    EXPECT_EQ(host.written, " WHERE b = '#q.a#'");
    ASSERT_NE(queries.Find("Q"), nullptr);
    // The next query starts clean: nothing of the earlier block reaches its statement.
    tag.OnBegin(false, false);
    tag.OnDataSource("ds");
    tag.OnText("SELECT c");
    tag.OnEnd();
    ASSERT_EQ(host.executed.size(), 2u);
    EXPECT_EQ(host.executed[1], "evaluated");
}

TEST(QueryBlockTest, OnlyTheListedProductionsKeepTheBlockOpen) {
    namespace p = tessaro::grammar::template_grammar::production;
    // Each production listed here, met inside a query block, leaves the block open.
    for (unsigned open :
         {p::items_items_item, p::ifStart_IfTag, p::conditionOpt_empty, p::elseIfStart_ElseIfTag,
          p::setTag_SetTag_SetName_SetEquals_conditionOpt_ConditionEnd, p::item_Text, p::item_EndLoopTag,
          p::loopStart_LoopTag, p::loopAttribute_LoopQuery_attributeValue,
          p::loopAttribute_LoopDelimiters_attributeValue, p::loopAttribute_LoopStep_attributeValue,
          p::item_queryStart_queryAttributesOpt_TagClose, p::queryAttributesOpt_empty,
          p::item_sqlStart_SqlAttribute_attributeValue_SqlEnd, p::item_EndQueryTag, p::attributeValue_Number,
          p::quotedPart_DoubledQuote})
        EXPECT_TRUE(KeepsQueryBlockOpen(open)) << open;
    // These close it; kProductionCount lies past every production and also reads as closing.
    for (unsigned closing :
         {p::start, p::template_items, p::ifStart_BodyIfTag, p::elseIfStart_BodyElseIfTag, p::item_BreakTag,
          p::loopAttribute_LoopStartRow_attributeValue, p::loopAttribute_LoopEndRow_attributeValue,
          p::item_applicationStart_applicationAttributesOpt_ApplicationEnd, p::item_AbortTag, p::queryStart_QueryTag,
          p::item_section, p::reportAttribute_ReportPassword_attributeValue,
          tessaro::grammar::template_grammar::kProductionCount})
        EXPECT_FALSE(KeepsQueryBlockOpen(closing)) << closing;
}

}  // namespace

namespace {

// The same reading against the PostgreSQL server, whose Unicode driver reports
// wide character types and exact numerics.
TEST(QueryResultsPostgresTest, WideLongAndPreciseValuesAreNeverCut) {
    tessaro::database::OdbcTestConfig::Instance();
    auto& pg = tessaro::database::PgTestServer::Instance();
    // Skips rather than fails when the server is unavailable, reporting why.
    REQUIRE_OR_SKIP(pg.Available(), "PostgreSQL not available: " << pg.Reason());
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    // Raw handles only create and drop the table; the query itself runs through the class library
    // below.
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    std::string dsn = tessaro::database::PgTestServer::kDsn, user = tessaro::database::PgTestServer::kUser;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLConnect(dbc, reinterpret_cast<SQLCHAR*>(dsn.data()), SQL_NTS,
                                         reinterpret_cast<SQLCHAR*>(user.data()), SQL_NTS, nullptr, 0)));
    auto exec = [&](const std::string& sql) {
        SQLHSTMT stmt = nullptr;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
        SQLRETURN rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        return SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA;
    };
    // The process id in the name keeps concurrent runs against the shared server from touching
    // each other's tables.
    const std::string table = "tags_values_" + std::to_string(getpid());
    ASSERT_TRUE(exec("CREATE TABLE " + table + " (id int, w varchar(4), big text, num numeric(40,10), ts timestamp)"));
    std::string accented;
    for (int i = 0; i < 4; ++i) accented += "\xC3\xA9";
    std::string longText(70000, 'z');
    ASSERT_TRUE(exec("INSERT INTO " + table + " VALUES (1, '" + accented + "', '" + longText +
                     "', 123456789012345678901234567890.1234567891, '2001-02-03 04:05:06.789')"));
    ASSERT_TRUE(exec("INSERT INTO " + table + " VALUES (2, NULL, '', NULL, NULL)"));

    CTSXQueryImp q;
    q.SetDataSource(dsn);
    q.AppendSQL("SELECT w, big, num, ts FROM " + table + " ORDER BY id");
    odbcENV library;
    char none[] = "";
    odbcCONNECT* connection = library.AllocConnect(dsn.data(), user.data(), none, 0);
    ASSERT_TRUE(connection != nullptr && connection->Connected());
    // Errors are captured rather than thrown, so the clean-up below runs before the checks; an
    // empty message is read as a run without error.
    Thrown t = WebErrorOf([&] {
        std::unique_ptr<odbcCURSOR> cursor = CursorOn(connection);
        // No server settings are passed here, unlike the SQLite fixture's runs.
        q.PrepareExecution(nullptr);
        q.ExecuteOnCursor(*cursor, {});
    });
    // The connection is given back and the table dropped before the assertions, so a failing check
    // does not leave the table behind.
    library.DeAllocConnect(connection);
    exec("DROP TABLE " + table);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    ASSERT_EQ(t.message, "") << t.detail;
    ASSERT_EQ(q.GetRowCount(), 2);
    // Four two-byte characters in a varchar(4), a 70000-byte text and a forty-digit numeric each
    // come back whole; the timestamp's fraction is dropped as on SQLite.
    EXPECT_EQ(q.GetColumnValue(0, 0), accented);
    EXPECT_EQ(q.GetColumnValue(0, 1), longText);
    EXPECT_EQ(q.GetColumnValue(0, 2), "123456789012345678901234567890.1234567891");
    EXPECT_EQ(q.GetColumnValue(0, 3), "2001-02-03 04:05:06");
    EXPECT_EQ(q.GetColumnValue(1, 0), "");
    EXPECT_EQ(q.GetColumnValue(1, 3), "");
}

// A connection of the ODBC class library to the tests' PostgreSQL server.
class QueryResultsOnPostgresTest : public ::testing::Test {
protected:
    void SetUp() override {
        tessaro::database::OdbcTestConfig::Instance();
        auto& pg = tessaro::database::PgTestServer::Instance();
        // A skip here returns from SetUp, and TearDown then finds connection still null.
        REQUIRE_OR_SKIP(pg.Available(), "PostgreSQL not available: " << pg.Reason());
        // Made once the test configuration is in place.
        library = std::make_unique<odbcENV>();
        char none[] = "";
        // Logs in as the test user with an empty password.
        connection = library->AllocConnect(dsn.data(), user.data(), none, 0);
        ASSERT_TRUE(connection != nullptr && connection->Connected());
    }
    void TearDown() override {
        if (connection != nullptr) library->DeAllocConnect(connection);
    }

    std::string dsn = tessaro::database::PgTestServer::kDsn, user = tessaro::database::PgTestServer::kUser;
    std::unique_ptr<odbcENV> library;
    odbcCONNECT* connection = nullptr;
};

TEST_F(QueryResultsOnPostgresTest, TimeoutGoesToTheStatement) {
    CTSXQueryImp q;
    q.SetDataSource(dsn);
    q.AppendSQL("SELECT 1");
    q.SetTimeout(7);
    std::unique_ptr<odbcCURSOR> cursor = CursorOn(connection);
    q.PrepareExecution(nullptr);
    // The timeout is given to the statement rather than enforced by the engine, as the option read
    // back from the cursor shows.
    Thrown t = WebErrorOf([&] { q.ExecuteOnCursor(*cursor, {}); });
    EXPECT_EQ(t.message, "") << t.detail;
    EXPECT_EQ(q.GetRowCount(), 1);
    // The driver keeps what the statement was given.
    EXPECT_EQ(cursor->GetStmtOption(SQL_QUERY_TIMEOUT), 7u);
}

// Counts far beyond what a database does in seconds.
constexpr const char* kSlowCount =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < 1000000000) SELECT count(*) FROM n";

// Result bytes are drawn from the budget as rows are stored, refused once over the limit, and
// returned when the query is destroyed.
TEST_F(QueryResultsTest, RowsDrawTheirBytesFromTheBudgetAndGiveThemBack) {
    CRequestBudget budget;
    budget.SetResultByteLimit(2000);
    {
        CTSXQueryImp q = Query("SELECT id, name FROM people ORDER BY id");
        q.UseBudget(&budget);
        Run(q);
        ASSERT_EQ(q.GetRowCount(), 3);
        EXPECT_EQ(q.GetColumnValue(2, 1), "Cé");
        // Each value: its characters, a terminator and 16 bytes; "Cé" has three bytes.
        EXPECT_EQ(budget.ResultBytes(), 3u * (1 + 1 + 16) + 2u * (3 + 1 + 16) + (3 + 1 + 16));
    }
    // Leaving the block destroyed the query, which returned all 114 bytes.
    EXPECT_EQ(budget.ResultBytes(), 0u);

    struct Case {
        const char* what;
        std::string sql;
    } const cases[] = {
        {"too many rows", "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < 100000) SELECT i FROM n"},
        {"one value too long", "SELECT printf('%.*c', 1000000, 'x') AS v"},
    };
    for (const Case& c : cases) {
        CTSXQueryImp q = Query(c.sql);
        q.UseBudget(&budget);
        Thrown t = WebErrorOf([&] { Run(q); });
        EXPECT_EQ(t.message, "Query results too large<P>") << c.what;
        EXPECT_NE(t.detail.find("more than 2000 bytes"), std::string::npos) << c.what;
        // A refused run never holds more than the limit, and everything it drew is returned by the
        // end of the loop.
        EXPECT_LE(budget.ResultBytes(), 2000u) << c.what;
    }
    EXPECT_EQ(budget.ResultBytes(), 0u);

    // Rows an extension adds draw too.
    CTSXQueryImp made;
    made.UseBudget(&budget);
    made.AddColumn("A");
    // 1000 + 1 + 16 = 1017 bytes fits; a second row would make 2034, over 2000, so it is refused
    // and the row count stays 1.
    made.AddRow({std::string(1000, 'a')});
    EXPECT_EQ(WebErrorOf([&] { made.AddRow({std::string(1000, 'b')}); }).message, "Query results too large<P>");
    EXPECT_EQ(made.GetRowCount(), 1);
}

TEST_F(QueryResultsTest, AStoppedBudgetCancelsTheStatementAndTheRunFailsWithTheStopsReason) {
    CRequestBudget budget;
    budget.StartClock(30);
    // The count takes far longer than the ten-second bound checked below, so only a cancel can end
    // it in time.
    CTSXQueryImp q = Query(kSlowCount);
    q.UseBudget(&budget);
    const auto start = std::chrono::steady_clock::now();
    // Stopped a while into the run, and then watched as the engine's request watch does: a call
    // still young at the stop (on a loaded machine the statement may only just have begun) is
    // cancelled at the watch's next look.
    std::atomic<bool> ended{false};
    // The stopper's 300 ms wait lets the statement start; each later Watch gives the cancel
    // another chance to reach the running call.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        budget.Stop(RequestStop::TimedOut);
        while (!ended.load()) {
            budget.Watch();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    Thrown t = WebErrorOf([&] { Run(q); });
    // Set only after the run returns, so the stopper keeps watching for as long as the statement
    // runs.
    ended = true;
    stopper.join();
    // The run fails with the stop's own reason and time limit rather than with a driver error.
    EXPECT_EQ(t.message, "Request timed out<P>") << t.detail;
    EXPECT_NE(t.detail.find("allowable limit of 30 seconds"), std::string::npos);
    EXPECT_FALSE(q.IsExecuted());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // The connection serves the next statement.
    CTSXQueryImp next = Query("SELECT count(*) FROM people");
    Run(next);
    EXPECT_EQ(next.GetColumnValue(0, 0), "3");
}

// A statement that runs to its end though the budget was stopped (its cancel never reached it):
// one that changes rows outside a transaction the engine holds open is kept by its server, and
// the stop's error says so; a SELECT, or a change a transaction holds back, adds nothing. A
// statement that may have changed something is told as kept.
TEST_F(QueryResultsTest, AStatementThatCompletesPastTheStopIsToldToTheBudgetAsKept) {
    // The table's names carry over from case to case, since all cases share the fixture's file.
    struct Case {
        const char* sql;
        bool inOpenTransaction;
        bool kept;
        const char* names;  // the table's names afterwards
    } const cases[] = {
        {"UPDATE people SET name = 'Ada' WHERE id = 1", false, true, "Ada,Bob,Cé"},
        {"  update people SET name = 'Bo' WHERE id = 2", false, true, "Ada,Bo,Cé"},
        {"INSERT INTO people (id, name) VALUES (4, 'Di')", false, true, "Ada,Bo,Cé,Di"},
        {"UPDATE people SET name = 'Al' WHERE id = 1", true, false, "Al,Bo,Cé,Di"},
        {"SELECT name FROM people", false, false, "Al,Bo,Cé,Di"},
        {"/* all */ -- of them\n select name FROM people;", false, false, "Al,Bo,Cé,Di"},
        // What may hold a change, though this one holds none, is told as kept.
        {"WITH n AS (SELECT name FROM people) SELECT name FROM n", false, true, "Al,Bo,Cé,Di"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        CRequestBudget budget;
        budget.StartClock(30);
        // The budget is stopped before the run starts, and each statement still runs to its end,
        // so every case meets a stop that came too late.
        budget.Stop(RequestStop::TimedOut);
        CTSXQueryImp q = Query(c.sql);
        q.UseBudget(&budget);
        // A change inside a transaction the engine holds open is not reported as kept, although it
        // is written here: this connection has no transaction of its own.
        q.SetInOpenTransaction(c.inOpenTransaction);
        Run(q);
        EXPECT_TRUE(q.IsExecuted());
        EXPECT_EQ(budget.KeptAfterStop(), c.kept);
        // The budget still holds a timed-out error; a statement that completed adds the kept
        // wording to its detail only when it may have changed something.
        CWebException* error = budget.StopError();
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->GetMessage(), "Request timed out<P>");
        EXPECT_EQ(error->GetDetail().find("before it could be stopped: its changes were kept") != std::string::npos,
                  c.kept)
            << error->GetDetail();
        // The error taken from the budget is released here with Delete.
        error->Delete();
        // What the statements left (this connection has no transaction of its own).
        CTSXQueryImp names = Query("SELECT group_concat(name, ',') FROM (SELECT name FROM people ORDER BY id)");
        Run(names);
        EXPECT_EQ(names.GetColumnValue(0, 0), c.names);
    }
}

TEST_F(QueryResultsTest, AStoppedBudgetCancelsAFetchThatHangsAfterTheFirstRows) {
    // A connection whose driver steps the statement as it fetches, as the engine's do: the first
    // row comes at once, the next takes the database a count far beyond seconds.
    const std::string connect = std::string("DRIVER=") + tessaro::database::kSQLiteDriverName +
                                ";Database=" + home() + "/data.db;StepAPI=1";
    // A second class-library connection, opened with StepAPI=1, to the same file.
    odbcCONNECT* stepping = library_->AllocConnect(static_cast<char*>(nullptr), nullptr, nullptr, 0);
    ASSERT_NE(stepping, nullptr);
    char answer[512] = "";
    stepping->DriverConnectNoPrompt(const_cast<char*>(connect.c_str()), answer, sizeof answer);
    ASSERT_TRUE(stepping->Connected()) << stepping->ErrMsg();
    // Rows seen by the run's time check, read by the stopper on its own thread.
    std::atomic<int> rows{0};
    const auto run = [&](CTSXQueryImp& query) {
        std::unique_ptr<odbcCURSOR> cursor = CursorOn(stepping);
        query.PrepareExecution(settings_.get());
        // The callback counts each row's time check, so the stopper can tell when the first row is
        // in.
        query.ExecuteOnCursor(*cursor, [&rows] { ++rows; });
    };
    CRequestBudget budget;
    budget.StartClock(30);
    // Only two rows qualify: i = 1 arrives at once, and i = 1000000000 arrives only after the full
    // count, so the second fetch hangs.
    CTSXQueryImp q = Query(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < 1000000000) "
        "SELECT i FROM n WHERE i = 1 OR i = 1000000000");
    q.UseBudget(&budget);
    const auto start = std::chrono::steady_clock::now();
    std::atomic<bool> ended{false};
    // The stop comes once the first row is in, however long that took, and is then watched as
    // the engine's request watch does, so no margin of time decides which call it meets.
    std::thread stopper([&] {
        while (rows.load() == 0 && !ended.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        budget.Stop(RequestStop::Abandoned);
        while (!ended.load()) {
            budget.Watch();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    Thrown t = WebErrorOf([&] { run(q); });
    ended = true;
    stopper.join();
    EXPECT_EQ(t.message, "Request abandoned<P>") << t.detail;
    // Exactly one row was seen: the first fetch finished and the second was cancelled.
    EXPECT_EQ(rows.load(), 1) << "the first row was read, the second fetch was cancelled";
    EXPECT_FALSE(q.IsExecuted());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // The connection serves the next statement.
    CTSXQueryImp next = Query("SELECT count(*) FROM people");
    run(next);
    EXPECT_EQ(next.GetColumnValue(0, 0), "3");
    // The stepping connection is given back to the same library it came from before the fixture's
    // TearDown runs.
    library_->DeAllocConnect(stepping);
}

TEST_F(QueryResultsOnPostgresTest, AStoppedBudgetCancelsTheStatement) {
    // No clock is started; an explicit Stop alone must still cancel the running statement.
    CRequestBudget budget;
    CTSXQueryImp q;
    q.SetDataSource(dsn);
    // A thirty-second sleep on the server outlasts the ten-second bound checked below, so only a
    // cancel ends it in time.
    q.AppendSQL("SELECT pg_sleep(30)");
    q.UseBudget(&budget);
    std::unique_ptr<odbcCURSOR> cursor = CursorOn(connection);
    q.PrepareExecution(nullptr);
    const auto start = std::chrono::steady_clock::now();
    // Stopped a while into the statement and then watched, as in the test above.
    std::atomic<bool> ended{false};
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        budget.Stop(RequestStop::Abandoned);
        while (!ended.load()) {
            budget.Watch();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    Thrown t = WebErrorOf([&] { q.ExecuteOnCursor(*cursor, {}); });
    ended = true;
    stopper.join();
    EXPECT_EQ(t.message, "Request abandoned<P>") << t.detail;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
