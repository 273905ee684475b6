// A SQLite database's lock that another connection holds: a thread whose lock waits are stopped
// stops waiting at its next try, whatever its busy time-out, for the database's file locks and for
// its write-ahead log's; a thread without a stop, or whose stop is not given, waits as its time-out
// says and gets the lock once it is let go. Only the thread that carries a stop is affected.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "platform/sqlite_lock_waits.h"
#include "platform/clock.h"
#include "platform/thread_lock_waits.h"
#include "tests/common/temp_home.h"

namespace {

using namespace std::chrono_literals;
namespace plat = tessaro::platform;

// Far below the waiters' busy time-out of ten minutes: a waiter that has not stopped by then is
// waiting for the lock.
constexpr auto kStopBound = 60s;
constexpr int kTenMinutesMs = 600000;

class Connection {
public:
    explicit Connection(const std::string& path) {
        EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
        sqlite3_busy_timeout(db_, kTenMinutesMs);
    }
    ~Connection() { sqlite3_close(db_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    int Run(const std::string& sql) { return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr); }

private:
    sqlite3* db_ = nullptr;
};

struct LockCase {
    const char* name;
    const char* journal;  // the database's journal mode
    const char* holds;    // what the holder runs, its transaction left open
    const char* waits;    // what the waiter runs, which needs the holder's lock
};

const LockCase kCases[] = {
    {"a reader waits for an exclusive holder", "DELETE", "BEGIN EXCLUSIVE", "SELECT count(*) FROM t"},
    {"a writer's commit waits for a reader", "DELETE", "BEGIN; SELECT count(*) FROM t", "INSERT INTO t VALUES (2)"},
    {"a writer waits for the log's writer", "WAL", "BEGIN IMMEDIATE; INSERT INTO t VALUES (3)",
     "INSERT INTO t VALUES (2)"},
};

class SqliteLockWaits : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        ASSERT_TRUE(plat::EndSqliteLockWaitsWithTheirThreads());
    }

    std::string Database(const LockCase& c) {
        const std::string path = dir_ + "/" + std::to_string(++made_) + ".db";
        Connection made(path);
        EXPECT_EQ(made.Run(std::string("PRAGMA journal_mode=") + c.journal +
                           "; CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (1)"),
                  SQLITE_OK);
        return path;
    }

    // Runs the waiter's statement on a thread of its own that carries stop (or none).
    static std::future<int> Waiter(const std::string& path, const std::string& sql, const plat::LockWaitStop* stop) {
        return std::async(std::launch::async, [path, sql, stop] {
            plat::ThreadLockWaitsEndWith waits(stop);
            Connection waiter(path);
            return waiter.Run(sql);
        });
    }

    int made_ = 0;
};

TEST_F(SqliteLockWaits, AStoppedThreadStopsWaitingWhateverItsTimeOut) {
    for (const LockCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string path = Database(c);
        Connection holder(path);
        ASSERT_EQ(holder.Run(c.holds), SQLITE_OK);
        plat::LockWaitStop stop;
        std::future<int> waiter = Waiter(path, c.waits, &stop);
        // It waits: for ten minutes, as its time-out says, unless stopped.
        EXPECT_EQ(waiter.wait_for(300ms), std::future_status::timeout);
        stop.Stop();
        const bool stopped = waiter.wait_for(kStopBound) == std::future_status::ready;
        EXPECT_TRUE(stopped) << "the stopped thread went on waiting";
        if (!stopped) holder.Run("ROLLBACK");
        EXPECT_EQ(waiter.get(), SQLITE_INTERRUPT);
        // The holder's transaction is whole, and the lock is there to be had once it ends.
        EXPECT_EQ(holder.Run("COMMIT"), SQLITE_OK);
        EXPECT_EQ(Waiter(path, c.waits, nullptr).get(), SQLITE_OK);
    }
}

TEST_F(SqliteLockWaits, AThreadWhoseStopIsNotGivenWaitsForTheLockAndGetsIt) {
    plat::LockWaitStop notGiven;
    const plat::LockWaitStop* const stops[] = {nullptr, &notGiven};
    for (const plat::LockWaitStop* stop : stops) {
        for (const LockCase& c : kCases) {
            SCOPED_TRACE(std::string(c.name) + (stop ? ", a stop not given" : ", no stop"));
            const std::string path = Database(c);
            Connection holder(path);
            ASSERT_EQ(holder.Run(c.holds), SQLITE_OK);
            std::future<int> waiter = Waiter(path, c.waits, stop);
            EXPECT_EQ(waiter.wait_for(300ms), std::future_status::timeout);
            EXPECT_EQ(holder.Run("COMMIT"), SQLITE_OK);
            EXPECT_EQ(waiter.get(), SQLITE_OK);
        }
    }
}

TEST(ThreadLockWaits, AStopBelongsToTheThreadThatCarriesItAndEndsWithItsScope) {
    plat::LockWaitStop given;
    given.Stop();
    EXPECT_FALSE(plat::ThisThreadsLockWaitsStopped());
    {
        plat::ThreadLockWaitsEndWith outer(&given);
        EXPECT_TRUE(plat::ThisThreadsLockWaitsStopped());
        EXPECT_FALSE(std::async(std::launch::async, [] { return plat::ThisThreadsLockWaitsStopped(); }).get());
        {
            plat::ThreadLockWaitsEndWith none(nullptr);
            EXPECT_FALSE(plat::ThisThreadsLockWaitsStopped());
        }
        EXPECT_TRUE(plat::ThisThreadsLockWaitsStopped());
    }
    EXPECT_FALSE(plat::ThisThreadsLockWaitsStopped());
}

// An end the thread sets itself: come or not, the earlier of two nested ends holds, and the
// one before comes back with the scope's end.
TEST(ThreadLockWaits, AnEndTheThreadSetsHoldsUntilItsScopeEnds) {
    const std::int64_t now = plat::MonotonicMilliseconds();
    const std::int64_t past = now - 1, future = now + 3'600'000;
    {
        plat::ThreadLockWaitsEndAt far(future);
        EXPECT_FALSE(plat::ThisThreadsLockWaitsStopped());
        {
            plat::ThreadLockWaitsEndAt come(past);
            EXPECT_TRUE(plat::ThisThreadsLockWaitsStopped());
            EXPECT_FALSE(std::async(std::launch::async, [] { return plat::ThisThreadsLockWaitsStopped(); }).get());
            plat::ThreadLockWaitsEndAt later(future);
            EXPECT_TRUE(plat::ThisThreadsLockWaitsStopped());
        }
        EXPECT_FALSE(plat::ThisThreadsLockWaitsStopped());
        plat::ThreadLockWaitsEndAt none(0);
        EXPECT_FALSE(plat::ThisThreadsLockWaitsStopped());
    }
    plat::ThreadLockWaitsEndAt come(past);
    EXPECT_TRUE(plat::ThisThreadsLockWaitsStopped());
}

}  // namespace
