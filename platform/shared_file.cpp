#include "platform/shared_file.h"
#include "platform/system_calls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tessaro::platform {

int OpenShared(const std::string& path, int flags) {
    flags |= O_CLOEXEC;
    if ((flags & O_CREAT) == 0) return SystemCalls().open(path.c_str(), flags);
    // The common case first: the file is there.
    int fd = SystemCalls().open(path.c_str(), flags & ~(O_CREAT | O_EXCL));
    if (fd >= 0) {
        if (flags & O_EXCL) {
            SystemCalls().close(fd);
            errno = EEXIST;
            return -1;
        }
        return fd;
    }
    if (errno != ENOENT) return -1;
    fd = SystemCalls().open(path.c_str(), flags | O_EXCL, kSharedFileMode);
    if (fd >= 0) {
        SystemCalls().fchmod(fd, kSharedFileMode);  // the umask must not narrow the group's access
        return fd;
    }
    if (errno == EEXIST && (flags & O_EXCL) == 0) return SystemCalls().open(path.c_str(), flags & ~O_CREAT);
    return -1;
}

bool AppendShared(const std::string& path, const std::string& data) {
    int fd = OpenShared(path, O_WRONLY | O_APPEND | O_CREAT);
    if (fd < 0) return false;
    ssize_t n = SystemCalls().write(fd, data.data(), data.size());
    SystemCalls().close(fd);
    return n == static_cast<ssize_t>(data.size());
}

bool AppendToExisting(const std::string& path, const std::string& data) {
    int fd = SystemCalls().open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return false;
    ssize_t n = SystemCalls().write(fd, data.data(), data.size());
    SystemCalls().close(fd);
    return n == static_cast<ssize_t>(data.size());
}

std::string SetAsideLogName(const std::string& path) {
    return path + ".1";
}

namespace {

// fd is open on the log that has reached its bound. The lock keeps two writers that both saw
// the bound from setting aside twice (the second would set aside the new file, and replace
// the first's copy); a writer that finds it taken leaves the work to its holder, and one that
// finds the name already on another file has come after it.
void SetAsideLog(int fd, const std::string& path) {
    if (SystemCalls().flock(fd, LOCK_EX | LOCK_NB) != 0) return;
    struct stat opened {};
    struct stat named {};
    if (SystemCalls().fstat(fd, &opened) == 0 && SystemCalls().stat(path.c_str(), &named) == 0 &&
        opened.st_dev == named.st_dev && opened.st_ino == named.st_ino &&
        SystemCalls().rename(path.c_str(), SetAsideLogName(path).c_str()) == 0) {
        const int fresh = OpenShared(path, O_WRONLY | O_CREAT | O_EXCL);
        if (fresh >= 0) SystemCalls().close(fresh);
    }
    SystemCalls().flock(fd, LOCK_UN);
}

}  // namespace

bool AppendToLog(const std::string& path, const std::string& data, unsigned long long setAsideBytes, bool create) {
    const int fd = create ? OpenShared(path, O_WRONLY | O_APPEND | O_CREAT)
                          : SystemCalls().open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return false;
    const ssize_t n = SystemCalls().write(fd, data.data(), data.size());
    const int writeError = errno;
    struct stat written {};
    if (setAsideBytes > 0 && SystemCalls().fstat(fd, &written) == 0 && S_ISREG(written.st_mode) &&
        static_cast<unsigned long long>(written.st_size) >= setAsideBytes)
        SetAsideLog(fd, path);
    SystemCalls().close(fd);
    errno = writeError;
    return n == static_cast<ssize_t>(data.size());
}

bool TouchShared(const std::string& path) {
    int fd = OpenShared(path, O_WRONLY | O_CREAT);
    if (fd < 0) return false;
    SystemCalls().close(fd);
    return true;
}

}  // namespace tessaro::platform
