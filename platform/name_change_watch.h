// Tells whether what some paths name may have changed since they were watched. What a path
// names follows from the entries of the folders its resolution looks in (links followed) and
// from the mount table: the system reports every entry created, removed, renamed or changed
// in a watched folder by the time the call that made the change returns, and every change of
// the mount table (counted for the whole process, mount_table_changes.h). So a result computed
// from what the paths named, kept while Unchanged() holds, is what computing it again would
// give.
//
// Not thread-safe: its owner serialises the calls. A forked child must call ForgetAfterFork()
// before it uses the watch (the reports are queued for the parent).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tessaro::platform {

class NameChangeWatch {
public:
    NameChangeWatch() = default;
    ~NameChangeWatch();
    NameChangeWatch(const NameChangeWatch&) = delete;
    NameChangeWatch& operator=(const NameChangeWatch&) = delete;

    // Watches every folder the resolution of each path looks in, for the name it looks up
    // there. False when a change could go unreported: a relative path, a folder that cannot
    // be searched or watched or lies on a file system another machine may change, a chain of
    // links too long. Unchanged() then says nothing about these paths.
    bool Watch(const std::vector<std::string>& paths);

    // Also watches the file fd has open for what changes its bytes or its entry (written,
    // truncated, its mode, owner or count of names changed, removed), by whichever name it
    // is changed. False when it cannot be watched (a file system whose changes may go
    // unreported included).
    bool WatchContent(int fd);

    // Applies the reports queued: false when a watched name, a watched folder itself, a
    // watched file or the mount table may have changed since it was watched, or reports were
    // lost. Everything watched is forgotten then (watch again before relying on it).
    bool Unchanged();

    // Whether nothing at all is queued and the mount table is as it was: one look, nothing
    // applied, so that callers may ask at the same time (Unchanged() tells the rest).
    bool Quiet() const;

    // Sleeps until a report is queued, wake (a descriptor, -1 for none) is readable or
    // timeoutMs have passed; for a thread that does nothing but follow the changes. Unchanged()
    // then tells what the reports mean.
    void Await(int wake, int timeoutMs) const;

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
    bool Open();
    bool WatchName(const std::string& folder, const std::string& name);
    bool Resolve(const std::string& path);
    bool ReadReports();
    void Forget();

    int m_reports = -1;          // the inotify instance
    std::uint64_t m_mounts = 0;  // the count of mount table changes it was opened under
    std::unordered_map<int, std::unordered_set<std::string>> m_names;  // per watched folder
    unsigned long m_generation = 0;
};

}  // namespace tessaro::platform
