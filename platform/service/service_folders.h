// The services of scm/: which folders are installed services, building one whole and removing
// one. Installing and removing are one rename each: a service folder appears whole (built as
// scm/.new-*), and a removed one is renamed out of the way (scm/.gone-*) before it is deleted,
// so that a start racing with either can never leave half a service behind. Retired folders
// are deleted by descriptor, never following a link.
#pragma once

#include <string>
#include <sys/types.h>

#include "platform/service/service_files.h"
#include "platform/service/service_records.h"
#include "platform/service_account.h"

namespace tessaro::platform {

// The mode the runtime root's table gives an entry of a service folder ("config", "lock", ...).
mode_t ServiceEntryMode(const char* name);

// A service is installed while its folder has a config and no finished removal: a removal
// asked for while it ran is finished once nothing holds its lock.
bool ServiceInstalled(int folder);

// Builds the folder of a new service under the folded name: its config, its status (stopped),
// its locks and control FIFO, owned as the table says (the account's records the account's,
// the group of scm/ the web server's). False with ScmGetLastError: 1073 (installed already),
// 1072 (a running service of that name is marked for removal), or the failure.
bool BuildServiceFolder(int scm, const std::string& folded, const ServiceConfig& config, const AccountIdentity& account);

// Makes the life FIFO of a folder an earlier version built without one (service_life.h),
// where this process may: root, or the owner of a developer's root.
void MakeMissingLifeFifo(const ServiceFolder& folder, const AccountIdentity& account);

// Renames a service folder out of the way in one step and deletes what it held.
bool RetireServiceFolder(int scm, const std::string& name);

// Deletes what removals and interrupted installations left in scm/.
void SweepRetiredFolders(int scm);

}  // namespace tessaro::platform
