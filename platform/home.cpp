#include "platform/home.h"
#include "platform/system_calls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/opened_folder.h"
#include "platform/path_util.h"
#include "platform/service/root_ancestors.h"
#include "platform/registry_store.h"
#include "platform/service/runtime_root_layout.h"
#include "platform/service/runtime_root_owner.h"
#include "platform/shared_file.h"
#include "platform/win32_error.h"

namespace tessaro::platform {

namespace {

std::string RootFromEnvironment() {
    const char* env = std::getenv(kRuntimeRootVariable);
    std::string root = env && *env ? ToUnixPath(env) : std::string(TESSARO_DEFAULT_HOME);
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root;
}

}  // namespace

std::string RuntimeRootPath() {
    return RootFromEnvironment();
}

void PrepareDeveloperRoot() {
    const std::string root = RootFromEnvironment();
    // A root root placed for an account, or another user's, is not this process's to make.
    uid_t owner = 0;
    struct stat st {};
    if (SystemCalls().stat(root.c_str(), &st) == 0 &&
        (st.st_uid != ::geteuid() || !RuntimeRootOwner(root, &owner) || owner != ::geteuid()))
        return;
    // Failures are left to the callers, which report them when they open their files. The
    // folders above the root are no part of it: made as any folder the system makes, but root
    // makes nothing where another account could put another folder in the root's place.
    const bool asRoot = ::geteuid() == 0;
    std::string why;
    if (asRoot && !AncestorsKeepTheirNames(root, &why)) return;
    const mode_t mode = DeveloperRootFolderMode(asRoot);
    bool made = false;
    if (SystemCalls().stat(root.c_str(), &st) != 0) {
        const std::size_t slash = root.rfind('/');
        if (!asRoot && slash != std::string::npos && slash != 0) EnsureDirectory(root.substr(0, slash));
        made = SystemCalls().mkdir(root.c_str(), mode) == 0;
    }
    const OpenedFolder folder = OpenedFolder::AtPath(root);
    // Root works only in a root folder of its own (in a sticky folder another account may have
    // made the name first).
    if (!folder || (asRoot && (!folder.Look(&st) || st.st_uid != 0))) return;
    if (made) SystemCalls().fchmod(folder.fd(), mode);  // whatever the umask
    for (const std::string& sub : RootFoldersMade(kMadeInDeveloperRoot)) {
        if (SystemCalls().mkdirat(folder.fd(), sub.c_str(), mode) != 0) continue;
        const OpenedFolder madeNow = OpenedFolder::At(folder.fd(), sub);
        if (madeNow) SystemCalls().fchmod(madeNow.fd(), mode);  // whatever the umask
    }
    MoveEarlierStoreIntoStateFolder(folder.fd());
}

void MoveEarlierStoreIntoStateFolder(int rootFolder) {
    const OpenedFolder state = OpenedFolder::At(rootFolder, kLocalStoreFolder);
    struct stat st {};
    if (!state || SystemCalls().fstatat(state.fd(), kLocalStoreName, &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
        return;
    // What an earlier version kept directly in the root folder: the store and its companions.
    for (const char* suffix : kStoreFileSuffixes) {
        const std::string file = std::string(kLocalStoreName) + suffix;
        SystemCalls().renameat2(rootFolder, file.c_str(), state.fd(), file.c_str(), RENAME_NOREPLACE);
    }
}

std::string HomePath(std::string_view relative) {
    std::string rel = ToUnixPath(relative);
    while (!rel.empty() && rel.front() == '/') rel.erase(0, 1);
    while (!rel.empty() && rel.back() == '/') rel.pop_back();
    std::string root = RuntimeRootPath();
    return rel.empty() ? root : root + "/" + rel;
}

std::string WindowsDirectory() {
    return HomePath("windows");
}

std::string HomeTempDirectory() {
    return HomePath("tmp");
}

long EnsureDirectory(const std::string& input) {
    std::string path = ToUnixPath(input);
    if (path.empty()) return ERROR_PATH_NOT_FOUND;
    struct stat st;
    if (SystemCalls().stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS;
    for (std::size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/') continue;
        std::string prefix = path.substr(0, pos);
        if (SystemCalls().mkdir(prefix.c_str(), kSharedDirectoryMode) == 0) {
            SystemCalls().chmod(prefix.c_str(), kSharedDirectoryMode);  // whatever the umask
        } else if (errno != EEXIST) {
            return Win32LastErrno();
        }
    }
    if (SystemCalls().stat(path.c_str(), &st) != 0) return Win32LastErrno();
    return S_ISDIR(st.st_mode) ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS;
}

}  // namespace tessaro::platform
