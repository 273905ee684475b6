#include "platform/sqlite_start.h"

#include "platform/system_calls.h"

#include <fcntl.h>
#include <cstring>
#include <sqlite3.h>
#include <sys/stat.h>

namespace tessaro::platform {

namespace {

// SQLite's own opening of a file (a database, its journal, its WAL and shared memory, their
// folder): never waiting on what stands at the name. Opened without blocking, it must be a
// regular file or a folder (or SQLite's /dev/urandom); a FIFO, another device or a socket is
// refused at once (ENXIO, which SQLite reports as a file it cannot open), and the descriptor
// is made blocking again.
int OpenWithoutWaiting(const char* path, int flags, int mode) {
    const int fd = SystemCalls().open(path, flags | O_NONBLOCK, mode);
    if (fd < 0) return fd;
    struct stat st;
    const bool known = SystemCalls().fstat(fd, &st) == 0;
    // The one device SQLite opens by itself is its source of random bytes.
    const bool randomSource = known && S_ISCHR(st.st_mode) && std::strcmp(path, "/dev/urandom") == 0;
    if (!known || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) || randomSource)) {
        SystemCalls().close(fd);
        errno = ENXIO;
        return -1;
    }
    if (!(flags & O_NONBLOCK)) SystemCalls().fcntl(fd, F_SETFL, SystemCalls().fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool Start() {
    // Refused (SQLITE_MISUSE) when SQLite was initialised already: it then keeps its own.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    if (sqlite3_initialize() != SQLITE_OK) return false;
    // Every file layer of the unix kind shares the one table of system calls.
    if (sqlite3_vfs* files = sqlite3_vfs_find("unix"); files && files->iVersion >= 3 && files->xSetSystemCall)
        files->xSetSystemCall(files, "open", reinterpret_cast<sqlite3_syscall_ptr>(&OpenWithoutWaiting));
    return true;
}

}  // namespace

bool StartSqlite() {
    static const bool started = Start();
    return started;
}

}  // namespace tessaro::platform
