// The runtime roots root has placed on this machine, each with the account it belongs to: one
// file of root's (kRuntimeRootRegistry, in a folder only root may change, readable by all),
// written by every root's installation. Where one account serves several roots (as an
// administrator chose), the private-file gate of each refuses the other roots' private folders
// to its templates as it refuses its own: the account may reach them all, its templates may
// not (runtime_private_files.h).
#pragma once

#include <string>
#include <vector>

namespace tessaro::platform {

inline constexpr const char* kRuntimeRootRegistryFolder = "/etc/tessaro";
inline constexpr const char* kRuntimeRootRegistry = "/etc/tessaro/runtime-roots";

struct PlacedRoot {
    std::string account;
    std::string root;  // its real path
};

// The roots the file lists (none when it is missing, or is not a file of root's alone).
std::vector<PlacedRoot> PlacedRuntimeRoots();

// The other roots the file lists for that account, besides root (compared by real path).
std::vector<std::string> OtherRootsOfAccount(const std::string& account, const std::string& root);

// Run by root once a root is placed for the account: the file then lists it with that account,
// and no longer lists roots that have gone (no folder of root's, or its state/ no longer the
// listed account's). Under the account-change lock, whose wait is bounded. False with the
// reason in *error.
bool RecordPlacedRoot(const std::string& root, const std::string& account, std::string* error);

}  // namespace tessaro::platform
