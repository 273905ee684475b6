// Names of a folder looked up without regard to case, answered from a listing kept per
// folder and shared by all threads. The system reports every entry created, removed or
// renamed in a watched folder, and each lookup applies those reports first; so a file
// added, removed or renamed is seen on the very next lookup, and a folder costs one stat
// instead of a full scan, however busy it is (and none once the way to it is kept as well).
// Folders that cannot be watched (network file systems, where another machine's changes go
// unreported) are read on every lookup. A folder the process may not read (the folder of a
// runtime root root placed, to its account) lists nothing, and is known as such from one stat
// until its change time moves.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tessaro::platform {

struct FolderLookup {
    bool listed = false;  // the folder could be read; otherwise nothing below is known
    bool exact = false;   // an entry has exactly this name
    std::string match;    // else the first entry (directory order) equal ignoring case; empty when none
};

// folder "" is the current directory.
FolderLookup LookUpInFolder(const std::string& folder, const std::string& name);
// Several lookups as one: a folder whose way is kept (every folder on it watched, none a
// link) is answered from one look at the system's change reports for all of them.
// keptMark, when given, is set to the listings' mark (below) when every lookup was answered
// from kept listings and ways, else to 0.
std::vector<FolderLookup> LookUpInFolders(const std::vector<std::pair<std::string, std::string>>& lookups,
                                          std::uint64_t* keptMark = nullptr);

// What the kept listings and ways stand at: it moves on with every change made to them, and
// is 0 while a change is reported and not yet applied (or nothing is kept). Lookups answered
// from them under one mark answer alike while the mark is the same, so their result may be
// kept with it (one look at the change reports, as a lookup makes).
std::uint64_t FolderListingsMark();

// Forgets every listing (tests; never needed for correctness).
void ClearFolderListings();

}  // namespace tessaro::platform
