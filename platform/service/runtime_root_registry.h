// The runtime roots root has placed on this machine, listed by the account each belongs to: a
// file of root's for every account (kRuntimeRootLists/<account>, one root a line, in folders
// only root may change, readable by all), written by every root's installation. Where one
// account serves several roots (as an administrator chose), the private-file gate of each
// refuses the other roots' private folders to its templates as it refuses its own: the account
// may reach them all, its templates may not (runtime_private_files.h). One file an account:
// a root placed for another account changes nothing any gate of this one has learnt.
#pragma once

#include <string>
#include <vector>

namespace tessaro::platform {

inline constexpr const char* kRuntimeRootListsParent = "/etc/tessaro";
inline constexpr const char* kRuntimeRootLists = "/etc/tessaro/runtime-roots";

// The file that lists the roots of the account.
std::string AccountRootsList(const std::string& account);

// The other roots the account's list holds, besides root (compared by real path); none when
// the list is missing or not a file of root's alone.
std::vector<std::string> OtherRootsOfAccount(const std::string& account, const std::string& root);

// The other roots the account's list holds that are still placed for it (a folder of root's
// whose state/ is the account's): the roots the account really serves besides root.
std::vector<std::string> PlacedRootsOfAccount(const std::string& account, const std::string& root);

// True when root keeps a list for the account: one the installation made, or one a root was
// placed for (its list stays, empty, when its roots have gone). Such an account serves runtime
// roots and nothing else root knows of.
bool AccountServesRuntimeRoots(const std::string& account);

// Run by root when it makes an account for runtime roots: the account gets its list (empty),
// so that later installations know it for one. The first, under the account-change lock the
// caller holds; the second takes the lock. False with the reason in *error.
bool RecordRuntimeRootAccountUnderLock(const std::string& account, std::string* error);
bool RecordRuntimeRootAccount(const std::string& account, std::string* error);

// Run by root once the root folder is root's and before any folder of the account's is made in
// it: the account's list holds the root already, so that the gate of every other root of the
// account keeps the new root's private folders from its templates from the moment they exist.
// Nothing else changes (RecordPlacedRoot, after the placement, does the rest). Under the lock.
bool ListRootBeforePlacement(const std::string& root, const std::string& account, std::string* error);

// Run by root once a root is placed for the account: the account's list then holds it, and no
// longer the roots that have gone (no folder of root's, or its state/ no longer the account's);
// the lists of other accounts no longer hold it. Under the account-change lock, whose wait is
// bounded. False with the reason in *error.
bool RecordPlacedRoot(const std::string& root, const std::string& account, std::string* error);

}  // namespace tessaro::platform
