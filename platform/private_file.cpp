/*
 * Makes a folder only its owner may enter, and opens or reads regular files at a name without
 * following a link there or waiting on a FIFO. EnsurePrivateDirectory checks what stands at the
 * path with lstat; OpenRegularFile opens without blocking and checks the result with fstat before
 * handing it out; ReadNoFollow builds both read entry points on it, adding owner, mode and
 * link-count checks for a process's own files.
 */
#include "platform/private_file.h"
#include "platform/system_calls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/home.h"
#include "platform/win32_error.h"

namespace tessaro::platform {

long EnsurePrivateDirectory(const std::string& path) {
    std::size_t cut = path.find_last_of('/');
    // A path with no slash, or only a leading one such as "/a", has no parent to make; for "/a/b"
    // the cut is 2 and "/a" is made first.
    if (cut != std::string::npos && cut > 0) {
        long parent = EnsureDirectory(path.substr(0, cut));
        if (parent != 0) return parent;
    }
    // EEXIST is accepted so that an existing entry goes on to the checks below, which decide
    // whether it can be used.
    if (SystemCalls().mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return Win32LastErrno();
    struct stat st;
    // lstat rather than stat: a symbolic link standing at path is not a directory here, so it is
    // refused with 5 instead of followed.
    if (SystemCalls().lstat(path.c_str(), &st) != 0) return Win32LastErrno();
    if (!S_ISDIR(st.st_mode)) return 5;
    // Any mode other than exactly 0700, special bits included, is reset; a chmod failure, such as
    // on a folder of another user, is returned.
    if ((st.st_mode & 07777) != 0700 && SystemCalls().chmod(path.c_str(), 0700) != 0) return Win32LastErrno();
    return 0;
}

int OpenRegularFile(const std::string& path, int flags, long* error) {
    // O_NONBLOCK keeps the open itself from waiting on a FIFO with no writer; O_NOFOLLOW makes a
    // link in the last component fail with ELOOP.
    const int fd = SystemCalls().open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) {
        // ELOOP: a link; ENXIO: a socket, or a FIFO opened for writing that nobody reads.
        *error = errno == ELOOP || errno == ENXIO ? ERROR_CANT_ACCESS_FILE : Win32LastErrno();
        return -1;
    }
    struct stat st;
    if (SystemCalls().fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        SystemCalls().close(fd);
        *error = ERROR_CANT_ACCESS_FILE;
        return -1;
    }
    if (!(flags & O_NONBLOCK)) SystemCalls().fcntl(fd, F_SETFL, SystemCalls().fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    *error = ERROR_SUCCESS;
    return fd;
}

namespace {

long ReadNoFollow(const std::string& path, bool ownOnly, std::string* bytes) {
    bytes->clear();
    long error = ERROR_SUCCESS;
    int fd = OpenRegularFile(path, O_RDONLY, &error);
    // A refusal by OpenRegularFile becomes 5; other errors, such as 2 for a missing file, pass
    // through as they are.
    if (fd < 0) return error == ERROR_CANT_ACCESS_FILE ? 5 : error;
    struct stat st;
    bool refused = SystemCalls().fstat(fd, &st) != 0;
    // A file this process's user wrote: its own, not writable by every user (the group
    // may write under a umask of 002), and no second name of another file.
    if (!refused && ownOnly) refused = st.st_uid != ::geteuid() || (st.st_mode & 002) != 0 || st.st_nlink != 1;
    if (refused) {
        SystemCalls().close(fd);
        return 5;
    }
    // st_size is only a hint; the loop reads until read returns 0, so a file that grows meanwhile
    // is still read whole.
    bytes->reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = RetryOnInterrupt([&] { return SystemCalls().read(fd, buffer, sizeof buffer); });
        if (n < 0) {
            long error = Win32LastErrno();
            SystemCalls().close(fd);
            return error;
        }
        if (n == 0) break;
        bytes->append(buffer, static_cast<std::size_t>(n));
    }
    SystemCalls().close(fd);
    return 0;
}

}  // namespace

long ReadRegularFileNoFollow(const std::string& path, std::string* bytes) {
    return ReadNoFollow(path, false, bytes);
}

long ReadOwnFileNoFollow(const std::string& path, std::string* bytes) {
    return ReadNoFollow(path, true, bytes);
}

}  // namespace tessaro::platform
