// A template site with a SQLite data source holding a small people table and the
// connection pool: pages run as the engine runs them.
#pragma once

#include <unistd.h>

#include <atomic>
#include <string>

#include <sql.h>
#include <sqlext.h>

#include "engine/templates/interpreter/template_page.h"
#include "template_test_site.h"
#include "tests/common/file_text.h"
#include "tests/common/odbc_test_config.h"

// Fixture that gives each test its own SQLite data source and a fresh three-row people table (ids
// 1 to 3, regions A, A, B), so pages run against known rows.
class CoreTagsPage : public TemplateSite {
protected:
    void SetUp() override {
        // Made before the site points TMPDIR into this test's home, which goes away.
        auto& config = tessaro::database::OdbcTestConfig::Instance();
        TemplateSite::SetUp();
        static std::atomic<int> counter{0};
        // The process id and a per-process counter make the data source name unique, so concurrent
        // test processes and successive tests in one process never share it; for example, pid 4242
        // running its second test gets "coretags4242_2".
        dsn_ = "coretags" + std::to_string(getpid()) + "_" + std::to_string(++counter);
        config.AddSQLiteDsn(dsn_, home() + "/data.db");
        // The pool is added after the data source exists, so pages reach the data through the pool
        // as the engine does. Exec below connects on its own and does not use the pool.
        services().AddConnectionPool(registry());
        Exec("CREATE TABLE people (id INTEGER, name VARCHAR(20), region VARCHAR(5))");
        Exec("INSERT INTO people VALUES (1, 'Ann', 'A')");
        Exec("INSERT INTO people VALUES (2, 'Bob', 'A')");
        Exec("INSERT INTO people VALUES (3, 'Cy', 'B')");
    }

    // Opens a separate ODBC environment and connection for each statement. All handles are freed
    // before the statement's result is checked, and a failing statement's SQL is written into the
    // assertion message.
    void Exec(const std::string& sql) {
        SQLHENV env = nullptr;
        SQLHDBC dbc = nullptr;
        SQLHSTMT stmt = nullptr;
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        ASSERT_TRUE(
            SQL_SUCCEEDED(SQLConnect(dbc, reinterpret_cast<SQLCHAR*>(dsn_.data()), SQL_NTS, nullptr, 0, nullptr, 0)));
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
        // The const_cast is needed because SQLExecDirect takes a non-const SQLCHAR pointer. The
        // statement is only read here.
        SQLRETURN rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << sql;
    }

    std::string ReadBack(const std::string& relative) { return tessaro::test::ReadFileText(docs() + "/" + relative); }
    std::string Query(const std::string& name, const std::string& sql) {
        // For example, Query("q", "SELECT 1") gives <TSQUERY NAME="q"
        // DATASOURCE="coretags4242_1">SELECT 1</TSQUERY>, which ties the page to this fixture's
        // data source.
        return "<TSQUERY NAME=\"" + name + "\" DATASOURCE=\"" + dsn_ + "\">" + sql + "</TSQUERY>";
    }

    std::string dsn_;
};
