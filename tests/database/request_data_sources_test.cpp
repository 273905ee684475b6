/*
 * Exercises CRequestDataSources, the per-request set that hands out connections, statements and
 * cursors by login, over a ConnectionPool that requests share. The tests check that one request
 * holds one connection per login (user and data source compared without case, the password with
 * it), and that released connections go back to the pool idle or closed. They also cover how
 * transactions, SQL authorization settings, isolation names and driver conventions are handled.
 * The SQLite tests watch the database's write lock from a second, direct sqlite3 connection.
 */
#include "database/access/request_data_sources.h"

#include <sqlite3.h>

#include <future>
#include <memory>

#include "database/access/connection_pool.h"
#include "database/odbc/odbc_connect.h"
#include "database/odbc/odbc_cursor.h"
#include "tests/database/pool_fixture.h"

namespace tessaro::database::testing {
namespace {

// Each test gets a fresh pool and a request set drawing from it, both reading the fixture's
// registry settings.
class RequestDataSourcesTest : public PoolFixture {
protected:
    void SetUp() override {
        PoolFixture::SetUp();
        pool_ = std::make_unique<ConnectionPool>(settings());
        set_ = std::make_unique<CRequestDataSources>(settings(), pool_.get());
    }
    void TearDown() override {
        // The set goes first: destroying it hands its connections back to the pool or closes them,
        // so the pool must still exist then.
        set_.reset();
        pool_.reset();
        PoolFixture::TearDown();
    }

    // Runs sql on a statement from the set's connection for login; failures surface as the
    // exceptions Thrown catches.
    void Exec(const std::string& sql, const CDataSourceLogin& login = Login()) {
        set_->AllocStmt(login)->ExecDirect(sql.c_str());
    }
    long CountRows(const std::string& table, const CDataSourceLogin& login = Login()) {
        return PoolFixture::CountRows(set_->AllocCursor(login), table);
    }

    std::unique_ptr<ConnectionPool> pool_;
    std::unique_ptr<CRequestDataSources> set_;
};

TEST_F(RequestDataSourcesTest, OneConnectionPerLoginWithinARequest) {
    odbcCONNECT* first = set_->GetConnect(Login("u", "p"));
    // The user name and the data source differ only in case from the first login (kDsn matches
    // TESSARO_SQLITE without regard to case), so both name the same connection.
    EXPECT_EQ(set_->GetConnect(Login("U", "p", "TESSARO_SQLITE")), first);
    EXPECT_EQ(set_->AllocCursor(Login("u", "p"))->GetConnect(), first);
    EXPECT_NE(set_->GetConnect(Login("other", "p")), first);
    // A password that differs only in case is another login, so it gets another connection.
    EXPECT_NE(set_->GetConnect(Login("u", "P")), first);
    // Three logins, (u, p), (other, p) and (u, P), each one pool entry.
    EXPECT_EQ(set_->ConnectionCount(), 3u);
    EXPECT_EQ(pool_->GetStatistics().entries, 3u);
}

TEST_F(RequestDataSourcesTest, ReleaseKeepsConnectionsPooledUnlessClosed) {
    set_->GetConnect(Login("a"));
    set_->GetConnect(Login("b"));
    // Returned without closing, both connections stay in the pool as idle entries.
    set_->ReleaseConnections(false);
    EXPECT_EQ(set_->ConnectionCount(), 0u);
    EXPECT_EQ(pool_->GetStatistics().idle, 2u);

    set_->GetConnect(Login("a"));
    // Login a takes back its idle connection; closing on release removes that entry and leaves
    // only b's idle one, so one entry and one idle.
    set_->ReleaseConnections(true);
    ConnectionPool::Statistics stats = pool_->GetStatistics();
    EXPECT_EQ(stats.entries, 1u);
    EXPECT_EQ(stats.idle, 1u);
}

TEST_F(RequestDataSourcesTest, SetDestroyedWhileHoldingConnectionsClosesThem) {
    set_->GetConnect(Login("a"));
    set_->GetConnect(Login("b"));
    // Destroying the set without a release closes the connections it held instead of pooling them.
    set_.reset();
    EXPECT_EQ(pool_->GetStatistics().entries, 0u);
}

TEST_F(RequestDataSourcesTest, QueriesRunThroughTheRequestsCursors) {
    Exec("CREATE TABLE items (n INTEGER)");
    Exec("INSERT INTO items VALUES (1)");
    Exec("INSERT INTO items VALUES (2)");
    EXPECT_EQ(CountRows("items"), 2);
}

TEST_F(RequestDataSourcesTest, FailingStatementThrowsTheOdbcErrorPage) {
    bool odbc = false;
    auto [title, detail] = Thrown([&] { Exec("SELECT * FROM no_such_table"); }, &odbc);
    EXPECT_TRUE(odbc);
    // rfind at position 0 tests that the title starts with this prefix; the detail carries the
    // driver's message, which names the table.
    EXPECT_EQ(title.rfind("ODBC Error Code = ", 0), 0u) << title;
    EXPECT_NE(detail.find("no_such_table"), std::string::npos) << detail;
}

struct AuthorizationCase {
    const char* allowAll;  // nullptr: value missing
    const char* disableUpdate;
    const char* operation;
    bool refused;
};

TEST_F(RequestDataSourcesTest, AuthorizationFollowsAllowAllSqlThenTheOperationsSwitch) {
    // Refused only when AllowAllSQL is 0, DISABLE_UPDATE is 1 and the operation is UPDATE in
    // either case; a missing AllowAllSQL allows everything, and DISABLE_UPDATE does not stop
    // INSERT.
    const AuthorizationCase cases[] = {
        {nullptr, "1", "UPDATE", false}, {"1", "1", "UPDATE", false}, {"0", "1", "UPDATE", true},
        {"0", "1", "update", true},      {"0", "1", "INSERT", false}, {"0", "0", "UPDATE", false},
        {"0", nullptr, "UPDATE", false},
    };
    for (const AuthorizationCase& c : cases) {
        // Cleared each round so that a value left by the previous case cannot decide this one.
        settings()->DeleteSection("DataSources\\Sales");
        if (c.allowAll) Set("DataSources\\Sales", "AllowAllSQL", c.allowAll);
        if (c.disableUpdate) Set("DataSources\\Sales", "DISABLE_UPDATE", c.disableUpdate);
        auto thrown = Thrown([&] { set_->CheckSQLAuthorization(c.operation, "Sales"); });
        EXPECT_EQ(!thrown.first.empty(), c.refused) << (c.allowAll ? c.allowAll : "-") << " "
                                                    << (c.disableUpdate ? c.disableUpdate : "-") << " " << c.operation;
    }
}

TEST_F(RequestDataSourcesTest, RefusedOperationNamesItAndTheDataSource) {
    Set("DataSources\\<Sales>", "AllowAllSQL", "0");
    Set("DataSources\\<Sales>", "DISABLE_UPDATE", "1");
    auto [title, detail] = Thrown([&] { set_->CheckSQLAuthorization("UPDATE", "<Sales>"); });
    // The data source's name is HTML-escaped in the detail, both on its own and inside its key's
    // path.
    EXPECT_EQ(title, "SQL operation unauthorized.<P>");
    EXPECT_EQ(detail,
              "The SQL operation UPDATE is unauthorized for the data source '&lt;Sales&gt;'. To change SQL "
              "authorizations for data sources you should use the Tessaro Administrator application. Here they are "
              "the values AllowAllSQL and DISABLE_UPDATE of the key DataSources\\&lt;Sales&gt;, set with tsreg (see "
              "README.md, section \"Administering the server\").<P>");
}

TEST_F(RequestDataSourcesTest, CommitKeepsAndRollbackDropsTheWork) {
    Exec("CREATE TABLE t (n INTEGER)");
    EXPECT_TRUE(set_->SupportsTransactions(Login()));

    set_->BeginTransaction(Login());
    Exec("INSERT INTO t VALUES (1)");
    set_->RollbackTransaction(Login());
    EXPECT_EQ(CountRows("t"), 0);
    // After a rollback the connection is back in autocommit mode, as it is after the commit below.
    EXPECT_EQ(set_->GetConnect(Login())->GetConnectOption(SQL_AUTOCOMMIT), static_cast<SQLULEN>(SQL_AUTOCOMMIT_ON));

    set_->BeginTransaction(Login());
    Exec("INSERT INTO t VALUES (1)");
    set_->CommitTransaction(Login());
    EXPECT_EQ(CountRows("t"), 1);
    EXPECT_EQ(set_->GetConnect(Login())->GetConnectOption(SQL_AUTOCOMMIT), static_cast<SQLULEN>(SQL_AUTOCOMMIT_ON));
}

// Whether another connection, which waits for no lock, may begin writing the database now.
bool AnotherMayWrite(const std::string& path) {
    sqlite3* other = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    // A fresh handle with no busy handler: BEGIN IMMEDIATE asks for the write lock at once and
    // gets SQLITE_BUSY while another connection holds it.
    const int rc = sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    // Gives the lock back at once so that the probe never blocks the code under test.
    if (rc == SQLITE_OK) sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_TRUE(rc == SQLITE_OK || rc == SQLITE_BUSY) << rc;
    return rc == SQLITE_OK;
}

TEST_F(RequestDataSourcesTest, ASqliteTransactionHoldsTheWriteLockFromItsBeginToItsEnd) {
    const std::string path = OdbcTestConfig::Instance().AddSQLiteDsn("write_turns");
    const CDataSourceLogin login = Login("", "", "write_turns");
    Exec("CREATE TABLE t (n INTEGER)", login);

    set_->BeginTransaction(login);
    // BeginTransaction takes the write lock itself, before any statement has run.
    EXPECT_FALSE(AnotherMayWrite(path)) << "before the transaction's first statement";
    Exec("INSERT INTO t VALUES (1)", login);
    set_->CommitTransaction(login);
    EXPECT_TRUE(AnotherMayWrite(path));
    EXPECT_EQ(CountRows("t", login), 1);

    set_->BeginTransaction(login);
    set_->RollbackTransaction(login);
    EXPECT_TRUE(AnotherMayWrite(path));

    // Left open by its request: the pool rolls it back and keeps the connection.
    set_->BeginTransaction(login);
    Exec("INSERT INTO t VALUES (2)", login);
    // Releasing with the transaction still open rolls it back, which frees the lock, keeps the
    // connection idle in the pool and drops the second row.
    set_->ReleaseConnections(false);
    EXPECT_TRUE(AnotherMayWrite(path));
    EXPECT_EQ(pool_->GetStatistics().idle, 1u);
    EXPECT_EQ(CountRows("t", login), 1);
}

// Two requests whose transactions read, then write what they read: the second waits at its
// begin, then reads what the first wrote; neither is refused.
TEST_F(RequestDataSourcesTest, SqliteTransactionsThatReadThenWriteTakeTurns) {
    OdbcTestConfig::Instance().AddSQLiteDsn("read_then_write");
    const CDataSourceLogin login = Login("", "", "read_then_write");
    Exec("CREATE TABLE t (n INTEGER)", login);
    // A second request set on the same pool, standing for a concurrent request.
    auto second = std::make_unique<CRequestDataSources>(settings(), pool_.get());

    set_->BeginTransaction(login);
    EXPECT_EQ(CountRows("t", login), 0);
    // The other request's BeginTransaction waits for the first one's write lock, so its count runs
    // only after the first has committed.
    auto other = std::async(std::launch::async, [&] {
        second->BeginTransaction(login);
        const long seen = PoolFixture::CountRows(second->AllocCursor(login), "t");
        if (seen == 0) second->AllocStmt(login)->ExecDirect("INSERT INTO t VALUES (2)");
        second->CommitTransaction(login);
        return seen;
    });
    Exec("INSERT INTO t VALUES (1)", login);
    set_->CommitTransaction(login);
    // The second transaction saw the first one's row, so it inserted nothing and the table keeps
    // one row.
    EXPECT_EQ(other.get(), 1);
    // Releases the second request's connections before the final count.
    second.reset();
    EXPECT_EQ(CountRows("t", login), 1);
}

TEST_F(RequestDataSourcesTest, StatementForALoginDifferingInCaseJoinsTheTransaction) {
    CDataSourceLogin begun = Login("Owner", "pw", "Tessaro_SQLite");
    Exec("CREATE TABLE t (n INTEGER)", begun);
    set_->BeginTransaction(begun);
    // The same login except for case, so the insert runs on the transaction's connection and the
    // rollback undoes it; no second connection is opened.
    Exec("INSERT INTO t VALUES (1)", Login("owner", "pw", "tessaro_sqlite"));
    set_->RollbackTransaction(begun);
    EXPECT_EQ(CountRows("t", begun), 0);
    EXPECT_EQ(set_->ConnectionCount(), 1u);
}

TEST(IsolationLevelNames, MapBothWaysWithoutRegardToCase) {
    // Each name with its level; the levels are distinct single bits.
    const std::pair<const char*, unsigned long> rows[] = {
        {"READ_UNCOMMITTED", 1}, {"READ_COMMITTED", 2}, {"REPEATABLE_READ", 4}, {"SERIALIZABLE", 8}, {"VERSIONING", 16},
    };
    for (const auto& [name, level] : rows) {
        EXPECT_EQ(IsolationLevelFromName(name), level);
        EXPECT_EQ(IsolationLevelName(level), name);
    }
    EXPECT_EQ(IsolationLevelFromName("serializable"), 8u);
    EXPECT_EQ(IsolationLevelFromName("Read_Committed"), 2u);
    // Empty and unknown names map to 0, and 0 or a value that is no single listed level, such as
    // 3, has no name.
    EXPECT_EQ(IsolationLevelFromName(""), 0u);
    EXPECT_EQ(IsolationLevelFromName("SNAPSHOT"), 0u);
    EXPECT_EQ(IsolationLevelName(0), "");
    EXPECT_EQ(IsolationLevelName(3), "");
}

TEST_F(RequestDataSourcesTest, IsolationNamesAreCheckedAgainstTheDataSource) {
    // The SQLite driver offers serializable transactions only.
    EXPECT_TRUE(Thrown([&] { set_->SetIsolationLevel(Login(), ""); }).first.empty());
    EXPECT_TRUE(Thrown([&] { set_->SetIsolationLevel(Login(), "serializable"); }).first.empty());

    // A known name that the SQLite driver does not offer is refused as unsupported, and the detail
    // names it.
    auto unsupported = Thrown([&] { set_->SetIsolationLevel(Login(), "READ_UNCOMMITTED"); });
    EXPECT_EQ(unsupported.first, "ISOLATION specified for TSTRANSACTION not supported by data source.<P>");
    EXPECT_NE(unsupported.second.find("(READ_UNCOMMITTED)"), std::string::npos);

    // An unknown name is refused as unrecognized; the detail shows it HTML-escaped and lists the
    // accepted names.
    auto unknown = Thrown([&] { set_->SetIsolationLevel(Login(), "<SNAPSHOT>"); });
    EXPECT_EQ(unknown.first, "ISOLATION specified for TSTRANSACTION not recognized.<P>");
    EXPECT_NE(unknown.second.find("(&lt;SNAPSHOT&gt;)"), std::string::npos);
    EXPECT_NE(unknown.second.find("READ_UNCOMMITTED, READ_COMMITTED, REPEATABLE_READ, SERIALIZABLE and VERSIONING"),
              std::string::npos);
}

TEST_F(RequestDataSourcesTest, CommitRestoresTheDefaultIsolation) {
    // The connection's isolation before any transaction; the commit must restore it after
    // SERIALIZABLE was set.
    unsigned long defaultLevel = set_->GetDefaultIsolation(Login());
    EXPECT_NE(defaultLevel, 0u);
    set_->BeginTransaction(Login());
    set_->SetIsolationLevel(Login(), "SERIALIZABLE");
    set_->CommitTransaction(Login());
    EXPECT_EQ(set_->GetConnect(Login())->GetConnectOption(SQL_TXN_ISOLATION), defaultLevel);
}

TEST_F(RequestDataSourcesTest, DriverConventionsAreReported) {
    EXPECT_EQ(set_->GetIdentifierQuoteChar(Login()).size(), 1u);
    unsigned long location = set_->GetQualifierLocation(Login());
    // Any of these values is accepted; the separator call below only has to not throw.
    EXPECT_TRUE(location == SQL_QL_START || location == SQL_QL_END || location == 0 || location == 5000) << location;
    set_->GetQualifierSeparator(Login());
}

TEST_F(RequestDataSourcesTest, WriteSQLInfoFollowsTheDebugSetting) {
    // Defaults to 1 when the Debug key has no WriteSQLInfo value.
    EXPECT_EQ(set_->WriteSQLInfo(), 1);
    Set("Debug", "WriteSQLInfo", "0");
    EXPECT_EQ(set_->WriteSQLInfo(), 0);
    // With no settings at all, the default of 1 holds.
    EXPECT_EQ(CRequestDataSources(nullptr, pool_.get()).WriteSQLInfo(), 1);
}

}  // namespace
}  // namespace tessaro::database::testing
