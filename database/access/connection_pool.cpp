/*
 * Hands out ODBC connections keyed by login, connects them on demand and takes them back at the
 * end of a request, closing those whose data source definition in the ODBC files has changed.
 * GetOpenConnection first calls FollowOdbcFileChanges, then GetConnection picks or creates an
 * entry, and AdoptDefinition records the definition and connect route before the connect. The
 * entry list, the cached definitions and the edited set share one timed mutex. Driver calls and
 * file reads run outside it. TracePoolChange is only called with the lock released, because
 * GetStatistics takes the lock again.
 */
#include "database/access/connection_pool.h"

#include <memory>
#include <set>
#include <vector>

#include "database/access/odbc_error_page.h"
#include "database/access/odbc_file_source.h"
#include "database/odbc/odbc_connect.h"
#include "platform/odbc_files.h"
#include "support/registry.h"
#include "support/trace_log.h"
#include "support/web_exception.h"

namespace {

constexpr const char* kLockTimedOut = "The mutex was not signaled within the expected time period.";
// Longer names and passwords cannot come from a real login; they are refused before the driver.
constexpr std::size_t kMaxLoginText = 1024;

// A text passes with at most 1024 bytes and no NUL. For example, 1024 characters pass, 1025 are
// refused, and so is a name with an embedded NUL.
bool UsableLoginText(const std::string& text) {
    return text.size() <= kMaxLoginText && text.find('\0') == std::string::npos;
}

// Every file the driver manager reads a data source or a driver from.
std::vector<std::string> OdbcFilesToFollow() {
    // The data-source files come first and the drivers file last; empty paths are dropped so that
    // only named files are followed.
    std::vector<std::string> files = tessaro::platform::OdbcDataSourceFiles();
    files.push_back(tessaro::platform::OdbcDriversFile());
    std::erase_if(files, [](const std::string& file) { return file.empty(); });
    return files;
}

}  // namespace

ConnectionPool::ConnectionPool(CRegistrySettings* settings, std::uint32_t lockTimeoutMs)
    : m_settings(settings), m_lockTimeoutMs(lockTimeoutMs), m_odbcFiles(OdbcFilesToFollow()) {
    // Installed first so that every later call on the environment throws through SqlStateHints;
    // the environment was built before the handler was set, so its own failure is caught by the
    // explicit check below.
    InstallEngineErrorPolicy(m_environment);
    if (!m_environment.sqlsuccess() || m_environment.GetHenv() == SQL_NULL_HENV)
        throw new CWebODBCException("Failed to establish ODBC environment.", "");
}

ConnectionPool::~ConnectionPool() {
    tessaro::platform::TimedLockGuard<tessaro::platform::TimedMutex> lock(m_mutex, m_lockTimeoutMs);
    if (!lock.Held()) return;
    // Only idle entries are deleted; in-use entries are dropped from the list without being
    // deleted.
    for (PooledConnection* entry : m_connections) {
        if (!entry->InUse()) delete entry;
    }
    m_connections.clear();
}

PooledConnection* ConnectionPool::GetConnection(const CDataSourceLogin& key) {
    // This check needs no lock and runs first, so a refused login never waits on the mutex.
    if (!UsableLoginText(key.dataSource) || !UsableLoginText(key.user) || !UsableLoginText(key.password))
        throw new CWebException("Error attempting to retrieve connection for data source.",
                                "The data source name, user name or password is too long or contains a NUL character.");
    tessaro::platform::TimedLockGuard<tessaro::platform::TimedMutex> lock(m_mutex, m_lockTimeoutMs);
    if (!lock.Held())
        throw new CWebException("Error attempting to retrieve connection for data source.", kLockTimedOut, "");
    // The list is scanned in insertion order and nothing is moved on reuse, so of several idle
    // entries with an equal login, the one added first is handed out.
    for (PooledConnection* entry : m_connections) {
        if (!entry->InUse() && SameDataSourceLogin(entry->GetKey(), key)) {
            entry->MarkInUse();
            return entry;
        }
    }
    // The unique_ptr frees the entry if push_back throws; after that the list holds the pointer,
    // and release hands it to the caller.
    auto entry = std::make_unique<PooledConnection>(&m_environment, m_settings, key);
    m_connections.push_back(entry.get());
    return entry.release();
}

PooledConnection* ConnectionPool::GetOpenConnection(const CDataSourceLogin& key, const LogOnRunner& runLogOn) {
    // Run first so that a hand-out following an edit of the ODBC files never gives out an idle
    // connection made under the old definition.
    FollowOdbcFileChanges();
    PooledConnection* entry = GetConnection(key);
    try {
        // A reused entry that is still connected skips the definition and the connect; the trace
        // setting is applied on every hand-out.
        if (!entry->IsConnected()) {
            // Read before the driver reads it: a change after this read is seen as one.
            AdoptDefinition(entry, DefinitionOf(key.dataSource));
            // With a runner, the caller bounds the log-on: the runner gets a callable that
            // connects with the seconds it passes, and anything it throws lands in the catch
            // below.
            if (runLogOn)
                runLogOn([entry](long seconds) { entry->Connect(seconds); });
            else
                entry->Connect();
            // Atomic and counted outside the lock; it grows once per physical connect.
            ++m_connects;
            TracePoolChange("Opened", key.dataSource);
        }
        entry->SetTrace();
    } catch (...) {
        // No request records an entry it did not get: it would stay in use for ever.
        Discard(entry);
        // The caught exception is rethrown as it came, after the entry has left the list.
        throw;
    }
    return entry;
}

PooledConnection* ConnectionPool::ReleaseConnection(PooledConnection* entry, bool close) {
    if (!entry) return nullptr;
    // Cleaning up talks to the driver; the entry is still this caller's alone, so it runs
    // outside the lock.
    bool keep = !close && !entry->Stale() && GetMaintainConnect(entry->GetKey().dataSource) != 0 && entry->Reset();
    tessaro::platform::TimedLockGuard<tessaro::platform::TimedMutex> lock(m_mutex, m_lockTimeoutMs);
    if (!lock.Held()) throw new CWebException("Error attempting to release connection.", kLockTimedOut, "");
    if (keep) {
        entry->MarkIdle();
        return nullptr;
    }
    // Removed under the lock; the lock is then released before tracing, since TracePoolChange
    // reads statistics under the same lock.
    m_connections.remove(entry);
    lock.Release();
    // Only an entry that had connected is traced as closing; one that never connected leaves
    // without a trace line.
    if (entry->GetConnect()) TracePoolChange("Closing", entry->GetKey().dataSource);
    return entry;
}

long ConnectionPool::GetMaintainConnect(const std::string& dataSource) {
    // Without settings, every data source keeps its connections (1). For example, data source
    // Sales reads MaintainConnect under DataSources\Sales, with a default of 1.
    if (!m_settings) return 1;
    return m_settings->GetNumber("DataSources\\" + dataSource, "MaintainConnect", 1);
}

ConnectionPool::Statistics ConnectionPool::GetStatistics() {
    Statistics statistics;
    // The counters are atomic and read before the lock, so when the lock times out the caller
    // still gets connects and file changes, with entries and idle left at 0.
    statistics.connects = m_connects.load();
    statistics.odbcFileChanges = m_odbcFiles.Count();
    tessaro::platform::TimedLockGuard<tessaro::platform::TimedMutex> lock(m_mutex, m_lockTimeoutMs);
    if (!lock.Held()) return statistics;
    statistics.entries = m_connections.size();
    for (PooledConnection* entry : m_connections)
        if (!entry->InUse()) ++statistics.idle;
    return statistics;
}

void ConnectionPool::TracePoolChange(const char* change, const std::string& dataSource) {
    // TraceODBC is read on every call.
    if (!m_settings || m_settings->GetNumber("Server", "TraceODBC", 0) == 0) return;
    Statistics statistics = GetStatistics();
    WriteTraceLog("ODBC", "Information",
                  std::string(change) + " a connection to data source '" + dataSource + "': the pool holds " +
                      std::to_string(statistics.entries) + " connections, " + std::to_string(statistics.connects) +
                      " opened since start-up.");
}

void ConnectionPool::Discard(PooledConnection* entry) {
    {
        tessaro::platform::TimedLockGuard<tessaro::platform::TimedMutex> lock(m_mutex, m_lockTimeoutMs);
        // Without the lock the list cannot be changed, so the entry cannot be freed either.
        if (!lock.Held()) return;
        m_connections.remove(entry);
    }
    // Deleted after the lock's scope ends, so the entry's destructor runs outside the lock.
    delete entry;
}

std::string ConnectionPool::DefinitionOf(const std::string& dataSource) {
    {
        tessaro::platform::TimedLockGuard<tessaro::platform::TimedMutex> lock(m_mutex, m_lockTimeoutMs);
        if (!lock.Held()) throw new CWebException("Error attempting to retrieve connection for data source.", kLockTimedOut, "");
        // A cache hit returns without reading the files, including an empty definition cached for
        // an undefined name.
        auto known = m_definitions.find(dataSource);
        if (known != m_definitions.end()) return known->second;
    }
    // The files are read with the lock released. Two requests may both read the same name; emplace
    // keeps whichever got in first.
    std::string definition = OdbcDataSourceDefinition(dataSource);
    tessaro::platform::TimedLockGuard<tessaro::platform::TimedMutex> lock(m_mutex, m_lockTimeoutMs);
    // The names a request may ask for are not bounded; what is kept is.
    if (lock.Held() && m_definitions.size() < kMaxKeptDefinitions) m_definitions.emplace(dataSource, definition);
    // A lock timeout on the second wait only skips the caching; the definition just read is still
    // returned.
    return definition;
}

void ConnectionPool::AdoptDefinition(PooledConnection* entry, std::string definition) {
    // An empty definition means no ODBC file defines the name; it can still connect through the
    // default entry if that has a definition.
    const bool undefined = definition.empty();
    // The IM002 error is thrown before any driver call is made for this entry.
    if (undefined && DefinitionOf(kOdbcDefaultDataSource).empty()) throw DataSourceNotFoundError();
    tessaro::platform::TimedLockGuard<tessaro::platform::TimedMutex> lock(m_mutex, m_lockTimeoutMs);
    if (!lock.Held()) throw new CWebException("Error attempting to retrieve connection for data source.", kLockTimedOut, "");
    // Once m_edited has reached 256 names, every data source counts as edited. For example, after
    // 256 distinct edits, a data source never edited still gets FromFiles.
    const bool edited = m_edited.count(entry->GetKey().dataSource) != 0 || m_edited.size() >= kMaxKeptDefinitions;
    // No definition gives DefaultEntry, an edited name gives FromFiles, and anything else gives
    // ByName.
    entry->SetRoute(undefined ? PooledConnection::Route::DefaultEntry
                              : edited ? PooledConnection::Route::FromFiles : PooledConnection::Route::ByName);
    entry->SetDefinition(std::move(definition));
}

void ConnectionPool::FollowOdbcFileChanges() {
    const std::uint64_t count = m_odbcFiles.Count();
    // Acquire pairs with the release store at the end, so a request that sees the count as seen
    // also sees the definitions stored with it. An unchanged count returns without locking.
    if (count == m_odbcFilesSeen.load(std::memory_order_acquire)) return;
    std::set<std::string> names;
    {
        tessaro::platform::TimedLockGuard<tessaro::platform::TimedMutex> lock(m_mutex, m_lockTimeoutMs);
        if (!lock.Held()) throw new CWebException("Error attempting to retrieve connection for data source.", kLockTimedOut, "");
        // Names come from both the cache and the live entries, so a data source with pooled
        // connections is rechecked even after the cache was cleared for size.
        for (const auto& known : m_definitions) names.insert(known.first);
        for (const PooledConnection* entry : m_connections) names.insert(entry->GetKey().dataSource);
    }
    // The files are read outside the lock; a change while they are read moves the count on
    // again, and the next request reads them once more.
    std::map<std::string, std::string> definitions;
    for (const std::string& name : names) definitions.emplace(name, OdbcDataSourceDefinition(name));
    std::vector<PooledConnection*> gone;
    {
        tessaro::platform::TimedLockGuard<tessaro::platform::TimedMutex> lock(m_mutex, m_lockTimeoutMs);
        if (!lock.Held()) throw new CWebException("Error attempting to retrieve connection for data source.", kLockTimedOut, "");
        for (const auto& [name, definition] : definitions) {
            auto before = m_definitions.find(name);
            // A name counts as edited only if it was cached before and its text differs now; a
            // name read for the first time does not.
            if (before != m_definitions.end() && before->second != definition && m_edited.size() < kMaxKeptDefinitions)
                m_edited.insert(name);
        }
        for (auto it = m_connections.begin(); it != m_connections.end();) {
            PooledConnection* entry = *it;
            auto now = definitions.find(entry->GetKey().dataSource);
            // An entry made since the names were taken is judged at the next change.
            const bool changed = entry->GetConnect() != nullptr && now != definitions.end() &&
                                 now->second != entry->Definition();
            if (changed && m_edited.size() < kMaxKeptDefinitions) m_edited.insert(entry->GetKey().dataSource);
            // Changed idle entries are unlinked now and deleted after the lock; changed entries in
            // use are marked stale, so ReleaseConnection will not keep them. For example, an
            // edited Sales with two idle entries and one in use gives two deletions and one stale
            // mark.
            if (changed && !entry->InUse()) {
                gone.push_back(entry);
                it = m_connections.erase(it);
                continue;
            }
            if (changed) entry->MarkStale();
            ++it;
        }
        // What is kept stays bounded; the entries' own names are looked at every time.
        if (definitions.size() > kMaxKeptDefinitions) definitions.clear();
        m_definitions = std::move(definitions);
        // The count stored is the one read at the start, and only after the new definitions are in
        // place.
        m_odbcFilesSeen.store(count, std::memory_order_release);
    }
    for (PooledConnection* entry : gone) {
        // Traced and deleted after the lock is released, as TracePoolChange takes the lock itself.
        TracePoolChange("Closing", entry->GetKey().dataSource);
        delete entry;
    }
}
