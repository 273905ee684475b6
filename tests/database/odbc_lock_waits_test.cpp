// The SQLite ODBC driver waits for a lock another connection holds for as long as the data
// source's Timeout says, and a statement's cancel does not end that wait. Its databases are
// opened through the file layer whose lock waits end with their thread's stop: a statement
// (whether the driver runs it whole when executed, or step by step as rows are fetched) and a
// connection's start that waits for the lock end once the stop is given, whatever the Timeout;
// the connection serves on once the lock is let go.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <future>
#include <string>

#include "database/odbc/odbc_connect.h"
#include "database/odbc/odbc_cursor.h"
#include "database/odbc/odbc_env.h"
#include "platform/thread_lock_waits.h"
#include "tests/common/odbc_test_config.h"

namespace {

using namespace std::chrono_literals;
namespace plat = tessaro::platform;
using tessaro::database::OdbcTestConfig;

// Far below the data sources' Timeout of ten minutes: a wait that has not ended by then waits
// for the lock.
constexpr auto kStopBound = 60s;

char* C(const char* text) {
    return const_cast<char*>(text);
}

// A connection of this process's own, past ODBC, that holds the database's lock while it lives.
class ExclusiveHolder {
public:
    explicit ExclusiveHolder(const std::string& path) {
        EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    ~ExclusiveHolder() { LetGo(); }
    void LetGo() {
        if (db_ == nullptr) return;
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
        db_ = nullptr;
    }

private:
    sqlite3* db_ = nullptr;
};

// The data source of a fresh database with one row, read as StepAPI says.
std::string DataSource(const std::string& stepApi, std::string* path) {
    const std::string name = "lock_waits_step" + stepApi;
    *path = OdbcTestConfig::Instance().Dir() + "/" + name + ".db";
    std::remove(path->c_str());
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path->c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (1)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    OdbcTestConfig::Instance().AddDsn(name, {{"Driver", tessaro::database::kSQLiteDriverName},
                                             {"Database", *path},
                                             {"StepAPI", stepApi},
                                             {"Timeout", "600000"}});
    return name;
}

// Runs the query to its first row on a thread that carries stop: the driver's words for its
// failure, or "" when the row came.
std::future<std::string> Query(odbcCONNECT* connection, const plat::LockWaitStop* stop) {
    return std::async(std::launch::async, [connection, stop] {
        plat::ThreadLockWaitsEndWith waits(stop);
        odbcCURSOR* cursor = connection->AllocCursor(C(nullptr), 0, 0, 0, nullptr, 0, nullptr, nullptr, 0, nullptr);
        if (cursor == nullptr) return std::string("no cursor");
        cursor->ExecDirect(reinterpret_cast<const unsigned char*>("SELECT count(*) FROM t"), SQL_NTS);
        if (cursor->sqlsuccess()) cursor->FetchRow();
        std::string failure = cursor->sqlsuccess() ? "" : reinterpret_cast<const char*>(cursor->ErrMsg());
        connection->DeAllocCursor(cursor);
        return failure;
    });
}

TEST(OdbcLockWaits, AStatementsWaitForASqliteLockEndsWithItsThreadsStopWhateverTheTimeout) {
    for (const char* stepApi : {"0", "1"}) {
        SCOPED_TRACE(std::string("StepAPI=") + stepApi);
        std::string path;
        const std::string dsn = DataSource(stepApi, &path);
        odbcENV env;
        odbcCONNECT* connection = env.AllocConnect(C(dsn.c_str()), C(""), C(""), 0);
        ASSERT_NE(connection, nullptr);
        ASSERT_TRUE(connection->Connected()) << connection->ErrMsg();
        // Its statements keep the driver's words for a failure.
        connection->AutoRetrieve(1);

        ExclusiveHolder holder(path);
        plat::LockWaitStop stop;
        std::future<std::string> query = Query(connection, &stop);
        EXPECT_EQ(query.wait_for(300ms), std::future_status::timeout);
        stop.Stop();
        const bool stopped = query.wait_for(kStopBound) == std::future_status::ready;
        EXPECT_TRUE(stopped) << "the statement went on waiting for the lock";
        if (!stopped) holder.LetGo();
        const std::string failure = query.get();
        EXPECT_NE(failure.find("interrupted"), std::string::npos) << "[" << failure << "]";

        holder.LetGo();
        EXPECT_EQ(Query(connection, nullptr).get(), "");
        env.DeAllocConnect(connection);
    }
}

TEST(OdbcLockWaits, AConnectionsWaitForASqliteLockEndsWithItsThreadsStop) {
    std::string path;
    const std::string dsn = DataSource("1", &path);
    odbcENV env;
    auto connect = [&](const plat::LockWaitStop* stop) {
        return std::async(std::launch::async, [&env, &dsn, stop] {
            plat::ThreadLockWaitsEndWith waits(stop);
            odbcCONNECT* connection = env.AllocConnect(C(dsn.c_str()), C(""), C(""), 0);
            const bool connected = connection != nullptr && connection->Connected();
            if (connection != nullptr) env.DeAllocConnect(connection);
            return connected;
        });
    };
    ExclusiveHolder holder(path);
    plat::LockWaitStop stop;
    std::future<bool> connecting = connect(&stop);
    EXPECT_EQ(connecting.wait_for(300ms), std::future_status::timeout);
    stop.Stop();
    const bool stopped = connecting.wait_for(kStopBound) == std::future_status::ready;
    EXPECT_TRUE(stopped) << "the connection went on waiting for the lock";
    if (!stopped) holder.LetGo();
    // What the driver makes of the interrupted reads of its start is its own: it may connect.
    connecting.get();
    holder.LetGo();
    EXPECT_TRUE(connect(nullptr).get());
}

}  // namespace
