// The account root installs a runtime root's services for (tsengine -INSTALL, tsexec -INSTALL,
// scripts/install through `tsscm placement`): every root step keeps the account a root has.
//
// The account a root has is what root recorded: the owner of the state/ folder of a root folder
// only root may change (root placed it so), or, for a root an earlier version gave to its
// account, the owner of the root folder when only root may change the folder above it (nobody
// else could have made it there). Nothing the account can change decides it.
//
// Without a name the services run as that account, or, in a root that has none, as the
// system's (kDefaultServiceAccount). A name chooses the account on purpose (a root moves to an
// account of its own that way). Only an account of runtime roots is taken: one root has listed
// (runtime_root_registry.h: made by an installation, or one a root was placed for) or the one
// this root has; an existing account that serves something else (www-data, nobody, a
// database's) would reach this root's secrets, and its own files would be within this root's
// reach. A missing one is made under a plain name that no group has (whose members would share
// its files), the default one too.
#pragma once

#include <string>
#include <sys/types.h>

#include "platform/service_account.h"

namespace tessaro::platform {

struct RootAccountChoice {
    enum How {
        Kept,     // the account the root has
        Named,    // named, another than the root has (or the root has none)
        Default,  // the system's, for a root that has none
    } how = Default;
    std::string name;
    bool exists = false;  // false: it is made by the installation
};

// The account root has recorded for the runtime root; false when it has none (not placed, or
// nothing root recorded names one).
bool RecordedRootAccount(const std::string& root, uid_t* account);

// The account root would install the root's services for (named: empty for none), judged as
// above; false with the words in *why (naming -ACCOUNT).
bool ChooseRootAccount(const std::string& root, const std::string& named, RootAccountChoice* choice,
                       std::string* why);

// The same under the account-change lock, and the account made (and listed as one of runtime
// roots) when missing: what is judged and what is made are one step, whatever other
// installations do meanwhile.
bool EnsureRootAccount(const std::string& root, const std::string& named, AccountIdentity* account, bool* made,
                       std::string* why);

}  // namespace tessaro::platform
