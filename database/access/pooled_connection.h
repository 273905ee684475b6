// One pooled ODBC connection with the cursors and statements its current holder allocated.
// Only the holding request touches it; the pool's lock guards its in-use flag.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "database/access/data_source_login.h"

class CRegistrySettings;
class odbcCONNECT;
class odbcCURSOR;
class odbcENV;
class odbcSTMT;

class PooledConnection {
public:
    // Copies the key; no connection yet; born in use. Neither pointer is owned.
    PooledConnection(odbcENV* environment, CRegistrySettings* settings, const CDataSourceLogin& key);
    // Frees the cursors and statements, then disconnects.
    virtual ~PooledConnection();
    PooledConnection(const PooledConnection&) = delete;
    PooledConnection& operator=(const PooledConnection&) = delete;

    // The longest a log-on waits for its server when its caller sets no shorter bound.
    static constexpr long kLogOnSeconds = 30;
    // Connects (again) with the key, or with the stored login when the user name is empty,
    // waiting at most logOnSeconds (0 or more than kLogOnSeconds: kLogOnSeconds) for the
    // server. Failures throw CWebODBCException; an earlier connection object is freed first.
    odbcCONNECT* Connect(long logOnSeconds = 0);
    // Applies Server\TraceODBC to the connection.
    void SetTrace();

    const CDataSourceLogin& GetKey() const { return m_key; }
    odbcCONNECT* GetConnect() const { return m_connect; }
    bool IsConnected() const;

    // New objects with the engine's error policy, owned by this entry until Reset.
    odbcCURSOR* AllocCursor();
    odbcSTMT* AllocStmt();
    // Frees a cursor of this entry at once (its statement handle dropped, which closes it)
    // rather than at Reset; false when the cursor is not one of this entry's.
    bool FreeCursor(odbcCURSOR* cursor);
    std::size_t CursorCount() const { return m_cursors.size(); }
    std::size_t StatementCount() const { return m_statements.size(); }

    // Makes the entry fit for the next request, as a new connection would start: cancels and
    // frees every cursor and statement, rolls back a transaction left open (the engine's, or one
    // the holder's own statements began) and puts back autocommit and the default isolation.
    // False when that failed or the connection is known to be broken: the entry must go.
    bool Reset();
    // Cancels and deletes every cursor, then every statement.
    void FreeStatements();

    // A transaction on a SQLite database is the connection's own statements
    // (sqlite_write_transaction.h); on other databases the driver's.
    bool TransactionsAreStatements();
    void BeginStatementTransaction();
    void CommitStatementTransaction();
    void RollbackStatementTransaction();

    // The holder changed the isolation level; Reset restores the default.
    void NoteIsolationChanged() { m_isolationChanged = true; }
    void NoteIsolationRestored() { m_isolationChanged = false; }
    // The connection must not be pooled again (its driver reported a broken link).
    void MarkBroken() { m_broken = true; }

    // The data source's definition in the ODBC files as it was read before the connect, and
    // whether it has changed since: a connection to what the data source no longer names is
    // never handed out again. Stale is set by whichever thread sees the change.
    const std::string& Definition() const { return m_definition; }
    void SetDefinition(std::string definition) { m_definition = std::move(definition); }
    void MarkStale() { m_stale.store(true, std::memory_order_release); }
    // Where the next Connect leads. By the data source's name, through the driver manager;
    // with the data source's entry as the ODBC files hold it now: for a data source edited while
    // the process runs, whose entry the driver manager's reading of the files may still give
    // as it was (it keeps what it read while a driver stays loaded); or with the files' own
    // [Default] entry, which the driver manager takes for a name no file defines (never a
    // removed entry it still remembers).
    enum class Route { ByName, FromFiles, DefaultEntry };
    void SetRoute(Route route) { m_route = route; }
    bool Stale() const { return m_stale.load(std::memory_order_acquire); }

    // Guarded by the pool's lock.
    void MarkInUse() { m_inUse = 1; }
    void MarkIdle() { m_inUse = 0; }
    bool InUse() const { return m_inUse != 0; }

private:
    void NoteBrokenLink();
    bool EndOpenTransaction();

    odbcENV* m_environment;
    CRegistrySettings* m_settings;
    CDataSourceLogin m_key;
    odbcCONNECT* m_connect = nullptr;
    std::vector<odbcCURSOR*> m_cursors;
    std::vector<odbcSTMT*> m_statements;
    int m_inUse = 1;
    bool m_isolationChanged = false;
    bool m_broken = false;
    std::string m_definition;
    std::atomic<bool> m_stale{false};
    Route m_route = Route::ByName;
    enum class Database { Unknown, Sqlite, Other } m_database = Database::Unknown;
};

// SQLSTATEs that say the link to the server is gone (08xxx, HYT01, server shutdown).
bool IsConnectionLostState(const std::string& sqlState);

// The trace file named by a LogFilePath value: that folder, a backslash, "ODBC.LOG".
std::string ODBCTraceFileName(const std::string& logFilePath);
// Where the trace is written on disk; a missing or empty LogFilePath gives the Windows
// directory rather than the root of the file system.
std::string ODBCTraceDiskPath(const std::string& logFilePath, bool missing);
