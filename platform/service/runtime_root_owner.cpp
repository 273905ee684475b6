/*
 * Finds which account a runtime root belongs to, using the folder's own metadata, and lets a
 * process started by root work as that account. The lookups open the root by descriptor and stat a
 * child entry without following links. RuntimeRootPartyNames turns the ids into names. The two
 * process routines use the owner either to fork a child that becomes the account or to give up
 * root in this process.
 */
#include "platform/service/runtime_root_owner.h"
#include "platform/system_calls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/child_wait.h"
#include "platform/home.h"
#include "platform/opened_folder.h"

namespace tessaro::platform {

namespace {

// The account a placed root belongs to is the owner of this folder of it.
constexpr const char* kStateFolder = "state";
// The web server's group is the group of this one.
constexpr const char* kServicesFolder = "scm";

}  // namespace

bool RuntimeRootOwner(const std::string& root, uid_t* owner) {
    const OpenedFolder folder = OpenedFolder::Adopt(SystemCalls().open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (!folder.Look(&st)) return false;
    struct stat state {};
    // A link named state is judged as the link itself; when the entry is missing, null goes to
    // RuntimeRootAccount.
    const bool hasState = SystemCalls().fstatat(folder.fd(), kStateFolder, &state, AT_SYMLINK_NOFOLLOW) == 0;
    *owner = RuntimeRootAccount(st, hasState ? &state : nullptr);
    return true;
}

bool RuntimeRootWebGroup(const std::string& root, gid_t* group) {
    const OpenedFolder folder = OpenedFolder::Adopt(SystemCalls().open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat services {};
    // The group counts only when both the root folder and scm/ pass the root-only check and scm/
    // is a real folder; otherwise *group is left untouched.
    if (!folder.OnlyRootMayChangeIt() ||
        SystemCalls().fstatat(folder.fd(), kServicesFolder, &services, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(services.st_mode) || !OnlyRootMayChange(services))
        return false;
    *group = services.st_gid;
    return true;
}

RootPartyNames RuntimeRootPartyNames(const std::string& root) {
    RootPartyNames names;
    uid_t owner = 0;
    gid_t web = 0;
    if (RuntimeRootOwner(root, &owner)) names.account = AccountName(owner);
    if (RuntimeRootWebGroup(root, &web)) names.webGroup = GroupName(web);
    return names;
}

std::string AsRuntimeRootAccount(const std::function<void()>& work, std::chrono::milliseconds bound) {
    uid_t owner = 0;
    // Work runs right here when not root, when the root cannot be looked at, or when root owns it.
    if (!ProcessHasRootIdentity() || !RuntimeRootOwner(RuntimeRootPath(), &owner) || owner == 0) {
        work();
        return {};
    }
    AccountIdentity account;
    // If the account cannot be looked up, work never runs, yet the result is empty.
    if (!LookUpAccountById(owner, account)) return {};
    const pid_t child = SystemCalls().fork();
    if (child == 0) {
        // The child exits 0 even when BecomeAccount fails, so the parent cannot tell skipped work
        // from done work.
        if (BecomeAccount(account) == 0) work();
        ::_exit(0);
    }
    if (child < 0) return {};
    const ChildEnd end = WaitForChildWithin(child, bound);
    return end.withinBound ? std::string() : ChildEndWords(child, account.name, bound, end);
}

RootGiveUp GiveUpRootForRuntimeRoot() {
    RootGiveUp result;
    result.root = RuntimeRootPath();
    if (!ProcessHasRootIdentity()) return result;
    uid_t owner = 0;
    // A root that cannot be looked at is reported the same as one root owns.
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
