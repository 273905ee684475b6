#include "platform/service/service_locks.h"
#include "platform/system_calls.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

#include "platform/file_ops.h"
#include "platform/service/service_error.h"
#include "platform/service/service_files.h"
#include "platform/service/service_folders.h"
#include "platform/service_account.h"
#include "platform/win32_error.h"

namespace tessaro::platform {

namespace {

constexpr std::chrono::milliseconds kStartLockPoll{20};

struct flock WholeFileLock(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return lock;
}

// A line of /proc/self/status-like text that starts with key, without the key.
std::string ValueAfter(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(key, 0) == 0) return line.substr(key.size());
    return {};
}

// "process 1234 (tsscm) of the account 'tessaro'", as far as /proc tells.
std::string ProcessInWords(long pid) {
    if (pid <= 0) return "a process that does not say which (a lock of an open file description)";
    const std::string proc = "/proc/" + std::to_string(pid);
    std::string comm, status;
    ReadWholeFile(proc + "/comm", &comm);
    while (!comm.empty() && comm.back() == '\n') comm.pop_back();
    // A process names itself: what is no plain character stays out of a line of words.
    for (char& c : comm)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) c = '?';
    std::string words = "process " + std::to_string(pid) + (comm.empty() ? "" : " (" + comm + ")");
    if (ReadWholeFile(proc + "/status", &status) == ERROR_SUCCESS) {
        std::istringstream uids(ValueAfter(status, "Uid:"));
        unsigned long real = 0;
        if (uids >> real) words += " of the account '" + AccountName(static_cast<uid_t>(real)) + "'";
    }
    return words;
}

}  // namespace

bool ServiceLockHeld(int folder) {
    OwnedDescriptor fd(OpenServiceRecord(folder, kServiceLockFile, O_RDONLY | O_NONBLOCK));
    if (!fd) return false;
    struct flock lock = WholeFileLock(F_WRLCK);
    return SystemCalls().fcntl_lock(fd.Get(), F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

bool TakeServiceLock(int fd) {
    struct flock lock = WholeFileLock(F_WRLCK);
    return SystemCalls().fcntl_lock(fd, F_OFD_SETLK, &lock) == 0;
}

std::string LockHolders(int fd) {
    struct stat st {};
    std::string locks;
    if (SystemCalls().fstat(fd, &st) != 0 || ReadWholeFile("/proc/locks", &locks) != ERROR_SUCCESS) return {};
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; a waiter's line has "->" after the number.
    std::string holders;
    std::istringstream lines(locks);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, pid, where;
        if (!(fields >> number >> kind) || kind == "->" || !(fields >> mode >> access >> pid >> where)) continue;
        // The device's numbers are written with two hex digits at least.
        unsigned long long deviceMajor = 0, deviceMinor = 0, inode = 0;
        if (std::sscanf(where.c_str(), "%llx:%llx:%llu", &deviceMajor, &deviceMinor, &inode) != 3) continue;
        if (deviceMajor != major(st.st_dev) || deviceMinor != minor(st.st_dev) || inode != st.st_ino) continue;
        holders += (holders.empty() ? "" : ", ") + ProcessInWords(std::strtol(pid.c_str(), nullptr, 10)) + " (" +
                   kind + " " + access + ")";
    }
    return holders;
}

StartLock::StartLock(int folder, const std::string& dir, uid_t owner, gid_t group, std::chrono::milliseconds wait) {
    const std::string path = dir + "/" + kServiceStartLockFile;
    fd_.Reset(OpenServiceRecord(folder, kServiceStartLockFile, O_RDONLY | O_NONBLOCK));
    if (!fd_ && errno == ENOENT) {
        MakeServiceRecord(folder, kServiceStartLockFile, "", ServiceEntryMode(kServiceStartLockFile), owner, group);
        fd_.Reset(OpenServiceRecord(folder, kServiceStartLockFile, O_RDONLY | O_NONBLOCK));
    }
    if (!fd_) {
        ScmFail(Win32LastErrno(), path + " could not be opened");
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // A lock needs only a descriptor opened for reading.
        if (SystemCalls().flock(fd_.Get(), LOCK_EX | LOCK_NB) == 0) {
            held_ = true;
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            ScmFail(Win32LastErrno(), path + " could not be locked");
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(kStartLockPoll);
    }
    const std::string holders = LockHolders(fd_.Get());
    ScmFail(ERROR_SERVICE_DATABASE_LOCKED,
            "the start lock " + path + " is held by " +
                (holders.empty() ? std::string("a process this one may not name") : holders) +
                ", and was not let go within " +
                (wait.count() % 1000 == 0 ? std::to_string(wait.count() / 1000) + " s"
                                          : std::to_string(wait.count()) + " ms"));
}

}  // namespace tessaro::platform
