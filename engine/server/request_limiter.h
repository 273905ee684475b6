// Bounds the requests in work: a counting semaphore with a timed wait.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <condition_variable>
#include <deque>
#include <string>

class CRegistryException;
class CRegistrySettings;

class RequestLimiter {
public:
    // Server\MaxRequests and Server\MaxSeconds (also a page's time limit) while they are not set.
    static constexpr long kDefaultMaxRequests = 15;
    static constexpr long kDefaultMaxSeconds = 60;
    // Server\MaxSeconds as the limiter and the pages take it: a negative value is no time to
    // wait or to run, so the default stands in for it (0 stays: no wait, no page limit).
    static long UsableMaxSeconds(long configured) { return configured < 0 ? kDefaultMaxSeconds : configured; }

    // The engine's limiter, made once when the process starts: the settings below, read
    // from the registry root (the defaults, and the error line, when it cannot be read).
    RequestLimiter();
    // Reads Server\LimitRequests (1), MaxRequests and MaxSeconds (the defaults above).
    explicit RequestLimiter(CRegistrySettings* settings);
    // Explicit limits, for tests and tools.
    RequestLimiter(bool enabled, long maxRequests, long maxSeconds);
    ~RequestLimiter();
    RequestLimiter(const RequestLimiter&) = delete;
    RequestLimiter& operator=(const RequestLimiter&) = delete;

    // givenUp, asked now and then during the wait, ends it without a permit (and without the
    // warning) once it answers true: a request nobody waits for any more. *waited (when
    // given) tells whether the permit was not there at once.
    bool Acquire(const std::function<bool()>& givenUp = {}, bool* waited = nullptr);
    void Release();

    bool IsEnabled() const { return m_enabled.load(); }
    bool HasSemaphore() const { return m_semaphore != nullptr; }
    long GetActiveCount() const { return m_active.load(); }
    long GetMaxRequests() const { return m_maxRequests; }
    long GetWaitMilliseconds() const { return m_waitMs; }

    // The Windows error report; the limiter stays enabled (it keeps bounding load).
    void ReportLimiterError(const std::string& activity, long errorNumber);

private:
    void ReadSettings(CRegistrySettings* settings);
    // The defaults, and the error line with the registry's error number.
    void ConfigureAfterRegistryError(CRegistryException* e);
    void Configure(bool enabled, long maxRequests, long maxSeconds);

    // The permits: a free one is taken and given back without the lock or a call to the
    // system while nobody waits. A request without one queues under the lock and sleeps on its
    // own condition; a permit given back while requests queue goes to the first of them, never
    // to a later arrival, so each wake-up hands over a permit (as a semaphore serves its
    // waiters) and none wakes for nothing.
    struct Permits {
        // Shared by the queue and a release waking it: the wake comes after the lock is given
        // up (the waiter then finds the lock free), when the waiter may have gone on already.
        struct Waiter {
            std::condition_variable wake;
            bool granted = false;
        };
        std::mutex mutex;
        std::atomic<long> free{0};
        // The requests queued (or joining the queue): while there are any, a release looks at the queue.
        std::atomic<long> waiting{0};
        std::deque<std::shared_ptr<Waiter>> queue;  // under the lock
        // One permit taken when one is free (retried only when another took or gave one meanwhile).
        bool TakeFree() {
            long now = free.load();
            while (now > 0)
                if (free.compare_exchange_weak(now, now - 1)) return true;
            return false;
        }
        // Under the lock: a free permit goes to the first queued request, returned to be woken.
        std::shared_ptr<Waiter> ServeQueue();
        // A permit given back: to the first queued request when there is one.
        void GiveBack();
    };
    std::unique_ptr<Permits> m_semaphore;
    std::atomic<long> m_active{0};
    long m_maxRequests = 15;
    long m_waitMs = 60000;
    std::atomic<bool> m_enabled{true};
};

// Holds a permit for one worker; releases it when acquired.
class RequestLimiterGuard {
public:
    explicit RequestLimiterGuard(RequestLimiter* limiter, const std::function<bool()>& givenUp = {})
        : m_limiter(limiter) {
        m_acquired = !limiter || limiter->Acquire(givenUp, &m_waited);
    }
    ~RequestLimiterGuard() {
        if (m_acquired && m_limiter) m_limiter->Release();
    }
    RequestLimiterGuard(const RequestLimiterGuard&) = delete;
    RequestLimiterGuard& operator=(const RequestLimiterGuard&) = delete;
    bool Acquired() const { return m_acquired; }
    // The permit was waited for (it was not there at once).
    bool Waited() const { return m_waited; }

private:
    RequestLimiter* m_limiter;
    bool m_waited = false;
    bool m_acquired;
};
