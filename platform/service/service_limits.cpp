#include "platform/service/service_limits.h"

namespace tessaro::platform {

namespace {

struct ServiceLimitNeed {
    int resource;
    const char* name;
    // The service needs as much of the limit as the first process has, up to this.
    rlim_t enough;
};

// A bound on processor time, file size, data or address space stops a long-running server at
// some moment no one chose; a few open files, threads or a small stack stop it at its first
// busy page.
constexpr ServiceLimitNeed kServiceLimitNeeds[] = {
    {RLIMIT_CPU, "processor time (RLIMIT_CPU)", RLIM_INFINITY},
    {RLIMIT_FSIZE, "file size (RLIMIT_FSIZE)", RLIM_INFINITY},
    {RLIMIT_DATA, "data size (RLIMIT_DATA)", RLIM_INFINITY},
    {RLIMIT_AS, "address space (RLIMIT_AS)", RLIM_INFINITY},
    {RLIMIT_STACK, "stack size (RLIMIT_STACK)", rlim_t{8} << 20},
    {RLIMIT_NOFILE, "open files (RLIMIT_NOFILE)", 1024},
    {RLIMIT_NPROC, "processes and threads (RLIMIT_NPROC)", 256},
};

const ServiceLimitNeed* NeedOf(int resource) {
    for (const ServiceLimitNeed& need : kServiceLimitNeeds)
        if (need.resource == resource) return &need;
    return nullptr;
}

std::string ValueText(rlim_t value) {
    return value == RLIM_INFINITY ? std::string("unlimited") : std::to_string(static_cast<unsigned long long>(value));
}

}  // namespace

rlim_t NeededSoftLimit(int resource, const rlimit& first) {
    const ServiceLimitNeed* need = NeedOf(resource);
    if (!need) return 0;
    return first.rlim_cur < need->enough ? first.rlim_cur : need->enough;
}

rlimit BoundedLimit(const rlimit& first, const rlimit& now) {
    return {first.rlim_cur < now.rlim_max ? first.rlim_cur : now.rlim_max,
            first.rlim_max < now.rlim_max ? first.rlim_max : now.rlim_max};
}

std::string LimitRefusalWords(int resource, rlim_t needed, rlim_t hard) {
    const ServiceLimitNeed* need = NeedOf(resource);
    return std::string("the service needs the limit ") + (need ? need->name : "?") + " at " + ValueText(needed) +
           ", but the caller's hard limit is " + ValueText(hard) +
           ", which may not be raised here (no CAP_SYS_RESOURCE): the service is not started with less; a start by a "
           "caller with its ordinary limits gives it its own";
}

}  // namespace tessaro::platform
