// The one rule for what root may trust: a folder (or file) nobody but root can change, and
// by it whom a runtime root belongs to. Every step of root's asks it (the placement, the
// program install, the service manager, through opened_folder.h), and so does the set-user-id
// starter, whose library builds this file in on its own: it includes nothing else and makes no
// system call.
#pragma once

#include <sys/stat.h>

namespace tessaro::platform {

// Root's, and neither its group nor any other account may write it (group 0 included: a
// member of root's group is not root).
bool OnlyRootMayChange(const struct stat& st);

// The same for an entry as lstat sees it: a link's own mode says nothing, so a link of root's
// (in a folder only root may change) is root's own.
bool OnlyRootMayChangeEntry(const struct stat& st);

// The account a runtime root belongs to, as its folders tell it in a way that account cannot
// forge: in a root folder only root may change, the owner of its state folder (stateFolder,
// null when there is no such folder); else the owner of the root folder itself (a developer's
// own root, or one an earlier version gave to its account). 0 when the root is root's own.
uid_t RuntimeRootAccount(const struct stat& rootFolder, const struct stat* stateFolder);

}  // namespace tessaro::platform
