/*
 * Decides whether every folder above a runtime root keeps its name against accounts other than
 * root, and makes any missing ones first. Judge walks up to the nearest existing ancestor and
 * resolves it through an open descriptor to its real path. It then checks every prefix of that
 * path with lstat through KeepsItsName; the root folder itself is not judged. Missing folders are
 * made top-down only after that check passes, and Judge then runs once more without making, so the
 * made folders face the same test.
 */
#include "platform/service/root_ancestors.h"
#include "platform/system_calls.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/descriptor.h"
#include "platform/only_root_may_change.h"
#include "platform/opened_folder.h"

namespace tessaro::platform {

namespace {

std::string ParentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // Cuts at the last slash: "/var/lib/tessaro" gives "/var/lib", "/var" gives "/", and a name
    // without a slash gives ".".
    return slash == 0 ? "/" : slash == std::string::npos ? "." : path.substr(0, slash);
}

bool KeepsItsName(const struct stat& st) {
    return OnlyRootMayChange(st) || (st.st_uid == 0 && (st.st_mode & S_ISVTX));
}

// makeMissing: false once the missing folders were made, when they are only judged.
bool Judge(const std::string& root, bool makeMissing, std::string* why) {
    std::vector<std::string> missing;
    std::string existing = ParentOf(root);
    struct stat st {};
    // Only ENOENT counts as missing; any other stat failure stops the walk and is left to the open
    // below.
    while (SystemCalls().stat(existing.c_str(), &st) != 0 && errno == ENOENT && existing != "/") {
        missing.push_back(existing);
        existing = ParentOf(existing);
    }
    const OpenedFolder folder = OpenedFolder::Adopt(SystemCalls().open(existing.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const std::string real = folder ? DescriptorRealPath(folder.fd()) : std::string();
    if (real.empty() || real[0] != '/') {
        *why = existing + ": " + std::strerror(errno);
        return false;
    }
    std::vector<std::string> ancestors{"/"};
    // Takes each prefix up to a slash: "/var/lib" yields "/var", then "/var/lib" once find reaches
    // npos and the loop breaks.
    for (std::size_t slash = real.find('/', 1);; slash = real.find('/', slash + 1)) {
        ancestors.push_back(real.substr(0, slash));
        if (slash == std::string::npos) break;
    }
    for (const std::string& ancestor : ancestors) {
        if (SystemCalls().lstat(ancestor.c_str(), &st) != 0 || !KeepsItsName(st)) {
            *why = root + " lies in " + ancestor +
                   ", which another account than root may change: that account could put another folder in the "
                   "runtime root's place. Choose a runtime root in folders only root may change (the default "
                   "/var/lib/tessaro)";
            return false;
        }
    }
    if (missing.empty()) return true;
    if (!makeMissing) {
        *why = missing.back() + ": " + std::strerror(ENOENT);
        return false;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (SystemCalls().mkdir(it->c_str(), 0755) != 0 && errno != EEXIST) {
            *why = *it + ": " + std::strerror(errno);
            return false;
        }
    }
    // In a sticky folder another account may have made one of those names first.
    return Judge(root, false, why);
}

}  // namespace

bool AncestorsKeepTheirNames(const std::string& root, std::string* why) {
    return Judge(root, true, why);
}

}  // namespace tessaro::platform
