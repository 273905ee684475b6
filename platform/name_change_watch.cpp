#include "platform/name_change_watch.h"
#include "platform/system_calls.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <deque>

#include "platform/change_time.h"
#include "platform/file_system.h"
#include "platform/mount_table_changes.h"
#include "platform/path_util.h"

namespace tessaro::platform {

namespace {

// An entry of a watched folder created, removed, renamed or changed (mode, owner, links), and
// the folder itself changed, moved or removed. Never through a link: the folders are real.
constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                                     IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
// What changes a watched file's bytes or entry; reported by whichever name the file is
// changed (the file itself is watched, through its descriptor's link).
constexpr std::uint32_t kContentMask = IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
// The system's own bound on links followed in one resolution.
constexpr int kMaxLinks = 40;

std::string Joined(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string ParentOf(const std::string& folder) {
    const std::size_t slash = folder.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : folder.substr(0, slash);
}

// The components of path, first one first.
std::deque<std::string> Components(const std::string& path) {
    std::deque<std::string> parts;
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        if (end > at) parts.emplace_back(path, at, end - at);
        at = end + 1;
    }
    return parts;
}

// A folder this process may not search (someone else's home, for an account started with
// it in its environment): nothing below it can be reached, and that lasts until its entry
// changes (mode, owner, access list), which the watch on its parent reports (or its own change
// time, below a parent followed by its change time). The root has no parent to report it.
bool IsClosedToThisProcess(const std::string& folder) {
    return folder != "/" && SystemCalls().faccessat(AT_FDCWD, folder.c_str(), X_OK, AT_EACCESS) != 0 && errno == EACCES;
}

}  // namespace

NameChangeWatch::~NameChangeWatch() {
    Forget();
}

bool NameChangeWatch::Open() {
    if (m_reports >= 0) return true;
    Forget();
    m_reports = SystemCalls().inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Looked at before anything is watched: a change of the mount table from now on moves the
    // count on.
    if (m_reports >= 0) m_mounts = LookForChanges(m_reports).mounts;
    if (m_reports >= 0 && m_mounts != 0) {
        if (m_looked) m_looked->Publish(m_reports, m_mounts);
        return true;
    }
    Forget();
    return false;
}

void NameChangeWatch::JoinRequestPreambleLooks() {
    if (m_looked) return;
    m_looked = std::make_unique<RequestLookedReports>(RequestLookLasts::Preamble);
    if (m_reports >= 0) m_looked->Publish(m_reports, m_mounts);
}

void NameChangeWatch::Forget() {
    // Before the descriptor goes: a request's look at it no longer counts.
    if (m_looked) m_looked->Publish(-1, 0);
    if (m_reports >= 0) SystemCalls().close(m_reports);
    m_reports = -1;
    m_mounts = 0;
    m_names.clear();
    m_entries.clear();
    for (const auto& [folder, timed] : m_byChangeTime) SystemCalls().close(timed.fd);
    m_byChangeTime.clear();
    m_contents.clear();
    m_writes.clear();
    m_written = false;
    m_lookedAt = {};
    ++m_generation;
}

void NameChangeWatch::ForgetAfterFork() {
    // Closing drops only this process's reference: the parent keeps its watches and reports.
    Forget();
}

bool NameChangeWatch::WatchName(const std::string& folder, const std::string& name, bool entryOnly) {
    if (!ChangesAreAllSeen(folder)) return false;
    const int watch = SystemCalls().inotify_add_watch(m_reports, folder.c_str(), kWatchMask);
    if (watch >= 0) {
        (entryOnly ? m_entries : m_names)[watch].insert(name);
        return true;
    }
    // The system watches only what the process may read: a folder it may pass all the same
    // is followed by its change time.
    return errno == EACCES && SystemCalls().faccessat(AT_FDCWD, folder.c_str(), X_OK, AT_EACCESS) == 0 &&
           FollowByChangeTime(folder);
}

bool NameChangeWatch::FollowByChangeTime(const std::string& folder) {
    if (m_byChangeTime.count(folder) != 0) return true;
    // Read before the look: a change after it carries this time or a later one.
    const struct timespec now = ChangeClockNow();
    // The folder is real (every link on the way was followed); a link in its place now is a
    // change, which its parent's watch reports.
    const int fd = SystemCalls().open(folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    if (SystemCalls().fstat(fd, &st) != 0 || !ChangeTimeSettled(st.st_ctim, now)) {
        SystemCalls().close(fd);
        return false;
    }
    m_byChangeTime.emplace(folder, TimedFolder{fd, st.st_ctim, st.st_mtim, static_cast<std::uint64_t>(st.st_nlink)});
    if (TimeBefore(m_lookedAt, now)) m_lookedAt = now;
    return true;
}

bool NameChangeWatch::ChangeTimesUnchanged() const {
    if (m_byChangeTime.empty()) return true;
    if (ClockSetBack(m_lookedAt)) return false;
    for (const auto& [folder, timed] : m_byChangeTime) {
        struct stat st;
        if (SystemCalls().fstat(timed.fd, &st) != 0 || !SameTime(st.st_ctim, timed.changed) ||
            !SameTime(st.st_mtim, timed.modified) || static_cast<std::uint64_t>(st.st_nlink) != timed.links)
            return false;
    }
    return true;
}

bool NameChangeWatch::Resolve(const std::string& path, bool entryOnly) {
    if (path.empty() || path.front() != '/') return false;
    std::deque<std::string> pending = Components(path);
    std::string folder = "/";
    int links = 0;
    while (!pending.empty()) {
        const std::string name = std::move(pending.front());
        pending.pop_front();
        if (name == ".") continue;
        // The folder is real (every link on the way was followed), so its parent is the text's.
        if (name == "..") {
            folder = ParentOf(folder);
            continue;
        }
        // Watched before it is looked at: a change after the look is reported.
        // The last name (of the path, or of a link's target) is the file's own entry.
        if (!WatchName(folder, name, entryOnly && pending.empty()))
            return IsClosedToThisProcess(folder) &&
                   (m_byChangeTime.count(ParentOf(folder)) == 0 || FollowByChangeTime(folder));
        const std::string entry = Joined(folder, name);
        struct stat st;
        if (SystemCalls().lstat(entry.c_str(), &st) != 0) {
            // Its making would be reported, and so would the change that opens a closed folder.
            return errno == ENOENT || (errno == EACCES && folder != "/");
        }
        if (S_ISDIR(st.st_mode)) {
            folder = entry;
            continue;
        }
        if (!S_ISLNK(st.st_mode)) return true;  // nothing lies below a file
        if (++links > kMaxLinks) return false;
        char target[4096];
        const ssize_t n = SystemCalls().readlink(entry.c_str(), target, sizeof target);
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) return false;
        std::deque<std::string> more = Components(std::string(target, static_cast<std::size_t>(n)));
        pending.insert(pending.begin(), more.begin(), more.end());
        if (target[0] == '/') folder.assign(1, '/');
    }
    return true;
}

bool NameChangeWatch::Watch(const std::vector<std::string>& paths) {
    if (!Open()) return false;
    bool all = true;
    for (const std::string& path : paths) all = Resolve(ToUnixPath(path), false) && all;
    return all;
}

bool NameChangeWatch::WatchEntries(const std::vector<std::string>& paths) {
    if (!Open()) return false;
    bool all = true;
    for (const std::string& path : paths) all = Resolve(ToUnixPath(path), true) && all;
    return all;
}

int NameChangeWatch::WatchFile(int fd) {
    if (!Open()) return -1;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    struct statfs fs;
    if (SystemCalls().fstatfs(fd, &fs) != 0 || !ChangesAreAllSeenOn(static_cast<unsigned long>(fs.f_type)))
        return -1;
    // The magic link names the open file itself: its watch reports a change by any name.
    // Every report on it is nameless, which Unchanged() counts as a change (or, for a file
    // whose writes are only noted, as a write). The same file watched twice is one watch.
    return SystemCalls().inotify_add_watch(m_reports, self.c_str(), kContentMask);
}

bool NameChangeWatch::WatchContent(int fd) {
    const int watch = WatchFile(fd);
    if (watch < 0) return false;
    m_contents.insert(watch);
    m_writes.erase(watch);
    return true;
}

bool NameChangeWatch::WatchWrites(int fd) {
    const int watch = WatchFile(fd);
    if (watch < 0) return false;
    if (m_contents.count(watch) == 0) m_writes.insert(watch);
    return true;
}

bool NameChangeWatch::TakeWritten() {
    const bool written = m_written;
    m_written = false;
    return written;
}

bool NameChangeWatch::ReadReports() {
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t n = SystemCalls().read(m_reports, buffer, sizeof buffer);
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
        if (n == 0) return false;
        for (char* p = buffer; p < buffer + n;) {
            const auto* report = reinterpret_cast<const inotify_event*>(p);
            p += sizeof(inotify_event) + report->len;
            // A write of a file whose writes are only noted; its mode, owner or times changed.
            if (report->len == 0 && (report->mask & ~(IN_MODIFY | IN_ATTRIB)) == 0 && m_writes.count(report->wd) != 0) {
                m_written = m_written || (report->mask & IN_MODIFY) != 0;
                continue;
            }
            // Lost reports, a watch gone, the folder itself changed, moved or unmounted.
            if ((report->mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_UNMOUNT | IN_DELETE_SELF | IN_MOVE_SELF)) != 0 ||
                report->len == 0)
                return false;
            auto names = m_names.find(report->wd);
            if (names != m_names.end() && names->second.count(report->name) != 0) return false;
            auto entries = m_entries.find(report->wd);
            if (entries != m_entries.end() && entries->second.count(report->name) != 0 &&
                (report->mask & ~IN_ATTRIB) != 0)
                return false;
        }
    }
}

bool NameChangeWatch::Quiet() const {
    if (m_reports < 0) return true;
    const ChangeLook look = LookForChanges(m_reports);
    return !look.queued && look.mounts == m_mounts && ChangeTimesUnchanged();
}

bool NameChangeWatch::QuietAsRequestFound() const {
    if (m_reports >= 0 && m_looked && m_looked->QuietForThisRequest()) return ChangeTimesUnchanged();
    return Quiet();
}

bool NameChangeWatch::Unchanged() {
    if (m_reports < 0) {
        Forget();
        return true;  // nothing watched, nothing to tell
    }
    // A change of the mount table another look took is in the count all the same.
    const ChangeLook look = LookForChanges(m_reports);
    const bool unchanged = look.mounts == m_mounts && (!look.queued || ReadReports()) && ChangeTimesUnchanged();
    if (!unchanged) Forget();
    return unchanged;
}

}  // namespace tessaro::platform
