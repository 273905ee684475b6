// The limits a service starts with: those the system gives its first process, whoever starts
// it. A soft limit the caller lowered is raised again; a hard limit the caller lowered is
// raised only by a process that may (CAP_SYS_RESOURCE), and otherwise bounds the soft one.
// For the limits the service cannot do without, a start that would leave it below what it
// needs is refused instead, naming the limit: the next start, by a caller with its ordinary
// limits, gives the service its own.
//
// Without a system call, and built into the set-user-id starter's own library too, which
// judges by it (it stands alone).
#pragma once

#include <string>
#include <sys/resource.h>

namespace tessaro::platform {

// The soft limit of the resource the service needs, given the first process's: as much of it
// as the first process has, up to what is enough; 0 when the service needs none of it.
rlim_t NeededSoftLimit(int resource, const rlimit& first);

// What the service gets of the first process's limit where the process's own hard limit may
// not be raised: the hard limit bounds both.
rlimit BoundedLimit(const rlimit& first, const rlimit& now);

// The words of a start refused for a limit: what the service needs, and the hard limit it
// would stay under.
std::string LimitRefusalWords(int resource, rlim_t needed, rlim_t hard);

}  // namespace tessaro::platform
