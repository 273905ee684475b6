// Who a runtime root belongs to, and placing it for the account its services run as (what
// -INSTALL does when root installs). The placement follows the one table of
// runtime_root_layout.h: the root folder and everything root writes, runs or reads as
// configuration are root's, in folders only root may change; the account owns its state, in
// folders of its own directly below the root.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>

#include "platform/service_account.h"

namespace tessaro::platform {

// The account the runtime root belongs to, found in a way that account cannot forge: the owner
// of a root folder that is not root's (a developer's own root, or one placed by an earlier
// version), else the owner of the state folder of a root folder only root may change; 0 when
// the root is root's own. False when the root cannot be looked at.
bool RuntimeRootOwner(const std::string& root, uid_t* owner);

// Takes the root folder for root (made when missing), makes the account's folders and places
// every entry by the table, by descriptor and never through a link; a registry store left
// directly in the root by an earlier version moves into the state folder. Entries the table
// does not know are left as they are. False with the reason in *error.
bool GiveRuntimeRoot(const std::string& root, const AccountIdentity& account, gid_t webGroup, std::string* error);

// Runs work as the account the runtime root belongs to: at once when the process is not root
// or the root is root's own, else in a child process that has become the account (root writes
// nothing of the account's: its logs, event log and store). Work must not depend on the
// process's later state (it may run in a child).
void AsRuntimeRootAccount(const std::function<void()>& work);

// A program started by root gives root up for the account its runtime root belongs to, before
// it touches anything of the root (so that nothing there becomes root's, and nothing runs as
// root that need not).
struct RootGiveUp {
    enum Outcome {
        NotRoot,    // the process was not root
        Dropped,    // it now runs as the root's account
        RootsRoot,  // the runtime root belongs to root (or does not exist): nothing to become
        Failed,     // becoming the account failed (error)
    } outcome = NotRoot;
    std::string root;     // the runtime root
    std::string account;  // its owner
    long error = 0;       // a Windows error number when Failed
};
RootGiveUp GiveUpRootForRuntimeRoot();

}  // namespace tessaro::platform
