#include "platform/folder_listing_cache.h"
#include "platform/system_calls.h"

#include <dirent.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/change_time.h"
#include "platform/file_system.h"
#include "platform/mount_table_changes.h"
#include "platform/path_util.h"
#include "platform/request_looked_reports.h"

namespace tessaro::platform {

namespace {

// A bound on the folders watched; past it the cache starts afresh.
constexpr std::size_t kMaxFolders = 4096;
// An entry made, removed, renamed or changed (its mode: a folder closed to the process names
// nothing below it any more), and the folder itself removed.
constexpr std::uint32_t kWatchMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_ONLYDIR;

struct Listing {
    std::unordered_set<std::string> names;
    std::unordered_map<std::string, std::vector<std::string>> byUpper;  // every entry equal ignoring case

    void Add(std::string name) {
        if (!names.insert(name).second) return;
        byUpper[UpperAscii(name)].push_back(std::move(name));
    }
    void Remove(const std::string& name) {
        if (!names.erase(name)) return;
        auto it = byUpper.find(UpperAscii(name));
        if (it == byUpper.end()) return;
        std::erase(it->second, name);
        if (it->second.empty()) byUpper.erase(it);
    }
};

using Inode = std::pair<dev_t, ino_t>;
// Kept for a path that names a link: its way cannot be kept (until the name changes).
constexpr Inode kUnkeepable{0, 0};

// Listings of watched folders, kept current by the watch's events: a change has queued its
// event by the time the call that made it returns, and every lookup first applies the
// queue, so the lookup after a change sees it. Events are applied under the exclusive lock;
// a lookup that finds the queue empty under the shared lock answers from the listings as
// they are (every event queued before it has been applied), so request threads looking
// up names at the same time do not wait for each other.
//
// Which folder a path names is kept too, for a path whose every folder on the way is watched
// and is no link: a change on the way is an event of one of those folders (or of the mount
// table, which is watched with them), and it drops what was kept below it. A lookup in such a
// folder then asks the system nothing but whether anything was reported, and in a request's
// preamble (a template page finding its template and the Application.tsm files above it) not
// even that while the request's first look found nothing queued (request_looked_reports.h).
struct Cache {
    std::shared_mutex mutex;
    // FolderListingsMark: moved on whenever the exclusive lock is taken (everything below is
    // changed only under it), so a mark seen twice under the shared lock saw the same state.
    std::uint64_t mark = 1;
    int watchFd = -1;
    std::uint64_t mountsAt = 0;  // the count of mount table changes the watch was made under
    bool unavailable = false;
    std::unordered_map<int, Listing> byWatch;
    std::map<Inode, int> watchOf;
    std::unordered_map<int, Inode> inodeOf;
    std::unordered_map<std::string, Inode> folderOf;  // absolute paths without links, '/'-joined
    // Folders found unreadable (the folder of a runtime root root placed, to its account), with
    // the change time they had: nothing is listed there until a change of their mode, owner or
    // access list moves it (change_time.h), and no lookup takes the exclusive lock for them.
    std::map<Inode, struct timespec> unreadable;
    // The watch as the requests' first looks take it in.
    RequestLookedReports looked{RequestLookLasts::Preamble};

    void Reset() {
        looked.Publish(-1, 0);
        if (watchFd >= 0) SystemCalls().close(watchFd);
        watchFd = -1;
        mountsAt = 0;
        byWatch.clear();
        watchOf.clear();
        inodeOf.clear();
        folderOf.clear();
        unreadable.clear();
    }
    bool FoundUnreadable(const Inode& inode, const struct timespec& changed) const {
        auto known = unreadable.find(inode);
        return known != unreadable.end() && SameTime(known->second, changed);
    }
    void Forget(int watch) {
        auto it = inodeOf.find(watch);
        if (it != inodeOf.end()) {
            ForgetPathsOf(it->second, {});
            watchOf.erase(it->second);
            inodeOf.erase(it);
        }
        byWatch.erase(watch);
    }
    // The kept paths of the folder `inode` (name empty), or of its entry name, and every path
    // below them.
    void ForgetPathsOf(const Inode& inode, const std::string& name) {
        std::vector<std::string> roots;
        for (const auto& [path, folder] : folderOf)
            if (folder == inode) roots.push_back(name.empty() ? path : (path == "/" ? "/" : path + "/") + name);
        for (const std::string& root : roots)
            std::erase_if(folderOf, [&root](const auto& kept) {
                const std::string& path = kept.first;
                return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                                        (root == "/" || path[root.size()] == '/'));
            });
    }
    // Nothing queued and the mount table as it was (the caller holds the lock, shared or
    // exclusive): one look.
    bool QueueEmpty() const {
        if (watchFd < 0) return false;
        if (looked.QuietForThisRequest()) return true;
        const ChangeLook look = LookForChanges(watchFd);
        return !look.queued && look.mounts == mountsAt;
    }
    // The folder a kept path names (the caller holds the lock and has seen the queue empty).
    const Inode* KeptFolder(const std::string& path) const {
        auto kept = folderOf.find(path);
        return kept == folderOf.end() || kept->second == kUnkeepable ? nullptr : &kept->second;
    }
    // The listing of a folder watched already; null otherwise.
    const Listing* Known(const Inode& inode) const {
        auto known = watchOf.find(inode);
        if (known == watchOf.end()) return nullptr;
        auto listing = byWatch.find(known->second);
        return listing == byWatch.end() ? nullptr : &listing->second;
    }
    // False when events were lost or the mounts changed: nothing kept can be trusted then.
    bool ApplyEvents() {
        // A change of the mount table another look took is in the count all the same.
        if (watchFd < 0 || LookForChanges(watchFd).mounts != mountsAt) return false;
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            ssize_t n = SystemCalls().read(watchFd, buffer, sizeof buffer);
            if (n <= 0) return n == 0 || errno == EAGAIN || errno == EWOULDBLOCK;
            for (char* p = buffer; p < buffer + n;) {
                auto* event = reinterpret_cast<inotify_event*>(p);
                p += sizeof(inotify_event) + event->len;
                if (event->mask & IN_Q_OVERFLOW) return false;
                if (event->mask & (IN_IGNORED | IN_DELETE_SELF)) {
                    Forget(event->wd);
                    continue;
                }
                auto it = byWatch.find(event->wd);
                if (it == byWatch.end() || event->len == 0) continue;
                std::string name(event->name);
                if (!folderOf.empty())
                    if (auto inode = inodeOf.find(event->wd); inode != inodeOf.end())
                        ForgetPathsOf(inode->second, name);
                if (event->mask & (IN_CREATE | IN_MOVED_TO))
                    it->second.Add(std::move(name));
                else if (event->mask & (IN_DELETE | IN_MOVED_FROM))
                    it->second.Remove(name);
            }
        }
    }
};

Cache& TheCache() {
    static Cache* cache = [] {
        auto* made = new Cache;  // never destroyed: lookups may run during exit
        // A forked child shares the watch's queue with its parent: reading it would take the
        // parent's reports. The child starts afresh with a watch of its own, and the lock is
        // held across the fork so that the child never inherits it taken.
        SystemCalls().pthread_atfork([] { TheCache().mutex.lock(); }, [] { TheCache().mutex.unlock(); },
                                     [] {
                                         Cache& child = TheCache();
                                         child.watchFd = -1;  // the parent's; closed by exec
                                         child.Reset();
                                         ++child.mark;
                                         // A reader-writer lock taken before the fork cannot be released
                                         // by the child's thread (it is not the owner the lock recorded):
                                         // the child gets a new one.
                                         new (&child.mutex) std::shared_mutex();
                                     });
        return made;
    }();
    return *cache;
}

bool ReadNames(const std::string& folder, Listing* listing) {
    DIR* dir = SystemCalls().opendir(folder.c_str());
    if (!dir) return false;
    while (struct dirent* entry = SystemCalls().readdir(dir)) listing->Add(entry->d_name);
    SystemCalls().closedir(dir);
    return true;
}

// The first entry in directory order equal to name ignoring case; the folder read directly.
// *denied tells a folder the process may not read.
FolderLookup ScanFolder(const std::string& folder, const std::string& name, bool* denied) {
    FolderLookup result;
    DIR* dir = SystemCalls().opendir(folder.c_str());
    *denied = !dir && errno == EACCES;
    if (!dir) return result;
    result.listed = true;
    while (struct dirent* entry = SystemCalls().readdir(dir)) {
        std::string_view candidate(entry->d_name);
        if (candidate == name) {
            result.exact = true;
            result.match.clear();
            break;
        }
        if (result.match.empty() && EqualsNoCase(candidate, name)) result.match.assign(candidate);
    }
    SystemCalls().closedir(dir);
    return result;
}

// The listing of the folder, watched from now on; nullptr when it cannot be watched.
// Called with the lock held.
Listing* WatchedListing(Cache& cache, const std::string& folder, const Inode& inode) {
    if (cache.unavailable) return nullptr;
    if (cache.watchFd < 0) {
        cache.watchFd = SystemCalls().inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // Looked at before anything is watched: a change of the mount table from now on moves
        // the count on.
        if (cache.watchFd >= 0) cache.mountsAt = LookForChanges(cache.watchFd).mounts;
        if (cache.watchFd < 0 || cache.mountsAt == 0) {
            cache.Reset();
            cache.unavailable = true;
            return nullptr;
        }
        cache.looked.Publish(cache.watchFd, cache.mountsAt);
    }
    if (!cache.ApplyEvents()) cache.Reset();
    auto known = cache.watchOf.find(inode);
    if (known != cache.watchOf.end()) return &cache.byWatch[known->second];
    if (cache.watchFd < 0) return nullptr;  // reset above: the next lookup starts afresh
    if (cache.byWatch.size() >= kMaxFolders || !ChangesAreAllSeen(folder)) return nullptr;
    // Watched before it is read: a change during the read is applied after it.
    int watch = SystemCalls().inotify_add_watch(cache.watchFd, folder.c_str(), kWatchMask);
    if (watch < 0) return nullptr;
    struct stat st;
    if (SystemCalls().stat(folder.c_str(), &st) != 0 || Inode(st.st_dev, st.st_ino) != inode) return nullptr;  // replaced meanwhile
    Listing& listing = cache.byWatch[watch];
    listing = Listing();
    if (!ReadNames(folder, &listing)) {
        SystemCalls().inotify_rm_watch(cache.watchFd, watch);
        cache.byWatch.erase(watch);
        return nullptr;
    }
    cache.watchOf[inode] = watch;
    cache.inodeOf[watch] = inode;
    if (!cache.ApplyEvents()) {
        cache.Reset();
        return nullptr;
    }
    auto again = cache.watchOf.find(inode);
    return again == cache.watchOf.end() ? nullptr : &cache.byWatch[again->second];
}

// The answer from a listing; false when several names differ from `name` only in case:
// which comes first is the folder's own order, so the folder must be read.
bool Answer(const Listing& listing, const std::string& name, FolderLookup& result) {
    result.listed = true;
    result.exact = listing.names.count(name) != 0;
    if (result.exact) return true;
    auto it = listing.byUpper.find(UpperAscii(name));
    if (it == listing.byUpper.end()) return true;
    if (it->second.size() != 1) return false;
    result.match = it->second.front();
    return true;
}

// "/" or "/a/b": no empty, "." or ".." component and no trailing slash.
bool IsPlainAbsolute(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    if (path == "/") return true;
    if (path.back() == '/') return false;
    for (std::size_t at = 1; at <= path.size();) {
        std::size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        const std::string_view part(path.data() + at, end - at);
        if (part.empty() || part == "." || part == "..") return false;
        at = end + 1;
    }
    return true;
}

std::string ParentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Whether the lookup may keep which folder `folder` names: it is plain and absolute, not
// kept or found unkeepable already, and the folder above it is kept. Called with the lock held.
bool MayKeepFolderPath(const Cache& cache, const std::string& folder) {
    return IsPlainAbsolute(folder) && cache.folderOf.count(folder) == 0 &&
           (folder == "/" || cache.KeptFolder(ParentOf(folder)) != nullptr);
}

// Keeps which folder `folder` names (watched, with the listing of `inode`) when every folder on
// its way is kept: the one above it is, and it is no link (a link is remembered as unkeepable
// until its name changes). Called with the exclusive lock held.
void KeepFolderPath(Cache& cache, const std::string& folder, const Inode& inode) {
    if (!MayKeepFolderPath(cache, folder)) return;
    Inode kept = inode;
    if (folder != "/") {
        struct stat st;
        if (SystemCalls().lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            Inode(st.st_dev, st.st_ino) != inode)
            kept = kUnkeepable;
    }
    if (cache.folderOf.size() >= kMaxFolders) cache.folderOf.clear();
    cache.folderOf.emplace(folder, kept);
}

// The answer from a kept path and its listing, under the shared lock with the queue seen
// empty; false when there is none (or the folder must be read).
bool AnswerKept(const Cache& cache, const std::string& folder, const std::string& name, FolderLookup& result) {
    const Inode* kept = cache.KeptFolder(folder);
    if (kept == nullptr) return false;
    const Listing* listing = cache.Known(*kept);
    return listing != nullptr && Answer(*listing, name, result);
}

}  // namespace

FolderLookup LookUpInFolder(const std::string& folderIn, const std::string& name) {
    const std::string folder = folderIn.empty() ? std::string(".") : folderIn;
    Cache& cache = TheCache();
    {
        // A folder whose way is kept: nothing asked but whether anything was reported.
        std::shared_lock shared(cache.mutex);
        FolderLookup result;
        if (!cache.folderOf.empty() && cache.QueueEmpty() && AnswerKept(cache, folder, name, result)) return result;
    }
    const struct timespec lookedAt = ChangeClockNow();
    struct stat st;
    if (SystemCalls().stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    const Inode inode(st.st_dev, st.st_ino);
    bool ambiguous = false;
    {
        std::shared_lock shared(cache.mutex);
        if (cache.FoundUnreadable(inode, st.st_ctim)) return {};
        if (cache.QueueEmpty()) {
            if (const Listing* listing = cache.Known(inode)) {
                FolderLookup result;
                if (!Answer(*listing, name, result))
                    ambiguous = true;
                else if (!MayKeepFolderPath(cache, folder))
                    return result;
                // Else its way is kept below, for the next lookups.
            }
        }
    }
    if (!ambiguous) {
        std::lock_guard lock(cache.mutex);
        ++cache.mark;
        if (Listing* listing = WatchedListing(cache, folder, inode)) {
            KeepFolderPath(cache, folder, inode);
            FolderLookup result;
            if (Answer(*listing, name, result)) return result;
        }
    }
    bool denied = false;
    FolderLookup scanned = ScanFolder(folder, name, &denied);
    if (denied && ChangeTimeSettled(st.st_ctim, lookedAt)) {
        std::lock_guard lock(cache.mutex);
        ++cache.mark;
        if (cache.unreadable.size() >= kMaxFolders) cache.unreadable.clear();
        cache.unreadable[inode] = st.st_ctim;
    }
    return scanned;
}

std::vector<FolderLookup> LookUpInFolders(const std::vector<std::pair<std::string, std::string>>& lookups,
                                          std::uint64_t* keptMark) {
    std::vector<FolderLookup> results(lookups.size());
    std::vector<bool> answered(lookups.size(), false);
    bool allKept = false;
    Cache& cache = TheCache();
    {
        // One look at the reports answers every folder whose way is kept.
        std::shared_lock shared(cache.mutex);
        if (!cache.folderOf.empty() && cache.QueueEmpty()) {
            allKept = true;
            for (std::size_t i = 0; i < lookups.size(); ++i) {
                answered[i] = AnswerKept(cache, lookups[i].first, lookups[i].second, results[i]);
                allKept = allKept && answered[i];
            }
            if (keptMark != nullptr) *keptMark = allKept ? cache.mark : 0;
        }
    }
    if (!allKept && keptMark != nullptr) *keptMark = 0;
    for (std::size_t i = 0; i < lookups.size(); ++i)
        if (!answered[i]) results[i] = LookUpInFolder(lookups[i].first, lookups[i].second);
    return results;
}

std::uint64_t FolderListingsMark() {
    Cache& cache = TheCache();
    std::shared_lock shared(cache.mutex);
    return !cache.folderOf.empty() && cache.QueueEmpty() ? cache.mark : 0;
}

void ClearFolderListings() {
    Cache& cache = TheCache();
    std::lock_guard lock(cache.mutex);
    cache.Reset();
    ++cache.mark;
    cache.unavailable = false;
}

}  // namespace tessaro::platform
