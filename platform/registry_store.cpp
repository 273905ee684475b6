/*
 * Keeps a registry of keys and typed values in SQLite store files: a keys table of parent, name
 * and upper-cased name, and a vals table whose seq keeps each key's values in insertion order. A
 * handle is a RegKeyObject. The four predefined roots are static and resolve against the local
 * store on every call, while opened or created keys carry their store path, row id and granted
 * access. Resolve turns a handle into this thread's connection and key id, opening stores through
 * a per-thread cache that ending threads hand on to a shared idle pool, with fork generations so a
 * child never uses its parent's connections. Writes run through InTransaction, which nested calls
 * join, and each write calls NoteRegistryStoreWritten.
 */
#include "platform/registry_store.h"
#include "platform/process_ids.h"
#include "platform/system_calls.h"

#include <fcntl.h>
#include <pthread.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <mutex>
#include <cerrno>
#include <map>
#include <memory>
#include <vector>

#include "platform/home.h"
#include "platform/path_util.h"
#include "platform/registry_change_watch.h"
#include "platform/registry_store_sql.h"
#include "platform/private_file.h"
#include "platform/shared_file.h"
#include "platform/sqlite_lock_holder.h"
#include "platform/sqlite_lock_waits.h"
#include "platform/win32_error.h"

namespace tessaro::platform {

// A key handle. Predefined roots have keyId 0 and no storePath, and are looked up by rootName in
// whichever store is in use. Every other handle is a heap object made by NewHandle and freed by
// RegCloseKey.
struct RegKeyObject {
    RegKeyObject() = default;
    explicit RegKeyObject(const char* root) : predefined(true), rootName(root), path(root) {}

    bool predefined = false;
    std::string rootName;     // predefined roots: the root row's name
    std::string storePath;    // empty for predefined roots: the local store of the moment
    sqlite3_int64 keyId = 0;  // 0 for predefined roots: resolved per store
    // Checked by Resolve against the right each operation needs. Handles from RegOpenKey keep
    // whatever access the caller asked for.
    std::uint32_t access = KEY_ALL_ACCESS;
    std::string path;  // full path, for messages
    // Where the last enumeration of this handle stopped, so that walking index
    // 0, 1, 2, ... continues from there instead of skipping over every earlier
    // row again (which made listing a key of many subkeys quadratic).
    std::mutex cursorMutex;
    // A call uses the key cursor only when its index is non-zero and equals nextKeyIndex, which is
    // one past the index last answered.
    std::uint32_t nextKeyIndex = 0;  // 0: no key cursor
    std::string lastKeyUname;
    std::uint32_t nextValueIndex = 0;  // 0: no value cursor
    sqlite3_int64 lastValueSeq = 0;
};

namespace {

// Shared by every thread. RegCloseKey never deletes them, and the enumerations keep no cursor in
// them.
RegKeyObject g_classesRoot("HKEY_CLASSES_ROOT");
RegKeyObject g_currentUser("HKEY_CURRENT_USER");
RegKeyObject g_localMachine("HKEY_LOCAL_MACHINE");
RegKeyObject g_users("HKEY_USERS");

// Indexes both kStatementSql and Store::statements, so the two must list their entries in the same
// order.
enum StatementId {
    kFindChild,
    kKeyExists,
    kInsertKey,
    kQueryValue,
    kUpsertValue,
    kDeleteValue,
    kEnumKey,
    kEnumKeyAfter,
    kEnumValue,
    kEnumValueAfter,
    kHasChildren,
    kDeleteKeyRow,
    kDeleteKeyValues,
    kStatementCount
};

// A value keeps its first seq. An insert takes one more than the key's largest seq, and a conflict
// on the upper-cased name replaces only type and data, so overwriting the value with seq 1 of
// values 1 and 2 leaves it first. The EXISTS guard inserts nothing under a deleted key. Keys
// enumerate by uname and values by seq; the After forms continue strictly past a remembered uname
// or seq.
const char* const kStatementSql[kStatementCount] = {
    kFindChildSql,
    "SELECT 1 FROM keys WHERE id = ?1",
    "INSERT OR IGNORE INTO keys(parent, name, uname) VALUES(?1, ?2, ?3)",
    kQueryValueSql,
    "INSERT INTO vals(key, name, uname, type, data, seq) "
    "SELECT ?1, ?2, ?3, ?4, ?5, (SELECT COALESCE(MAX(seq), 0) + 1 FROM vals WHERE key = ?1) "
    "WHERE EXISTS (SELECT 1 FROM keys WHERE id = ?1) "
    "ON CONFLICT(key, uname) DO UPDATE SET type = excluded.type, data = excluded.data",
    "DELETE FROM vals WHERE key = ?1 AND uname = ?2",
    "SELECT name, uname FROM keys WHERE parent = ?1 ORDER BY uname LIMIT 1 OFFSET ?2",
    "SELECT name, uname FROM keys WHERE parent = ?1 AND uname > ?2 ORDER BY uname LIMIT 1",
    "SELECT name, type, data, seq FROM vals WHERE key = ?1 ORDER BY seq LIMIT 1 OFFSET ?2",
    "SELECT name, type, data, seq FROM vals WHERE key = ?1 AND seq > ?2 ORDER BY seq LIMIT 1",
    "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1",
    "DELETE FROM keys WHERE id = ?1",
    "DELETE FROM vals WHERE key = ?1",
};

// Names are unique per parent by their upper-cased form, so names that differ only in ASCII case
// are one key. Roots are rows with parent 0, an id AUTOINCREMENT never hands out. AUTOINCREMENT
// also never reuses a deleted key's id, so KeyExists stays false for a stale handle. INSERT OR
// IGNORE lets the script run again without effect.
const char* const kSchemaSql =
    "CREATE TABLE IF NOT EXISTS keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL,"
    " name TEXT NOT NULL, uname TEXT NOT NULL, UNIQUE(parent, uname));"
    "CREATE TABLE IF NOT EXISTS vals(key INTEGER NOT NULL, name TEXT NOT NULL, uname TEXT NOT NULL,"
    " type INTEGER NOT NULL, data BLOB, seq INTEGER NOT NULL, UNIQUE(key, uname));"
    "CREATE INDEX IF NOT EXISTS vals_by_seq ON vals(key, seq);"
    "INSERT OR IGNORE INTO keys(parent, name, uname) VALUES"
    " (0, 'HKEY_CLASSES_ROOT', 'HKEY_CLASSES_ROOT'), (0, 'HKEY_CURRENT_USER', 'HKEY_CURRENT_USER'),"
    " (0, 'HKEY_LOCAL_MACHINE', 'HKEY_LOCAL_MACHINE'), (0, 'HKEY_USERS', 'HKEY_USERS');";

// One connection of one thread to one store file.
struct Store {
    sqlite3* db = nullptr;
    // Prepared once per connection by OpenStore, in StatementId order.
    std::array<sqlite3_stmt*, kStatementCount> statements{};
    // Root row ids of this store, filled lazily by KeyIdOf.
    std::map<std::string, sqlite3_int64> rootIds;
    // Counts the InTransaction calls open on this connection; only the outermost one begins and
    // ends the SQL transaction.
    int transactionDepth = 0;

    ~Store() {
        // Statements are finalized before the close, which fails while any of them remain.
        for (sqlite3_stmt* s : statements) sqlite3_finalize(s);
        if (db) sqlite3_close(db);
    }
};

// Bumped in a forked child: connections inherited across fork() must never be
// used or closed there (closing could disturb the parent's locks), only forgotten.
std::once_flag g_atForkOnce;

// Connections of threads that have ended, kept for the next thread: request
// threads are short-lived, and opening a store costs far more than a read.
struct IdlePool {
    std::mutex mutex;
    // The fork generation the pooled connections were made in; a mismatch means they came from the
    // parent.
    unsigned long generation = 0;
    std::map<std::string, std::vector<std::unique_ptr<Store>>> byPath;
};
// A connection handed back beyond this many for one path is closed instead of kept.
constexpr std::size_t kMaxIdlePerStore = 32;

// Never destroyed: threads may hand back connections while the process exits.
IdlePool& Idle() {
    static IdlePool* pool = new IdlePool;
    return *pool;
}

// Returns the most recently pooled connection for path, or null. After a fork the whole pool is
// released without closing, so the child leaves the parent's connections alone and opens its own.
std::unique_ptr<Store> TakeIdle(const std::string& path) {
    IdlePool& pool = Idle();
    std::lock_guard<std::mutex> lock(pool.mutex);
    unsigned long now = ForkGeneration();
    if (pool.generation != now) {
        for (auto& entry : pool.byPath) {
            for (auto& store : entry.second) static_cast<void>(store.release());
        }
        pool.byPath.clear();
        pool.generation = now;
    }
    auto it = pool.byPath.find(path);
    if (it == pool.byPath.end() || it->second.empty()) return nullptr;
    std::unique_ptr<Store> store = std::move(it->second.back());
    it->second.pop_back();
    return store;
}

// A transaction the ending thread left open is rolled back first, so the next user starts at depth
// 0 and holds no write lock.
void GiveIdle(const std::string& path, std::unique_ptr<Store> store) {
    if (store->transactionDepth > 0) {
        sqlite3_exec(store->db, "ROLLBACK", nullptr, nullptr, nullptr);
        store->transactionDepth = 0;
    }
    IdlePool& pool = Idle();
    std::lock_guard<std::mutex> lock(pool.mutex);
    if (pool.generation != ForkGeneration()) {
        static_cast<void>(store.release());
        return;
    }
    auto& idle = pool.byPath[path];
    // When the list is full, store is destroyed on return, which closes its connection.
    if (idle.size() < kMaxIdlePerStore) idle.push_back(std::move(store));
}

struct ThreadStores {
    unsigned long generation = 0;
    std::map<std::string, std::unique_ptr<Store>> byPath;

    // Connections made before the last fork are released unclosed and the cache emptied, so the
    // next OpenStore opens this thread's own.
    void ForgetInherited() {
        unsigned long now = ForkGeneration();
        if (generation == now) return;
        for (auto& entry : byPath) static_cast<void>(entry.second.release());
        byPath.clear();
        generation = now;
    }

    ~ThreadStores() {
        ForgetInherited();
        // The main thread ends with the process: its connections close, so the
        // store is checkpointed and its WAL files go.
        if (::gettid() == ::getpid()) return;
        // Every other thread hands each connection to the idle pool instead of closing it.
        for (auto& entry : byPath) GiveIdle(entry.first, std::move(entry.second));
    }
};
// Connections are opened with SQLITE_OPEN_NOMUTEX, so each is used by one thread at a time:
// through this map while the thread lives, through the pool afterwards.
thread_local ThreadStores t_stores;

// Resets a statement on scope exit so that no read transaction stays open.
class StatementUse {
public:
    // One prepared statement serves every call on a connection, so each use is scoped, and the
    // reset clears old bindings before the next caller binds.
    explicit StatementUse(sqlite3_stmt* s) : s_(s) {}
    ~StatementUse() {
        if (s_) {
            sqlite3_reset(s_);
            sqlite3_clear_bindings(s_);
        }
    }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;
    sqlite3_stmt* get() const { return s_; }

private:
    sqlite3_stmt* s_;
};

long Exec(Store& store, const char* sql) {
    return ErrorFromSqlite(sqlite3_exec(store.db, sql, nullptr, nullptr, nullptr));
}

// True only when both tables exist. A failed prepare also reads as no schema, which sends
// OpenStore through the schema script, harmless to run again.
bool HasSchema(sqlite3* db) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('keys', 'vals')", -1, &s, nullptr) !=
        SQLITE_OK) {
        sqlite3_finalize(s);
        return false;
    }
    bool ok = sqlite3_step(s) == SQLITE_ROW && sqlite3_column_int(s, 0) == 2;
    sqlite3_finalize(s);
    return ok;
}

}  // namespace

namespace {

// Looks in this thread's cache, then the idle pool, and only then opens the file. The pointer
// stays owned by t_stores and is valid on this thread until RegCloseThreadConnections or the
// thread's end. A failure after the connection is made destroys it and caches nothing, so the next
// call tries again.
long OpenStore(const std::string& path, bool mayCreate, Store** result) {
    std::call_once(g_atForkOnce, [] {
        // Anything else in the process that closes a descriptor of the store
        // (a template naming registry.db) must not drop the store's locks.
        KeepSqliteLocksPerProcess();
        // Forks are counted from here on at the latest: a child opens the store afresh.
        ForkGeneration();
    });
    t_stores.ForgetInherited();
    auto it = t_stores.byPath.find(path);
    if (it != t_stores.byPath.end()) {
        *result = it->second.get();
        return ERROR_SUCCESS;
    }
    if (std::unique_ptr<Store> idle = TakeIdle(path)) {
        *result = idle.get();
        t_stores.byPath.emplace(path, std::move(idle));
        return ERROR_SUCCESS;
    }
    const long refused = StoreFilesRefusal(path);
    if (refused == ERROR_CANT_ACCESS_FILE) return refused;
    // ERROR_ACCESS_DENIED still goes on to open, where the read-only attempt may succeed. Any
    // other refusal is returned as it is, unless mayCreate, in which case the file is made here.
    if (refused != ERROR_SUCCESS && refused != ERROR_ACCESS_DENIED) {
        if (!mayCreate) return refused;
        // Created here so that the file (and the WAL files, which copy its mode) is 0660.
        int fd = OpenShared(path, O_RDWR | O_CREAT);
        if (fd < 0) return Win32LastErrno();
        SystemCalls().close(fd);
    }
    auto store = std::make_unique<Store>();
    // SQLite's own file layer, named: the store is the engine's, and its lock waits keep their
    // own bound whatever the request that reads or writes it (not the data sources' layer).
    int rc = sqlite3_open_v2(path.c_str(), &store->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, kSqliteOwnFiles);
    if (rc != SQLITE_OK) {
        // A store this user may only read is still readable.
        if (store->db) sqlite3_close(store->db);
        store->db = nullptr;
        rc = sqlite3_open_v2(path.c_str(), &store->db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, kSqliteOwnFiles);
        // A store that exists but that this user may not read is not a missing one.
        if (rc != SQLITE_OK && SystemCalls().access(path.c_str(), R_OK) != 0 && errno == EACCES) return ERROR_ACCESS_DENIED;
        if (rc != SQLITE_OK) return ErrorFromSqlite(rc);
    }
    // A store locked by another connection is retried for up to 5000 ms before SQLITE_BUSY is
    // returned.
    sqlite3_busy_timeout(store->db, 5000);
    // Only primary result codes come back, and those are what ErrorFromSqlite is given.
    sqlite3_extended_result_codes(store->db, 0);
    Exec(*store,
         "PRAGMA synchronous=NORMAL");  // WAL keeps the store consistent; the last commits may be lost on power failure
    // BEGIN IMMEDIATE takes the write lock, so two connections creating the schema at once run one
    // after the other, and the second one's IF NOT EXISTS and OR IGNORE statements change nothing.
    // The change watch is told even after a rollback.
    if (!HasSchema(store->db)) {
        Exec(*store, "PRAGMA journal_mode=WAL");
        long err = Exec(*store, "BEGIN IMMEDIATE");
        if (err == ERROR_SUCCESS) {
            err = Exec(*store, kSchemaSql);
            if (err == ERROR_SUCCESS) {
                err = Exec(*store, "COMMIT");
            } else {
                Exec(*store, "ROLLBACK");
            }
            NoteRegistryStoreWritten();
        }
        if (err != ERROR_SUCCESS) return err;
    }
    for (int i = 0; i < kStatementCount; ++i) {
        // Persistent, since each statement lives as long as the connection.
        rc = sqlite3_prepare_v3(store->db, kStatementSql[i], -1, SQLITE_PREPARE_PERSISTENT,
                                &store->statements[static_cast<std::size_t>(i)], nullptr);
        if (rc != SQLITE_OK) return ErrorFromSqlite(rc);
    }
    *result = store.get();
    t_stores.byPath.emplace(path, std::move(store));
    return ERROR_SUCCESS;
}

// Predefined roots follow RegLocalStorePath on every call; other handles keep the store they were
// opened in.
std::string StorePathOf(const RegKeyObject* key) {
    return key->predefined ? RegLocalStorePath() : key->storePath;
}

sqlite3_stmt* Stmt(Store& store, StatementId id) {
    return store.statements[id];
}

void BindText(sqlite3_stmt* s, int index, std::string_view text) {
    sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Binds the upper-cased name, so looking up "software" reaches a row stored as "Software".
// storedName receives the spelling held in the row. No row gives ERROR_FILE_NOT_FOUND.
long FindChild(Store& store, sqlite3_int64 parent, std::string_view name, sqlite3_int64* id,
               std::string* storedName = nullptr) {
    StatementUse use(Stmt(store, kFindChild));
    sqlite3_bind_int64(use.get(), 1, parent);
    std::string upper = UpperAscii(name);
    BindText(use.get(), 2, upper);
    int rc = sqlite3_step(use.get());
    if (rc == SQLITE_ROW) {
        *id = sqlite3_column_int64(use.get(), 0);
        if (storedName) {
            const unsigned char* text = sqlite3_column_text(use.get(), 1);
            storedName->assign(text ? reinterpret_cast<const char*>(text) : "");
        }
        return ERROR_SUCCESS;
    }
    if (rc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
    return ErrorFromSqlite(rc);
}

bool KeyExists(Store& store, sqlite3_int64 id) {
    StatementUse use(Stmt(store, kKeyExists));
    sqlite3_bind_int64(use.get(), 1, id);
    return sqlite3_step(use.get()) == SQLITE_ROW;
}

// Resolves the key id of a handle in its store.
long KeyIdOf(Store& store, const RegKeyObject* key, sqlite3_int64* id) {
    if (!key->predefined) {
        *id = key->keyId;
        return ERROR_SUCCESS;
    }
    // Root ids are cached per connection, so each store file looks up its own root rows once.
    auto it = store.rootIds.find(key->rootName);
    if (it != store.rootIds.end()) {
        *id = it->second;
        return ERROR_SUCCESS;
    }
    long err = FindChild(store, 0, key->rootName, id);
    if (err == ERROR_SUCCESS) store.rootIds.emplace(key->rootName, *id);
    return err;
}

struct Resolved {
    Store* store = nullptr;
    sqlite3_int64 id = 0;
    std::string storePath;
};

// Rights are checked only when neededAccess is non-zero. Only predefined roots, and so only the
// local store, may create the store file on first use.
long Resolve(HKEY key, std::uint32_t neededAccess, Resolved* out) {
    if (!key) return ERROR_INVALID_HANDLE;
    if (neededAccess && (key->access & neededAccess) == 0) return ERROR_ACCESS_DENIED;
    out->storePath = StorePathOf(key);
    long err = OpenStore(out->storePath, key->predefined, &out->store);
    if (err != ERROR_SUCCESS) return err;
    return KeyIdOf(*out->store, key, &out->id);
}

// A missing row under a handle: the key itself may be gone.
long MissingUnder(const Resolved& r) {
    return KeyExists(*r.store, r.id) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
}

// Empty components are dropped: A, two backslashes, B and a trailing backslash give {A, B}, and an
// empty path gives none. The views point into path, which must outlive them.
std::vector<std::string_view> SplitKeyPath(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        std::size_t sep = path.find('\\', pos);
        if (sep == std::string_view::npos) sep = path.size();
        if (sep > pos) parts.push_back(path.substr(pos, sep - pos));
        pos = sep + 1;
    }
    return parts;
}

long CheckComponents(const std::vector<std::string_view>& parts) {
    for (std::string_view part : parts) {
        if (part.size() > kRegMaxKeyNameLength) return ERROR_INVALID_PARAMETER;
    }
    return ERROR_SUCCESS;
}

// The handle carries the store path and key id, so later calls reach the same store whatever
// RegLocalStorePath returns by then.
HKEY NewHandle(const Resolved& r, sqlite3_int64 id, std::uint32_t access, std::string path) {
    auto* handle = new RegKeyObject;
    handle->storePath = r.storePath;
    handle->keyId = id;
    handle->access = access;
    handle->path = std::move(path);
    return handle;
}

// Runs body in a transaction of store, joining one already open on this thread.
template <class Body>
long InTransaction(Store& store, Body&& body) {
    // A joined call runs only the body, and the outermost call alone commits or rolls back.
    if (store.transactionDepth > 0) return body();
    long err = Exec(store, "BEGIN IMMEDIATE");
    if (err != ERROR_SUCCESS) return err;
    // Counted only after BEGIN succeeds, so a failed BEGIN leaves the depth at 0.
    ++store.transactionDepth;
    long result;
    try {
        result = body();
    } catch (...) {
        --store.transactionDepth;
        Exec(store, "ROLLBACK");
        throw;
    }
    --store.transactionDepth;
    // A failed body or a failed commit rolls back every write of the transaction, those of joined
    // calls included.
    if (result == ERROR_SUCCESS) {
        result = Exec(store, "COMMIT");
        if (result != ERROR_SUCCESS) Exec(store, "ROLLBACK");
    } else {
        Exec(store, "ROLLBACK");
    }
    // Told after a commit or a rollback alike, so the stamp may move without a change.
    NoteRegistryStoreWritten();
    return result;
}

}  // namespace

HKEY const HKEY_CLASSES_ROOT = &g_classesRoot;
HKEY const HKEY_CURRENT_USER = &g_currentUser;
HKEY const HKEY_LOCAL_MACHINE = &g_localMachine;
HKEY const HKEY_USERS = &g_users;

std::string RegLocalStorePath() {
    return HomePath(std::string(kLocalStoreFolder) + "/" + kLocalStoreName);
}

bool RegStoreStamp(HKEY key, std::string* storePath, std::uint64_t* stamp) {
    if (!key || !storePath || !stamp) return false;
    *storePath = StorePathOf(key);
    return RegistryStoreStamp(*storePath, *stamp);
}

// False when storePath is not the store this handle resolves to, so a stamp is given only for the
// handle's own store.
bool RegStoreStampAt(HKEY key, const std::string& storePath, std::uint64_t* stamp) {
    if (!key || !stamp) return false;
    if (key->predefined ? RegLocalStorePath() != storePath : key->storePath != storePath) return false;
    return RegistryStoreStamp(storePath, *stamp);
}

// Walks one FindChild per component from the parent's id and builds the path from the stored
// spellings: opening software\acme under HKEY_LOCAL_MACHINE gives HKEY_LOCAL_MACHINE\Software\Acme
// when the rows are spelled that way. The parent's own access is not checked.
long RegOpenKey(HKEY parent, std::string_view subkey, std::uint32_t access, HKEY* result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    Resolved r;
    long err = Resolve(parent, 0, &r);
    if (err != ERROR_SUCCESS) return err;
    std::vector<std::string_view> parts = SplitKeyPath(subkey);
    if ((err = CheckComponents(parts)) != ERROR_SUCCESS) return err;
    sqlite3_int64 id = r.id;
    std::string path = parent->path;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::string stored;
        err = FindChild(*r.store, id, parts[i], &id, &stored);
        // A miss at the first level under a parent row that is gone means the parent was deleted,
        // not that the child is missing.
        if (err == ERROR_FILE_NOT_FOUND && i == 0 && !KeyExists(*r.store, r.id)) return ERROR_KEY_DELETED;
        if (err != ERROR_SUCCESS) return err;
        path += "\\" + stored;
    }
    // An empty subkey gives a new handle to the parent's key, provided that key still exists.
    if (parts.empty() && !KeyExists(*r.store, id)) return ERROR_KEY_DELETED;
    *result = NewHandle(r, id, access, std::move(path));
    return ERROR_SUCCESS;
}

// Opens first. On ERROR_FILE_NOT_FOUND it walks the path again inside a write transaction,
// inserting each missing component under the id found or made just before it. created reflects
// only the last component: for A\B with A present and B new, it is true.
long RegCreateKey(HKEY parent, std::string_view subkey, HKEY* result, bool* created) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    if (created) *created = false;
    // Opening first lets a reader with a read-only store reach existing keys.
    HKEY existing = nullptr;
    long err = RegOpenKey(parent, subkey, KEY_ALL_ACCESS, &existing);
    if (err == ERROR_SUCCESS) {
        // Even for an existing key, the parent must grant KEY_CREATE_SUB_KEY.
        if ((parent->access & KEY_CREATE_SUB_KEY) == 0) {
            RegCloseKey(existing);
            return ERROR_ACCESS_DENIED;
        }
        *result = existing;
        return ERROR_SUCCESS;
    }
    if (err != ERROR_FILE_NOT_FOUND) return err;

    Resolved r;
    if ((err = Resolve(parent, KEY_CREATE_SUB_KEY, &r)) != ERROR_SUCCESS) return err;
    std::vector<std::string_view> parts = SplitKeyPath(subkey);
    if ((err = CheckComponents(parts)) != ERROR_SUCCESS) return err;
    sqlite3_int64 id = r.id;
    std::string path = parent->path;
    bool lastCreated = false;
    err = InTransaction(*r.store, [&]() -> long {
        // The parent may have been deleted between the open above and taking the write lock.
        if (!KeyExists(*r.store, r.id)) return ERROR_KEY_DELETED;
        for (std::string_view part : parts) {
            std::string stored;
            long e = FindChild(*r.store, id, part, &id, &stored);
            lastCreated = false;
            if (e == ERROR_FILE_NOT_FOUND) {
                StatementUse use(Stmt(*r.store, kInsertKey));
                sqlite3_bind_int64(use.get(), 1, id);
                BindText(use.get(), 2, part);
                std::string upper = UpperAscii(part);
                BindText(use.get(), 3, upper);
                int rc = sqlite3_step(use.get());
                if (rc != SQLITE_DONE) return ErrorFromSqlite(rc);
                // The new row's id becomes the parent of the next component.
                id = sqlite3_last_insert_rowid(r.store->db);
                stored.assign(part);
                lastCreated = true;
            } else if (e != ERROR_SUCCESS) {
                return e;
            }
            path += "\\" + stored;
        }
        return ERROR_SUCCESS;
    });
    if (err != ERROR_SUCCESS) return err;
    if (created) *created = lastCreated;
    *result = NewHandle(r, id, KEY_ALL_ACCESS, std::move(path));
    return ERROR_SUCCESS;
}

// Predefined roots are static, so for them a close does nothing and returns success.
long RegCloseKey(HKEY key) {
    if (!key) return ERROR_INVALID_HANDLE;
    if (!key->predefined) delete key;
    return ERROR_SUCCESS;
}

namespace {

// No separators and no "..", so the name stays a single file under the machines folder.
bool ValidMachineName(std::string_view machine) {
    return !machine.empty() && machine.size() <= 255 && machine.find('/') == std::string_view::npos &&
           machine.find('\\') == std::string_view::npos && machine.find("..") == std::string_view::npos;
}

}  // namespace

// Creates or opens the machine's store and its schema. Leading slashes and backslashes are dropped
// first, so \\host and host name the same store. The connection stays in this thread's cache.
long RegCreateMachineStore(std::string_view machine) {
    while (!machine.empty() && (machine.front() == '\\' || machine.front() == '/')) machine.remove_prefix(1);
    if (!ValidMachineName(machine)) return ERROR_INVALID_NAME;
    std::string path = ResolvePathNoCase(HomePath("machines") + "/" + std::string(machine) + ".db");
    Store* store = nullptr;
    return OpenStore(path, true, &store);
}

// Local names (empty, ".", localhost or this host's name, in any case) map to the local store,
// which may be created. Any other machine needs an existing regular file, and every failure to
// find or open its store reads as RPC_S_SERVER_UNAVAILABLE. The result is an ordinary handle fixed
// to that store and closed by RegCloseKey.
long RegConnectRegistry(std::string_view machine, HKEY root, HKEY* result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    if (!root || !root->predefined) return ERROR_INVALID_HANDLE;
    while (!machine.empty() && (machine.front() == '\\' || machine.front() == '/')) machine.remove_prefix(1);
    char host[256] = {};
    // host starts zeroed and one byte is held back, so it stays terminated even when the name is
    // cut short.
    SystemCalls().gethostname(host, sizeof host - 1);
    std::string storePath;
    if (machine.empty() || machine == "." || EqualsNoCase(machine, "localhost") || EqualsNoCase(machine, host)) {
        storePath = RegLocalStorePath();
    } else {
        if (!ValidMachineName(machine)) return RPC_S_SERVER_UNAVAILABLE;
        storePath = ResolvePathNoCase(HomePath("machines") + "/" + std::string(machine) + ".db");
        struct stat st;
        if (SystemCalls().stat(storePath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return RPC_S_SERVER_UNAVAILABLE;
    }
    Store* store = nullptr;
    long err = OpenStore(storePath, storePath == RegLocalStorePath(), &store);
    if (err != ERROR_SUCCESS) return RPC_S_SERVER_UNAVAILABLE;
    sqlite3_int64 id = 0;
    if ((err = FindChild(*store, 0, root->rootName, &id)) != ERROR_SUCCESS) return err;
    Resolved r;
    r.store = store;
    r.storePath = storePath;
    *result = NewHandle(r, id, KEY_ALL_ACCESS, root->rootName);
    return ERROR_SUCCESS;
}

// Inside a transaction open on this connection, the statement becomes part of it; otherwise it
// commits on its own.
long RegSetValue(HKEY key, std::string_view name, std::uint32_t type, std::string_view data) {
    if (name.size() > kRegMaxValueNameLength || data.size() > kRegMaxValueSize) return ERROR_INVALID_PARAMETER;
    Resolved r;
    long err = Resolve(key, KEY_SET_VALUE, &r);
    if (err != ERROR_SUCCESS) return err;
    StatementUse use(Stmt(*r.store, kUpsertValue));
    sqlite3_bind_int64(use.get(), 1, r.id);
    BindText(use.get(), 2, name);
    std::string upper = UpperAscii(name);
    BindText(use.get(), 3, upper);
    sqlite3_bind_int64(use.get(), 4, type);
    sqlite3_bind_blob(use.get(), 5, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
    int rc = sqlite3_step(use.get());
    // The watch is told before the result is checked, so failed writes count too.
    NoteRegistryStoreWritten();
    if (rc != SQLITE_DONE) return ErrorFromSqlite(rc);
    // No row changed means the EXISTS guard found the key gone.
    if (sqlite3_changes(r.store->db) == 0) return ERROR_KEY_DELETED;
    return ERROR_SUCCESS;
}

long RegSetString(HKEY key, std::string_view name, std::string_view text) {
    return RegSetValue(key, name, REG_SZ, text);
}

namespace {

// NULL and zero-length columns both come back empty; this must run before the statement is reset.
std::string ColumnBytes(sqlite3_stmt* s, int column) {
    const void* blob = sqlite3_column_blob(s, column);
    int n = sqlite3_column_bytes(s, column);
    return blob && n > 0 ? std::string(static_cast<const char*>(blob), static_cast<std::size_t>(n)) : std::string();
}

// REG_SZ counts a terminating zero, so a 5-byte string needs 6.
std::size_t NeededSize(std::uint32_t type, std::size_t length) {
    return type == REG_SZ ? length + 1 : length;
}

}  // namespace

// bufferSize 0 means no limit. When needed exceeds bufferSize, type and requiredSize are still set
// and data stays empty: a 5-byte REG_SZ with bufferSize 5 gives ERROR_MORE_DATA and a requiredSize
// of 6.
long RegQueryValue(HKEY key, std::string_view name, std::uint32_t* type, std::string* data, std::size_t bufferSize,
                   std::size_t* requiredSize) {
    if (data) data->clear();
    Resolved r;
    long err = Resolve(key, KEY_QUERY_VALUE, &r);
    if (err != ERROR_SUCCESS) return err;
    // RegSetValue refuses names over the limit, so no stored value can match one.
    if (name.size() > kRegMaxValueNameLength) return MissingUnder(r);  // no such value can exist
    StatementUse use(Stmt(*r.store, kQueryValue));
    sqlite3_bind_int64(use.get(), 1, r.id);
    std::string upper = UpperAscii(name);
    BindText(use.get(), 2, upper);
    int rc = sqlite3_step(use.get());
    if (rc == SQLITE_DONE) return MissingUnder(r);
    if (rc != SQLITE_ROW) return ErrorFromSqlite(rc);
    auto valueType = static_cast<std::uint32_t>(sqlite3_column_int64(use.get(), 0));
    std::size_t length = static_cast<std::size_t>(sqlite3_column_bytes(use.get(), 1));
    std::size_t needed = NeededSize(valueType, length);
    if (type) *type = valueType;
    if (requiredSize) *requiredSize = needed;
    if (bufferSize != 0 && needed > bufferSize) return ERROR_MORE_DATA;
    if (data) *data = ColumnBytes(use.get(), 1);
    return ERROR_SUCCESS;
}

// Calls in sequence (0, then 1, 2, ...) on one handle use the cursor: index 0 runs the OFFSET
// query and remembers the uname found, and index 1 asks for the first uname past it. Any other
// index, or a predefined root, falls back to OFFSET. nameBufferSize counts a terminating zero, and
// ERROR_MORE_DATA leaves the cursor unchanged.
long RegEnumKey(HKEY key, std::uint32_t index, std::string* name, std::size_t nameBufferSize) {
    if (name) name->clear();
    Resolved r;
    long err = Resolve(key, KEY_ENUMERATE_SUB_KEYS, &r);
    if (err != ERROR_SUCCESS) return err;
    // Predefined roots are shared by every thread and keep no cursor.
    std::unique_lock<std::mutex> cursor;
    // Held for the whole call, so two threads using one handle cannot interleave the cursor.
    if (!key->predefined) cursor = std::unique_lock<std::mutex>(key->cursorMutex);
    bool next = !key->predefined && index != 0 && index == key->nextKeyIndex;
    StatementUse use(Stmt(*r.store, next ? kEnumKeyAfter : kEnumKey));
    sqlite3_bind_int64(use.get(), 1, r.id);
    if (next) {
        BindText(use.get(), 2, key->lastKeyUname);
    } else {
        sqlite3_bind_int64(use.get(), 2, index);
    }
    int rc = sqlite3_step(use.get());
    // No row past the last child means either the end of the list or a key that is itself gone.
    if (rc == SQLITE_DONE) return KeyExists(*r.store, r.id) ? ERROR_NO_MORE_ITEMS : ERROR_KEY_DELETED;
    if (rc != SQLITE_ROW) return ErrorFromSqlite(rc);
    std::string found = ColumnBytes(use.get(), 0);
    if (nameBufferSize != 0 && found.size() + 1 > nameBufferSize) return ERROR_MORE_DATA;
    if (!key->predefined) {
        key->nextKeyIndex = index + 1;
        key->lastKeyUname = ColumnBytes(use.get(), 1);
    }
    if (name) *name = std::move(found);
    return ERROR_SUCCESS;
}

// Works like RegEnumKey, with seq as the cursor. When only the data buffer is too short, name,
// type and cursor are already set and data stays empty.
long RegEnumValue(HKEY key, std::uint32_t index, std::string* name, std::uint32_t* type, std::string* data,
                  std::size_t nameBufferSize, std::size_t dataBufferSize) {
    if (name) name->clear();
    if (data) data->clear();
    Resolved r;
    long err = Resolve(key, KEY_QUERY_VALUE, &r);
    if (err != ERROR_SUCCESS) return err;
    std::unique_lock<std::mutex> cursor;
    if (!key->predefined) cursor = std::unique_lock<std::mutex>(key->cursorMutex);
    bool next = !key->predefined && index != 0 && index == key->nextValueIndex;
    StatementUse use(Stmt(*r.store, next ? kEnumValueAfter : kEnumValue));
    sqlite3_bind_int64(use.get(), 1, r.id);
    sqlite3_bind_int64(use.get(), 2, next ? key->lastValueSeq : static_cast<sqlite3_int64>(index));
    int rc = sqlite3_step(use.get());
    if (rc == SQLITE_DONE) return KeyExists(*r.store, r.id) ? ERROR_NO_MORE_ITEMS : ERROR_KEY_DELETED;
    if (rc != SQLITE_ROW) return ErrorFromSqlite(rc);
    std::string foundName = ColumnBytes(use.get(), 0);
    auto valueType = static_cast<std::uint32_t>(sqlite3_column_int64(use.get(), 1));
    std::size_t length = static_cast<std::size_t>(sqlite3_column_bytes(use.get(), 2));
    // type is set even when the name buffer turns out too small.
    if (type) *type = valueType;
    if (nameBufferSize != 0 && foundName.size() + 1 > nameBufferSize) return ERROR_MORE_DATA;
    if (!key->predefined) {
        key->nextValueIndex = index + 1;
        key->lastValueSeq = sqlite3_column_int64(use.get(), 3);
    }
    if (name) *name = std::move(foundName);
    if (data && dataBufferSize != 0 && NeededSize(valueType, length) > dataBufferSize) return ERROR_MORE_DATA;
    if (data) *data = ColumnBytes(use.get(), 2);
    return ERROR_SUCCESS;
}

// When no row is deleted, either the value is missing or the key is gone.
long RegDeleteValue(HKEY key, std::string_view name) {
    Resolved r;
    long err = Resolve(key, KEY_SET_VALUE, &r);
    if (err != ERROR_SUCCESS) return err;
    if (name.size() > kRegMaxValueNameLength) return MissingUnder(r);
    StatementUse use(Stmt(*r.store, kDeleteValue));
    sqlite3_bind_int64(use.get(), 1, r.id);
    std::string upper = UpperAscii(name);
    BindText(use.get(), 2, upper);
    int rc = sqlite3_step(use.get());
    NoteRegistryStoreWritten();
    if (rc != SQLITE_DONE) return ErrorFromSqlite(rc);
    if (sqlite3_changes(r.store->db) == 0) return MissingUnder(r);
    return ERROR_SUCCESS;
}

// Deletes only a key without children. It opens the key, checks the parent's rights, then inside
// one transaction returns ERROR_ACCESS_DENIED if a child row exists, and otherwise deletes the
// values before the key row.
long RegDeleteKey(HKEY parent, std::string_view subkey) {
    if (SplitKeyPath(subkey).empty()) return ERROR_ACCESS_DENIED;  // a key cannot delete itself
    HKEY target = nullptr;
    long err = RegOpenKey(parent, subkey, KEY_ALL_ACCESS, &target);
    if (err != ERROR_SUCCESS) return err;
    // Frees the target handle on every return.
    std::unique_ptr<RegKeyObject> holder(target);
    if ((parent->access & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY)) == 0) return ERROR_ACCESS_DENIED;
    Resolved r;
    if ((err = Resolve(target, 0, &r)) != ERROR_SUCCESS) return err;
    return InTransaction(*r.store, [&]() -> long {
        {
            StatementUse use(Stmt(*r.store, kHasChildren));
            sqlite3_bind_int64(use.get(), 1, r.id);
            if (sqlite3_step(use.get()) == SQLITE_ROW) return ERROR_ACCESS_DENIED;
        }
        for (StatementId id : {kDeleteKeyValues, kDeleteKeyRow}) {
            StatementUse use(Stmt(*r.store, id));
            sqlite3_bind_int64(use.get(), 1, r.id);
            int rc = sqlite3_step(use.get());
            if (rc != SQLITE_DONE) return ErrorFromSqlite(rc);
        }
        return ERROR_SUCCESS;
    });
}

namespace {

// Collects every child name first, since deleting while enumerating would change what later
// indexes point to. It then recurses depth-first and deletes subkey last through RegDeleteKey.
long DeleteTreeBelow(HKEY parent, std::string_view subkey) {
    HKEY key = nullptr;
    long err = RegOpenKey(parent, subkey, KEY_ALL_ACCESS, &key);
    if (err != ERROR_SUCCESS) return err;
    std::vector<std::string> children;
    std::string name;
    for (std::uint32_t i = 0; (err = RegEnumKey(key, i, &name)) == ERROR_SUCCESS; ++i) children.push_back(name);
    if (err == ERROR_NO_MORE_ITEMS) {
        err = ERROR_SUCCESS;
        for (const std::string& child : children) {
            if ((err = DeleteTreeBelow(key, child)) != ERROR_SUCCESS) break;
        }
    }
    RegCloseKey(key);
    return err == ERROR_SUCCESS ? RegDeleteKey(parent, subkey) : err;
}

}  // namespace

long RegDeleteTree(HKEY parent, std::string_view subkey) {
    if (SplitKeyPath(subkey).empty()) return ERROR_ACCESS_DENIED;
    // One transaction, so that a concurrent writer cannot add a child between
    // enumeration and deletion.
    return RegRunTransaction(parent, [&] { return DeleteTreeBelow(parent, subkey); });
}

// Only calls on this thread that reach the same store join the transaction.
long RegRunTransaction(HKEY key, const std::function<long()>& body) {
    Resolved r;
    long err = Resolve(key, 0, &r);
    if (err != ERROR_SUCCESS) return err;
    return InTransaction(*r.store, [&]() -> long { return body(); });
}

std::string RegKeyPath(HKEY key) {
    return key ? key->path : std::string();
}

// The first component, up to the first backslash, must be a long or short root name in any case;
// rest is everything after that backslash, unchanged. hklm\Software\X gives HKEY_LOCAL_MACHINE and
// Software\X, and HKLM alone gives an empty rest. root and rest may be null when only the check is
// wanted.
bool RegSplitRootPath(std::string_view fullPath, HKEY* root, std::string* rest) {
    std::size_t sep = fullPath.find('\\');
    std::string_view first = fullPath.substr(0, sep);
    struct Alias {
        const char* longName;
        const char* shortName;
        HKEY key;
    };
    const Alias aliases[] = {{"HKEY_CLASSES_ROOT", "HKCR", HKEY_CLASSES_ROOT},
                             {"HKEY_CURRENT_USER", "HKCU", HKEY_CURRENT_USER},
                             {"HKEY_LOCAL_MACHINE", "HKLM", HKEY_LOCAL_MACHINE},
                             {"HKEY_USERS", "HKU", HKEY_USERS}};
    for (const Alias& alias : aliases) {
        if (EqualsNoCase(first, alias.longName) || EqualsNoCase(first, alias.shortName)) {
            if (root) *root = alias.key;
            if (rest) *rest = sep == std::string_view::npos ? std::string() : std::string(fullPath.substr(sep + 1));
            return true;
        }
    }
    return false;
}

// Clearing the cache closes this thread's connections, after those from before a fork have been
// released. The pool is swapped out under its lock, and its connections close when closing is
// destroyed after the lock is dropped. A pool from an older fork generation is left for TakeIdle
// to release.
void RegCloseThreadConnections() {
    t_stores.ForgetInherited();
    t_stores.byPath.clear();
    IdlePool& pool = Idle();
    std::map<std::string, std::vector<std::unique_ptr<Store>>> closing;
    {
        std::lock_guard<std::mutex> lock(pool.mutex);
        if (pool.generation == ForkGeneration()) closing.swap(pool.byPath);
    }
}

}  // namespace tessaro::platform
