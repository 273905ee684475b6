// Whether a registry store file may have changed since an earlier look, so that values
// read from it can be kept between requests. The store's folder is watched for writes to
// the store and its journal by any process; a write's report is queued before the write
// returns, so a change is seen by the very next check.
#pragma once

#include <cstdint>
#include <string>

namespace tessaro::platform {

// A number that moves on with every change of the store at `storePath` (and may move
// without one). False when the store's folder cannot be watched: then nothing read from
// it may be kept.
bool RegistryStoreStamp(const std::string& storePath, std::uint64_t& stamp);

// While one is held on a thread, the thread's looks at a store are answered by the first
// one it made under the hold, unless this process has written a store since: what other
// processes write meanwhile may be seen only once the hold ends. A request holds one for its whole
// run, so it reads its settings as it found them when it began (a look costs a system call,
// and a request reads a few dozen settings), and what its own process writes at once.
class RegistryLookHold {
public:
    RegistryLookHold();
    ~RegistryLookHold();
    RegistryLookHold(const RegistryLookHold&) = delete;
    RegistryLookHold& operator=(const RegistryLookHold&) = delete;
};

// Called by the store after each write of this process, once the write is done.
void NoteRegistryStoreWritten();

}  // namespace tessaro::platform
