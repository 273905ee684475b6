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

// Run by root once a root is placed for the account: the account's list then holds it, and no
// longer the roots that have gone (no folder of root's, or its state/ no longer the account's);
// the lists of other accounts no longer hold it. Under the account-change lock, whose wait is
// bounded. False with the reason in *error.
bool RecordPlacedRoot(const std::string& root, const std::string& account, std::string* error);

}  // namespace tessaro::platform
