// What -INSTALL does around the service manager's CreateService, for tsengine and tsexec
// alike: the account the service runs as, the web server's group, the programs installed into
// the runtime root and the root given to the account.
//
// Run by root: the account is the one named (made when missing, under a plain name that no
// group has), or the system's own (kDefaultServiceAccount, made when missing); never root. The
// root is listed with its account (runtime_root_registry.h). The web server's group is the one named, or
// kDefaultWebGroup. The root is placed for the account as runtime_root_placement.h describes
// (before anything is installed into it, and again afterwards), and the programs go into
// <root>/bin and lib (with the starter). Run by anyone else: the service runs as that user, who
// must not name another account or a group; the programs are installed all the same. Either
// way, when ODBCSYSINI names the root's odbc/, the service's ODBC files are made there when
// missing.
#pragma once

#include <string>
#include <sys/types.h>

#include "platform/service/program_install.h"
#include "platform/service/runtime_root_placement.h"
#include "platform/service_account.h"

namespace tessaro::platform {

struct ServiceInstallRequest {
    std::string account;   // empty: the default
    std::string webGroup;  // empty: the default (root only)
};

struct PreparedServiceInstall {
    std::string root;
    AccountIdentity account;
    bool accountMade = false;
    bool asRoot = false;
    std::string webGroup;  // root only
    gid_t webGroupId = 0;
    ProgramInstallResult programs;
    std::string binaryPath;  // the installed copy of the program being installed
    RootPlacement placement;  // what the placements set aside
    std::string made;         // the sentences on the files made (the ODBC files)
};

// Everything up to CreateService, for the program of that name (tsengine, tsexec). False
// with the reason in *error.
bool PrepareServiceInstall(const std::string& program, const ServiceInstallRequest& request,
                           PreparedServiceInstall& prepared, std::string* error);

// After CreateService (made or not): the root is placed again, so that what was made as root
// during the installation is the account's too.
void FinishServiceInstall(PreparedServiceInstall& prepared);

// The sentence -INSTALL prints when the service was installed.
std::string DescribeServiceInstall(const std::string& serviceName, const PreparedServiceInstall& prepared);

// What -INSTALL prints whether the service was installed or not: the files it made and what
// the placement set aside (empty when nothing).
std::string DescribeRootChanges(const PreparedServiceInstall& prepared);

}  // namespace tessaro::platform
