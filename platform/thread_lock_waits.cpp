#include "platform/thread_lock_waits.h"

namespace tessaro::platform {

namespace {

thread_local const LockWaitStop* t_stop = nullptr;

}  // namespace

ThreadLockWaitsEndWith::ThreadLockWaitsEndWith(const LockWaitStop* stop) noexcept : m_before(t_stop) {
    t_stop = stop;
}

ThreadLockWaitsEndWith::~ThreadLockWaitsEndWith() {
    t_stop = m_before;
}

bool ThisThreadsLockWaitsStopped() noexcept {
    const LockWaitStop* stop = t_stop;
    return stop != nullptr && stop->Stopped();
}

}  // namespace tessaro::platform
