#include "platform/thread_socket_waits.h"
#include "platform/system_calls.h"

#include <sys/select.h>
#include <sys/syscall.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace tessaro::platform {

namespace {

// The call a thread sleeps in, as /proc/self/task/<task>/syscall tells it: its number and
// its six arguments.
struct SleepingCall {
    long number = -1;
    std::array<std::uint64_t, 6> arguments{};
    bool operator==(const SleepingCall&) const = default;
};

// A poll or select naming more descriptors than this is no driver's wait on its link.
constexpr std::size_t kMostPolled = 64;

bool ReadSleepingCall(int task, SleepingCall* call) {
    const std::string path = "/proc/self/task/" + std::to_string(task) + "/syscall";
    const int fd = SystemCalls().open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[512];
    const ssize_t n = SystemCalls().read(fd, text, sizeof text - 1);
    SystemCalls().close(fd);
    if (n <= 0) return false;
    text[n] = '\0';
    // "running", or "-1 <sp> <pc>" for a thread asleep outside a call, name no call.
    char* at = text;
    char* end = nullptr;
    call->number = std::strtol(at, &end, 10);
    if (end == at || call->number < 0) return false;
    for (std::uint64_t& argument : call->arguments) {
        at = end;
        argument = std::strtoull(at, &end, 16);
        if (end == at) return false;
    }
    return true;
}

// Copies bytes of this process's memory that the sleeping thread named; false where they are
// no longer there, rather than a fault.
bool ReadOwnMemory(std::uint64_t address, void* into, std::size_t size) {
    iovec local{into, size};
    iovec remote{reinterpret_cast<void*>(static_cast<std::uintptr_t>(address)), size};
    return SystemCalls().process_vm_readv(::getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

void AddPolled(const SleepingCall& call, std::vector<int>* fds) {
    const std::size_t count = call.arguments[1] < kMostPolled ? call.arguments[1] : kMostPolled;
    std::vector<pollfd> polled(count);
    if (count == 0 || !ReadOwnMemory(call.arguments[0], polled.data(), count * sizeof(pollfd))) return;
    for (const pollfd& entry : polled)
        if (entry.fd >= 0) fds->push_back(entry.fd);
}

void AddSelected(const SleepingCall& call, std::vector<int>* fds) {
    const int count = call.arguments[0] < FD_SETSIZE ? static_cast<int>(call.arguments[0]) : FD_SETSIZE;
    // The descriptors read from and written to; an exceptional condition alone is no wait on data.
    for (std::uint64_t set : {call.arguments[1], call.arguments[2]}) {
        fd_set named;
        if (set == 0 || !ReadOwnMemory(set, &named, sizeof named)) continue;
        for (int fd = 0; fd < count; ++fd)
            if (FD_ISSET(fd, &named)) fds->push_back(fd);
    }
}

// The descriptors the call waits on.
std::vector<int> WaitedOn(const SleepingCall& call) {
    std::vector<int> fds;
    switch (call.number) {
        case SYS_read:
        case SYS_write:
        case SYS_recvfrom:
        case SYS_recvmsg:
        case SYS_sendto:
        case SYS_sendmsg:
        case SYS_connect:
            fds.push_back(static_cast<int>(call.arguments[0]));
            break;
#ifdef SYS_poll
        case SYS_poll:
#endif
        case SYS_ppoll:
            AddPolled(call, &fds);
            break;
#ifdef SYS_select
        case SYS_select:
#endif
        case SYS_pselect6:
            AddSelected(call, &fds);
            break;
        default:
            break;
    }
    return fds;
}

// A descriptor of its own for the socket fd names, or -1 when it names no socket a wait could
// be on (a file, a pipe, a listening socket).
int OwnHoldOnSocket(int fd) {
    const int held = SystemCalls().fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (held < 0) return -1;
    struct stat st;
    int listening = 0;
    socklen_t size = sizeof listening;
    if (SystemCalls().fstat(held, &st) == 0 && S_ISSOCK(st.st_mode) &&
        SystemCalls().getsockopt(held, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening == 0)
        return held;
    SystemCalls().close(held);
    return -1;
}

}  // namespace

int ThisThreadsTask() noexcept {
    // Asked at every statement a page runs: the system is asked once per thread.
    static thread_local const int task = static_cast<int>(::gettid());
    return task;
}

int EndSocketWaitsOf(int task) noexcept {
    try {
        SleepingCall call;
        if (task <= 0 || !ReadSleepingCall(task, &call)) return 0;
        int ended = 0;
        for (int fd : WaitedOn(call)) {
            const int held = OwnHoldOnSocket(fd);
            if (held < 0) continue;
            // The socket is held by a descriptor of ours: if the thread still sleeps in the very
            // call that named fd, fd was its socket all along (the thread could not close it),
            // and shutting down our hold shuts down that socket, whatever becomes of fd now.
            SleepingCall again;
            bool same = ReadSleepingCall(task, &again) && again == call;
            if (same) {
                const std::vector<int> still = WaitedOn(again);
                same = std::find(still.begin(), still.end(), fd) != still.end();
            }
            if (same && SystemCalls().shutdown(held, SHUT_RDWR) == 0) ++ended;
            SystemCalls().close(held);
        }
        return ended;
    } catch (...) {
        return 0;  // out of memory: the wait ends by its own bound
    }
}

}  // namespace tessaro::platform
