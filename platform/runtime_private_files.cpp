#include "platform/runtime_private_files.h"
#include "platform/process_ids.h"
#include "platform/system_calls.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <system_error>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ascii_text.h"
#include "platform/descriptor.h"
#include "platform/home.h"
#include "platform/name_change_watch.h"
#include "platform/odbc_files.h"
#include "platform/path_util.h"
#include "platform/registry_store.h"
#include "platform/service/runtime_root_layout.h"
#include "platform/service/runtime_root_registry.h"
#include "platform/service/runtime_root_setting_paths.h"
#include "platform/service_account.h"

namespace fs = std::filesystem;

namespace tessaro::platform {

namespace {

// Inside the private folders (RootPrivateFolders), the one a template may reach.
std::string TemplatesOwnFolder() {
    const std::vector<std::string> own = RootTemplatesOwnFolders();
    return own.empty() ? std::string() : own.front();
}
// The kernel's own files: processes, settings and devices (with the shared memory and
// terminals mounted below /dev).
constexpr const char* kKernelFolders[] = {"/proc", "/sys", "/dev"};
// Entries looked at to find another name of a file; a larger private tree refuses the file.
constexpr std::size_t kMaxEntriesSearched = 200000;

// Paths are compared as strings in lexically normal form, as RealPath and lexically_normal
// make them and as the system names what was opened: one separator between names and no "."
// or ".." below the root, so that comparing the strings compares the names one by one.
std::string RealPath(const std::string& path) {
    std::error_code ec;
    fs::path real = fs::weakly_canonical(fs::path(ToUnixPath(path)), ec);
    return ec ? fs::path(path).lexically_normal().string() : real.string();
}

// True when path is plainly its own lexically normal form: absolute, one separator between
// names, none of them "." or "..", no trailing separator.
bool IsPlainlyNormal(std::string_view path) {
    if (path.empty() || path.front() != '/') return false;
    if (path.size() > 1 && path.back() == '/') return false;
    for (std::size_t start = 1; start < path.size();) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view name = path.substr(start, end - start);
        if (name.empty() || name == "." || name == "..") return false;
        start = end + 1;
    }
    return true;
}

// path in lexically normal form: path itself when it already is, else made in *made.
std::string_view LexicallyNormal(const std::string& path, std::string* made) {
    if (IsPlainlyNormal(path)) return path;
    *made = fs::path(path).lexically_normal().string();
    return *made;
}

// True when path is folder or lies in it: folder's names are path's first names, letters
// compared without regard to case. A trailing separator of folder is no name ("a/b/" holds
// "a/b"); "/" holds every absolute path, "" every path.
bool IsWithin(std::string_view path, std::string_view folder) {
    if (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
    if (!StartsWithNoCase(path, folder)) return false;
    // The last name of folder ends where one of path does ("a/b" does not hold "a/bc").
    return path.size() == folder.size() || folder.empty() || folder.back() == '/' || path[folder.size()] == '/';
}

// path without its last name: the folder that name is in ("" for a lone name, "/" for one
// in the root; "/a/b/" is "b" in "/a").
std::string_view ParentOf(std::string_view path) {
    const std::size_t last = path.rfind('/');
    return last == std::string_view::npos ? std::string_view() : path.substr(0, std::max<std::size_t>(last, 1));
}

// Private folders and files beyond the root's own: those the owner added.
void ExtraPrivatePaths(const std::vector<std::string>& added, std::vector<std::string>* folders,
                       std::vector<std::string>* files) {
    for (const std::string& path : added)
        if (!path.empty()) (path.back() == '/' ? folders : files)->push_back(path);
}

bool HasNul(const std::string& text) {
    return text.find('\0') != std::string::npos;
}

bool IdentityBefore(const FileIdentity& a, const FileIdentity& b) {
    return a.device < b.device || (a.device == b.device && a.inode < b.inode);
}

// identities sorted by IdentityBefore: one search, whatever the number of roots they come from.
bool Contains(const std::vector<FileIdentity>& identities, const FileIdentity& identity) {
    return std::binary_search(identities.begin(), identities.end(), identity, IdentityBefore);
}

// Real paths of folders, found by a path in any case of its letters.
using FolderSet = std::set<std::string, LessNoCase>;

// True when path is one of folders or lies in one: one look for each folder above it, whatever
// the number of folders (the private folders of every other root of the account among them).
bool LiesInFolderOf(std::string_view path, const FolderSet& folders) {
    if (folders.empty()) return false;
    if (folders.count("/") != 0 && !path.empty() && path.front() == '/') return true;
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        if (folders.find(path.substr(0, end)) != folders.end()) return true;
        if (end == std::string_view::npos) return false;
    }
}

// What a private file's name stands for: its real path (a file about to be made in its place
// has that path) and, when it exists, its identity (the same file through any link or name).
struct KnownFile {
    std::string realPath;
    bool exists = false;
    FileIdentity identity;
};

}  // namespace

// Everything the questions compare against, as examined at one moment.
struct PrivateFacts {
    std::string homeName;                  // the root as the environment names it
    std::string home;                      // its real path
    std::vector<std::string> homeFolders;  // the real paths of the root's private folders
    std::string templatesOwnPath;          // and of the templates' own folder in tmp/
    bool hasRoot = false;
    FileIdentity root;
    std::vector<FileIdentity> privateFolders;  // the root's private folders and the added ones, sorted
    bool hasTemplatesOwn = false;
    FileIdentity templatesOwn;
    FolderSet addedFolders;  // real paths, without a separator at the end
    std::vector<KnownFile> namedFiles;      // the added files and the ODBC files
    std::vector<KnownFile> storeFiles;      // the store and its companions
    std::string decidedBy;                  // what decided them besides the naming (PrivateFilesContext)
};

namespace {

KnownFile Known(const std::string& name) {
    KnownFile file;
    file.realPath = RealPath(name);
    file.exists = PathIdentity(name, &file.identity);
    return file;
}

// What the facts depend on besides the files: the root, the owner's additions and the ODBC
// files, as the process names them now.
struct FactsKey {
    std::string home;
    std::vector<std::string> added;
    std::vector<std::string> odbcFiles;
    // The other runtime roots of this process's account (runtime_root_registry.h): their
    // private folders are as private to this root's templates as its own.
    std::string account;
    std::vector<std::string> otherRoots;
    bool operator==(const FactsKey&) const = default;
};

FactsKey KeyNow(const std::vector<std::string>& added) {
    const std::string home = RuntimeRootPath();
    const std::string account = CurrentAccountName();
    return {home, added, OdbcConfigurationFiles(), account, OtherRootsOfAccount(account, home)};
}

// The roots whose settings name private paths: this one and the other roots of its account.
std::vector<std::string> RootsOf(const FactsKey& key) {
    std::vector<std::string> roots{key.home};
    roots.insert(roots.end(), key.otherRoots.begin(), key.otherRoots.end());
    return roots;
}

// What the settings of the key's roots make private now (runtime_root_setting_paths.h).
RootSettingPaths SettingPathsOf(const FactsKey& key) {
    RootSettingPaths all;
    for (const std::string& root : RootsOf(key)) {
        RootSettingPaths paths = PrivatePathsOfRootSettings(root);
        all.read = all.read && paths.read;
        all.paths.insert(all.paths.end(), paths.paths.begin(), paths.paths.end());
    }
    return all;
}

// The names whose resolution the facts come from.
struct PrivateNames {
    std::string home;
    std::vector<std::string> folders;  // the root's private folders and the added ones
    std::string templatesOwn;
    std::string rootsList;
    std::vector<std::string> addedFolders, namedFiles, storeFiles;

    PrivateNames(const FactsKey& key, const std::vector<std::string>& settingPaths)
        : home(key.home), templatesOwn(key.home + "/" + TemplatesOwnFolder()), rootsList(AccountRootsList(key.account)) {
        for (const std::string& folder : RootPrivateFolders()) folders.push_back(home + "/" + folder + "/");
        std::vector<std::string> addedFiles;
        ExtraPrivatePaths(key.added, &addedFolders, &addedFiles);
        ExtraPrivatePaths(settingPaths, &addedFolders, &addedFiles);
        for (const std::string& other : key.otherRoots)
            for (const std::string& folder : RootPrivateFolders()) addedFolders.push_back(other + "/" + folder + "/");
        folders.insert(folders.end(), addedFolders.begin(), addedFolders.end());
        namedFiles = addedFiles;
        for (const std::string& file : key.odbcFiles)
            if (!file.empty()) namedFiles.push_back(file);
        for (const char* suffix : kStoreFileSuffixes)
            storeFiles.push_back(home + "/" + kLocalStoreFolder + "/" + kLocalStoreName + suffix);
    }
    std::vector<std::string> All() const {
        // The account's list of roots too: a root placed for the same account changes what is
        // private.
        std::vector<std::string> all{home, templatesOwn, rootsList};
        for (const auto* list : {&folders, &addedFolders, &namedFiles})
            all.insert(all.end(), list->begin(), list->end());
        return all;
    }
};

// The other roots and what the settings name, as one text.
std::string DecidedBy(const FactsKey& key, const std::vector<std::string>& settingPaths) {
    std::string text;
    for (const std::vector<std::string>* list : {&key.otherRoots, &settingPaths})
        for (const std::string& path : *list) {
            text += path;
            text += '\0';
        }
    return text;
}

std::shared_ptr<const PrivateFacts> Examine(const PrivateNames& names, std::string decidedBy) {
    auto facts = std::make_shared<PrivateFacts>();
    facts->decidedBy = std::move(decidedBy);
    facts->homeName = names.home;
    facts->home = RealPath(names.home);
    // Named as the root's real path names them, whatever is there now.
    for (const std::string& folder : RootPrivateFolders())
        facts->homeFolders.push_back((fs::path(facts->home) / folder).string());
    facts->templatesOwnPath = (fs::path(facts->home) / TemplatesOwnFolder()).string();
    facts->hasRoot = PathIdentity(names.home, &facts->root);
    for (const std::string& folder : names.folders) {
        FileIdentity identity;
        if (PathIdentity(folder, &identity)) facts->privateFolders.push_back(identity);
    }
    facts->hasTemplatesOwn = PathIdentity(names.templatesOwn, &facts->templatesOwn);
    std::sort(facts->privateFolders.begin(), facts->privateFolders.end(), IdentityBefore);
    for (const std::string& folder : names.addedFolders) {
        std::string real = RealPath(folder);
        if (real.size() > 1 && real.back() == '/') real.pop_back();
        facts->addedFolders.insert(std::move(real));
    }
    for (const std::string& file : names.namedFiles) facts->namedFiles.push_back(Known(file));
    for (const std::string& file : names.storeFiles) facts->storeFiles.push_back(Known(file));
    return facts;
}

// The environment's values the root and the ODBC files are named from (home.h,
// odbc_files.h), an unset one counting as empty as it does there. With the owner's additions
// they decide the key, so a question under a kept key's values takes its facts without naming
// anything again.
constexpr const char* kNamingVariables[] = {kRuntimeRootVariable, kOdbcIniVariable, kUserHomeVariable,
                                            kOdbcSystemFolderVariable};
constexpr std::size_t kNamingCount = std::size(kNamingVariables);
using Naming = std::array<std::string, kNamingCount>;
using NamingNow = std::array<std::string_view, kNamingCount>;  // valid while the environment stays

NamingNow CurrentNaming() {
    NamingNow now;
    for (std::size_t i = 0; i < kNamingCount; ++i) {
        const char* value = std::getenv(kNamingVariables[i]);
        now[i] = value ? value : "";
    }
    return now;
}

bool IsNaming(const Naming& kept, const NamingNow& now) {
    return std::equal(kept.begin(), kept.end(), now.begin());
}

Naming NamingOf(const NamingNow& now) {
    Naming naming;
    std::copy(now.begin(), now.end(), naming.begin());
    return naming;
}

}  // namespace

// The facts, kept while no folder on the way to a private name changes (and examined
// again for every question where a change could go unreported). A handful of keys are
// asked about by one owner: the root's own and its additions.
struct KeptPrivateFacts {
    struct Entry {
        FactsKey key;
        Naming naming;
        std::vector<std::string> settingPaths;
        std::shared_ptr<const PrivateFacts> facts;
    };
    static constexpr std::size_t kMaxKeys = 8;

    // The facts kept for the additions under the environment's naming now, or null.
    std::shared_ptr<const PrivateFacts> Find(const NamingNow& naming, const std::vector<std::string>& added) const {
        for (const Entry& entry : entries)
            if (entry.key.added == added && IsNaming(entry.naming, naming)) return entry.facts;
        return nullptr;
    }

    // After a write of a store: the facts whose roots' settings name other paths now go. The
    // keys share their roots (the root's own and its account's others): each set is read once.
    void ForgetChangedSettings() {
        std::map<std::vector<std::string>, RootSettingPaths> read;
        std::erase_if(entries, [&read](const Entry& entry) {
            std::vector<std::string> roots = RootsOf(entry.key);
            auto now = read.find(roots);
            if (now == read.end()) now = read.emplace(std::move(roots), SettingPathsOf(entry.key)).first;
            return !now->second.read || now->second.paths != entry.settingPaths;
        });
    }

    std::vector<Entry> entries;
};

// No fork handler: the facts belong to their owner, not to the process, and the children
// forked here make only system calls before exec (the service manager) or do one piece of
// work as the root's owner and _exit (AsRuntimeRootAccount). One that asks through an object
// it inherited finds another fork generation: it never takes the lock another thread may have
// held across the fork nor reads the parent's change reports, and examines the files anew.
PrivateFileFacts::PrivateFileFacts() : m_forks(ForkGeneration()), m_kept(std::make_unique<KeptPrivateFacts>()) {}

PrivateFileFacts::~PrivateFileFacts() {
    if (ForkGeneration() != m_forks) m_watch.ForgetAfterFork();
}

std::shared_ptr<const PrivateFacts> PrivateFileFacts::For(const std::vector<std::string>& added) {
    return Facts(added, false);
}

std::shared_ptr<const PrivateFacts> PrivateFileFacts::AsRequestFound(const std::vector<std::string>& added) {
    return Facts(added, true);
}

void PrivateFileFacts::JoinRequestPreambleLooks() {
    if (ForkGeneration() != m_forks) return;
    std::unique_lock lock(m_mutex);
    m_watch.JoinRequestPreambleLooks();
}

std::shared_ptr<const PrivateFacts> PrivateFileFacts::Facts(const std::vector<std::string>& added,
                                                            bool asRequestFound) {
    const NamingNow naming = CurrentNaming();
    if (ForkGeneration() != m_forks) {
        const FactsKey key = KeyNow(added);
        const std::vector<std::string> settingPaths = SettingPathsOf(key).paths;
        return Examine(PrivateNames(key, settingPaths), DecidedBy(key, settingPaths));
    }
    {
        // The usual answer: nothing reported, and facts kept under these values.
        std::shared_lock lock(m_mutex);
        if (asRequestFound ? m_watch.QuietAsRequestFound() : m_watch.Quiet())
            if (std::shared_ptr<const PrivateFacts> facts = m_kept->Find(naming, added)) return facts;
    }
    std::unique_lock lock(m_mutex);
    std::vector<KeptPrivateFacts::Entry>& kept = m_kept->entries;
    if (!m_watch.Unchanged())
        kept.clear();
    else if (m_watch.TakeWritten())
        m_kept->ForgetChangedSettings();
    if (std::shared_ptr<const PrivateFacts> facts = m_kept->Find(naming, added)) return facts;
    FactsKey key = KeyNow(added);
    for (KeptPrivateFacts::Entry& entry : kept)
        if (entry.key == key) {
            entry.naming = NamingOf(naming);  // other values that name the same
            return entry.facts;
        }
    // Watched before they are read or examined: a change meanwhile is reported.
    bool watched = true;
    for (const std::string& root : RootsOf(key)) watched = WatchRootSettings(m_watch, root) && watched;
    RootSettingPaths settings = SettingPathsOf(key);
    const PrivateNames names(key, settings.paths);
    // The store's files are known by identity: their owner set again is no change.
    watched = m_watch.Watch(names.All()) && m_watch.WatchEntries(names.storeFiles) && watched && settings.read;
    std::shared_ptr<const PrivateFacts> facts = Examine(names, DecidedBy(key, settings.paths));
    if (watched) {
        if (kept.size() >= KeptPrivateFacts::kMaxKeys) kept.erase(kept.begin());
        kept.push_back({std::move(key), NamingOf(naming), std::move(settings.paths), facts});
    }
    return facts;
}

namespace {

// What the target's real path names now.
struct Target {
    bool exists = false;
    bool isDirectory = false;
    FileIdentity identity;
};

Target TargetOf(const struct stat& st) {
    return {true, S_ISDIR(st.st_mode), {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)}};
}

Target Examined(const std::string& target) {
    struct stat st;
    return SystemCalls().stat(target.c_str(), &st) == 0 ? TargetOf(st) : Target{};
}

// The real path of what path names and what that is now: from one opening of it when it
// names something (the system's own name for what was opened), else resolved as far as
// the path goes. *missing (when asked) is set instead when the opening found no such entry,
// and then nothing is resolved.
std::pair<std::string, Target> Resolved(const std::string& path, bool* missing = nullptr) {
    const std::string given = ToUnixPath(path);
    const int fd = SystemCalls().open(given.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0 && missing != nullptr && (errno == ENOENT || errno == ENOTDIR)) {
        *missing = true;
        return {};
    }
    if (fd >= 0) {
        struct stat st;
        Target t;
        std::string real;
        if (SystemCalls().fstat(fd, &st) == 0) {
            t = TargetOf(st);
            real = DescriptorRealPath(fd);
        }
        SystemCalls().close(fd);
        if (!real.empty() && real.front() == '/') return {std::move(real), t};
    }
    std::string real = RealPath(path);
    const Target t = Examined(real);
    return {std::move(real), t};
}

// The same file by identity (through any link or another name) when the target exists,
// else by real path (a file about to be created in its place).
bool IsSameFile(std::string_view target, const Target& now, const KnownFile& file) {
    return now.exists ? file.exists && file.identity == now.identity : target == file.realPath;
}

// What target names, as seen now (by path) or as opened.
bool IsPrivateRealPath(std::string_view target, const Target& now, const PrivateFacts& facts) {
    for (const char* folder : kKernelFolders)
        if (IsWithin(target, folder)) return true;
    // The root, and every file in it: a template has no business there (a folder of the
    // root is judged as what it is).
    if (IsWithin(facts.home, target)) return IsWithin(target, facts.home);
    // What lies in the root: its private folders (all of tmp/ but the templates' own) and
    // the files directly in it.
    if (IsWithin(target, facts.home)) {
        for (const std::string& folder : facts.homeFolders)
            if (IsWithin(target, folder)) return !IsWithin(target, facts.templatesOwnPath);
        if (!now.isDirectory && EqualsNoCase(ParentOf(target), facts.home)) return true;
    }
    if (LiesInFolderOf(target, facts.addedFolders)) return true;
    for (const KnownFile& file : facts.namedFiles)
        if (IsSameFile(target, now, file)) return true;
    // Another name (a hard link) of a store file is the same file.
    if (!now.exists) return false;
    for (const KnownFile& store : facts.storeFiles)
        if (store.exists && store.identity == now.identity) return true;
    return false;
}

// A folder on the way up from an opened object, innermost first: a private one, the
// templates' own (the way ends there), or another.
enum class FolderKind { Private, TemplatesOwn, Other };

FolderKind KindOf(const FileIdentity& folder, const PrivateFacts& facts) {
    if (facts.hasTemplatesOwn && folder == facts.templatesOwn) return FolderKind::TemplatesOwn;
    return Contains(facts.privateFolders, folder) ? FolderKind::Private : FolderKind::Other;
}

// True when a private folder holds the opened object, or is the object, below the
// templates' own folder if that is on the way.
bool LiesInPrivateFolder(const OpenedObject& object, const PrivateFacts& facts) {
    FolderKind kind = object.isDirectory ? KindOf(object.identity, facts) : FolderKind::Other;
    for (auto folder = object.folders.begin(); kind == FolderKind::Other && folder != object.folders.end(); ++folder)
        kind = KindOf(*folder, facts);
    return kind == FolderKind::Private;
}

}  // namespace

bool IsPrivatePath(PrivateFileFacts& facts, const std::string& path, const std::vector<std::string>& added) {
    if (HasNul(path)) return true;
    const auto [real, now] = Resolved(path);
    return IsPrivateRealPath(real, now, *facts.For(added));
}

bool IsNonPrivateFile(PrivateFileFacts& facts, const std::string& path, const std::vector<std::string>& added) {
    if (path.empty() || HasNul(path)) return false;
    bool missing = false;
    const auto [real, now] = Resolved(path, &missing);
    if (missing || !now.exists || now.isDirectory) return false;
    return !IsPrivateRealPath(real, now, *facts.For(added));
}

bool IsPrivateObject(PrivateFileFacts& kept, const OpenedObject& object, const std::vector<std::string>& added) {
    if (object.realPath.empty() || object.onKernelFileSystem || HasNul(object.realPath)) return true;
    const std::shared_ptr<const PrivateFacts> known = kept.For(added);
    const PrivateFacts& facts = *known;
    // The system's own name for what was opened has no link or dot in it to resolve, and
    // what it names is what was opened (an entry about to be made has no identity yet).
    const bool exists = !(object.identity == FileIdentity{});
    const Target opened{exists, exists && object.isDirectory, object.identity};
    std::string normalized;
    if (IsPrivateRealPath(LexicallyNormal(object.realPath, &normalized), opened, facts)) return true;
    // The folders it lies in, itself too when it is one: the innermost may not be the root.
    const FileIdentity* innermost = object.isDirectory       ? &object.identity
                                    : object.folders.empty() ? nullptr
                                                             : &object.folders.front();
    if (innermost == nullptr || (facts.hasRoot && *innermost == facts.root)) return true;
    if (LiesInPrivateFolder(object, facts)) return true;
    if (object.isDirectory) return false;
    for (const std::vector<KnownFile>* files : {&facts.namedFiles, &facts.storeFiles})
        for (const KnownFile& file : *files)
            if (file.exists && file.identity == object.identity) return true;
    if (!object.isRegular || object.links <= 1) return false;
    // A file of several names: none of them may lie in a private place. Each private
    // folder is searched, and the files directly in the root.
    std::vector<std::string> folders, files;
    for (const std::string& folder : RootPrivateFolders()) folders.push_back(facts.homeName + "/" + folder + "/");
    ExtraPrivatePaths(added, &folders, &files);
    bool found = false;
    std::size_t budget = kMaxEntriesSearched;
    auto same = [&](const FileIdentity& entry) {
        if (budget-- == 0) return false;
        found = entry == object.identity;
        return !found;
    };
    for (const std::string& folder : folders)
        if (!VisitFolderEntries(folder, budget, same)) return true;
    return !VisitFolderEntries(facts.homeName, budget, same, false) || found;
}

namespace {

std::string ContextOf(const PrivateFacts& facts, const std::vector<std::string>& added) {
    std::string context = facts.decidedBy;
    for (std::string_view value : CurrentNaming()) {
        context.append(value);
        context += '\0';
    }
    for (const std::string& path : added) {
        context += path;
        context += '\0';
    }
    return context;
}

}  // namespace

std::string PrivateFilesContext(PrivateFileFacts& facts, const std::vector<std::string>& added) {
    return ContextOf(*facts.For(added), added);
}

std::string PrivateFilesContextAsRequestFound(PrivateFileFacts& facts, const std::vector<std::string>& added) {
    return ContextOf(*facts.AsRequestFound(added), added);
}

OpenedObjectCheck NotPrivateCheck(PrivateFileFacts& facts) {
    return [&facts](const OpenedObject& object) { return !IsPrivateObject(facts, object); };
}

}  // namespace tessaro::platform
