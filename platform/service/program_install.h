// The programs a runtime root's services and its web server run, installed into the root
// itself: <root>/bin (the programs, and the libraries that are looked for beside them) and
// <root>/lib (the libraries looked for in ../lib). So they are within reach of the service
// account and of the web server wherever the build lies (a checkout under /root, mode 0700,
// say), and a rebuild does not change what a running service runs.
//
// What is installed, with its owner and mode, is what the table of runtime_root_layout.h names
// for bin/ and lib/, and nothing else: no test fixture, no sample; what the table does not name
// in those folders is removed. When root installs, both folders and every file in them are
// root's and writable by nobody else (a file the build left so is linked, anything else is
// copied; a set-user-id file, the service starter bin/tsstart, always a copy, runnable only by
// root and the web server's group, and copied again only when the build's changed or it lost
// its rights: see platform/service/service_starter.cpp).
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace tessaro::platform {

struct ProgramInstallResult {
    std::string binFolder;  // <root>/bin
    int installed = 0;      // files put in place (linked or copied)
    std::vector<std::string> placed;  // their names, in the order they were put in place
    int unchanged = 0;      // files already there as they are in the build
};

// Installs from the build folder fromBin (the running program's folder; its libraries'
// folder is fromBin/../lib). A file the build lacks is skipped, but for the set-user-id
// starter, which is installed (and must be built) only withStarter; webGroup is its group.
// False with the reason.
bool InstallRuntimePrograms(const std::string& fromBin, const std::string& root, bool withStarter, gid_t webGroup,
                            ProgramInstallResult& result, std::string* error);

}  // namespace tessaro::platform
