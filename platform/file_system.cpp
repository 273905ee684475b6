/*
 * Answers questions about files by path through the SystemCalls() wrapper, and makes whole-file
 * changes: create, write, remove and change mode. Failures of those changes come back as Windows
 * error numbers built from errno. Each function closes any descriptor it opens, except
 * OpenForOverwrite and OpenForReading, which hand their descriptor to the caller.
 * ChangesAreAllSeen reads a folder's file system type with statfs and passes it to
 * ChangesAreAllSeenOn.
 */
#include "platform/file_system.h"
#include "platform/system_calls.h"
#include "platform/win32_error.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace tessaro::platform {

FileKind GetFileKind(const std::string& path) {
    struct stat st;
    // stat follows symbolic links, so a link to a folder counts as Directory; any stat failure,
    // not only a missing path, gives Missing.
    if (SystemCalls().stat(path.c_str(), &st) != 0) return FileKind::Missing;
    if (S_ISDIR(st.st_mode)) return FileKind::Directory;
    if (S_ISREG(st.st_mode)) return FileKind::Regular;
    return FileKind::Other;
}

std::uint64_t RegularFileSize(const std::string& path) {
    struct stat st;
    // A zero or negative st_size also gives 0, so an empty file and a failure look the same to the
    // caller.
    if (SystemCalls().stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

std::uint64_t ReadableFileSize(const std::string& path) {
    // O_NONBLOCK keeps open from waiting for a writer when path is a FIFO; fstat then examines the
    // very file opened, whose read permission open has already checked.
    int fd = SystemCalls().open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat st;
    std::uint64_t size =
        SystemCalls().fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    SystemCalls().close(fd);
    return size;
}

long CreateNewFile(const std::string& path, unsigned mode) {
    // O_EXCL makes the open fail when path exists, even as a symbolic link, so an existing file is
    // never opened or emptied.
    int fd = SystemCalls().open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) return Win32LastErrno();
    // Only the creation matters: the descriptor is closed at once and close's result is not looked
    // at.
    SystemCalls().close(fd);
    return ERROR_SUCCESS;
}

int OpenForOverwrite(const std::string& path, unsigned mode) {
    return SystemCalls().open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, static_cast<mode_t>(mode));
}

int OpenForReading(const std::string& path) {
    return SystemCalls().open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

long WriteFileFromStart(const std::string& path, const void* data, std::size_t n, bool keepRest) {
    // Without O_TRUNC, the bytes of a longer existing file past n stay in place.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (keepRest ? 0 : O_TRUNC);
    int fd = SystemCalls().open(path.c_str(), flags, 0660);
    if (fd < 0) return Win32LastErrno();
    // On a write failure the descriptor is still closed, but the write's own error is returned,
    // not close's.
    if (long err = WriteAllAt(fd, data, n, 0); err != ERROR_SUCCESS) {
        SystemCalls().close(fd);
        return err;
    }
    // A failing close is reported as well, because errors of delayed writes can first show there.
    return SystemCalls().close(fd) == 0 ? ERROR_SUCCESS : Win32LastErrno();
}

long RemoveFile(const std::string& path) {
    return SystemCalls().unlink(path.c_str()) == 0 ? ERROR_SUCCESS : Win32LastErrno();
}

long RemoveEmptyDirectory(const std::string& path) {
    return SystemCalls().rmdir(path.c_str()) == 0 ? ERROR_SUCCESS : Win32LastErrno();
}

bool FileTimeSeconds(const std::string& path, std::int64_t* seconds) {
    struct stat st {};
    if (SystemCalls().stat(path.c_str(), &st) != 0) return false;
    *seconds = static_cast<std::int64_t>(st.st_mtime);
    return true;
}

bool SetFileMode(const std::string& path, unsigned mode) {
    return SystemCalls().chmod(path.c_str(), static_cast<mode_t>(mode)) == 0;
}

bool ChangesAreAllSeen(const std::string& folder) {
    struct statfs fs;
    // A failed statfs answers false, the same answer as for a file system whose changes may go
    // unseen.
    return SystemCalls().statfs(folder.c_str(), &fs) == 0 && ChangesAreAllSeenOn(static_cast<unsigned long>(fs.f_type));
}

bool ChangesAreAllSeenOn(unsigned long fileSystemType) {
    // Any type not listed below counts as one where changes may go unseen.
    switch (fileSystemType) {
        case 0xEF53UL:      // ext2/3/4
        case 0x58465342UL:  // xfs
        case 0x9123683EUL:  // btrfs
        case 0x01021994UL:  // tmpfs
        case 0x794C7630UL:  // overlay
        case 0x858458F6UL:  // ramfs
        case 0xF2F52010UL:  // f2fs
            return true;
        default:
            return false;
    }
}

}  // namespace tessaro::platform
