// The lock waits a thread makes for work that another thread may stop: a request past its time,
// one whose visitor has gone, every request when the engine stops. While a thread carries a stop
// (ThreadLockWaitsEndWith), its waits for the locks the platform knows to end (the locks of the
// SQLite databases the process opens, sqlite_lock_waits.h) end as soon as the stop is given,
// from whichever thread gives it; however long their own bound, they wait no longer. A thread
// that carries none waits as each lock's own bound says.
#pragma once

#include <atomic>
#include <cstdint>

namespace tessaro::platform {

// What one piece of work's lock waits end with; given once, from any thread.
class LockWaitStop {
public:
    void Stop() noexcept { m_stopped.store(true, std::memory_order_release); }
    bool Stopped() const noexcept { return m_stopped.load(std::memory_order_acquire); }

private:
    std::atomic<bool> m_stopped{false};
};

// While it lives, the calling thread's lock waits end with stop (null: with nothing); the stop
// the thread carried before comes back with its end. The stop must outlive it.
class ThreadLockWaitsEndWith {
public:
    explicit ThreadLockWaitsEndWith(const LockWaitStop* stop) noexcept;
    ~ThreadLockWaitsEndWith();
    ThreadLockWaitsEndWith(const ThreadLockWaitsEndWith&) = delete;
    ThreadLockWaitsEndWith& operator=(const ThreadLockWaitsEndWith&) = delete;

private:
    const LockWaitStop* m_before;
};

// While it lives, the calling thread's lock waits also end once the monotonic clock
// (MonotonicMilliseconds) reaches endMs (0: no such end), for a wait that must leave its work
// time to finish after it; an earlier end the thread carried stays. The end it carried before
// comes back with its end.
class ThreadLockWaitsEndAt {
public:
    explicit ThreadLockWaitsEndAt(std::int64_t endMs) noexcept;
    ~ThreadLockWaitsEndAt();
    ThreadLockWaitsEndAt(const ThreadLockWaitsEndAt&) = delete;
    ThreadLockWaitsEndAt& operator=(const ThreadLockWaitsEndAt&) = delete;

private:
    std::int64_t m_before;
};

// Whether the calling thread's lock waits are to end now: it carries a stop that was given,
// or an end that has come. Asked only of a lock found taken.
bool ThisThreadsLockWaitsStopped() noexcept;

}  // namespace tessaro::platform
