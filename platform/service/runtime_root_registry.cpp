#include "platform/service/runtime_root_registry.h"
#include "platform/system_calls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "platform/account_change_lock.h"
#include "platform/only_root_may_change.h"
#include "platform/opened_folder.h"
#include "platform/private_file.h"
#include "platform/service_account.h"
#include "platform/win32_error.h"

namespace tessaro::platform {

namespace {

constexpr mode_t kRegistryFolderMode = 0755;
constexpr mode_t kRegistryMode = 0644;
constexpr const char* kRegistryName = "runtime-roots";

std::string RealRoot(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return path;
    std::string text(real);
    std::free(real);
    return text;
}

std::vector<PlacedRoot> Parse(const std::string& text) {
    std::vector<PlacedRoot> roots;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t tab = line.find('\t');
        if (line.empty() || line[0] == '#' || tab == std::string::npos || tab == 0 || tab + 1 >= line.size()) continue;
        roots.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
    return roots;
}

// A listed root that is still placed for its account: a folder of root's whose state/ is the
// account's.
bool StillPlaced(const PlacedRoot& placed) {
    AccountIdentity account;
    struct stat root {}, state {};
    return LookUpAccount(placed.account, account) &&
           SystemCalls().lstat(placed.root.c_str(), &root) == 0 && S_ISDIR(root.st_mode) && root.st_uid == 0 &&
           SystemCalls().lstat((placed.root + "/state").c_str(), &state) == 0 && S_ISDIR(state.st_mode) &&
           state.st_uid == account.uid;
}

}  // namespace

std::vector<PlacedRoot> PlacedRuntimeRoots() {
    const OpenedFolder folder = OpenedFolder::AtPath(kRuntimeRootRegistryFolder);
    if (!folder || !folder.OnlyRootMayChangeIt()) return {};
    std::string text;
    if (ReadRegularFileNoFollow(kRuntimeRootRegistry, &text) != ERROR_SUCCESS) return {};
    return Parse(text);
}

std::vector<std::string> OtherRootsOfAccount(const std::string& account, const std::string& root) {
    std::vector<std::string> others;
    const std::string own = RealRoot(root);
    for (const PlacedRoot& placed : PlacedRuntimeRoots())
        if (placed.account == account && placed.root != own) others.push_back(placed.root);
    return others;
}

bool RecordPlacedRoot(const std::string& root, const std::string& account, std::string* error) {
    const AccountChangeLock lock;
    if (!lock.Held()) {
        *error = lock.Refusal();
        return false;
    }
    SystemCalls().mkdir(kRuntimeRootRegistryFolder, kRegistryFolderMode);
    const OpenedFolder folder = OpenedFolder::AtPath(kRuntimeRootRegistryFolder);
    if (!folder || !folder.OnlyRootMayChangeIt()) {
        *error = std::string(kRuntimeRootRegistryFolder) + " is not a folder of root's that only root may change";
        return false;
    }
    const PlacedRoot recorded{account, RealRoot(root)};
    std::string text = "# The runtime roots placed on this machine, and the account each belongs to (written by\n"
                       "# tsengine -INSTALL and tsexec -INSTALL).\n";
    for (const PlacedRoot& placed : PlacedRuntimeRoots())
        if (placed.root != recorded.root && StillPlaced(placed)) text += placed.account + "\t" + placed.root + "\n";
    text += recorded.account + "\t" + recorded.root + "\n";
    // Written whole under a name of its own (in root's folder, where only root makes names),
    // then put in place in one step.
    const std::string temporary = std::string(".") + kRegistryName + "." + std::to_string(::getpid());
    SystemCalls().unlinkat(folder.fd(), temporary.c_str(), 0);
    OwnedDescriptor file(SystemCalls().openat(folder.fd(), temporary.c_str(),
                                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kRegistryMode));
    long result = file ? WriteAll(file.Get(), text.data(), text.size()) : Win32LastErrno();
    if (result == ERROR_SUCCESS && SystemCalls().fchmod(file.Get(), kRegistryMode) != 0) result = Win32LastErrno();
    if (result == ERROR_SUCCESS && SystemCalls().renameat(folder.fd(), temporary.c_str(), folder.fd(), kRegistryName) != 0)
        result = Win32LastErrno();
    if (result != ERROR_SUCCESS) {
        SystemCalls().unlinkat(folder.fd(), temporary.c_str(), 0);
        *error = std::string(kRuntimeRootRegistry) + ": " + ErrorNumberText(result);
        return false;
    }
    return true;
}

}  // namespace tessaro::platform
