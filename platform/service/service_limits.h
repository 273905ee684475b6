// The limits a service starts with: those the system gives its first process, whoever starts
// it. A soft limit the caller lowered is raised again; a hard limit the caller lowered is
// raised only by a process that may (CAP_SYS_RESOURCE), and otherwise bounds the soft one.
// For the limits the service cannot do without, a start that would leave it below what it
// needs is refused instead, naming the limit: the next start, by a caller with its ordinary
// limits, gives the service its own.
//
// Header only and without a system call: the set-user-id starter, which stands alone, judges
// by it too.
#pragma once

#include <string>
#include <sys/resource.h>

namespace tessaro::platform {

struct ServiceLimitNeed {
    int resource;
    const char* name;
    // The service needs as much of the limit as the first process has, up to this.
    rlim_t enough;
};

// A bound on processor time, file size, data or address space stops a long-running server at
// some moment no one chose; a few open files, threads or a small stack stop it at its first
// busy page.
inline constexpr ServiceLimitNeed kServiceLimitNeeds[] = {
    {RLIMIT_CPU, "processor time (RLIMIT_CPU)", RLIM_INFINITY},
    {RLIMIT_FSIZE, "file size (RLIMIT_FSIZE)", RLIM_INFINITY},
    {RLIMIT_DATA, "data size (RLIMIT_DATA)", RLIM_INFINITY},
    {RLIMIT_AS, "address space (RLIMIT_AS)", RLIM_INFINITY},
    {RLIMIT_STACK, "stack size (RLIMIT_STACK)", rlim_t{8} << 20},
    {RLIMIT_NOFILE, "open files (RLIMIT_NOFILE)", 1024},
    {RLIMIT_NPROC, "processes and threads (RLIMIT_NPROC)", 256},
};

inline const ServiceLimitNeed* ServiceLimitNeedOf(int resource) {
    for (const ServiceLimitNeed& need : kServiceLimitNeeds)
        if (need.resource == resource) return &need;
    return nullptr;
}

// The soft limit of the resource the service needs, given the first process's; 0 when it needs
// none.
inline rlim_t NeededSoftLimit(int resource, const rlimit& first) {
    const ServiceLimitNeed* need = ServiceLimitNeedOf(resource);
    if (!need) return 0;
    return first.rlim_cur < need->enough ? first.rlim_cur : need->enough;
}

// What the service gets of the first process's limit where the process's own hard limit may
// not be raised: the hard limit bounds both.
inline rlimit BoundedLimit(const rlimit& first, const rlimit& now) {
    return {first.rlim_cur < now.rlim_max ? first.rlim_cur : now.rlim_max,
            first.rlim_max < now.rlim_max ? first.rlim_max : now.rlim_max};
}

inline std::string LimitValueText(rlim_t value) {
    return value == RLIM_INFINITY ? std::string("unlimited") : std::to_string(static_cast<unsigned long long>(value));
}

// The words of a start refused for a limit: what the service needs and what it would get.
inline std::string LimitRefusalWords(int resource, rlim_t needed, rlim_t hard) {
    const ServiceLimitNeed* need = ServiceLimitNeedOf(resource);
    return std::string("the service needs the limit ") + (need ? need->name : "?") + " at " +
           LimitValueText(needed) + ", but the caller's hard limit is " + LimitValueText(hard) +
           ", which may not be raised here (no CAP_SYS_RESOURCE): the service is not started with less; a start "
           "by a caller with its ordinary limits gives it its own";
}

}  // namespace tessaro::platform
