#include "platform/mount_table_changes.h"
#include "platform/system_calls.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <new>

namespace tessaro::platform {

namespace {

// An open table, looked through by one look at a time: a look that takes a report has counted
// it before the next look through the same table can find the report gone. Looks through
// different tables each see every change once, so threads looking at the same time each take
// a table of their own and wait for nobody.
struct OpenTable {
    std::mutex mutex;
    int fd = -1;  // reports a change as an exceptional condition
};

constexpr unsigned kTables = 8;

struct MountTables {
    OpenTable tables[kTables];
    std::atomic<std::uint64_t> count{1};
    std::atomic<unsigned> threads{0};
};

int OpenTableFile() {
    return SystemCalls().open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
}

MountTables& TheMountTables() {
    static MountTables* made = [] {
        auto* tables = new MountTables;  // never destroyed: looks may come during exit
        // All opened before the first look, so before anything is kept: a table opened later
        // would not report a change made before its opening, and the change is counted then
        // (below), which drops everything kept.
        for (OpenTable& table : tables->tables) table.fd = OpenTableFile();
        // A forked child shares the open tables with its parent, and its looks would take the
        // parent's reports: it opens its own when it looks (the parent's are closed by exec).
        // A lock another thread held across the fork is never given back in the child: it
        // gets new ones.
        SystemCalls().pthread_atfork(nullptr, nullptr, [] {
            for (OpenTable& child : TheMountTables().tables) {
                new (&child.mutex) std::mutex();
                child.fd = -1;
            }
        });
        return tables;
    }();
    return *made;
}

// A free table, the calling thread's own first; held when it is returned.
OpenTable& TakeTable(MountTables& all) {
    thread_local const unsigned own = all.threads.fetch_add(1, std::memory_order_relaxed) % kTables;
    for (unsigned i = 0; i < kTables; ++i) {
        OpenTable& table = all.tables[(own + i) % kTables];
        if (table.mutex.try_lock()) return table;
    }
    OpenTable& table = all.tables[own];
    table.mutex.lock();
    return table;
}

}  // namespace

ChangeLook LookForChanges(int reports) {
    bool queued = false;
    const std::uint64_t mounts = LookForChanges(&reports, &queued, 1);
    return {queued, mounts};
}

std::uint64_t LookForChanges(const int* reports, bool* queued, std::size_t count) {
    MountTables& all = TheMountTables();
    OpenTable& table = TakeTable(all);
    std::lock_guard held(table.mutex, std::adopt_lock);
    if (table.fd < 0) {
        table.fd = OpenTableFile();
        if (table.fd < 0) {
            for (std::size_t i = 0; i < count; ++i) queued[i] = true;
            return 0;
        }
        // A change made before the opening is never reported through it.
        all.count.fetch_add(1);
    }
    // The few descriptors of the process's keeps; a poll with more would be another look.
    constexpr std::size_t kMostLooked = 15;
    pollfd looks[kMostLooked + 1];
    const std::size_t looked = count < kMostLooked ? count : kMostLooked;
    for (std::size_t i = 0; i < looked; ++i) looks[i] = {reports[i], POLLIN, 0};
    looks[looked] = {table.fd, POLLPRI, 0};
    for (std::size_t i = 0; i < count; ++i) queued[i] = i >= looked;
    if (SystemCalls().poll(looks, looked + 1, 0) < 0) {
        // A look that failed may have taken a report all the same.
        all.count.fetch_add(1);
        for (std::size_t i = 0; i < count; ++i) queued[i] = true;
        return all.count.load();
    }
    if (looks[looked].revents != 0) {
        all.count.fetch_add(1);
        if ((looks[looked].revents & POLLNVAL) != 0) table.fd = -1;  // opened again by the next look
    }
    for (std::size_t i = 0; i < looked; ++i) queued[i] = reports[i] >= 0 && looks[i].revents != 0;
    return all.count.load();
}

}  // namespace tessaro::platform
