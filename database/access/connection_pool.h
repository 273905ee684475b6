// The engine's pool of ODBC connections, keyed by data-source login (the engine owns one,
// the report server its own).
// Requests take connections through their CRequestDataSources and give them back at the
// end of the request; idle connections stay open for the next request with the same login.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <set>
#include <string>

#include "database/access/data_source_login.h"
#include "database/access/pooled_connection.h"
#include "database/odbc/odbc_env.h"
#include "platform/file_change_count.h"
#include "platform/timed_lock.h"

class CRegistrySettings;

inline constexpr std::uint32_t kPoolLockTimeoutMs = 15000;

class ConnectionPool {
public:
    // settings (not owned) answers the registry questions; it may be null (defaults).
    // Throws CWebODBCException "Failed to establish ODBC environment.".
    explicit ConnectionPool(CRegistrySettings* settings, std::uint32_t lockTimeoutMs = kPoolLockTimeoutMs);
    // Deletes the idle entries; entries still held by a request are left alone.
    virtual ~ConnectionPool();
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // The oldest idle entry with an equal login, now in use, or a new unconnected entry.
    PooledConnection* GetConnection(const CDataSourceLogin& key);
    // How a caller bounds a log-on: runs logOn, handing it the seconds the log-on may take (0:
    // none of the caller's), and ends it when the caller's work is stopped, throwing why.
    using LogOnRunner = std::function<void(const std::function<void(long seconds)>& logOn)>;
    // GetConnection, connected (through runLogOn when given) and with the trace setting applied.
    // An entry that cannot be connected leaves the pool before the error is thrown on.
    PooledConnection* GetOpenConnection(const CDataSourceLogin& key, const LogOnRunner& runLogOn = {});
    // Null when the entry stays pooled (idle); otherwise the entry, now out of the pool, which
    // the caller deletes. Entries go when close is set, when DataSources\<name>\MaintainConnect
    // is 0, when their data source's definition in the ODBC files has changed since they
    // connected, or when they could not be made clean for the next request.
    PooledConnection* ReleaseConnection(PooledConnection* entry, bool close);
    long GetMaintainConnect(const std::string& dataSource);

    odbcENV& GetEnvironment() { return m_environment; }
    CRegistrySettings* GetSettings() const { return m_settings; }

    // What the pool holds, for diagnostics and tests.
    struct Statistics {
        std::size_t entries = 0;
        std::size_t idle = 0;
        // Physical connects made since the pool was built.
        unsigned long connects = 0;
        // Moves on after each change of the ODBC files.
        std::uint64_t odbcFileChanges = 0;
    };
    Statistics GetStatistics();

protected:
    tessaro::platform::TimedMutex m_mutex;

private:
    // With Server\TraceODBC on, a line in the ODBC trace log for each connection opened or
    // closed, with the pool's size, so that reuse can be seen from outside the engine.
    void TracePoolChange(const char* change, const std::string& dataSource);
    // Takes an entry out of the list (under the lock) and deletes it.
    void Discard(PooledConnection* entry);
    // After a change of the ODBC files, the data sources whose definition changed lose their
    // idle connections, and those in use are closed when they come back. While the files stay
    // as they were, one look at the change reports queued (FileChangeCount), so that the hand-out
    // that follows an edit goes where the edit says.
    void FollowOdbcFileChanges();
    // The data source's definition as the pool last read it, read now when it has not.
    std::string DefinitionOf(const std::string& dataSource);
    // Gives the entry its definition and the road its connect takes, under the lock that
    // FollowOdbcFileChanges reads it under. A data source no file defines, with no [Default]
    // entry to stand in for it, throws the driver manager's IM002 without asking it: it may
    // still remember the entry a file no longer holds.
    void AdoptDefinition(PooledConnection* entry, std::string definition);
    static constexpr std::size_t kMaxKeptDefinitions = 256;

    odbcENV m_environment;
    CRegistrySettings* m_settings;
    std::uint32_t m_lockTimeoutMs;
    std::list<PooledConnection*> m_connections;
    std::atomic<unsigned long> m_connects{0};
    // The driver manager's files, the count of their changes the definitions below were read
    // under, and the definitions read so far (guarded by the lock).
    tessaro::platform::FileChangeCount m_odbcFiles;
    std::atomic<std::uint64_t> m_odbcFilesSeen{0};
    std::map<std::string, std::string> m_definitions;
    // The data sources whose definition changed while the pool ran: they connect with their
    // entry as the files hold it (PooledConnection::Route::FromFiles); past the bound, all do.
    std::set<std::string> m_edited;
};
