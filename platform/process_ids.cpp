#include "platform/process_ids.h"
#include "platform/system_calls.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace tessaro::platform {

long CurrentProcessId() {
    return static_cast<long>(::getpid());
}

long CurrentThreadId() {
    return static_cast<long>(::syscall(SYS_gettid));
}

namespace {

std::atomic<unsigned long> g_forks{0};

}  // namespace

unsigned long ForkGeneration() {
    // Counted from the first question on: an object that asks when it is made is counted for.
    static const bool counting = [] {
        SystemCalls().pthread_atfork(nullptr, nullptr, [] { g_forks.fetch_add(1, std::memory_order_relaxed); });
        return true;
    }();
    (void)counting;
    return g_forks.load(std::memory_order_relaxed);
}

}  // namespace tessaro::platform
