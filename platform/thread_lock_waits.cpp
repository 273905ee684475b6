/*
 * Keeps each thread's lock-wait stop and clock end in thread-local slots. Each scope object saves
 * the value it replaces and puts it back when destroyed, so nested scopes must end innermost
 * first.
 */
#include "platform/thread_lock_waits.h"

#include "platform/clock.h"

namespace tessaro::platform {

namespace {

thread_local const LockWaitStop* t_stop = nullptr;
thread_local std::int64_t t_endMs = 0;  // 0: none

}  // namespace

ThreadLockWaitsEndWith::ThreadLockWaitsEndWith(const LockWaitStop* stop) noexcept : m_before(t_stop) {
    t_stop = stop;
}

ThreadLockWaitsEndWith::~ThreadLockWaitsEndWith() {
    t_stop = m_before;
}

ThreadLockWaitsEndAt::ThreadLockWaitsEndAt(std::int64_t endMs) noexcept : m_before(t_endMs) {
    // Keeps the earlier end: when 5000 is carried, 3000 replaces it and 9000 does not.
    if (endMs != 0 && (t_endMs == 0 || endMs < t_endMs)) t_endMs = endMs;
}

ThreadLockWaitsEndAt::~ThreadLockWaitsEndAt() {
    t_endMs = m_before;
}

bool ThisThreadsLockWaitsStopped() noexcept {
    const LockWaitStop* stop = t_stop;
    if (stop != nullptr && stop->Stopped()) return true;
    const std::int64_t endMs = t_endMs;
    return endMs != 0 && MonotonicMilliseconds() >= endMs;
}

}  // namespace tessaro::platform
