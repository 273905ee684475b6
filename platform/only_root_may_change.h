// The one rule for what root may trust: a folder (or file) nobody but root can change. Every
// step of root's asks it (the placement, the program install, the service manager, through
// opened_folder.h), and so does the set-user-id starter, whose library builds this file in on
// its own: it includes nothing else and makes no system call.
#pragma once

#include <sys/stat.h>

namespace tessaro::platform {

// Root's, and neither its group nor any other account may write it (group 0 included: a
// member of root's group is not root).
bool OnlyRootMayChange(const struct stat& st);

// The same for an entry as lstat sees it: a link's own mode says nothing, so a link of root's
// (in a folder only root may change) is root's own.
bool OnlyRootMayChangeEntry(const struct stat& st);

}  // namespace tessaro::platform
