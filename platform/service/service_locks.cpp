/*
 * Tests and takes the open-file-description locks of a service's folder. ServiceLockHeld only asks
 * and holds nothing; TakeServiceLock places the running service's lock without waiting; StartLock
 * opens or makes start.lock and waits for it, recording each failure with ScmFail so its caller
 * only checks Held().
 */
#include "platform/service/service_locks.h"
#include "platform/system_calls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/lock_wait.h"
#include "platform/service/service_error.h"
#include "platform/service/service_files.h"
#include "platform/service/service_folders.h"
#include "platform/win32_error.h"

namespace tessaro::platform {

namespace {

// Length 0 from offset 0 covers the whole file, however it grows.
struct flock WholeFileLock(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return lock;
}

}  // namespace

bool ServiceLockHeld(int folder, bool* looked) {
    OwnedDescriptor fd(OpenServiceRecord(folder, kServiceLockFile, O_RDONLY | O_NONBLOCK));
    struct flock lock = WholeFileLock(F_WRLCK);
    // The query leaves l_type F_UNLCK only when no other description holds a conflicting lock; a
    // failed open or query counts as not held, with *looked false.
    const bool asked = fd && SystemCalls().fcntl_lock(fd.Get(), F_OFD_GETLK, &lock) == 0;
    if (looked) *looked = asked;
    return asked && lock.l_type != F_UNLCK;
}

bool TakeServiceLock(int fd) {
    struct flock lock = WholeFileLock(F_WRLCK);
    return SystemCalls().fcntl_lock(fd, F_OFD_SETLK, &lock) == 0;
}

StartLock::StartLock(int folder, const std::string& dir, uid_t owner, gid_t group, std::chrono::milliseconds wait) {
    const std::string path = dir + "/" + kServiceStartLockFile;
    fd_.Reset(OpenServiceRecord(folder, kServiceStartLockFile, O_RDONLY | O_NONBLOCK));
    // Only a missing file is made, with the given owner and group; other open failures go to the
    // error below.
    if (!fd_ && errno == ENOENT) {
        MakeServiceRecord(folder, kServiceStartLockFile, "", ServiceEntryMode(kServiceStartLockFile), owner, group);
        fd_.Reset(OpenServiceRecord(folder, kServiceStartLockFile, O_RDONLY | O_NONBLOCK));
    }
    if (!fd_) {
        ScmFail(Win32LastErrno(), path + " could not be opened");
        return;
    }
    if (LockWithin(fd_.Get(), wait)) {
        held_ = true;
        return;
    }
    if (errno != EWOULDBLOCK) {
        ScmFail(Win32LastErrno(), path + " could not be locked");
        return;
    }
    ScmFail(ERROR_SERVICE_DATABASE_LOCKED, "the start lock " + path + " is " + HeldTooLongWords(fd_.Get(), wait));
}

}  // namespace tessaro::platform
