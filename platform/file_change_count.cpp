#include "platform/file_change_count.h"
#include "platform/system_calls.h"

#include <mutex>

namespace tessaro::platform {

FileChangeCount::FileChangeCount(std::vector<std::string> paths) : m_paths(std::move(paths)) {
    try {
        m_watch = std::make_unique<NameChangeWatch>();
        std::lock_guard lock(m_mutex);
        WatchAgain();
    } catch (...) {
        m_watch.reset();
        m_followed.store(false, std::memory_order_release);
    }
}

std::uint64_t FileChangeCount::Count() noexcept {
    try {
        if (m_followed.load(std::memory_order_acquire)) {
            // Nothing was queued when the calling thread's request began, nor has the watch been
            // made again since: what the count was given for stands.
            if (m_looked.QuietForThisRequest()) return m_count.load(std::memory_order_acquire);
            {
                std::shared_lock look(m_mutex);
                // Nothing queued and the mount table as it was: what the count was given for stands.
                if (m_watch && m_watch->Quiet()) return m_count.load(std::memory_order_acquire);
            }
            std::lock_guard lock(m_mutex);
            if (m_watch) {
                // Another ask may have taken the reports in meanwhile. Reading them may end the
                // watch: the requests' looks no longer count from here.
                m_looked.Publish(-1, 0);
                if (!m_watch->Unchanged()) WatchAgain();
                if (m_watch) m_looked.Publish(m_watch->ReportsDescriptor(), m_watch->MountsAt());
                return m_count.load(std::memory_order_acquire);
            }
        }
    } catch (...) {
        // Out of memory: nothing is known.
    }
    return m_count.fetch_add(1, std::memory_order_acq_rel) + 1;
}

void FileChangeCount::WatchAgain() {
    // A folder followed by its change time queues no report that a request's look would see:
    // files behind one are not followed (the count moves on at every ask).
    bool watched = m_watch->Watch(m_paths) && !m_watch->FollowsChangeTimes();
    for (const std::string& path : m_paths) {
        // Never waits on what stands at the name (a FIFO): opened only to be watched.
        const int fd = SystemCalls().open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) continue;  // its making is reported by the watch on its folder
        watched = m_watch->WatchContent(fd) && watched;
        SystemCalls().close(fd);
    }
    if (!watched) {
        // The watch half made would queue reports that nobody reads.
        m_watch.reset();
        m_followed.store(false, std::memory_order_release);
    }
    // Counted before a request's look can find the new watch quiet: an ask that trusts that
    // look gives this count or a later one.
    m_count.fetch_add(1, std::memory_order_acq_rel);
    if (m_watch)
        m_looked.Publish(m_watch->ReportsDescriptor(), m_watch->MountsAt());
    else
        m_looked.Publish(-1, 0);
}

}  // namespace tessaro::platform
