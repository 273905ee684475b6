/*
 * Maps each FileLockKind to a readable name and to whether it needs write access, and builds the
 * closure a LockHoldingProcess runs in its child to take that lock without blocking. The closure
 * opens the file for writing only for the two exclusive kinds that require it, makes the one call
 * the kind names, and returns whether that call succeeded. It leaves the descriptor open, so the
 * lock lasts until the process ends.
 */
#include "tests/common/file_lock_kinds.h"

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tessaro::test {

const std::vector<FileLockKind>& FileLockKinds() {
    // Six entries, with the leases left out; the static is built on the first call and returned by
    // reference after that.
    static const std::vector<FileLockKind> kinds{
        FileLockKind::FlockShared,       FileLockKind::FlockExclusive,       FileLockKind::RecordShared,
        FileLockKind::RecordExclusive,   FileLockKind::DescriptionShared,    FileLockKind::DescriptionExclusive,
    };
    return kinds;
}

std::string FileLockKindName(FileLockKind kind) {
    switch (kind) {
        case FileLockKind::FlockShared: return "flock shared";
        case FileLockKind::FlockExclusive: return "flock exclusive";
        case FileLockKind::RecordShared: return "record lock shared (fcntl)";
        case FileLockKind::RecordExclusive: return "record lock exclusive (lockf)";
        case FileLockKind::DescriptionShared: return "open-file-description lock shared";
        case FileLockKind::DescriptionExclusive: return "open-file-description lock exclusive";
        case FileLockKind::ReadLease: return "read lease";
        case FileLockKind::WriteLease: return "write lease";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

bool FileLockKindNeedsWriter(FileLockKind kind) {
    return kind == FileLockKind::RecordExclusive || kind == FileLockKind::DescriptionExclusive ||
           kind == FileLockKind::ReadLease || kind == FileLockKind::WriteLease;
}

std::function<bool()> TakeFileLock(const std::string& path, FileLockKind kind) {
    return [path, kind] {
        const bool writes = kind == FileLockKind::RecordExclusive || kind == FileLockKind::DescriptionExclusive;
        // O_NOFOLLOW makes open fail on a symbolic link rather than follow it, so the lock lands
        // on the path itself.
        const int fd = ::open(path.c_str(), (writes ? O_WRONLY : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return false;
        // Zero-initialised, so l_start and l_len are 0 and the range runs from the start of the
        // file to its end.
        struct flock lock {};
        lock.l_whence = SEEK_SET;
        switch (kind) {
            case FileLockKind::FlockShared: return ::flock(fd, LOCK_SH | LOCK_NB) == 0;
            case FileLockKind::FlockExclusive: return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            case FileLockKind::RecordShared:
                lock.l_type = F_RDLCK;
                return ::fcntl(fd, F_SETLK, &lock) == 0;
            case FileLockKind::RecordExclusive: return ::lockf(fd, F_TLOCK, 0) == 0;
            case FileLockKind::DescriptionShared:
                lock.l_type = F_RDLCK;
                return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
            case FileLockKind::DescriptionExclusive:
                lock.l_type = F_WRLCK;
                return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
            case FileLockKind::ReadLease:
            case FileLockKind::WriteLease:
                ::signal(SIGIO, SIG_IGN);
                return ::fcntl(fd, F_SETLEASE, kind == FileLockKind::ReadLease ? F_RDLCK : F_WRLCK) == 0;
        }
        return false;
    };
}

}  // namespace tessaro::test
