/*
 * Takes the account-change lock by opening a chain of descriptors: the parent folder, the lock
 * folder below it (made if missing) and the lock file inside it. After each open it checks that
 * only root can change or open what was opened. Every check uses the stat of the opened descriptor
 * itself, so what is checked is what gets locked. A failed step stores a reason in refusal_ and
 * returns with held_ false; held_ is set only when the lock is taken within the wait.
 */
#include "platform/account_change_lock.h"
#include "platform/system_calls.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/lock_wait.h"
#include "platform/opened_folder.h"
#include "platform/service_account.h"

namespace tessaro::platform {

namespace {

constexpr mode_t kRootOnly = 0700;
constexpr mode_t kRootOnlyFile = 0600;

std::string ModeWords(mode_t mode) {
    char octal[8];
    // Masks off the file-type bits and prints four octal digits, e.g. a folder of mode 040755
    // gives "0755"; eight bytes hold those digits and the terminator.
    std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode & 07777));
    return octal;
}

// Root's, changed by nobody else, and opened by nobody else either (a lock needs no more than
// a descriptor opened for reading).
bool OnlyRootMayOpen(const struct stat& st) {
    // 077 covers every group and other permission bit, so even read access by another account is
    // refused.
    return OnlyRootMayChange(st) && (st.st_mode & 077) == 0;
}

std::string NotRootsAlone(const std::string& path, const struct stat& st) {
    return path + " is not root's alone (the account '" + AccountName(st.st_uid) + "', mode " + ModeWords(st.st_mode) +
           "), so another account could hold the lock root takes while it makes an account: remove it, and the "
           "next installation makes it afresh";
}

}  // namespace

AccountChangeLock::AccountChangeLock(const std::string& folder, std::chrono::milliseconds wait) {
    // The folder must be absolute: "/run/tessaro" splits into "/run" and "tessaro", and a folder
    // right under the root, like "/x", gets "/" as its parent.
    const std::size_t slash = folder.rfind('/');
    const std::string parent = slash == 0 ? "/" : folder.substr(0, slash);
    const std::string name = folder.substr(slash + 1);
    const OpenedFolder above = OpenedFolder::AtPath(parent);
    struct stat st {};
    if (!above || !above.Look(&st)) {
        refusal_ = parent + ": " + std::strerror(errno);
        return;
    }
    if (!OnlyRootMayChange(st)) {
        refusal_ = parent + " is a folder another account may change (the account '" + AccountName(st.st_uid) +
                   "', mode " + ModeWords(st.st_mode) + "), where root keeps no lock of its own";
        return;
    }
    // EEXIST is accepted so an existing folder is used, but only after the checks below on what
    // was actually opened.
    if (SystemCalls().mkdirat(above.fd(), name.c_str(), kRootOnly) != 0 && errno != EEXIST) {
        refusal_ = folder + " could not be made: " + std::strerror(errno);
        return;
    }
    // Opened relative to the parent's descriptor, so the stat below describes this very folder.
    const OpenedFolder own = OpenedFolder::At(above.fd(), name);
    if (!own || !own.Look(&st)) {
        refusal_ = folder + " is no folder: " + std::strerror(errno);
        return;
    }
    if (!S_ISDIR(st.st_mode) || !OnlyRootMayChange(st)) {
        refusal_ = NotRootsAlone(folder, st);
        return;
    }
    const std::string path = folder + "/" + kAccountChangeLockFile;
    // O_NOFOLLOW refuses a link in place of the file, and O_NONBLOCK keeps the open itself from
    // waiting; read access is all the lock needs.
    fd_.Reset(SystemCalls().openat(own.fd(), kAccountChangeLockFile,
                                   O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kRootOnlyFile));
    if (!fd_ || SystemCalls().fstat(fd_.Get(), &st) != 0) {
        refusal_ = path + ": " + std::strerror(errno);
        return;
    }
    if (!S_ISREG(st.st_mode) || !OnlyRootMayOpen(st)) {
        refusal_ = NotRootsAlone(path, st);
        return;
    }
    if (LockWithin(fd_.Get(), wait)) {
        held_ = true;
        return;
    }
    // EWOULDBLOCK means another holder kept the lock past wait, described by HeldTooLongWords; any
    // other errno is a failure of the lock call itself.
    refusal_ = errno == EWOULDBLOCK ? "the lock " + path + " root takes while it makes an account is " +
                                          HeldTooLongWords(fd_.Get(), wait)
                                    : path + " could not be locked: " + std::strerror(errno);
}

}  // namespace tessaro::platform
