// What the registry store and its reader for reading only (registry_store_read.cpp) share of
// the store's file: the reads of its tables, SQLite's results as error numbers, and the look
// at its files before SQLite opens them. Kept apart from the store's connections and locks, so
// that a library of the process that only reads stores carries none of them.
#pragma once

#include <sqlite3.h>

#include <string>

#include "platform/win32_error.h"

namespace tessaro::platform {

// A key's child by its upper-cased name; a value of a key by its upper-cased name.
inline constexpr const char* kFindChildSql = "SELECT id, name FROM keys WHERE parent = ?1 AND uname = ?2";
inline constexpr const char* kQueryValueSql = "SELECT type, data FROM vals WHERE key = ?1 AND uname = ?2";

inline constexpr long ERROR_BUSY_STORE = 170;  // ERROR_BUSY
inline constexpr long ERROR_REGISTRY_CORRUPT = 1015;
inline constexpr long ERROR_REGISTRY_IO_FAILED = 1016;

inline long ErrorFromSqlite(int rc) {
    switch (rc & 0xFF) {
        case SQLITE_OK:
        case SQLITE_DONE:
        case SQLITE_ROW:
            return ERROR_SUCCESS;
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return ERROR_ACCESS_DENIED;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return ERROR_BUSY_STORE;
        case SQLITE_NOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case SQLITE_FULL:
            return ERROR_DISK_FULL;
        case SQLITE_CANTOPEN:
            return ERROR_FILE_NOT_FOUND;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return ERROR_REGISTRY_CORRUPT;
        default:
            return ERROR_REGISTRY_IO_FAILED;
    }
}

// Whether SQLite may open the store by its name: the store a regular file (ERROR_SUCCESS,
// ERROR_FILE_NOT_FOUND when it is missing, ...) and so are its companions, or
// ERROR_CANT_ACCESS_FILE.
long StoreFilesRefusal(const std::string& path);

}  // namespace tessaro::platform
