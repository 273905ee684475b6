#include "platform/file_change_count.h"
#include "platform/system_calls.h"

#include "platform/name_change_watch.h"

namespace tessaro::platform {

namespace {

// How often the thread looks at the mount table when no report wakes it.
constexpr int kMountLookMs = 1000;

}  // namespace

FileChangeCount::FileChangeCount(std::vector<std::string> paths) : m_paths(std::move(paths)) {
    m_wake = SystemCalls().eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0) return;  // no thread: every ask moves the count on
    try {
        m_thread = std::thread([this] { Follow(); });
    } catch (...) {
        SystemCalls().close(m_wake);
        m_wake = -1;
    }
}

FileChangeCount::~FileChangeCount() {
    m_ending.store(true, std::memory_order_release);
    if (m_wake >= 0) {
        const std::uint64_t one = 1;
        SystemCalls().write(m_wake, &one, sizeof one);
    }
    if (m_thread.joinable()) m_thread.join();
    if (m_wake >= 0) SystemCalls().close(m_wake);
}

std::uint64_t FileChangeCount::Count() noexcept {
    if (!m_watched.load(std::memory_order_acquire)) return m_count.fetch_add(1, std::memory_order_acq_rel) + 1;
    return m_count.load(std::memory_order_acquire);
}

void FileChangeCount::Follow() {
    NameChangeWatch watch;
    while (!m_ending.load(std::memory_order_acquire)) {
        // A folder followed by its change time reports nothing to wake the thread: such files
        // are not followed (the count moves on at every ask), as where nothing reports.
        bool watched = watch.Watch(m_paths) && !watch.FollowsChangeTimes();
        for (const std::string& path : m_paths) {
            // Never waits on what stands at the name (a FIFO): opened only to be watched.
            const int fd = SystemCalls().open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
            if (fd < 0) continue;  // its making is reported by the watch on its folder
            watched = watch.WatchContent(fd) && watched;
            SystemCalls().close(fd);
        }
        // Counted once the watch stands: what changed before it is behind this count, what
        // changes after it is reported.
        m_watched.store(watched, std::memory_order_release);
        m_count.fetch_add(1, std::memory_order_acq_rel);
        if (!watched) {
            // Nothing is followed (every ask moves the count on): only the end is awaited. The
            // watch half made would report changes that nobody reads, waking the wait at once.
            const NameChangeWatch nothing;
            while (!m_ending.load(std::memory_order_acquire)) nothing.Await(m_wake, -1);
            return;
        }
        do {
            watch.Await(m_wake, kMountLookMs);
        } while (!m_ending.load(std::memory_order_acquire) && watch.Unchanged());
        // Told at once, before the watch is made again.
        m_count.fetch_add(1, std::memory_order_acq_rel);
    }
}

}  // namespace tessaro::platform
