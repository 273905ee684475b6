#include "platform/runtime_root_owner.h"
#include "platform/system_calls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/folder_entry_names.h"
#include "platform/home.h"
#include "platform/runtime_root_layout.h"

namespace tessaro::platform {

namespace {

constexpr int kMaxDepth = 64;
// What an earlier version kept directly in the root folder.
constexpr const char* kOldStoreFiles[] = {"registry.db", "registry.db-wal", "registry.db-shm", "registry.db-journal"};
constexpr const char* kOldServeLock = "serve.lock";

std::string Child(const std::string& relative, const std::string& name) {
    return relative.empty() ? name : relative + "/" + name;
}

bool RootsFolder(int parent, const std::string& name) {
    struct stat st {};
    return SystemCalls().fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == 0;
}

class RootPlacer {
public:
    RootPlacer(const AccountIdentity& account, gid_t webGroup) : account_(account), webGroup_(webGroup) {}

    // Places the opened folder by its row and then what it holds.
    bool PlaceFolder(int fd, const std::string& relative, int depth) {
        const RootLayoutEntry* row = RootLayoutFor(relative);
        if (!Apply(fd, row)) return Fail(relative);
        if (depth > kMaxDepth) return true;
        std::vector<std::string> names;
        if (!FolderEntryNames(fd, &names)) return Fail(relative);
        bool ok = true;
        for (const std::string& name : names) {
            const std::string child = Child(relative, name);
            // What the table does not know directly in the root is left as it is; the programs
            // folders of root's are placed by their installation (another account's, or a link,
            // is taken or removed like every entry of root's).
            if (relative.empty() && (!RootLayoutFor(child) || ((child == "bin" || child == "lib") && RootsFolder(fd, name))))
                continue;
            ok = PlaceEntry(fd, name, child, depth) && ok;
        }
        return ok;
    }

    const std::string& error() const { return error_; }

private:
    bool PlaceEntry(int parent, const std::string& name, const std::string& relative, int depth) {
        struct stat st {};
        if (SystemCalls().fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT || Fail(relative);
        const RootLayoutEntry* row = RootLayoutFor(relative);
        const bool roots = !row || row->owner == RootParty::Root;
        if (S_ISDIR(st.st_mode)) {
            int fd = SystemCalls().openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) return errno == ENOENT || Fail(relative);
            bool ok = PlaceFolder(fd, relative, depth + 1);
            SystemCalls().close(fd);
            return ok;
        }
        // A name where root keeps a folder or a file of its own but something else lies
        // (a link above all): it goes, and never leads anywhere.
        if (roots && (S_ISLNK(st.st_mode) || (row && row->folder))) {
            return SystemCalls().unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT || Fail(relative);
        }
        // A second name of another account's file (a hard link made into the root) is not
        // the root's to give away.
        if (st.st_nlink > 1 && st.st_uid != OwnerOf(row)) return true;
        if (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode)) {
            // Opened without following a link, so the change lands on what was looked at.
            int fd = SystemCalls().openat(parent, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (fd < 0) return errno == ENOENT || Fail(relative);
            struct stat opened {};
            bool ok = SystemCalls().fstat(fd, &opened) == 0 &&
                      !(opened.st_nlink > 1 && opened.st_uid != OwnerOf(row)) ? Apply(fd, row) : true;
            SystemCalls().close(fd);
            return ok || Fail(relative);
        }
        // Sockets, links and the rest: the entry itself, through a descriptor of what is there
        // now, judged again (the account may have swapped the name since it was looked at).
        int fd = SystemCalls().openat(parent, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return errno == ENOENT || Fail(relative);
        struct stat opened {};
        bool ok = SystemCalls().fstat(fd, &opened) == 0;
        if (ok && !(opened.st_nlink > 1 && opened.st_uid != OwnerOf(row)))
            ok = SystemCalls().fchownat(fd, "", OwnerOf(row), GroupOf(row), AT_EMPTY_PATH) == 0;
        SystemCalls().close(fd);
        return ok || Fail(relative);
    }

    uid_t OwnerOf(const RootLayoutEntry* row) const {
        return row && row->owner == RootParty::Account ? account_.uid : 0;
    }

    gid_t GroupOf(const RootLayoutEntry* row) const {
        if (!row || row->group == RootParty::Root) return 0;
        return row->group == RootParty::WebGroup ? webGroup_ : account_.gid;
    }

    bool Apply(int fd, const RootLayoutEntry* row) {
        if (SystemCalls().fchown(fd, OwnerOf(row), GroupOf(row)) != 0) return false;
        // The mode goes on after the owner: a change of owner clears the set-group bit.
        if (row && row->mode != 0) return SystemCalls().fchmod(fd, row->mode) == 0;
        if (row && row->owner == RootParty::Account) return true;
        // An entry of root's whose mode the table keeps (what lies in web/ and site/, what the
        // table does not know) is nobody else's to change, whatever an earlier owner left.
        struct stat st {};
        return SystemCalls().fstat(fd, &st) == 0 && SystemCalls().fchmod(fd, st.st_mode & 07755 & ~06000) == 0;
    }

    bool Fail(const std::string& relative) {
        if (error_.empty()) error_ = (relative.empty() ? "" : "/" + relative) + ": " + std::strerror(errno);
        return false;
    }

    const AccountIdentity& account_;
    gid_t webGroup_;
    std::string error_;
};

// Makes a folder of the account's, parents first, each by descriptor.
void MakeAccountFolder(int rootFd, const std::string& relative) {
    int parent = SystemCalls().dup(rootFd);
    std::size_t start = 0;
    while (parent >= 0) {
        const std::size_t slash = relative.find('/', start);
        const std::string name = relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        SystemCalls().mkdirat(parent, name.c_str(), 0700);
        if (slash == std::string::npos) break;
        int next = SystemCalls().openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        SystemCalls().close(parent);
        parent = next;
        start = slash + 1;
    }
    if (parent >= 0) SystemCalls().close(parent);
}

// The registry store an earlier version kept beside the root's folders moves into the state
// folder, unless one is there already.
void MoveOldStore(int rootFd) {
    int state = SystemCalls().openat(rootFd, kStateFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (state < 0) return;
    struct stat st {};
    if (SystemCalls().fstatat(state, kOldStoreFiles[0], &st, AT_SYMLINK_NOFOLLOW) != 0) {
        for (const char* file : kOldStoreFiles) SystemCalls().renameat(rootFd, file, state, file);
    }
    SystemCalls().close(state);
}

}  // namespace

bool RuntimeRootOwner(const std::string& root, uid_t* owner) {
    int fd = SystemCalls().open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = SystemCalls().fstat(fd, &st) == 0;
    if (ok) {
        *owner = st.st_uid;
        struct stat state {};
        // Only a root folder nobody but root may change vouches for the owner of what it holds.
        if (st.st_uid == 0 && (st.st_mode & 022) == 0 &&
            SystemCalls().fstatat(fd, kStateFolder, &state, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(state.st_mode))
            *owner = state.st_uid;
    }
    SystemCalls().close(fd);
    return ok;
}

bool GiveRuntimeRoot(const std::string& root, const AccountIdentity& account, gid_t webGroup, std::string* error) {
    if (account.uid == 0) {
        if (error) *error = "a runtime root is never given to root";
        return false;
    }
    SystemCalls().mkdir(root.c_str(), 0711);
    int fd = SystemCalls().open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = root + ": " + std::strerror(errno);
        return false;
    }
    // The root folder first: from here on the account can neither add, rename nor remove
    // anything directly in the root.
    RootPlacer placer(account, webGroup);
    bool ok = placer.PlaceFolder(fd, "", kMaxDepth + 1);
    if (ok) {
        SystemCalls().unlinkat(fd, kOldServeLock, 0);
        for (const char* folder : kAccountFolders) MakeAccountFolder(fd, folder);
        SystemCalls().mkdirat(fd, "scm", 0751);
        MoveOldStore(fd);
        ok = placer.PlaceFolder(fd, "", 0);
    }
    SystemCalls().close(fd);
    if (!ok && error) *error = root + placer.error();
    return ok;
}

void AsRuntimeRootAccount(const std::function<void()>& work) {
    uid_t owner = 0;
    if (!ProcessHasRootIdentity() || !RuntimeRootOwner(RuntimeRootPath(), &owner) || owner == 0) {
        work();
        return;
    }
    AccountIdentity account;
    if (!LookUpAccountById(owner, account)) return;
    const pid_t child = SystemCalls().fork();
    if (child == 0) {
        if (BecomeAccount(account) == 0) work();
        ::_exit(0);
    }
    if (child > 0) {
        int status = 0;
        RetryOnInterrupt([&] { return SystemCalls().waitpid(child, &status, 0); });
    }
}

RootGiveUp GiveUpRootForRuntimeRoot() {
    RootGiveUp result;
    result.root = RuntimeRootPath();
    if (!ProcessHasRootIdentity()) return result;
    uid_t owner = 0;
    if (!RuntimeRootOwner(result.root, &owner) || owner == 0) {
        result.outcome = RootGiveUp::RootsRoot;
        result.account = "root";
        return result;
    }
    AccountIdentity account;
    if (!LookUpAccountById(owner, account, &result.error)) {
        result.outcome = RootGiveUp::Failed;
        result.account = AccountName(owner);
        return result;
    }
    result.account = account.name;
    result.outcome = RunAsAccount(account, &result.error) ? RootGiveUp::Dropped : RootGiveUp::Failed;
    return result;
}

}  // namespace tessaro::platform
