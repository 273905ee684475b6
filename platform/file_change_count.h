// A count that moves on after any change that could alter what a few files hold: their bytes,
// their entries (mode, owner, removal), a name on their way (links followed), the mount table.
// For files that every request depends on and that change seldom (the ODBC driver manager's
// files). The system queues its report of a change before the call that made it returns, and
// each ask looks at the reports queued (one look that never waits), so a change made before
// the ask is in the count it gives, at any load. A request's first look at its settings takes
// that look in (request_looked_reports.h): an ask within the request then costs a few reads of
// memory while nothing was queued when the request began, and an ask anywhere else one system
// call. The reports are read, and the files watched again, only after a change. Where a change
// could go unreported (a file system another machine may change), the count moves on at every
// ask.
// A folder on the way the process may pass but not read is followed by its change time,
// which no report tells: files behind one are not followed either.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "platform/name_change_watch.h"
#include "platform/request_looked_reports.h"

namespace tessaro::platform {

class FileChangeCount {
public:
    // Absolute paths; a file that is missing is watched for its making.
    explicit FileChangeCount(std::vector<std::string> paths);
    FileChangeCount(const FileChangeCount&) = delete;
    FileChangeCount& operator=(const FileChangeCount&) = delete;

    // From any thread.
    std::uint64_t Count() noexcept;

private:
    // Under the exclusive lock: watches the files afresh and moves the count on, so that what
    // changed before the watch stood is behind the count given, what changes after is reported.
    void WatchAgain();

    const std::vector<std::string> m_paths;
    // Shared while the watch is looked at, exclusive while it is read or made again.
    std::shared_mutex m_mutex;
    // Gone once the files cannot all be followed: every ask then moves the count on.
    std::unique_ptr<NameChangeWatch> m_watch;
    // The watch's descriptor, as the requests' first looks take it in.
    RequestLookedReports m_looked;
    std::atomic<bool> m_followed{true};
    std::atomic<std::uint64_t> m_count{0};
};

}  // namespace tessaro::platform
