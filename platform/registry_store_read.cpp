// The reading of a store through a connection of the call's own (RegReadStoreValues), and the look
// at a store's files before SQLite opens them (registry_store_sql.h).
#include "platform/registry_store.h"
#include "platform/system_calls.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/ascii_text.h"
#include "platform/private_file.h"
#include "platform/registry_store_sql.h"
#include "platform/sqlite_lock_waits.h"

namespace tessaro::platform {

namespace {

// The longest a reader waits for a store.
constexpr int kStoreWaitMs = 1000;

// A connection of its own with the two reads it makes.
struct ReadConnection {
    sqlite3* db = nullptr;
    sqlite3_stmt* findChild = nullptr;
    sqlite3_stmt* queryValue = nullptr;
    ~ReadConnection() {
        sqlite3_finalize(findChild);
        sqlite3_finalize(queryValue);
        if (db) sqlite3_close(db);
    }
};

// Binds the statement's parent or key (1) and name (2), upper-cased, and steps it once.
int Step(sqlite3_stmt* statement, sqlite3_int64 id, std::string_view name) {
    sqlite3_reset(statement);
    sqlite3_bind_int64(statement, 1, id);
    const std::string upper = UpperAscii(name);
    sqlite3_bind_text(statement, 2, upper.data(), static_cast<int>(upper.size()), SQLITE_TRANSIENT);
    return sqlite3_step(statement);
}

// The id of HKEY_LOCAL_MACHINE\key; ERROR_FILE_NOT_FOUND when a part is missing.
long KeyId(ReadConnection& read, std::string_view key, sqlite3_int64* id) {
    int rc = Step(read.findChild, 0, "HKEY_LOCAL_MACHINE");
    for (std::size_t at = 0; rc == SQLITE_ROW;) {
        *id = sqlite3_column_int64(read.findChild, 0);
        while (at < key.size() && key[at] == '\\') ++at;
        if (at >= key.size()) return ERROR_SUCCESS;
        const std::size_t end = std::min(key.find('\\', at), key.size());
        rc = Step(read.findChild, *id, key.substr(at, end - at));
        at = end;
    }
    return rc == SQLITE_DONE ? ERROR_FILE_NOT_FOUND : ErrorFromSqlite(rc);
}

}  // namespace

std::string StoreFilesFault(int folder, const std::string& name) {
    for (const char* suffix : kStoreFileSuffixes) {
        const std::string file = name + suffix;
        struct stat st {};
        if (SystemCalls().fstatat(folder, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISREG(st.st_mode))
            continue;
        const char* kind = S_ISLNK(st.st_mode)    ? "a link"
                           : S_ISDIR(st.st_mode)  ? "a folder"
                           : S_ISFIFO(st.st_mode) ? "a fifo"
                           : S_ISSOCK(st.st_mode) ? "a socket"
                                                  : "a device";
        return file + ", " + kind;
    }
    return {};
}

long StoreFilesRefusal(const std::string& path) {
    // Looked at as a regular file before SQLite opens it by name: whoever may replace it (the
    // account whose state/ holds it, for root's tools) cannot make the opener wait on a FIFO or
    // follow a link; what it swaps in after this look SQLite's own opening refuses
    // (sqlite_start.h).
    long refused = ERROR_SUCCESS;
    if (const int checked = OpenRegularFile(path, O_RDONLY, &refused); checked >= 0) SystemCalls().close(checked);
    if (refused == ERROR_CANT_ACCESS_FILE) return refused;
    // So are its companions, which SQLite opens by name beside it: a FIFO there would hold the
    // opener until the lock wait gave up, a link would lead elsewhere.
    if (!StoreFilesFault(AT_FDCWD, path).empty()) return ERROR_CANT_ACCESS_FILE;
    return refused;
}

long RegReadStoreValues(const std::string& storePath, const std::vector<StoreValueName>& values,
                        std::vector<std::string>* texts) {
    texts->assign(values.size(), std::string());
    if (const long refused = StoreFilesRefusal(storePath); refused != ERROR_SUCCESS) return refused;
    ReadConnection read;
    int rc = sqlite3_open_v2(storePath.c_str(), &read.db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, kSqliteOwnFiles);
    if (rc != SQLITE_OK) return ErrorFromSqlite(rc);
    // Readers of a store in write-ahead-log mode wait for nobody but a recovery.
    sqlite3_busy_timeout(read.db, kStoreWaitMs);
    if ((rc = sqlite3_prepare_v2(read.db, kFindChildSql, -1, &read.findChild, nullptr)) != SQLITE_OK ||
        (rc = sqlite3_prepare_v2(read.db, kQueryValueSql, -1, &read.queryValue, nullptr)) != SQLITE_OK)
        // A file without the store's tables: nothing is set there.
        return rc == SQLITE_ERROR ? ERROR_SUCCESS : ErrorFromSqlite(rc);
    for (std::size_t i = 0; i < values.size(); ++i) {
        sqlite3_int64 id = 0;
        const long found = KeyId(read, values[i].key, &id);
        if (found == ERROR_FILE_NOT_FOUND) continue;
        if (found != ERROR_SUCCESS) return found;
        rc = Step(read.queryValue, id, values[i].name);
        if (rc == SQLITE_ROW && sqlite3_column_int64(read.queryValue, 0) == REG_SZ) {
            const void* text = sqlite3_column_blob(read.queryValue, 1);
            if (text) (*texts)[i].assign(static_cast<const char*>(text), sqlite3_column_bytes(read.queryValue, 1));
        } else if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            return ErrorFromSqlite(rc);
        }
    }
    return ERROR_SUCCESS;
}

}  // namespace tessaro::platform
