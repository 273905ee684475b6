/*
 * Takes an exclusive whole-file lock within a bounded wait and, when it cannot, names the lock's
 * holders. LockWithin retries a non-blocking flock every kLockPoll until the deadline passes.
 * LockHolders stats the descriptor and keeps the /proc/locks lines whose device and inode match
 * it. It turns each holder's pid into words through ProcessInWords, which reads /proc/<pid>/comm
 * and the real uid from /proc/<pid>/status. HeldTooLongWords joins those holders and the wait into
 * the tail of an error message.
 */
#include "platform/lock_wait.h"
#include "platform/system_calls.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "platform/file_ops.h"
#include "platform/service_account.h"
#include "platform/win32_error.h"

namespace tessaro::platform {

namespace {

// The pause between tries. With a wait of zero, LockWithin still makes exactly one try before it
// gives up.
constexpr std::chrono::milliseconds kLockPoll{20};

// A line of /proc/self/status-like text that starts with key, without the key.
std::string ValueAfter(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(key, 0) == 0) return line.substr(key.size());
    return {};
}

// "process 1234 (tsscm) of the account 'tessaro'", as far as /proc tells.
std::string ProcessInWords(long pid) {
    // A pid that is not positive names no process, so /proc is not read for it.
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
        // The first number after "Uid:" is the real uid; without one, no account is named.
        if (uids >> real) words += " of the account '" + AccountName(static_cast<uid_t>(real)) + "'";
    }
    return words;
}

}  // namespace

bool LockWithin(int fd, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (SystemCalls().flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        // Any other failure ends the wait at once, with flock's own errno.
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= deadline) {
            // Set here because the last try may have failed with EINTR, and the caller must still
            // see EWOULDBLOCK.
            errno = EWOULDBLOCK;
            return false;
        }
        std::this_thread::sleep_for(kLockPoll);
    }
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
        // A waiter's line has "->" as its second field and is skipped, so only holders are listed.
        if (!(fields >> number >> kind) || kind == "->" || !(fields >> mode >> access >> pid >> where)) continue;
        // The device's numbers are written with two hex digits at least.
        unsigned long long deviceMajor = 0, deviceMinor = 0, inode = 0;
        // "08:01:5678" gives major 8 and minor 1 (read as hex) and inode 5678 (read as decimal).
        if (std::sscanf(where.c_str(), "%llx:%llx:%llu", &deviceMajor, &deviceMinor, &inode) != 3) continue;
        if (deviceMajor != major(st.st_dev) || deviceMinor != minor(st.st_dev) || inode != st.st_ino) continue;
        holders += (holders.empty() ? "" : ", ") + ProcessInWords(std::strtol(pid.c_str(), nullptr, 10)) + " (" +
                   kind + " " + access + ")";
    }
    return holders;
}

std::string HeldTooLongWords(int fd, std::chrono::milliseconds wait) {
    const std::string holders = LockHolders(fd);
    // A wait of 10000 ms prints "10 s" and one of 1500 ms prints "1500 ms".
    return "held by " + (holders.empty() ? std::string("a process this one may not name") : holders) +
           ", and was not let go within " +
           (wait.count() % 1000 == 0 ? std::to_string(wait.count() / 1000) + " s" : std::to_string(wait.count()) + " ms");
}

}  // namespace tessaro::platform
