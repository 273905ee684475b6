/*
 * Tests ConnectionPool against real ODBC data sources: the fixture's SQLite source kDsn, plus the
 * PostgreSQL test server when it is available. Each test takes entries with GetOpenConnection or
 * GetConnection, uses them through cursors and statements, and hands them back with
 * ReleaseConnection. That call returns null when the entry stays pooled and returns the entry
 * itself for the caller to delete when the pool drops it. Assertions read the pool's Statistics
 * and the error page texts that Thrown captures. Settings go through the fixture's Set, and
 * data-source edits go through OdbcTestConfig; the tests wait for the pool's count of ODBC file
 * changes to move before going on.
 */
#include "database/access/connection_pool.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>
#include <thread>

#include "database/access/login_store.h"
#include "database/odbc/odbc_connect.h"
#include "database/odbc/odbc_cursor.h"
#include "database/access/odbc_error_page.h"
#include "database/access/password_scrambler.h"
#include "support/ini_helpers.h"
#include "platform/home.h"
#include "tests/database/pool_fixture.h"
#include "tests/common/ci_require.h"
#include "tests/common/pg_test_server.h"
#include "tests/common/wait_until.h"

namespace tessaro::database::testing {
namespace {

class ConnectionPoolTest : public PoolFixture {
protected:
    void SetUp() override {
        PoolFixture::SetUp();
        // A fresh pool for each test, built on the fixture's settings, so no entry carries over
        // from one test to the next.
        pool_ = std::make_unique<ConnectionPool>(settings());
    }
    void TearDown() override {
        // The pool is reset before PoolFixture::TearDown, so the pool and its connections are gone
        // before the fixture's own cleanup runs.
        pool_.reset();
        PoolFixture::TearDown();
    }

    // Runs a statement through a statement of the entry; the error page on failure.
    static void Exec(PooledConnection* entry, const std::string& sql) { entry->AllocStmt()->ExecDirect(sql.c_str()); }
    static long CountRows(PooledConnection* entry, const std::string& table) {
        return PoolFixture::CountRows(entry->AllocCursor(), table);
    }
    // Hands the entry back; deletes it when the pool gives it up. True when it stayed pooled.
    bool Release(PooledConnection* entry, bool close = false) {
        // Deleting null does nothing, so this one call covers both outcomes: a pooled entry is
        // left alone and a dropped one is freed.
        PooledConnection* out = pool_->ReleaseConnection(entry, close);
        delete out;
        return out == nullptr;
    }

    std::unique_ptr<ConnectionPool> pool_;
};

TEST_F(ConnectionPoolTest, SequentialRequestsReuseOneConnection) {
    PooledConnection* first = nullptr;
    // Two hundred rounds on one thread: every round must get the very first entry back, and only
    // one connect may ever be counted.
    for (int i = 0; i < 200; ++i) {
        PooledConnection* entry = pool_->GetOpenConnection(Login());
        if (i == 0) first = entry;
        ASSERT_EQ(entry, first);
        ASSERT_TRUE(entry->IsConnected());
        entry->AllocCursor()->ExecDirect("SELECT 1");
        ASSERT_TRUE(Release(entry));
    }
    ConnectionPool::Statistics stats = pool_->GetStatistics();
    EXPECT_EQ(stats.entries, 1u);
    EXPECT_EQ(stats.idle, 1u);
    EXPECT_EQ(stats.connects, 1u);
}

TEST_F(ConnectionPoolTest, ConcurrentHoldersOfOneLoginGetTheirOwnConnections) {
    PooledConnection* a = pool_->GetOpenConnection(Login());
    PooledConnection* b = pool_->GetOpenConnection(Login());
    EXPECT_NE(a, b);
    // Distinct entries must also wrap distinct ODBC connections, not two wrappers around one
    // connection.
    EXPECT_NE(a->GetConnect(), b->GetConnect());
    EXPECT_TRUE(Release(a));
    EXPECT_TRUE(Release(b));
    // The oldest idle entry is handed out first.
    PooledConnection* again = pool_->GetOpenConnection(Login());
    // a went back before b, so it is the oldest idle entry and comes out ahead of b.
    EXPECT_EQ(again, a);
    EXPECT_TRUE(Release(again));
    EXPECT_EQ(pool_->GetStatistics().entries, 2u);
    EXPECT_EQ(pool_->GetStatistics().connects, 2u);
}

TEST_F(ConnectionPoolTest, ThreadsTakingAndReturningNeverShareAConnection) {
    constexpr int kThreads = 6, kRounds = 40;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    // Six threads take and return forty times each. An entry that arrives with a cursor already on
    // it, or that holds more than the one cursor just made, was held by two threads at once.
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int r = 0; r < kRounds; ++r) {
                PooledConnection* entry = pool_->GetOpenConnection(Login());
                if (entry->CursorCount() != 0) ++failures;
                entry->AllocCursor();
                if (entry->CursorCount() != 1) ++failures;
                delete pool_->ReleaseConnection(entry, false);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    ConnectionPool::Statistics stats = pool_->GetStatistics();
    // At most one entry per thread is in use at any moment, so six is the ceiling. After the joins
    // every entry is idle, and each one was connected exactly once.
    EXPECT_LE(stats.entries, static_cast<std::size_t>(kThreads));
    EXPECT_EQ(stats.entries, stats.idle);
    EXPECT_EQ(stats.connects, stats.entries);
}

TEST_F(ConnectionPoolTest, LoginsMatchDataSourceAndUserWithoutCaseAndPasswordExactly) {
    PooledConnection* entry = pool_->GetOpenConnection(Login("Admin", "Pw"));
    ASSERT_TRUE(Release(entry));
    // GetConnection finds the idle entry even though the user and the data source differ in case.
    // The password "pw" instead of "Pw" makes a new entry, and that entry's key keeps the password
    // as given.
    EXPECT_EQ(pool_->GetConnection(Login("ADMIN", "Pw", "TESSARO_SQLITE")), entry);
    PooledConnection* other = pool_->GetConnection(Login("admin", "pw"));
    EXPECT_NE(other, entry);
    EXPECT_EQ(other->GetKey().password, "pw");
    // Released with close set, so the extra entry leaves the pool and the returned pointer is
    // freed.
    delete pool_->ReleaseConnection(other, true);
    EXPECT_TRUE(Release(entry));
}

TEST_F(ConnectionPoolTest, CloseFlagAndMaintainConnectZeroTakeTheEntryOut) {
    PooledConnection* entry = pool_->GetOpenConnection(Login());
    // The close flag makes the release return the entry for deletion.
    EXPECT_EQ(pool_->ReleaseConnection(entry, true), entry);
    delete entry;
    EXPECT_EQ(pool_->GetStatistics().entries, 0u);

    Set("DataSources\\tessaro_sqlite", "MaintainConnect", "0");
    EXPECT_EQ(pool_->GetMaintainConnect(kDsn), 0);
    entry = pool_->GetOpenConnection(Login());
    // With MaintainConnect at 0, the entry is returned for deletion even without the flag. This is
    // why the connect count reaches 2: each round opened a fresh connection.
    EXPECT_EQ(pool_->ReleaseConnection(entry, false), entry);
    delete entry;
    EXPECT_EQ(pool_->GetStatistics().entries, 0u);
    EXPECT_EQ(pool_->GetStatistics().connects, 2u);
}

TEST_F(ConnectionPoolTest, ReleaseFreesCursorsAndStatements) {
    PooledConnection* entry = pool_->GetOpenConnection(Login());
    entry->AllocCursor();
    entry->AllocCursor();
    entry->AllocStmt();
    EXPECT_EQ(entry->CursorCount(), 2u);
    EXPECT_EQ(entry->StatementCount(), 1u);
    ASSERT_TRUE(Release(entry));
    // The entry stayed pooled, so its pointer is still valid for these reads after the release.
    EXPECT_EQ(entry->CursorCount(), 0u);
    EXPECT_EQ(entry->StatementCount(), 0u);
}

TEST_F(ConnectionPoolTest, ACursorFreedEarlyIsGoneAndAForeignOneIsLeftAlone) {
    PooledConnection* entry = pool_->GetOpenConnection(Login());
    odbcCURSOR* kept = entry->AllocCursor();
    odbcCURSOR* done = entry->AllocCursor();
    // A result still open on the freed cursor: dropping the statement closes it.
    done->ExecDirect("SELECT 1 UNION ALL SELECT 2");
    // Fetching one row of two leaves the result open on the cursor that is about to be freed.
    ASSERT_EQ(done->Fetch(), SQL_SUCCESS);
    EXPECT_TRUE(entry->FreeCursor(done));
    EXPECT_EQ(entry->CursorCount(), 1u);
    // A second free of the same cursor finds nothing. A cursor that belongs to another entry is
    // refused, and its own entry still counts it.
    EXPECT_FALSE(entry->FreeCursor(done));
    PooledConnection* other = pool_->GetOpenConnection(Login());
    odbcCURSOR* foreign = other->AllocCursor();
    EXPECT_FALSE(entry->FreeCursor(foreign));
    EXPECT_EQ(other->CursorCount(), 1u);
    // The connection is as fit as before: the kept cursor still runs, and so does the next.
    EXPECT_EQ(CountRows(entry, "sqlite_master"), CountRows(other, "sqlite_master"));
    EXPECT_EQ(kept->ExecDirect("SELECT 1"), SQL_SUCCESS);
    ASSERT_TRUE(Release(other));
    ASSERT_TRUE(Release(entry));
    EXPECT_EQ(entry->CursorCount(), 0u);
}

TEST_F(ConnectionPoolTest, UnknownDataSourceGivesTheHintAndLeavesNothingInThePool) {
    bool odbc = false;
    auto [title, detail] = Thrown([&] { pool_->GetOpenConnection(Login("", "", "no_such_dsn")); }, &odbc);
    EXPECT_TRUE(odbc);
    EXPECT_EQ(title, "ODBC Error Code = IM002 (Data source not found and no default driver specified)<P>");
    EXPECT_NE(detail.find(DataSourceNotFoundHint().Html()), std::string::npos) << detail;
    // The failed connect leaves no entry behind and is not counted as a connect.
    ConnectionPool::Statistics stats = pool_->GetStatistics();
    EXPECT_EQ(stats.entries, 0u);
    EXPECT_EQ(stats.connects, 0u);
}

TEST_F(ConnectionPoolTest, OverlongOrNulLoginTextIsRefused) {
    auto [title, detail] = Thrown([&] { pool_->GetConnection(Login(std::string(2000, 'u'))); });
    EXPECT_EQ(title, "Error attempting to retrieve connection for data source.<P>");
    // The three-argument constructor keeps the embedded NUL, so the password reaches the pool with
    // the NUL inside it.
    EXPECT_FALSE(Thrown([&] { pool_->GetConnection(Login("", std::string("a\0b", 3))); }).first.empty());
    EXPECT_EQ(pool_->GetStatistics().entries, 0u);
}

TEST_F(ConnectionPoolTest, TransactionLeftOpenIsRolledBackBeforeTheNextRequest) {
    PooledConnection* entry = pool_->GetOpenConnection(Login());
    Exec(entry, "CREATE TABLE t (n INTEGER)");
    // Autocommit is switched off after the CREATE, so only the INSERT is left uncommitted when the
    // entry goes back.
    entry->GetConnect()->SetConnectOption(SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF);
    Exec(entry, "INSERT INTO t VALUES (1)");
    ASSERT_TRUE(Release(entry));

    PooledConnection* next = pool_->GetOpenConnection(Login());
    ASSERT_EQ(next, entry);
    // The next hand-out finds autocommit on again and the row gone, which shows the open
    // transaction was rolled back at release.
    EXPECT_EQ(next->GetConnect()->GetConnectOption(SQL_AUTOCOMMIT), static_cast<SQLULEN>(SQL_AUTOCOMMIT_ON));
    EXPECT_EQ(CountRows(next, "t"), 0);
    ASSERT_TRUE(Release(next));
}

// Whatever the holder's own statements began, the connection goes back as a new one starts:
// what they left open is rolled back, and the next holder's writes are kept for every reader.
TEST_F(ConnectionPoolTest, ATransactionTheHoldersOwnStatementsBeganIsRolledBackBeforeTheNextHolder) {
    PgTestServer& pg = PgTestServer::Instance();
    struct Case {
        const char* dataSource;
        const char* user;
        const char* begin;
    } const cases[] = {
        {kDsn, "", "BEGIN"},
        {kDsn, "", "BEGIN IMMEDIATE"},
        {kDsn, "", "SAVEPOINT s"},
        {kDsn, "", "/* the author's own */ begin deferred transaction"},
        {kDsn, "", "savepoint \"s\""},
        {PgTestServer::kDsn, PgTestServer::kUser, "BEGIN"},
        {PgTestServer::kDsn, PgTestServer::kUser, "START TRANSACTION ISOLATION LEVEL SERIALIZABLE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dataSource) + ": " + c.begin);
        if (std::string(c.dataSource) == PgTestServer::kDsn) REQUIRE_OR_SKIP(pg.Available(), "PostgreSQL not available: " << pg.Reason());
        const CDataSourceLogin login = Login(c.user, "", c.dataSource);
        // reader is another connection of the same login, which sees only committed rows. Because
        // it is still held, entry below must be a different connection.
        PooledConnection* reader = pool_->GetOpenConnection(login);
        Exec(reader, "DROP TABLE IF EXISTS items");
        Exec(reader, "CREATE TABLE items (n INTEGER)");
        PooledConnection* entry = pool_->GetOpenConnection(login);
        Exec(entry, c.begin);
        Exec(entry, "INSERT INTO items VALUES (1)");
        // The entry stays pooled even though its transaction is still open.
        ASSERT_TRUE(Release(entry));

        PooledConnection* next = pool_->GetOpenConnection(login);
        ASSERT_EQ(next, entry);
        // No rows: the INSERT made inside the open transaction was rolled back at release.
        EXPECT_EQ(CountRows(next, "items"), 0) << "the earlier holder's write was kept";
        Exec(next, "INSERT INTO items VALUES (2)");
        // reader sees the row only if next's INSERT was committed at once, which shows that next
        // did not run inside the old transaction.
        EXPECT_EQ(CountRows(reader, "items"), 1) << "the next holder wrote into a transaction left open";
        ASSERT_TRUE(Release(next));
        // Without a transaction to end, the connection stays pooled all the same.
        next = pool_->GetOpenConnection(login);
        ASSERT_EQ(next, entry);
        ASSERT_TRUE(Release(next));
        Exec(reader, "DROP TABLE items");
        ASSERT_TRUE(Release(reader));
    }
}

// A statement can have left a transaction open only if its text names a transaction's beginning;
// the release asks the database to roll back only then. The words are found in any case and
// anywhere (a name that holds one counts too); taking the answer forgets it.
TEST_F(ConnectionPoolTest, TheWordsThatBeginATransactionAreFoundInAnyStatementText) {
    PooledConnection* entry = pool_->GetOpenConnection(Login());
    odbcCONNECT* connect = entry->GetConnect();
    // The first take clears whatever earlier statements on this connection recorded, so each case
    // starts from nothing.
    connect->TakeTransactionWordsRun();
    // 'restarted' counts even though the match sits inside a string literal, while ROLLBACK names
    // no beginning.
    const struct {
        const char* sql;
        bool words;
    } cases[] = {
        {"SELECT 1", false},
        {"CREATE TABLE IF NOT EXISTS notes (n INTEGER)", false},
        {"Begin", true},
        {"ROLLBACK", false},
        {"SELECT 1 /* savepoint */", true},
        {"SELECT 'restarted'", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        Exec(entry, c.sql);
        EXPECT_EQ(connect->TakeTransactionWordsRun(), c.words);
        // An immediate second take answers false, because taking the answer clears it.
        EXPECT_FALSE(connect->TakeTransactionWordsRun());
    }
    ASSERT_TRUE(Release(entry));
}

TEST_F(ConnectionPoolTest, BrokenConnectionIsNotPooledAgain) {
    PooledConnection* entry = pool_->GetOpenConnection(Login());
    entry->MarkBroken();
    // A broken entry is returned for deletion without the close flag.
    EXPECT_EQ(pool_->ReleaseConnection(entry, false), entry);
    delete entry;
    EXPECT_EQ(pool_->GetStatistics().entries, 0u);
}

TEST(ConnectionLostStates, LinkFailuresAreRecognised) {
    // The listed 08 link states, HYT01 and 57P01 count as a lost connection.
    for (const char* state : {"08S01", "08003", "08007", "08001", "HYT01", "57P01"})
        EXPECT_TRUE(IsConnectionLostState(state)) << state;
    // Other classes, the empty text and the bare class prefix 08 do not.
    for (const char* state : {"S1000", "S1T00", "23000", "", "08", "42P01"})
        EXPECT_FALSE(IsConnectionLostState(state)) << state;
}

TEST_F(ConnectionPoolTest, EntryNotConnectedAnyMoreIsConnectedAgain) {
    PooledConnection* entry = pool_->GetOpenConnection(Login());
    // Disconnected while still held, yet the release keeps the entry pooled.
    entry->GetConnect()->Disconnect();
    ASSERT_TRUE(Release(entry));
    PooledConnection* again = pool_->GetOpenConnection(Login());
    ASSERT_EQ(again, entry);
    EXPECT_TRUE(again->IsConnected());
    // The same entry comes back connected again, which the second counted connect shows.
    EXPECT_EQ(pool_->GetStatistics().connects, 2u);
    ASSERT_TRUE(Release(again));
}

TEST_F(ConnectionPoolTest, EmptyUserConnectsWithTheStoredLogin) {
    Set("DataSources\\tessaro_sqlite", "UserID", "stored");
    // The password is stored in scrambled form, as the settings keep it.
    Set("DataSources\\tessaro_sqlite", "Password", PasswordScrambler().Scramble("pw"));
    PooledConnection* entry = pool_->GetOpenConnection(Login("", "given"));
    // The stored login was taken (and moved into the file); the key stays as asked.
    EXPECT_EQ(GetIniString(kDsn, "DBUserID", "<absent>", kLoginStoreFile), "stored");
    EXPECT_EQ(entry->GetKey().user, "");
    EXPECT_EQ(entry->GetKey().password, "given");
    ASSERT_TRUE(Release(entry));

    // A named user never consults the store.
    Set("DataSources\\other", "UserID", "x");
    PooledConnection* named = pool_->GetOpenConnection(Login("me", "", kDsn));
    // Reading back x shows that connecting a named user left this stored entry in place.
    EXPECT_EQ(Get("DataSources\\other", "UserID"), "x");
    ASSERT_TRUE(Release(named));
}

class LockHeldPool : public ConnectionPool {
public:
    // Exposes the pool's mutex and builds the pool with a short lock wait of 50, so a test can
    // hold the lock and watch the pool give up.
    explicit LockHeldPool(CRegistrySettings* settings) : ConnectionPool(settings, 50) {}
    tessaro::platform::TimedMutex& Mutex() { return m_mutex; }
};

TEST_F(ConnectionPoolTest, LockTimeoutsAreReportedInWords) {
    LockHeldPool pool(settings());
    PooledConnection* entry = pool.GetOpenConnection(Login());
    std::atomic<bool> locked{false}, done{false};
    // This thread holds the lock until done is set. The main thread waits for locked, so both
    // calls below meet a held mutex.
    std::thread holder([&] {
        pool.Mutex().lock();
        locked = true;
        while (!done) std::this_thread::yield();
        pool.Mutex().unlock();
    });
    while (!locked) std::this_thread::yield();
    auto get = Thrown([&] { pool.GetConnection(Login()); });
    // This release fails under the held lock, so the entry is still the caller's; it is released
    // again once the lock is free.
    auto release = Thrown([&] { pool.ReleaseConnection(entry, true); });
    done = true;
    holder.join();
    EXPECT_EQ(get.first, "Error attempting to retrieve connection for data source.<P>");
    EXPECT_EQ(get.second, "The mutex was not signaled within the expected time period.<P>");
    EXPECT_EQ(release.first, "Error attempting to release connection.<P>");
    // Both failures carry the same detail about the mutex wait.
    EXPECT_EQ(release.second, get.second);
    delete pool.ReleaseConnection(entry, true);
}

TEST(OdbcTraceFile, NamedAfterTheLogFolder) {
    // Folders are joined with a backslash, and a trailing backslash is not doubled; an empty
    // folder still yields a leading backslash.
    EXPECT_EQ(ODBCTraceFileName("C:\\logs"), "C:\\logs\\ODBC.LOG");
    EXPECT_EQ(ODBCTraceFileName("C:\\logs\\"), "C:\\logs\\ODBC.LOG");
    EXPECT_EQ(ODBCTraceFileName(""), "\\ODBC.LOG");
    EXPECT_EQ(ODBCTraceDiskPath("/var/log/ts", false), "/var/log/ts/ODBC.LOG");
    // With the flag set and no folder, the file lies in WindowsDirectory().
    EXPECT_EQ(ODBCTraceDiskPath("", true), tessaro::platform::WindowsDirectory() + "/ODBC.LOG");
}

TEST_F(ConnectionPoolTest, TraceSettingIsAppliedAtEveryHandOut) {
    // The driver manager answers "on" for every connection once asked, so the trace file
    // tells whether the setting reached the connection.
    PooledConnection* entry = pool_->GetOpenConnection(Login());
    // Read before tracing is switched on, so the later path cannot be one the connection already
    // had.
    std::string before = entry->GetConnect()->GetConnectOptionString(SQL_OPT_TRACEFILE);
    ASSERT_TRUE(Release(entry));
    // The folder is given with a Windows separator, and the trace file comes back with slashes.
    Set("Logging", "LogFilePath", home() + "\\log");
    Set("Server", "TraceODBC", "1");
    entry = pool_->GetOpenConnection(Login());
    EXPECT_STREQ(entry->GetConnect()->GetConnectOptionString(SQL_OPT_TRACEFILE), (home() + "/log/ODBC.LOG").c_str());
    EXPECT_NE(before, home() + "/log/ODBC.LOG");
    // Tracing is switched off again, and the last round hands out a connection with that setting
    // applied.
    Set("Server", "TraceODBC", "0");
    ASSERT_TRUE(Release(entry));
    entry = pool_->GetOpenConnection(Login());
    ASSERT_TRUE(Release(entry));
}

TEST_F(ConnectionPoolTest, OpenedAndClosedConnectionsAreTracedWithThePoolsSize) {
    std::filesystem::create_directories(home() + "/log");
    Set("Logging", "LogFilePath", home() + "/log");
    Set("Server", "TraceODBC", "1");
    // Twenty rounds reuse one connection, so only one open is traced. The last release, with close
    // set, traces the closing with the pool then empty.
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(Release(pool_->GetOpenConnection(Login())));
    EXPECT_FALSE(Release(pool_->GetOpenConnection(Login()), true));
    Set("Server", "TraceODBC", "0");

    std::ifstream in(home() + "/log/ODBC.LOG");
    std::string line, opened, closing;
    int openedCount = 0;
    while (std::getline(in, line)) {
        if (line.find("Opened a connection") != std::string::npos) {
            opened = line;
            ++openedCount;
        }
        if (line.find("Closing a connection") != std::string::npos) closing = line;
    }
    EXPECT_EQ(openedCount, 1);
    EXPECT_NE(opened.find("to data source 'tessaro_sqlite': the pool holds 1 connections, 1 opened since start-up."),
              std::string::npos)
        << opened;
    EXPECT_NE(closing.find("the pool holds 0 connections"), std::string::npos) << closing;
}

TEST_F(ConnectionPoolTest, UnknownServerLoginGivesTheServersLoginFailure) {
    PgTestServer& pg = PgTestServer::Instance();
    REQUIRE_OR_SKIP(pg.Available(), "PostgreSQL not available: " << pg.Reason());
    auto [title, detail] =
        Thrown([&] { pool_->GetOpenConnection(Login("no_such_user", "wrong", PgTestServer::kDsn)); });
    // Only the title's prefix is fixed; the rest is whatever the server reports.
    EXPECT_EQ(title.rfind("ODBC Error Code = ", 0), 0u) << title;
    EXPECT_NE(detail.find("no_such_user"), std::string::npos) << detail;
    EXPECT_EQ(pool_->GetStatistics().entries, 0u);
}

TEST_F(ConnectionPoolTest, ConnectionKilledByTheServerIsDroppedAtRelease) {
    PgTestServer& pg = PgTestServer::Instance();
    REQUIRE_OR_SKIP(pg.Available(), "PostgreSQL not available: " << pg.Reason());
    CDataSourceLogin login = Login(PgTestServer::kUser, "", PgTestServer::kDsn);
    PooledConnection* victim = pool_->GetOpenConnection(login);
    PooledConnection* killer = pool_->GetOpenConnection(login);
    // The victim's backend process id, so the killer session can end it from the server side.
    const std::string pid = FirstValue(victim->AllocCursor(), "SELECT pg_backend_pid()");
    Exec(killer, "SELECT pg_terminate_backend(" + pid + ")");

    bool odbc = false;
    // The next statement on the killed connection fails with an ODBC error. The release after it
    // returns the entry for deletion instead of pooling it.
    EXPECT_FALSE(Thrown([&] { Exec(victim, "SELECT 1"); }, &odbc).first.empty());
    EXPECT_TRUE(odbc);
    EXPECT_EQ(pool_->ReleaseConnection(victim, false), victim);
    delete victim;
    EXPECT_TRUE(Release(killer));
    // Only the killer stays pooled.
    EXPECT_EQ(pool_->GetStatistics().entries, 1u);
}

// A data source edited in the ODBC files leads the next hand-out where it now points: its idle
// connection is not handed out again, one in use is closed when it comes back, and a data
// source whose entry did not change keeps its connection.
TEST_F(ConnectionPoolTest, AnEditedDataSourceIsWhatTheNextHandOutReaches) {
    OdbcTestConfig& config = OdbcTestConfig::Instance();
    const std::string name = "tessaro_edited";
    // The process id in the file names keeps test programs that run at the same time off each
    // other's databases.
    const std::string pid = std::to_string(::getpid());
    const std::string first = config.Dir() + "/edited-first-" + pid + ".db";
    const std::string second = config.Dir() + "/edited-second-" + pid + ".db";
    const CDataSourceLogin login = Login("", "", name);
    auto edit = [&](const std::function<void()>& change) {
        const std::uint64_t before = pool_->GetStatistics().odbcFileChanges;
        // Each edit waits until the pool has counted an ODBC file change, so the next hand-out
        // follows the new files.
        change();
        ASSERT_TRUE(tessaro::test::WaitUntil([&] { return pool_->GetStatistics().odbcFileChanges != before; }));
    };
    auto mark = [&](PooledConnection* entry, const std::string& value) {
        Exec(entry, "CREATE TABLE IF NOT EXISTS marks (v TEXT)");
        Exec(entry, "DELETE FROM marks");
        Exec(entry, "INSERT INTO marks VALUES ('" + value + "')");
    };
    auto marked = [&](PooledConnection* entry) { return FirstValue(entry->AllocCursor(), "SELECT group_concat(v) FROM marks"); };

    edit([&] { config.AddSQLiteDsn(name, first); });
    PooledConnection* idle = pool_->GetOpenConnection(login);
    PooledConnection* held = pool_->GetOpenConnection(login);
    mark(idle, "first");
    ASSERT_TRUE(Release(idle));
    // The connect count after the first two entries; the expectations below count new connects
    // from here.
    const unsigned long connects = pool_->GetStatistics().connects;

    edit([&] { config.AddSQLiteDsn(name, second); });
    PooledConnection* entry = pool_->GetOpenConnection(login);
    // Exactly one new connect: the idle entry to the first database was not handed out again.
    EXPECT_EQ(pool_->GetStatistics().connects, connects + 1) << "the idle connection was handed out again";
    mark(entry, "second");
    EXPECT_EQ(marked(entry), "second");
    EXPECT_TRUE(Release(entry));
    // held was taken before the edit and still reaches the first database, so its release returns
    // it for deletion.
    EXPECT_FALSE(Release(held)) << "a connection to the database the data source no longer names went back";
    EXPECT_EQ(pool_->GetStatistics().entries, 1u);

    // Another data source's edit leaves this one's connection as it is.
    edit([&] { config.AddSQLiteDsn(name + "_other", second); });
    entry = pool_->GetOpenConnection(login);
    // No new connect: an edit to another data source left this one's pooled entry in place.
    EXPECT_EQ(pool_->GetStatistics().connects, connects + 1);
    EXPECT_TRUE(Release(entry));

    edit([&] { config.AddSQLiteDsn(name, first); });
    entry = pool_->GetOpenConnection(login);
    // Pointing back at the first file needs a new connect. The mark written there at the start is
    // still in it, which shows this connection reached that file.
    EXPECT_EQ(pool_->GetStatistics().connects, connects + 2);
    EXPECT_EQ(marked(entry), "first");
    EXPECT_TRUE(Release(entry));
}

// A data source taken out of the ODBC files fails as one never defined does, whatever the
// driver manager still remembers of it: with its idle connection in the pool, and with another
// connection of the same driver open. Nothing is written anywhere.
TEST_F(ConnectionPoolTest, ARemovedDataSourceFailsAsOneNeverDefinedDoes) {
    OdbcTestConfig& config = OdbcTestConfig::Instance();
    const std::string name = "tessaro_removed";
    const std::string file = config.Dir() + "/removed-" + std::to_string(::getpid()) + ".db";
    const CDataSourceLogin login = Login("", "", name);
    auto edit = [&](const std::function<void()>& change) {
        const std::uint64_t before = pool_->GetStatistics().odbcFileChanges;
        change();
        ASSERT_TRUE(tessaro::test::WaitUntil([&] { return pool_->GetStatistics().odbcFileChanges != before; }));
    };
    // What the driver manager answers for a name no file has ever defined.
    std::string managerSays;
    {
        // Asks the driver manager directly, outside the pool, for the diagnostic it gives a name
        // no file ever defined, so the pool's detail can be compared with it.
        SQLHENV henv = SQL_NULL_HENV;
        SQLHDBC hdbc = SQL_NULL_HDBC;
        ASSERT_EQ(SQLAllocEnv(&henv), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocConnect(henv, &hdbc), SQL_SUCCESS);
        EXPECT_EQ(SQLConnect(hdbc, (SQLCHAR*)"tessaro_never_defined", SQL_NTS, (SQLCHAR*)"", SQL_NTS, (SQLCHAR*)"", SQL_NTS),
                  SQL_ERROR);
        SQLCHAR state[6] = {}, message[512] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        ASSERT_EQ(SQLError(henv, hdbc, SQL_NULL_HSTMT, state, &native, message, sizeof message, &length), SQL_SUCCESS);
        EXPECT_STREQ(reinterpret_cast<char*>(state), "IM002");
        managerSays = reinterpret_cast<char*>(message);
        SQLFreeConnect(hdbc);
        SQLFreeEnv(henv);
    }
    const auto never = Thrown([&] { pool_->GetOpenConnection(Login("", "", "tessaro_never_defined")); });
    EXPECT_EQ(never.first, "ODBC Error Code = IM002 (Data source not found and no default driver specified)<P>");
    // The detail must begin with the driver manager's own message followed by <P>.
    EXPECT_EQ(never.second.rfind(managerSays + "<P>", 0), 0u) << never.second;

    edit([&] { config.AddSQLiteDsn(name, file); });
    PooledConnection* idle = pool_->GetOpenConnection(login);
    Exec(idle, "CREATE TABLE IF NOT EXISTS marks (v TEXT)");
    ASSERT_TRUE(Release(idle));
    // Another data source of the same driver keeps the driver loaded, with what it read.
    PooledConnection* other = pool_->GetOpenConnection(Login());

    edit([&] { config.RemoveDsn(name); });
    // Two attempts in a row must fail alike, so nothing kept from the first attempt changes the
    // second.
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool odbc = false;
        const auto removed = Thrown([&] { Exec(pool_->GetOpenConnection(login), "INSERT INTO marks VALUES ('x')"); }, &odbc);
        EXPECT_TRUE(odbc);
        // Title and detail must both equal those of the never-defined name.
        EXPECT_EQ(removed, never) << "attempt " << attempt;
    }
    // Only other remains: the removed source's idle entry was dropped, and the failed attempts
    // added nothing.
    EXPECT_EQ(pool_->GetStatistics().entries, 1u);

    // With a [Default] entry, a name no file defines leads where the driver manager takes it:
    // to that entry, not to the one it remembers.
    const std::string fallback = config.Dir() + "/default-" + std::to_string(::getpid()) + ".db";
    // Removes the Default entry however the test ends, including when an assertion returns early.
    struct RemoveDefault {
        OdbcTestConfig& config;
        ~RemoveDefault() { config.RemoveDsn("Default"); }
    } removeDefault{config};
    edit([&] { config.AddSQLiteDsn("Default", fallback); });
    PooledConnection* standIn = pool_->GetOpenConnection(login);
    // The connection's main database file shows that it opened the Default entry's file.
    EXPECT_EQ(FirstValue(standIn->AllocCursor(), "SELECT file FROM pragma_database_list WHERE name = 'main'"), fallback);
    ASSERT_TRUE(Release(standIn));
    ASSERT_TRUE(Release(other));

    // The database the data source named has nothing new.
    edit([&] { config.AddSQLiteDsn(name, file); });
    PooledConnection* again = pool_->GetOpenConnection(login);
    // No rows: the INSERTs tried while the data source was removed never reached its database.
    EXPECT_EQ(CountRows(again, "marks"), 0);
    ASSERT_TRUE(Release(again));
}

TEST(ConnectionPoolWithoutSettings, KeepsConnectionsByDefault) {
    // Sets up the tests' ODBC configuration before the pool is built.
    OdbcTestConfig::Instance();
    ConnectionPool pool(nullptr);
    // Without a settings object, the pool keeps connections for any data source.
    EXPECT_EQ(pool.GetMaintainConnect("x"), 1);
}

}  // namespace
}  // namespace tessaro::database::testing
