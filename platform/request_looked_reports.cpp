#include "platform/request_looked_reports.h"

#include <sys/ioctl.h>

#include <atomic>

#include "platform/mount_table_changes.h"
#include "platform/system_calls.h"

namespace tessaro::platform {

namespace {

// Room for the keeps every request depends on; one process has a few (the engine four: the ODBC
// files, the gate's private files and kept reads, the folder listings). What a thread keeps of
// its look lives in the static thread-storage block (see CMakeLists.txt): it stays small.
constexpr int kPlaces = 8;

struct Place {
    std::atomic<bool> taken{false};
    // Moves on by two with each publication (odd while one is under way), so that a look knows
    // which publication its answer is for.
    std::atomic<std::uint32_t> stamp{0};
    std::atomic<int> reports{-1};
    std::atomic<std::uint64_t> mountsAt{0};
};

Place* ThePlaces() {
    static Place* places = new Place[kPlaces];  // never destroyed: looks may come during exit
    return places;
}

// Where the thread's request stands in its preamble.
enum class Preamble : unsigned char { NotBegun, Open, Ended };

// What this thread's request look found, place by place: the publication it looked at, and
// whether that was quiet (nothing queued, the mount table as it was published under).
struct ThreadLook {
    bool made = false;
    Preamble preamble = Preamble::NotBegun;
    std::uint32_t stamp[kPlaces] = {};
    bool quiet[kPlaces] = {};
};
thread_local ThreadLook t_look;

}  // namespace

RequestLookedReports::RequestLookedReports(RequestLookLasts lasts) : m_lasts(lasts) {
    Place* places = ThePlaces();
    for (int i = 0; i < kPlaces; ++i) {
        bool free = false;
        if (places[i].taken.compare_exchange_strong(free, true)) {
            m_place = i;
            return;
        }
    }
}

RequestLookedReports::~RequestLookedReports() {
    if (m_place < 0) return;
    Publish(-1, 0);
    ThePlaces()[m_place].taken.store(false);
}

void RequestLookedReports::Publish(int reports, std::uint64_t mountsAt) {
    if (m_place < 0) return;
    Place& place = ThePlaces()[m_place];
    place.stamp.fetch_add(1, std::memory_order_acq_rel);
    place.reports.store(reports, std::memory_order_release);
    place.mountsAt.store(mountsAt, std::memory_order_release);
    place.stamp.fetch_add(1, std::memory_order_acq_rel);
}

bool RequestLookedReports::QuietForThisRequest() const {
    if (m_place < 0 || !t_look.made) return false;
    if (m_lasts == RequestLookLasts::Preamble && t_look.preamble != Preamble::Open) return false;
    const std::uint32_t now = ThePlaces()[m_place].stamp.load(std::memory_order_acquire);
    return now % 2 == 0 && t_look.stamp[m_place] == now && t_look.quiet[m_place];
}

bool LookAtRequestReports(int fd, bool record) {
    Place* places = ThePlaces();
    int reports[kPlaces + 1];
    bool queued[kPlaces + 1];
    std::uint32_t stamps[kPlaces];
    std::uint64_t mountsAt[kPlaces];
    reports[0] = fd;
    for (int i = 0; i < kPlaces; ++i) {
        // The stamp before what it stands for: a publication meanwhile moves it on, and the
        // answer is then for none.
        stamps[i] = places[i].stamp.load(std::memory_order_acquire);
        reports[i + 1] = places[i].reports.load(std::memory_order_acquire);
        mountsAt[i] = places[i].mountsAt.load(std::memory_order_acquire);
    }
    bool any = false;
    for (int i = 1; i <= kPlaces; ++i) any = any || reports[i] >= 0;
    if (!any) {
        // No keep of this process takes part (a program without them): the store's queue alone.
        int bytes = 0;
        return SystemCalls().ioctl(fd, FIONREAD, &bytes) != 0 || bytes != 0;
    }
    const std::uint64_t mounts = LookForChanges(reports, queued, kPlaces + 1);
    if (record) {
        t_look.made = true;
        for (int i = 0; i < kPlaces; ++i) {
            t_look.stamp[i] = stamps[i];
            t_look.quiet[i] = stamps[i] % 2 == 0 && reports[i + 1] >= 0 && !queued[i + 1] && mounts != 0 &&
                              mounts == mountsAt[i];
        }
    }
    return queued[0];
}

void ForgetRequestLook() {
    t_look.made = false;
    t_look.preamble = Preamble::NotBegun;
}

RequestPreamble::RequestPreamble() {
    if (t_look.preamble == Preamble::NotBegun) t_look.preamble = Preamble::Open;
}

RequestPreamble::~RequestPreamble() {
    EndRequestPreamble();
}

void EndRequestPreamble() {
    if (t_look.preamble == Preamble::Open) t_look.preamble = Preamble::Ended;
}

}  // namespace tessaro::platform
