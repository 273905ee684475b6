#include "platform/shared_file.h"
#include "platform/system_calls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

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

// How long a line waits for its turn at the log. Setting a log aside holds the turn for a few
// renames; a stranger who holds it longer costs each line this wait, and the line is written
// all the same (it is lost only if the log is set aside twice meanwhile).
constexpr std::chrono::milliseconds kLogTurnWait{20};
constexpr std::chrono::microseconds kLogTurnPoll{200};
// A line that finds the log set aside between its open and its turn opens the new file; this
// many times at most, then it is written where it stands.
constexpr int kLogReopens = 8;

// Takes the lock (LOCK_SH or LOCK_EX) on the opened log within kLogTurnWait.
bool TakeLogTurn(int fd, int kind) {
    const auto deadline = std::chrono::steady_clock::now() + kLogTurnWait;
    for (;;) {
        if (SystemCalls().flock(fd, kind | LOCK_NB) == 0) return true;
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kLogTurnPoll);
    }
}

// True when fd is the file path names now.
bool IsNamedFile(int fd, const std::string& path) {
    struct stat opened {};
    struct stat named {};
    return SystemCalls().fstat(fd, &opened) == 0 && SystemCalls().stat(path.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// The log as path names it now, with a writer's turn (a shared lock) taken when it could be:
// while a line holds it, the file cannot be set aside, so the line lands in the log or in the
// copy set aside after it, never in a copy already replaced. -1 when there is no log to write.
int OpenLogForLine(const std::string& path, bool create, bool* turn) {
    for (int reopen = 0;; ++reopen) {
        const int fd = create ? OpenShared(path, O_WRONLY | O_APPEND | O_CREAT)
                              : SystemCalls().open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0) return -1;
        *turn = TakeLogTurn(fd, LOCK_SH);
        if (!*turn || reopen == kLogReopens || IsNamedFile(fd, path)) return fd;
        // Set aside since it was opened (or removed): the line goes to the file that has the name.
        SystemCalls().flock(fd, LOCK_UN);
        SystemCalls().close(fd);
    }
}

// fd is open on the log that has reached its bound. The old file takes the set-aside name and
// a new empty one the log's name, each in one rename, so that the log's name is never missing:
// a writer that does not create the log (the engine's request log) finds it at every moment.
// The exclusive turn waits for the lines being written; of several writers that saw the bound,
// the first sets the log aside and the others find the name on another file. The new file's
// turn is held until the copy has its name, so the next setting aside waits for this one.
void SetAsideLog(int fd, const std::string& path) {
    if (!TakeLogTurn(fd, LOCK_EX)) return;
    if (IsNamedFile(fd, path)) {
        const std::string aside = SetAsideLogName(path);
        const std::string asideNext = aside + ".next";
        const std::string fresh = path + ".next";
        // Left by a writer that ended half way: no one else uses these names.
        SystemCalls().unlink(asideNext.c_str());
        SystemCalls().unlink(fresh.c_str());
        if (SystemCalls().link(path.c_str(), asideNext.c_str()) == 0) {
            const int next = OpenShared(fresh, O_WRONLY | O_CREAT | O_EXCL);
            if (next >= 0 && SystemCalls().flock(next, LOCK_EX | LOCK_NB) == 0 &&
                SystemCalls().rename(fresh.c_str(), path.c_str()) == 0) {
                SystemCalls().rename(asideNext.c_str(), aside.c_str());
            } else {
                SystemCalls().unlink(asideNext.c_str());
                SystemCalls().unlink(fresh.c_str());
            }
            if (next >= 0) SystemCalls().close(next);
        } else if (SystemCalls().rename(path.c_str(), aside.c_str()) == 0) {
            // A file system without links: the name is missing between the two steps.
            const int next = OpenShared(path, O_WRONLY | O_CREAT | O_EXCL);
            if (next >= 0) SystemCalls().close(next);
        }
    }
    SystemCalls().flock(fd, LOCK_UN);
}

}  // namespace

bool AppendToLog(const std::string& path, const std::string& data, unsigned long long setAsideBytes, bool create) {
    bool turn = false;
    const int fd = OpenLogForLine(path, create, &turn);
    if (fd < 0) return false;
    const ssize_t n = SystemCalls().write(fd, data.data(), data.size());
    const int writeError = errno;
    struct stat written {};
    const bool full = setAsideBytes > 0 && SystemCalls().fstat(fd, &written) == 0 && S_ISREG(written.st_mode) &&
                      static_cast<unsigned long long>(written.st_size) >= setAsideBytes;
    if (turn) SystemCalls().flock(fd, LOCK_UN);
    if (full) SetAsideLog(fd, path);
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
