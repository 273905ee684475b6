// Placing a runtime root for the account its services run as (what -INSTALL does when root
// installs), by the one table of runtime_root_layout.h.
//
// Root adopts nothing another account wrote. A root folder that another account could change
// (one an earlier version gave to the account) is trusted in nothing: the account's own state
// (the registry store an earlier version kept in the root, its running services) is handed
// over by a child that has become the account, before root takes the folder (a child root
// waits for within a bound, since the account may stop it: past it, nothing is taken and the
// words say which step gave up); then root takes
// the root folder alone and sets aside, whole and unopened, every entry where the table keeps
// one of root's (bin/, lib/, scm/ and every service folder, odbc/, web/, site/) and every
// entry the table does not know. In a root folder only root can change, an entry of root's
// that another account could change, or is not what its row says, is set aside the same way.
// What is set aside goes into earlier/<time>/ (root's alone: root never reads or runs it; a
// stray earlier/ too, after a new one was made under a name nobody can guess) and is never
// given root's owner or a set-id bit; a service running from a service folder of root's that
// goes aside is stopped first (or nothing is moved). Root then builds its own entries afresh from
// its own sources. In the account's folders root makes what the table makes, gives the
// account what root itself left there, and skips whatever changes under it: the account's
// folders are the account's business.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/service_account.h"

namespace tessaro::platform {

// What a placement did beyond the table's modes, for its words.
struct RootPlacement {
    bool rootFolderTaken = false;        // the root folder could be changed by another account
    std::string asideFolder;             // where what was set aside went (empty: nothing)
    std::vector<std::string> setAside;   // what was set aside, relative to the root
    // Why an entry of setAside went ("could be changed by another account than root", "its
    // status has 2 names"); none for what went because the root folder itself could be.
    std::map<std::string, std::string> reasons;
    std::vector<std::string> stopped;    // the entries of setAside a service ran from, stopped first
    std::vector<std::string> ended;      // ... of those, the ones whose process was ended, in words
};

// Takes the root folder for root (made when missing) and places every entry by the table,
// by descriptor and never through a link. once the root folder is root's alone, and before
// anything of the account's is made or given in it, onceRootsAlone runs (when given); its
// failure (false, with the reason) ends the placement there. False with the reason in *error.
bool GiveRuntimeRoot(const std::string& root, const AccountIdentity& account, gid_t webGroup, std::string* error,
                     RootPlacement* placement = nullptr,
                     const std::function<bool(std::string* why)>& onceRootsAlone = {});

// The sentences that tell an administrator what a placement set aside (empty when nothing):
// what and why, where it lies, which services were stopped first, and that ODBC files among
// it must be read before an entry is copied back.
std::string DescribeRootPlacement(const std::string& root, const RootPlacement& placement);

}  // namespace tessaro::platform
