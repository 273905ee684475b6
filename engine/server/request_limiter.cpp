#include "engine/server/request_limiter.h"

#include <algorithm>
#include <chrono>

#include "support/registry.h"
#include "support/trace_log.h"
#include "platform/win32_error.h"

RequestLimiter::RequestLimiter() {
    std::unique_ptr<CRegistryKey> root;
    try {
        root = OpenTessaroRootKey();
    } catch (CRegistryException* e) {
        ConfigureAfterRegistryError(e);
        return;
    }
    CRegistrySettings settings(root.get());
    ReadSettings(&settings);
}

RequestLimiter::RequestLimiter(CRegistrySettings* settings) {
    ReadSettings(settings);
}

void RequestLimiter::ReadSettings(CRegistrySettings* settings) {
    try {
        long enabled = settings ? settings->GetNumber("Server", "LimitRequests", 1) : 1;
        long maxRequests =
            settings ? settings->GetNumber("Server", "MaxRequests", kDefaultMaxRequests) : kDefaultMaxRequests;
        long maxSeconds = settings ? settings->GetNumber("Server", "MaxSeconds", kDefaultMaxSeconds) : kDefaultMaxSeconds;
        Configure(enabled != 0, maxRequests, maxSeconds);
    } catch (CRegistryException* e) {
        ConfigureAfterRegistryError(e);
    }
}

void RequestLimiter::ConfigureAfterRegistryError(CRegistryException* e) {
    long code = e->GetErrorCode();
    e->Delete();
    Configure(true, kDefaultMaxRequests, kDefaultMaxSeconds);
    ReportLimiterError("attempting to access registry settings", code);
}

RequestLimiter::RequestLimiter(bool enabled, long maxRequests, long maxSeconds) {
    Configure(enabled, maxRequests, maxSeconds);
}

RequestLimiter::~RequestLimiter() = default;

void RequestLimiter::Configure(bool enabled, long maxRequests, long maxSeconds) {
    m_enabled = enabled;
    if (!enabled) return;
    // A maximum no semaphore can have is said as the failed creation of one is, and the
    // default maximum goes on limiting rather than none.
    const bool maxUsable = maxRequests >= 1;
    m_maxRequests = maxUsable ? maxRequests : kDefaultMaxRequests;
    const long seconds = UsableMaxSeconds(maxSeconds);
    // Settings are 32-bit numbers; a longer explicit wait is as endless as theirs.
    m_waitMs = std::min<long>(seconds, 2147483647L) * 1000;
    m_semaphore = std::make_unique<Permits>();
    m_semaphore->free.store(m_maxRequests);
    if (!maxUsable)
        ReportLimiterError("attempting to create request semaphore", tessaro::platform::ERROR_INVALID_PARAMETER);
    if (seconds != maxSeconds)
        WriteTraceLog("SERVER", "Warning",
                      "The setting Server\\MaxSeconds (" + std::to_string(maxSeconds) +
                          ") is negative: requests wait at most " + std::to_string(seconds) +
                          " seconds for their turn and a page runs at most " + std::to_string(seconds) + " seconds.");
}

std::shared_ptr<RequestLimiter::Permits::Waiter> RequestLimiter::Permits::ServeQueue() {
    if (queue.empty() || !TakeFree()) return nullptr;
    std::shared_ptr<Waiter> served = std::move(queue.front());
    queue.pop_front();
    served->granted = true;
    --waiting;
    return served;
}

void RequestLimiter::Permits::GiveBack() {
    ++free;
    // Only while requests queue is the lock taken and one woken; the common release takes no
    // lock and makes no call.
    if (waiting.load() == 0) return;
    std::shared_ptr<Waiter> served;
    {
        std::lock_guard lock(mutex);
        served = ServeQueue();
    }
    if (served) served->wake.notify_one();
}

bool RequestLimiter::Acquire(const std::function<bool()>& givenUp, bool* waited) {
    if (!m_enabled || !m_semaphore) return true;
    Permits& permits = *m_semaphore;
    if (permits.waiting.load() == 0 && permits.TakeFree()) {
        ++m_active;
        return true;
    }
    std::unique_lock lock(permits.mutex);
    // Counted as waiting before the permits are looked at again: a release after the look
    // sees the count and serves the queue under the lock. A request that queues behind
    // others does not take a permit before them.
    ++permits.waiting;
    if (permits.queue.empty() && permits.TakeFree()) {
        --permits.waiting;
        ++m_active;
        return true;
    }
    if (waited) *waited = true;
    std::shared_ptr<Permits::Waiter> self;
    try {
        self = std::make_shared<Permits::Waiter>();
        permits.queue.push_back(self);
    } catch (...) {
        // Not queued: releases need not look at the queue for this request.
        --permits.waiting;
        throw;
    }
    // Under the lock. A permit handed over while this request was giving up its wait is passed on.
    const auto leave = [&] {
        if (self->granted) {
            lock.unlock();
            permits.GiveBack();
            lock.lock();
        } else {
            permits.queue.erase(std::find(permits.queue.begin(), permits.queue.end(), self));
            --permits.waiting;
        }
    };
    // In slices when someone may give the wait up, at once otherwise.
    constexpr long kSliceMs = 100;
    const auto start = std::chrono::steady_clock::now();
    for (long waitedMs = 0;;) {
        const long slice = givenUp ? std::min(kSliceMs, m_waitMs - waitedMs) : m_waitMs - waitedMs;
        if (self->wake.wait_for(lock, std::chrono::milliseconds(slice), [&] { return self->granted; })) {
            ++m_active;
            return true;
        }
        waitedMs = static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
        if (waitedMs >= m_waitMs) break;
        if (givenUp) {
            lock.unlock();
            const bool gone = givenUp();
            lock.lock();
            if (gone) {
                leave();
                return false;
            }
        }
    }
    leave();
    lock.unlock();
    WriteTraceLog(
        "SERVER", "Warning",
        "Timed out while waiting for thread semaphore (" + std::to_string(m_active.load()) + " requests are active)");
    return false;
}

void RequestLimiter::Release() {
    if (!m_enabled || !m_semaphore) return;
    m_semaphore->GiveBack();
    --m_active;
}

void RequestLimiter::ReportLimiterError(const std::string& activity, long errorNumber) {
    WriteTraceLog("SERVER", "Error",
                  "Unexpected " + tessaro::platform::ErrorNumberText(errorNumber) + " occured while " + activity +
                      ". " + std::to_string(m_active.load()) + " requests were active when the error occurred.");
}
