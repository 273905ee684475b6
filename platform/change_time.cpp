#include "platform/change_time.h"

namespace tessaro::platform {

namespace {

// Above the clock's step (a few milliseconds) and the coarsest time a local file system keeps
// (a second, ext4 with small entries), with room for the clock's slow corrections.
constexpr time_t kSettledSeconds = 2;

}  // namespace

bool TimeBefore(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

struct timespec ChangeClockNow() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now;
}

bool ChangeTimeSettled(const struct timespec& changed, const struct timespec& lookedAt) {
    struct timespec settled = lookedAt;
    settled.tv_sec -= kSettledSeconds;
    return TimeBefore(changed, settled);
}

bool ClockSetBack(const struct timespec& lookedAt) {
    return TimeBefore(ChangeClockNow(), lookedAt);
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace tessaro::platform
