// Tells whether what some paths name may have changed since they were watched. What a path
// names follows from the entries of the folders its resolution looks in (links followed) and
// from the mount table: the system reports every entry created, removed, renamed or changed
// in a watched folder by the time the call that made the change returns, and every change of
// the mount table (counted for the whole process, mount_table_changes.h). So a result computed
// from what the paths named, kept while Unchanged() holds, is what computing it again would
// give.
//
// The system watches only a folder the process may read. One it may pass but not read (the
// folder of a runtime root root placed, mode 0711, and often the folder that holds it) is
// followed by its change time instead, which the system moves on with every entry made,
// removed or renamed in it and every change of its own mode or owner: it is looked at with
// every question (one look at an open descriptor each), and trusted only once it is older than
// the clock's step and the file systems' coarsest time (a change within the same step could
// carry the same time); a clock set back past the look forgets everything.
//
// Not thread-safe: its owner serialises the calls. A forked child must call ForgetAfterFork()
// before it uses the watch (the reports are queued for the parent).
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/request_looked_reports.h"

namespace tessaro::platform {

class NameChangeWatch {
public:
    NameChangeWatch() = default;
    ~NameChangeWatch();
    NameChangeWatch(const NameChangeWatch&) = delete;
    NameChangeWatch& operator=(const NameChangeWatch&) = delete;

    // Watches every folder the resolution of each path looks in, for the name it looks up
    // there (a folder it may pass but not read, for any change of its entries). False when a
    // change could go unreported: a relative path, a folder that cannot be searched or watched
    // or lies on a file system another machine may change, one that cannot be read and changed
    // a moment ago, a chain of links too long. Unchanged() then says nothing about these paths.
    bool Watch(const std::vector<std::string>& paths);

    // As Watch, but a change of the mode, owner or times of the file a path names (not of a
    // folder on its way) is none: for files judged by their identity alone, such as a store's
    // companions, whose owner SQLite sets again whenever a process of root's opens them.
    bool WatchEntries(const std::vector<std::string>& paths);

    // Also watches the file fd has open for what changes its bytes or its entry (written,
    // truncated, its mode, owner or count of names changed, removed), by whichever name it
    // is changed. False when it cannot be watched (a file system whose changes may go
    // unreported included).
    bool WatchContent(int fd);

    // Watches the file fd has open as WatchContent does, but a write of its bytes is only
    // noted: Unchanged() holds through it, and TakeWritten() tells of it. For a file written as
    // the system runs of which the owner needs little (a settings store): it reads that little
    // again and keeps the rest. A change of its mode, owner or times is none (the caller
    // watches its name, WatchEntries); its removal or a move is a change.
    bool WatchWrites(int fd);

    // Applies the reports queued: false when a watched name, a watched folder itself, a
    // watched file or the mount table may have changed since it was watched, or reports were
    // lost. Everything watched is forgotten then (watch again before relying on it).
    bool Unchanged();

    // Whether a file watched by WatchWrites was written since the last call, as far as
    // Unchanged() has applied the reports.
    bool TakeWritten();

    // Whether nothing at all is queued and the mount table is as it was: one look, nothing
    // applied, so that callers may ask at the same time (Unchanged() tells the rest).
    bool Quiet() const;

    // Lets the first look of every request take in this watch's reports, for the request's
    // preamble (request_looked_reports.h): for a watch its owner asks in that preamble.
    void JoinRequestPreambleLooks();

    // Quiet() as the calling thread's request found it: for a watch that joined the requests'
    // looks, in the request's preamble, the request's first look stands for a look of its own
    // when it found nothing queued and the watch has not been made anew since (a folder
    // followed by its change time is looked at all the same). For answers from what was kept;
    // what is judged or read now asks Quiet().
    bool QuietAsRequestFound() const;

    // Whether a folder is followed by its change time (a look, not a report, tells its change).
    bool FollowsChangeTimes() const { return !m_byChangeTime.empty(); }

    // The descriptor the reports are queued on (-1 while nothing is watched), and the count of
    // mount table changes it was opened under: Quiet() is a look at both (LookForChanges).
    int ReportsDescriptor() const { return m_reports; }
    std::uint64_t MountsAt() const { return m_mounts; }

    // Moves on each time everything watched is forgotten: what was kept under an earlier
    // value is no longer watched.
    unsigned long Generation() const { return m_generation; }

    // Forgets every watch without reading or closing what the parent process shares.
    void ForgetAfterFork();

private:
    // A folder followed by its change time: an open descriptor and what it showed.
    struct TimedFolder {
        int fd = -1;
        struct timespec changed {};
        struct timespec modified {};
        std::uint64_t links = 0;
    };

    bool Open();
    int WatchFile(int fd);
    bool WatchName(const std::string& folder, const std::string& name, bool entryOnly);
    bool FollowByChangeTime(const std::string& folder);
    bool ChangeTimesUnchanged() const;
    bool Resolve(const std::string& path, bool entryOnly);
    bool ReadReports();
    void Forget();

    int m_reports = -1;          // the inotify instance
    std::uint64_t m_mounts = 0;  // the count of mount table changes it was opened under
    std::unordered_map<int, std::unordered_set<std::string>> m_names;  // per watched folder
    std::unordered_map<int, std::unordered_set<std::string>> m_entries;  // and by WatchEntries alone
    std::unordered_map<std::string, TimedFolder> m_byChangeTime;       // by real path
    std::unordered_set<int> m_contents;  // files watched by WatchContent
    std::unordered_set<int> m_writes;    // and by WatchWrites alone
    bool m_written = false;
    struct timespec m_lookedAt {};  // the clock at the latest first look at one of them
    unsigned long m_generation = 0;
    // The reports as the requests' first looks take them in, once joined.
    std::unique_ptr<RequestLookedReports> m_looked;
};

}  // namespace tessaro::platform
