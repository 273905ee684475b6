/*
 * Decides which account a runtime root's services run as, and makes that account when it is
 * missing. RecordedRootAccount reads the owner root recorded from the opened root folder and its
 * state/ entry. ChooseRootAccount weighs that owner against a named account and the default,
 * refusing root, foreign existing accounts and unusable new names. EnsureRootAccount repeats the
 * choice under the account-change lock, then makes and records a missing account, so judging and
 * making both happen while that lock is held.
 */
#include "platform/service/runtime_root_account.h"
#include "platform/system_calls.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/account_change_lock.h"
#include "platform/only_root_may_change.h"
#include "platform/opened_folder.h"
#include "platform/service/runtime_root_registry.h"

namespace tessaro::platform {

namespace {

constexpr const char* kStateFolder = "state";
// How the words name the choice, for -INSTALL and for scripts/install alike.
constexpr const char* kNameIt = "-ACCOUNT NAME (scripts/install --account NAME)";

// A name useradd takes as an account's, and never as one of its options.
bool PlainAccountName(const std::string& name) {
    // The first character must be a lower-case letter, so a name can never begin with '-'; "svc-1"
    // passes, while "Svc" and a 33-character name do not.
    if (name.empty() || name.size() > 32 || !(name[0] >= 'a' && name[0] <= 'z')) return false;
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
    return true;
}

}  // namespace

bool RecordedRootAccount(const std::string& root, uid_t* account) {
    const OpenedFolder folder = OpenedFolder::Adopt(SystemCalls().open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    // When the opened root cannot be looked at, it records no account.
    if (!folder.Look(&st)) return false;
    struct stat state {};
    // AT_SYMLINK_NOFOLLOW looks at a link named state itself rather than at where it points.
    const bool hasState = SystemCalls().fstatat(folder.fd(), kStateFolder, &state, AT_SYMLINK_NOFOLLOW) == 0;
    // Whom the root belongs to is the one rule every root step judges by; root's own root (0)
    // records no account.
    const uid_t owner = RuntimeRootAccount(st, hasState ? &state : nullptr);
    if (owner == 0) return false;
    // An earlier version's root, the account's own folder: its owner counts only where nobody
    // but root could have made a folder there (the folder above the one opened, not a name).
    struct stat parent {};
    if (!OnlyRootMayChange(st) &&
        (SystemCalls().fstatat(folder.fd(), "..", &parent, 0) != 0 || !OnlyRootMayChange(parent)))
        return false;
    *account = owner;
    return true;
}

bool ChooseRootAccount(const std::string& root, const std::string& named, RootAccountChoice* choice,
                       std::string* why) {
    auto refuse = [&](const std::string& words) {
        if (why) *why = words;
        return false;
    };
    *choice = RootAccountChoice{};
    uid_t present = 0;
    AccountIdentity presentAccount;
    const bool hasOne = RecordedRootAccount(root, &present);
    // A recorded uid with no account behind it is refused only when no name is given; with a name,
    // presentAccount stays empty, so the choice below comes out Named.
    if (hasOne && !LookUpAccountById(present, presentAccount) && named.empty())
        return refuse("the runtime root " + root + " belongs to uid " + std::to_string(present) +
                      ", which no account has now: name the account its services run as with " + kNameIt);
    if (named.empty()) {
        choice->how = hasOne ? RootAccountChoice::Kept : RootAccountChoice::Default;
        choice->name = hasOne ? presentAccount.name : kDefaultServiceAccount;
    } else {
        // Naming the account the root already has counts as keeping it: a root recorded for "svc"
        // with named "svc" gives Kept.
        choice->how = hasOne && presentAccount.name == named ? RootAccountChoice::Kept : RootAccountChoice::Named;
        choice->name = named;
    }
    const std::string& name = choice->name;
    AccountIdentity account;
    choice->exists = LookUpAccount(name, account);
    if (choice->exists) {
        if (account.uid == 0)
            return refuse("the service is never installed to run as root (name another account with " +
                          std::string(kNameIt) + ")");
        // An existing account passes only when it is the recorded one or one that serves runtime
        // roots; an existing www-data named for a fresh root is refused.
        if (!(hasOne && account.uid == present) && !AccountServesRuntimeRoots(name))
            return refuse("the account '" + name +
                          "' exists and serves no runtime root (root has listed none for it in " + kRuntimeRootLists +
                          ", and " + root +
                          " is not its): it serves something else, and as the service's account it would reach "
                          "this root's settings, data sources with their passwords and state, while the root's "
                          "templates would reach what it owns. Name an account of runtime roots, or a new name, "
                          "made for this root: " +
                          kNameIt);
        // exists stays true: nothing is made for an account that is already there.
        return true;
    }
    gid_t group = 0;
    if (!PlainAccountName(name))
        return refuse("there is no account '" + name +
                      "', and none is made under that name (not a plain name: lower-case letters, digits, '_' and "
                      "'-', beginning with a letter, at most 32): name another with " +
                      kNameIt + ", or make it first");
    if (LookUpGroup(name, group))
        return refuse("there is no account '" + name +
                      "', and none is made under that name (a group of that name exists, whose members would share "
                      "its files): name another with " +
                      kNameIt);
    // exists stays false, telling the caller that the account has yet to be made under this plain
    // name.
    return true;
}

bool EnsureRootAccount(const std::string& root, const std::string& named, AccountIdentity* account, bool* made,
                       std::string* why) {
    *made = false;
    // The lock is held to the end of the function, across choosing, making, recording and the
    // final lookup.
    const AccountChangeLock lock;
    if (!lock.Held()) {
        *why = "the service's account was not looked for: " + lock.Refusal();
        return false;
    }
    RootAccountChoice choice;
    if (!ChooseRootAccount(root, named, &choice, why)) return false;
    if (!choice.exists) {
        if (!EnsureSystemAccountUnderLock(choice.name, TESSARO_DEFAULT_HOME, made, why)) return false;
        // Only a made account is recorded as one of runtime roots; an existing account is not
        // recorded again.
        if (!RecordRuntimeRootAccountUnderLock(choice.name, why)) return false;
    }
    // Looked up in both cases, so *account describes the account as it now exists, whether it was
    // made or found.
    if (!LookUpAccount(choice.name, *account)) {
        *why = "there is no account '" + choice.name + "' (name an existing one with " + kNameIt + ")";
        return false;
    }
    return true;
}

}  // namespace tessaro::platform
