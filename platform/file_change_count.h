// A count that moves on after any change that could alter what a few files hold: their bytes,
// their entries (mode, owner, removal), a name on their way (links followed), the mount table.
// A thread of its own waits for the system's change reports (name_change_watch.h), so asking
// costs one read of memory: for files that every request depends on and that change seldom
// (the ODBC driver manager's files). The count moves on within moments of the change, once
// the thread has taken its report. Where a change could go unreported (a file system another
// machine may change) or goes unreported until looked for (a folder on the way the process may
// pass but not read), the count moves on at every ask.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace tessaro::platform {

class FileChangeCount {
public:
    // Absolute paths; a file that is missing is watched for its making.
    explicit FileChangeCount(std::vector<std::string> paths);
    // Ends and joins the thread.
    ~FileChangeCount();
    FileChangeCount(const FileChangeCount&) = delete;
    FileChangeCount& operator=(const FileChangeCount&) = delete;

    std::uint64_t Count() noexcept;

private:
    void Follow();

    const std::vector<std::string> m_paths;
    int m_wake = -1;  // an eventfd: the destructor's call to end
    std::atomic<bool> m_ending{false};
    std::atomic<bool> m_watched{false};
    std::atomic<std::uint64_t> m_count{0};
    std::thread m_thread;
};

}  // namespace tessaro::platform
