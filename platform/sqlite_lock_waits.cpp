#include "platform/sqlite_lock_waits.h"

#include <sqlite3.h>

#include <cstddef>
#include <mutex>

#include "platform/sqlite_start.h"
#include "platform/thread_lock_waits.h"

namespace tessaro::platform {

namespace {

// A methods table of SQLite's own layer with our lock calls: an open file's pMethods points at
// own, the first member, so the table below is found from the file itself.
struct StoppableMethods {
    sqlite3_io_methods own;
    const sqlite3_io_methods* below;
};

// SQLite's own layer has a handful of methods tables (one per way of locking); one is enough
// on this system. A file whose table finds no room keeps its own (its waits keep their bound).
constexpr std::size_t kMethodTables = 8;

struct StoppableLayer {
    std::mutex mutex;  // guards the tables; a table, once made, stays for the process
    sqlite3_vfs* below = nullptr;
    sqlite3_vfs vfs{};
    StoppableMethods tables[kMethodTables]{};
    std::size_t tableCount = 0;
};

StoppableLayer& Layer() {
    static StoppableLayer layer;
    return layer;
}

const sqlite3_io_methods* Below(sqlite3_file* file) {
    return reinterpret_cast<const StoppableMethods*>(file->pMethods)->below;
}

// A lock found taken: busy while the thread's lock waits last, interrupted once they are stopped.
int AsWaitAllows(int rc) {
    return (rc & 0xff) == SQLITE_BUSY && ThisThreadsLockWaitsStopped() ? SQLITE_INTERRUPT : rc;
}

int StoppableLock(sqlite3_file* file, int level) {
    return AsWaitAllows(Below(file)->xLock(file, level));
}

int StoppableShmLock(sqlite3_file* file, int offset, int n, int flags) {
    return AsWaitAllows(Below(file)->xShmLock(file, offset, n, flags));
}

const sqlite3_io_methods* StoppableOver(const sqlite3_io_methods* below) {
    StoppableLayer& layer = Layer();
    std::lock_guard<std::mutex> hold(layer.mutex);
    for (std::size_t i = 0; i < layer.tableCount; ++i)
        if (layer.tables[i].below == below) return &layer.tables[i].own;
    if (layer.tableCount == kMethodTables || below->xLock == nullptr) return below;
    StoppableMethods& made = layer.tables[layer.tableCount++];
    made.below = below;
    made.own = *below;
    made.own.xLock = StoppableLock;
    // A table that knows no shared memory (version 1) keeps none.
    if (below->iVersion >= 2 && below->xShmLock != nullptr) made.own.xShmLock = StoppableShmLock;
    return &made.own;
}

int OpenStoppable(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    sqlite3_vfs* below = Layer().below;
    const int rc = below->xOpen(below, name, file, flags, outFlags);
    // Whatever SQLite may still call on the file (a close after a failed open) goes below too.
    if (file->pMethods != nullptr) file->pMethods = StoppableOver(file->pMethods);
    return rc;
}

bool Install() {
    if (!StartSqlite()) return false;
    sqlite3_vfs* below = sqlite3_vfs_find(kSqliteOwnFiles);
    if (below == nullptr) return false;
    StoppableLayer& layer = Layer();
    layer.below = below;
    // SQLite's own calls for everything but opening: they take the layer's copy of its fields.
    layer.vfs = *below;
    layer.vfs.pNext = nullptr;
    layer.vfs.zName = kStoppableSqliteFiles;
    layer.vfs.xOpen = OpenStoppable;
    return sqlite3_vfs_register(&layer.vfs, 1) == SQLITE_OK;
}

}  // namespace

bool EndSqliteLockWaitsWithTheirThreads() {
    static const bool installed = Install();
    return installed;
}

}  // namespace tessaro::platform
