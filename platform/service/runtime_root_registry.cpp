/*
 * Keeps, for each account, a list file of the runtime roots placed for it, one real path per line,
 * in a folder that only root may change. Readers trust a list only when that folder passes the
 * only-root check, and they count only lines that begin with '/'. Every change runs under the
 * account-change lock through ChangeListsLocked. A list is always replaced in one rename, so a
 * reader sees either the old list or the new one. ListRootBeforePlacement only adds the root, and
 * RecordPlacedRoot later prunes gone roots from every account's list.
 */
#include "platform/service/runtime_root_registry.h"
#include "platform/system_calls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <sstream>

#include "platform/account_change_lock.h"
#include "platform/folder_entry_names.h"
#include "platform/only_root_may_change.h"
#include "platform/opened_folder.h"
#include "platform/private_file.h"
#include "platform/service_account.h"
#include "platform/win32_error.h"

namespace tessaro::platform {

namespace {

// Readable by every account, so the lists can be read by the account's own processes; only the
// owner, root, may write.
constexpr mode_t kListsFolderMode = 0755;
constexpr mode_t kListMode = 0644;

// When realpath fails, for example because the root does not exist yet, the path is kept as given.
// Otherwise "/srv/a/../b" and "/srv/b" both become one line, "/srv/b".
std::string RealRoot(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return path;
    std::string text(real);
    std::free(real);
    return text;
}

// An account's name as a file name of the lists' folder.
bool ListName(const std::string& account) {
    // Rejects empty names, names holding '/', which would reach outside the folder, and names
    // beginning with '.', which WriteList uses for its temporaries and RecordPlacedRoot skips.
    return !account.empty() && account[0] != '.' && account.find('/') == std::string::npos;
}

// Only absolute paths count: blank lines and anything else are dropped. getline also returns a
// last line that has no newline.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] == '/') lines.push_back(line);
    return lines;
}

// A listed root that is still placed for the account: a folder of root's whose state/ is the
// account's.
bool StillPlaced(const std::string& root, uid_t account) {
    // lstat, so a link at the root or at its state/ never counts as placed.
    struct stat rootStat {}, state {};
    return SystemCalls().lstat(root.c_str(), &rootStat) == 0 && S_ISDIR(rootStat.st_mode) && rootStat.st_uid == 0 &&
           SystemCalls().lstat((root + "/state").c_str(), &state) == 0 && S_ISDIR(state.st_mode) &&
           state.st_uid == account;
}

// The folder of the lists, made root's when missing; refused unless only root may change it
// and the folder above it.
OpenedFolder ListsFolder(std::string* error) {
    // The mkdir results are ignored, since an existing folder is fine; the checks below decide.
    // The parent is checked as well, because an account that could change it could swap the lists'
    // folder.
    SystemCalls().mkdir(kRuntimeRootListsParent, kListsFolderMode);
    SystemCalls().mkdir(kRuntimeRootLists, kListsFolderMode);
    const OpenedFolder parent = OpenedFolder::AtPath(kRuntimeRootListsParent);
    OpenedFolder folder = OpenedFolder::AtPath(kRuntimeRootLists);
    if (!parent || !parent.OnlyRootMayChangeIt() || !folder || !folder.OnlyRootMayChangeIt()) {
        *error = std::string(kRuntimeRootLists) + " is not a folder of root's that only root may change";
        return {};
    }
    return folder;
}

// Writes the list whole under a name of its own (in root's folder, where only root makes
// names), then puts it in place in one step.
long WriteList(int folder, const std::string& name, const std::string& text) {
    // For account "alice" in process 4242 this is ".alice.4242". A leftover from an earlier
    // process with the same id is removed first so that O_EXCL can succeed.
    const std::string temporary = "." + name + "." + std::to_string(::getpid());
    SystemCalls().unlinkat(folder, temporary.c_str(), 0);
    OwnedDescriptor file(
        SystemCalls().openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kListMode));
    long result = file ? WriteAll(file.Get(), text.data(), text.size()) : Win32LastErrno();
    // The mode given to openat is reduced by the umask, so fchmod sets 0644 exactly.
    if (result == ERROR_SUCCESS && SystemCalls().fchmod(file.Get(), kListMode) != 0) result = Win32LastErrno();
    if (result == ERROR_SUCCESS && SystemCalls().renameat(folder, temporary.c_str(), folder, name.c_str()) != 0)
        result = Win32LastErrno();
    // On any failure only the temporary goes; the list already in place is left as it was.
    if (result != ERROR_SUCCESS) SystemCalls().unlinkat(folder, temporary.c_str(), 0);
    return result;
}

// Writes the account's list, with the words of a failure in *error.
bool WriteAccountList(int folder, const std::string& account, const std::string& text, std::string* error) {
    if (const long result = WriteList(folder, account, text); result != ERROR_SUCCESS) {
        *error = AccountRootsList(account) + ": " + ErrorNumberText(result);
        return false;
    }
    return true;
}

// Runs change on the lists' folder under the account-change lock. False with the reason in
// *error.
bool ChangeListsLocked(std::string* error, const std::function<bool(int folder)>& change) {
    const AccountChangeLock lock;
    if (!lock.Held()) {
        *error = lock.Refusal();
        return false;
    }
    // The folder is opened and checked only once the lock is held, so change sees the folder as it
    // is under the lock.
    const OpenedFolder folder = ListsFolder(error);
    return folder && change(folder.fd());
}

}  // namespace

std::string AccountRootsList(const std::string& account) {
    return std::string(kRuntimeRootLists) + "/" + account;
}

std::vector<std::string> OtherRootsOfAccount(const std::string& account, const std::string& root) {
    std::vector<std::string> others;
    if (!ListName(account)) return others;
    const OpenedFolder folder = OpenedFolder::AtPath(kRuntimeRootLists);
    std::string text;
    // A missing list, or a folder that another account could change, yields no other roots rather
    // than an error.
    if (!folder || !folder.OnlyRootMayChangeIt() || ReadRegularFileNoFollow(AccountRootsList(account), &text) != 0)
        return others;
    const std::string own = RealRoot(root);
    for (const std::string& line : Lines(text))
        if (line != own) others.push_back(line);
    return others;
}

std::vector<std::string> PlacedRootsOfAccount(const std::string& account, const std::string& root) {
    std::vector<std::string> placed;
    AccountIdentity identity;
    if (!LookUpAccount(account, identity)) return placed;
    for (const std::string& other : OtherRootsOfAccount(account, root))
        if (StillPlaced(other, identity.uid)) placed.push_back(other);
    return placed;
}

bool AccountServesRuntimeRoots(const std::string& account) {
    if (!ListName(account)) return false;
    const OpenedFolder folder = OpenedFolder::AtPath(kRuntimeRootLists);
    struct stat st {};
    // A link or a non-file carrying the account's name does not count, and neither does a list
    // that another account could change.
    return folder && folder.OnlyRootMayChangeIt() &&
           SystemCalls().fstatat(folder.fd(), account.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
           OnlyRootMayChange(st);
}

bool RecordRuntimeRootAccountUnderLock(const std::string& account, std::string* error) {
    if (!ListName(account)) {
        *error = "the account '" + account + "' cannot be listed";
        return false;
    }
    const OpenedFolder folder = ListsFolder(error);
    if (!folder) return false;
    // An existing list is kept as it is, so the roots it holds are never emptied; only a missing
    // list is written, empty.
    return AccountServesRuntimeRoots(account) || WriteAccountList(folder.fd(), account, "", error);
}

bool RecordRuntimeRootAccount(const std::string& account, std::string* error) {
    const AccountChangeLock lock;
    if (!lock.Held()) {
        *error = lock.Refusal();
        return false;
    }
    return RecordRuntimeRootAccountUnderLock(account, error);
}

bool ListRootBeforePlacement(const std::string& root, const std::string& account, std::string* error) {
    if (!ListName(account)) {
        *error = "the account '" + account + "' cannot be listed";
        return false;
    }
    return ChangeListsLocked(error, [&](int folder) {
        const std::string recorded = RealRoot(root);
        std::string text, listed;
        // The read's result is ignored: a missing list reads as empty, so the first root creates
        // it.
        ReadRegularFileNoFollow(AccountRootsList(account), &text);
        for (const std::string& line : Lines(text)) {
            // Already listed: nothing is written. Otherwise "/a\n/b\n" with root /c becomes
            // "/a\n/b\n/c\n".
            if (line == recorded) return true;
            listed += line + "\n";
        }
        return WriteAccountList(folder, account, listed + recorded + "\n", error);
    });
}

bool RecordPlacedRoot(const std::string& root, const std::string& account, std::string* error) {
    AccountIdentity identity;
    if (!ListName(account) || !LookUpAccount(account, identity)) {
        *error = "the account '" + account + "' cannot be listed";
        return false;
    }
    return ChangeListsLocked(error, [&](int folder) {
        const std::string recorded = RealRoot(root);
        std::vector<std::string> names;
        FolderEntryNames(folder, &names);
        for (const std::string& name : names) {
            // Names are never empty. Temporaries and the account's own list are skipped here; its
            // own list is handled after the loop.
            if (name[0] == '.' || name == account) continue;
            // The list of an account that is gone goes too; a root placed before for another
            // account is that account's no longer, and a root that has gone is nobody's.
            AccountIdentity other;
            // An account that LookUpAccount no longer finds loses its list outright.
            if (!LookUpAccount(name, other)) {
                SystemCalls().unlinkat(folder, name.c_str(), 0);
                continue;
            }
            std::string text;
            if (ReadRegularFileNoFollow(AccountRootsList(name), &text) != 0) continue;
            std::string kept;
            for (const std::string& line : Lines(text))
                if (line != recorded && StillPlaced(line, other.uid)) kept += line + "\n";
            // Written only when something was dropped. A failure here is ignored and does not stop
            // the account's own list from being written.
            if (kept != text) WriteList(folder, name, kept);
        }
        std::string text, listed;
        ReadRegularFileNoFollow(AccountRootsList(account), &text);
        // The recorded root moves to the end. For example "/c\n/a\n", with /c recorded and /a no
        // longer placed, becomes "/c\n".
        for (const std::string& line : Lines(text))
            if (line != recorded && StillPlaced(line, identity.uid)) listed += line + "\n";
        return WriteAccountList(folder, account, listed + recorded + "\n", error);
    });
}

}  // namespace tessaro::platform
