#pragma once
// Every kind of lock another program may hold on a file, as a LockHoldingProcess takes it: flock
// (shared, exclusive), a record lock (fcntl, shared; lockf, exclusive), an open-file-description
// lock (shared, exclusive) and a lease (read, write). The shared kinds need only the right to read the file,
// so any account that may read it can take them; the others need the right to write it (a
// lease: the file's owner, or root).

#include <functional>
#include <string>
#include <vector>

namespace tessaro::test {

enum class FileLockKind {
    FlockShared,
    FlockExclusive,
    RecordShared,     // fcntl(F_SETLK, F_RDLCK) on the whole file
    RecordExclusive,  // lockf(F_TLOCK) from the start to the end
    DescriptionShared,     // fcntl(F_OFD_SETLK, F_RDLCK)
    DescriptionExclusive,  // fcntl(F_OFD_SETLK, F_WRLCK)
    ReadLease,   // fcntl(F_SETLEASE, F_RDLCK): any writer's opening breaks it
    WriteLease,  // fcntl(F_SETLEASE, F_WRLCK): any opening breaks it (the file open nowhere else)
};

// The kinds that are locks (every kind but the leases).
const std::vector<FileLockKind>& FileLockKinds();
// What the kind is, for a test's trace.
std::string FileLockKindName(FileLockKind kind);
// Whether taking the kind needs the right to write the file (or, for a lease, to own it).
bool FileLockKindNeedsWriter(FileLockKind kind);

// What a LockHoldingProcess runs to take the kind on the file at path, without waiting; true
// when it holds it. A lease's holder lets the system's notice of a breaking opener pass, so
// that it keeps its lease until the system takes it back.
std::function<bool()> TakeFileLock(const std::string& path, FileLockKind kind);

}  // namespace tessaro::test
