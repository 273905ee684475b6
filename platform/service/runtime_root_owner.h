// Who a runtime root belongs to, and a process started by root working as that account. The
// placement that gives a root to its account is runtime_root_placement.h.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>

#include "platform/service/runtime_root_layout.h"
#include "platform/service/runtime_root_placement.h"
#include "platform/service_account.h"

namespace tessaro::platform {

// The account the runtime root belongs to, found in a way that account cannot forge: the owner
// of a root folder that is not root's (a developer's own root, or one placed by an earlier
// version), else the owner of the state folder of a root folder only root may change; 0 when
// the root is root's own. False when the root cannot be looked at.
bool RuntimeRootOwner(const std::string& root, uid_t* owner);

// The web server's group of a root placed by root: the group of its scm/. False for another
// root.
bool RuntimeRootWebGroup(const std::string& root, gid_t* group);

// The names the runtime root's parties go by: its account (the owner) and, placed by root,
// the web server's group; empty where there is none.
RootPartyNames RuntimeRootPartyNames(const std::string& root);

// Runs work as the account the runtime root belongs to: at once when the process is not root
// or the root is root's own, else in a child process that has become the account (root writes
// nothing of the account's: its logs, event log and store). Work must not depend on the
// process's later state (it may run in a child). The account may stop that child at will:
// root waits for it at most bound, then ends it. Empty when the work was done (or could not
// be, for want of the account); else the words for how its child ended ("process 1234,
// running as the account 'tessaro', did not end within 15 s and was ended").
inline constexpr std::chrono::milliseconds kAccountWorkBound{15000};
std::string AsRuntimeRootAccount(const std::function<void()>& work,
                                 std::chrono::milliseconds bound = kAccountWorkBound);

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
