// The runtime root. Everything the system keeps lives below $TESSARO_HOME
// (compiled default TESSARO_DEFAULT_HOME), so each test can run in its own tree; what lies
// there is the table of runtime_root_layout.h.
#pragma once

#include <string>
#include <string_view>

namespace tessaro::platform {

// The environment value that names the root.
inline constexpr const char* kRuntimeRootVariable = "TESSARO_HOME";

// The root, without a trailing '/'. Asking for it makes nothing.
std::string RuntimeRootPath();

// A developer's own root made ready, the step a program takes where it starts (after it has
// given root up, when it must): in a root that belongs to this process's user (or does not
// exist yet) the folders the table makes in a developer's root are made when missing, with the
// developer root's mode beside the table (the root folder too, when it is made here), and a
// registry store an earlier version kept directly in the root moves into state/. A root that
// root placed for an account, or that belongs to another user, is left as it is.
void PrepareDeveloperRoot();

// The registry store an earlier version kept directly in the opened root folder moves into
// its state/ folder (never through a link), unless one is there already. Run as the owner of
// the store: the developer, or the service's account.
void MoveEarlierStoreIntoStateFolder(int rootFolder);

// A path below the root: HomePath("run/EVENT") or HomePath("run\\EVENT").
// Backslashes become '/'; the result has no trailing '/'.
std::string HomePath(std::string_view relative);

// The stand-in for the Windows directory ($TESSARO_HOME/windows), no trailing '/'.
std::string WindowsDirectory();

// The temporary folder below the root ($TESSARO_HOME/tmp), shared by the
// programs that hand files to one another.
std::string HomeTempDirectory();

// Creates a directory and its missing parents with mode 0770.
// Returns 0 or a Windows error number.
long EnsureDirectory(const std::string& path);

}  // namespace tessaro::platform
