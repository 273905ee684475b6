// Unnamed timed locks: the stand-ins for unnamed mutexes and semaphores waited on
// with a time-out.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <semaphore>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace tessaro::platform {

namespace detail {

// try_lock_for takes the lock through pthread_mutex_clocklock, which GCC 12's ThreadSanitizer
// does not intercept: it would see the unlock of a mutex nobody locked, and no order between
// the holders. The lock is announced to it around the call (the unlock it sees by itself).
template <class Mutex, class Rep, class Period>
bool TryLockFor(Mutex& mutex, const std::chrono::duration<Rep, Period>& timeout) {
#if defined(__SANITIZE_THREAD__)
    void* address = mutex.native_handle();
    __tsan_mutex_pre_lock(address, __tsan_mutex_try_lock);
    const bool taken = mutex.try_lock_for(timeout);
    __tsan_mutex_post_lock(address, __tsan_mutex_try_lock | (taken ? 0u : __tsan_mutex_try_lock_failed), 0);
    return taken;
#else
    return mutex.try_lock_for(timeout);
#endif
}

}  // namespace detail

using TimedMutex = std::timed_mutex;
using RecursiveTimedMutex = std::recursive_timed_mutex;
using RequestSemaphore = std::counting_semaphore<>;

// Holds a timed mutex for a scope when it could be taken within timeoutMs
// (0xFFFFFFFF waits for ever).
template <class Mutex>
class TimedLockGuard {
public:
    TimedLockGuard(Mutex& mutex, std::uint32_t timeoutMs) : mutex_(mutex) {
        if (timeoutMs == 0xFFFFFFFFu) {
            mutex_.lock();
            held_ = true;
        } else {
            held_ = detail::TryLockFor(mutex_, std::chrono::milliseconds(timeoutMs));
        }
    }
    ~TimedLockGuard() { Release(); }
    TimedLockGuard(const TimedLockGuard&) = delete;
    TimedLockGuard& operator=(const TimedLockGuard&) = delete;

    bool Held() const { return held_; }
    void Release() {
        if (held_) {
            mutex_.unlock();
            held_ = false;
        }
    }

private:
    Mutex& mutex_;
    bool held_ = false;
};

// Takes one count of a semaphore within timeoutMs; true when taken.
inline bool AcquireFor(RequestSemaphore& semaphore, std::uint32_t timeoutMs) {
    if (timeoutMs == 0xFFFFFFFFu) {
        semaphore.acquire();
        return true;
    }
    return semaphore.try_acquire_for(std::chrono::milliseconds(timeoutMs));
}

}  // namespace tessaro::platform
