// A folder's change time as the sign of a change nothing reports: the system moves it on with
// every entry made, removed or renamed in the folder and every change of its own mode, owner or
// access list, to the time of the change on the system's coarse clock (truncated to what the
// file system keeps). A change made later within the same clock step, or the same file-system
// time, could carry the same time: a change time tells the next change only once it is older
// than both (settled), and only while the clock has not been set back past the look.
#pragma once

#include <ctime>

namespace tessaro::platform {

// The clock the system stamps changes with, read before a look at a change time.
struct timespec ChangeClockNow();

// True when changed, seen at a look the clock read lookedAt before, is old enough that every
// later change carries another time.
bool ChangeTimeSettled(const struct timespec& changed, const struct timespec& lookedAt);

// True when the clock now is earlier than lookedAt (set back): a change from now on could carry
// a time seen before.
bool ClockSetBack(const struct timespec& lookedAt);

bool SameTime(const struct timespec& a, const struct timespec& b);
bool TimeBefore(const struct timespec& a, const struct timespec& b);

}  // namespace tessaro::platform
