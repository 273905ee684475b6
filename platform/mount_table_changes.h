// Whether the mount table has changed, one answer for everything the process keeps. The
// system reports a change of the table once to each open of it, to the first poll that looks,
// and marks it seen there: two looks through one open table (a keep that looks twice, or two
// keeps sharing it) would let the first take the report from the second, and a table opened
// after a change never reports it. So every look goes through one of the process's own open
// tables, one look at a time through each; a look that sees a change counts it for the whole
// process before the next look through that table begins, and opening a table counts as a
// change. Whatever is kept notes the count it was made under, and is current only while the
// count stays the same.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessaro::platform {

struct ChangeLook {
    // The caller's reports are queued (or its descriptor is in error): read them to know more.
    bool queued = false;
    // The count of mount table changes with this look's; 0 when the table cannot be watched
    // (nothing may be kept then).
    std::uint64_t mounts = 0;
};

// One poll, without waiting, of `reports` (readable while change reports are queued, as an
// inotify descriptor is; -1 for none) and of the mount table.
ChangeLook LookForChanges(int reports);

// The same look for several descriptors at once, still one poll: queued[i] tells of
// reports[i] (-1: none, never queued). The count of mount table changes, as ChangeLook's.
std::uint64_t LookForChanges(const int* reports, bool* queued, std::size_t count);

}  // namespace tessaro::platform
