#include "platform/path_util.h"
#include "platform/system_calls.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/folder_listing_cache.h"
#include "platform/program_path.h"

namespace tessaro::platform {

std::string ToUnixPath(std::string_view path) {
    std::string out(path);
    for (char& c : out) {
        if (c == '\\') c = '/';
    }
    return out;
}

namespace {

bool Exists(const std::string& path) {
    struct stat st;
    return SystemCalls().lstat(path.c_str(), &st) == 0;
}

// The folder and the last name of path, when its entry alone can be looked up in the folder.
bool SplitLastName(const std::string& path, std::string* folder, std::string* name) {
    const std::size_t last = path.find_last_of('/');
    if (last == std::string::npos || last + 1 >= path.size()) return false;
    *name = path.substr(last + 1);
    *folder = last == 0 ? std::string("/") : path.substr(0, last);
    return *name != "." && *name != "..";
}

// The path as its folder's listing finds it.
PathOnDisk FromListing(const std::string& path, const std::string& folder, const FolderLookup& found) {
    if (found.exact) return {path, false};
    if (found.match.empty()) return {path, true};
    return {JoinPath(folder, found.match), false};
}

// Every component looked up in turn, from the root (or the current folder).
PathOnDisk WalkPath(const std::string& path) {
    std::string resolved;
    std::size_t pos = 0;
    if (path[0] == '/') {
        resolved = "/";
        pos = 1;
    }
    bool missing = false;  // once a component is missing, the rest cannot be found
    while (pos <= path.size()) {
        std::size_t slash = path.find('/', pos);
        if (slash == std::string::npos) slash = path.size();
        std::string component = path.substr(pos, slash - pos);
        pos = slash + 1;
        if (component.empty()) continue;
        std::string folder = resolved;
        std::string candidate =
            resolved.empty() || resolved.back() == '/' ? resolved + component : resolved + "/" + component;
        if (!missing && component != "." && component != "..") {
            // The folder's listing answers both whether the name exists as given and,
            // if not, which entry it names; a folder that cannot be listed is asked directly.
            FolderLookup found = LookUpInFolder(folder, component);
            if (!found.listed) {
                missing = !Exists(candidate);
            } else if (!found.exact) {
                if (found.match.empty()) {
                    missing = true;
                } else {
                    candidate =
                        folder.empty() || folder.back() == '/' ? folder + found.match : folder + "/" + found.match;
                }
            }
        }
        resolved = candidate;
    }
    if (!path.empty() && path.back() == '/' && !resolved.empty() && resolved.back() != '/') resolved += '/';
    return {resolved, missing};
}

// As FindPathNoCase; lookFirst: the path as written is looked at before any listing.
PathOnDisk FindPath(std::string path, bool lookFirst) {
    if (path.empty() || (lookFirst && Exists(path))) return {path, false};
    // A folder that exists as written names the same folder whatever the case of the rest:
    // only its entry for the last name is looked up (a walk from the root would take each
    // folder of the way as written too).
    std::string folder, name;
    if (SplitLastName(path, &folder, &name)) {
        const FolderLookup found = LookUpInFolder(folder, name);
        if (found.listed) return FromListing(path, folder, found);
    }
    return WalkPath(path);
}

}  // namespace

std::string ResolvePathNoCase(std::string_view input) {
    return FindPathNoCase(input).path;
}

PathOnDisk FindPathNoCase(std::string_view input) {
    return FindPath(ToUnixPath(input), true);
}

PathOnDisk FindRarePathNoCase(std::string_view input) {
    return FindPath(ToUnixPath(input), false);
}

std::vector<PathOnDisk> FindRarePathsNoCase(const std::vector<std::string>& inputs, std::uint64_t* keptMark) {
    std::vector<std::string> paths, folders;
    std::vector<std::pair<std::string, std::string>> lookups;
    std::vector<std::size_t> lookupOf(inputs.size(), inputs.size());
    for (const std::string& input : inputs) {
        paths.push_back(ToUnixPath(input));
        std::string folder, name;
        if (!paths.back().empty() && SplitLastName(paths.back(), &folder, &name)) {
            lookupOf[paths.size() - 1] = lookups.size();
            lookups.emplace_back(std::move(folder), std::move(name));
        }
    }
    const std::vector<FolderLookup> found = LookUpInFolders(lookups, keptMark);
    // A path no folder's listing was asked about is looked at afresh: nothing kept answers it.
    if (keptMark != nullptr && lookups.size() != inputs.size()) *keptMark = 0;
    std::vector<PathOnDisk> results;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::size_t at = lookupOf[i];
        if (at < lookups.size() && found[at].listed)
            results.push_back(FromListing(paths[i], lookups[at].first, found[at]));
        else
            results.push_back(paths[i].empty() ? PathOnDisk{paths[i], false} : WalkPath(paths[i]));
    }
    return results;
}

std::string JoinPath(std::string_view directory, std::string_view name) {
    std::string out(directory);
    if (out.empty()) return std::string(name);
    while (!name.empty() && (name.front() == '/' || name.front() == '\\')) name.remove_prefix(1);
    if (out.back() != '/' && out.back() != '\\') out += '/';
    out += name;
    return out;
}

namespace {

std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

bool LiesWithin(const std::string& path, const std::string& folder) {
    if (folder == "/") return !path.empty() && path.front() == '/';
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

std::string Resolved(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return {};
    std::string out(real);
    std::free(real);
    return out;
}

}  // namespace

bool PathLiesWithin(std::string_view path, std::string_view folder) {
    const std::string p = WithoutTrailingSlashes(ToUnixPath(path)), f = WithoutTrailingSlashes(ToUnixPath(folder));
    if (p.empty() || f.empty()) return false;
    if (LiesWithin(p, f)) return true;
    const std::string realPath = Resolved(p), realFolder = Resolved(f);
    return !realPath.empty() && !realFolder.empty() && LiesWithin(realPath, realFolder);
}

std::string ProgramName() {
    std::string exe = ProgramPath();
    std::size_t slash = exe.find_last_of('/');
    std::string name = slash == std::string::npos ? exe : exe.substr(slash + 1);
    std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name.empty() ? std::string("tessaro") : name;
}

}  // namespace tessaro::platform
