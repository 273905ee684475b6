#include "engine/server/request_budget.h"

#include <algorithm>
#include <chrono>

#include "platform/clock.h"
#include "platform/thread_socket_waits.h"
#include "support/server_settings.h"
#include "support/web_exception.h"

namespace {

// How often the request's own look asks after the receiver (the watch asks on its own beat).
constexpr std::int64_t kReceiverLookMs = 100;
// A bound far beyond any request keeps the deadline arithmetic in range.
constexpr long kLongestLimitSeconds = 100L * 365 * 24 * 60 * 60;

std::int64_t Now() {
    return tessaro::platform::MonotonicMilliseconds();
}

}  // namespace

void CRequestBudget::SetReceiverProbe(std::function<bool()> gone) {
    m_receiverGone = std::move(gone);
    m_nextReceiverLookMs = Now() + kReceiverLookMs;
}

void CRequestBudget::StartClock(long seconds) {
    if (seconds <= 0) {
        m_limitSeconds = 0;
        m_deadlineMs.store(0, std::memory_order_release);
        return;
    }
    m_limitSeconds = std::min(seconds, kLongestLimitSeconds);
    // Never 0, which means no deadline.
    m_deadlineMs.store(std::max<std::int64_t>(1, Now() + static_cast<std::int64_t>(m_limitSeconds) * 1000),
                       std::memory_order_release);
}

long CRequestBudget::SecondsLeft() const {
    const std::int64_t deadline = m_deadlineMs.load(std::memory_order_acquire);
    if (deadline == 0) return 0;
    const std::int64_t left = deadline - Now();
    return left <= 1000 ? 1 : static_cast<long>((left + 999) / 1000);
}

void CRequestBudget::Check() {
    if (StoppedBy() == RequestStop::None) {
        const std::int64_t now = Now();
        const std::int64_t deadline = m_deadlineMs.load(std::memory_order_acquire);
        if (now >= m_nextReceiverLookMs) {
            m_nextReceiverLookMs = now + kReceiverLookMs;
            if (m_receiverGone && m_receiverGone()) Stop(RequestStop::Abandoned);
        }
        if (deadline != 0 && now > deadline) Stop(RequestStop::TimedOut);
    }
    if (CWebException* error = StopError()) throw error;
}

CWebException* CRequestBudget::StopError() const {
    CWebException* error = ReasonError();
    if (error != nullptr && KeptAfterStop())
        error->AppendDetail(
            "A statement of this page completed at its database before it could be stopped: its changes were kept.");
    return error;
}

void CRequestBudget::StatementCompleted(bool committed) {
    if (committed && StoppedBy() != RequestStop::None) m_keptAfterStop.store(true, std::memory_order_release);
}

CWebException* CRequestBudget::ReasonError() const {
    switch (StoppedBy()) {
        case RequestStop::None:
            return nullptr;
        case RequestStop::TimedOut:
            return new CWebException(
                "Request timed out",
                CWebMessage("The time taken to process your request has exceeded the allowable limit of ") +
                    std::to_string(m_limitSeconds) +
                    " seconds. Please notify the server administrator (using the mail link below) that this error has "
                    "occurred. <P>Note: You can override the request time limit by adding a 'RequestTimeout' "
                    "parameter to the URL used to request the page (e.g. page.tsm?RequestTimeout=500).");
        case RequestStop::Abandoned:
            return new CWebException("Request abandoned",
                                     "The connection to the web server closed before the page was finished, so its "
                                     "work was stopped.");
        case RequestStop::ShuttingDown: {
            auto* error = new CWebException("Server shutting down",
                                            "The server was stopped while it worked on this request, so the work was "
                                            "stopped. Please try your request again in a moment.");
            error->SetHttpStatus(503);
            return error;
        }
    }
    return nullptr;
}

CWebException* CRequestBudget::FailureError(CWebException* error) const {
    CWebException* stopped = StopError();
    if (stopped == nullptr) return error;
    if (error != nullptr) error->Delete();
    return stopped;
}

void CRequestBudget::Stop(RequestStop why) {
    if (why == RequestStop::None) return;
    int expected = 0;
    if (!m_stop.compare_exchange_strong(expected, static_cast<int>(why), std::memory_order_acq_rel)) return;
    // A lock wait ends at its next try, whatever its age: it has nothing in flight to spoil.
    m_lockWaits.Stop();
    CancelRunningCall();
}

void CRequestBudget::Watch() {
    if (StoppedBy() != RequestStop::None) {
        // A call too young to be cancelled at the stop is cancelled now.
        CancelRunningCall();
        return;
    }
    const std::int64_t deadline = m_deadlineMs.load(std::memory_order_acquire);
    if (deadline != 0 && Now() > deadline)
        Stop(RequestStop::TimedOut);
    else if (m_receiverGone && m_receiverGone())
        Stop(RequestStop::Abandoned);
}

void CRequestBudget::CancelRunningCall() {
    std::lock_guard lock(m_cancelMutex);
    if (m_running == nullptr) return;
    CancelScope& scope = *m_running;
    std::uint64_t armed = scope.m_call.load(std::memory_order_acquire);
    // A cancel in progress is looked at again at every look until its call has ended.
    if (armed % CancelScope::kPhases == CancelScope::kCancelling) {
        scope.EndWaitsOnASilentServer();
        return;
    }
    if (armed % CancelScope::kPhases != CancelScope::kArmed ||
        Now() - scope.m_sinceMs.load(std::memory_order_relaxed) < kCancelAfterMs)
        return;
    // A call only its socket's end can end is looked at again at every look until it ends: it
    // may be between two waits at one of them. The scope cannot go while the lock is held.
    if (!scope.m_cancel) {
        tessaro::platform::EndSocketWaitsOf(scope.m_task);
        return;
    }
    // Once per call, and only the call judged: one that has ended (or a later one) is not
    // cancelled. The call's end waits for the cancel to end.
    const std::uint64_t cancelling = armed - CancelScope::kArmed + CancelScope::kCancelling;
    if (!scope.m_call.compare_exchange_strong(armed, cancelling, std::memory_order_acq_rel)) return;
    scope.StartCancel();
}

void CRequestBudget::CancelScope::StartCancel() {
    m_cancelSinceMs.store(Now(), std::memory_order_release);
    m_cancellerTask.store(0, std::memory_order_release);
    {
        std::lock_guard ended(m_cancelEndMutex);
        m_cancelDone = false;
    }
    auto cancel = [this] {
        m_cancellerTask.store(tessaro::platform::ThisThreadsTask(), std::memory_order_release);
        try {
            m_cancel();
        } catch (...) {
            // A cancel that fails leaves the call to its server's silence, or to its own end.
        }
        std::lock_guard ended(m_cancelEndMutex);
        m_cancelDone = true;
        m_cancelEnded.notify_all();
    };
    try {
        m_canceller = std::thread(cancel);
    } catch (...) {
        // No thread to be had: the link is cut, or, where the call waits on none, cancelled here.
        if (tessaro::platform::EndSocketWaitsOf(m_task) == 0) cancel();
        std::lock_guard ended(m_cancelEndMutex);
        m_cancelDone = true;
    }
}

void CRequestBudget::CancelScope::EndWaitsOnASilentServer() {
    if (Now() - m_cancelSinceMs.load(std::memory_order_acquire) < kSilentServerMs) return;
    // The server has not ended the call its cancel asked it to end; a cancel not yet answered
    // waits on the same server.
    tessaro::platform::EndSocketWaitsOf(m_task);
    {
        std::lock_guard ended(m_cancelEndMutex);
        if (m_cancelDone) return;
    }
    if (const int canceller = m_cancellerTask.load(std::memory_order_acquire); canceller != 0)
        tessaro::platform::EndSocketWaitsOf(canceller);
}

void CRequestBudget::CancelScope::AwaitCancel() {
    std::thread canceller;
    {
        // Set under the lock by the cancel's start, which made the phase say so.
        std::lock_guard lock(m_budget.m_cancelMutex);
        canceller.swap(m_canceller);
    }
    if (!canceller.joinable()) return;
    {
        std::unique_lock ended(m_cancelEndMutex);
        const auto silentAt = std::chrono::steady_clock::now() +
                              std::chrono::milliseconds(std::max<std::int64_t>(
                                  0, kSilentServerMs - (Now() - m_cancelSinceMs.load(std::memory_order_acquire))));
        if (!m_cancelEnded.wait_until(ended, silentAt, [this] { return m_cancelDone; })) {
            // The call has returned, its cancel has not: the server that ended the call does not
            // answer the cancel. Looked at again until the cancel ends, as its thread may be
            // between two waits.
            while (!m_cancelEnded.wait_for(ended, std::chrono::milliseconds(10), [this] { return m_cancelDone; })) {
                const int task = m_cancellerTask.load(std::memory_order_acquire);
                ended.unlock();
                if (task != 0) tessaro::platform::EndSocketWaitsOf(task);
                ended.lock();
            }
        }
    }
    canceller.join();
}

CRequestBudget::CancelScope::CancelScope(CRequestBudget& budget, std::function<void()> cancel)
    : m_budget(budget),
      m_cancel(std::move(cancel)),
      m_sinceMs(Now()),
      m_call(kArmed),
      m_task(tessaro::platform::ThisThreadsTask()) {
    std::lock_guard lock(budget.m_cancelMutex);
    m_outer = budget.m_running;
    budget.m_running = this;
}

CRequestBudget::CancelScope::CancelScope(CRequestBudget& budget, std::function<void()> cancel, PerCall)
    : m_budget(budget),
      m_cancel(std::move(cancel)),
      m_sinceMs(0),
      m_call(kIdle),
      m_task(tessaro::platform::ThisThreadsTask()) {
    std::lock_guard lock(budget.m_cancelMutex);
    m_outer = budget.m_running;
    budget.m_running = this;
}

std::int64_t CRequestBudget::CancelScope::Arm() {
    const std::int64_t now = Now();
    const std::uint64_t call = m_call.load(std::memory_order_relaxed) / kPhases + 1;
    // The start before the phase: a cancel that sees this call armed sees when it started.
    m_sinceMs.store(now, std::memory_order_relaxed);
    m_call.store(call * kPhases + kArmed, std::memory_order_release);
    return now;
}

void CRequestBudget::CancelScope::Disarm() {
    const std::uint64_t idle = m_call.load(std::memory_order_relaxed) / kPhases * kPhases;
    std::uint64_t armed = idle + kArmed;
    if (m_call.compare_exchange_strong(armed, idle, std::memory_order_acq_rel)) return;
    if (armed % kPhases != kCancelling) {
        m_call.store(idle, std::memory_order_release);
        return;
    }
    AwaitCancel();
    // Under the lock the watch judges the phase under: a look that found the cancel in progress
    // has ended the silent server's waits before this thread makes a wait of its next call.
    std::lock_guard lock(m_budget.m_cancelMutex);
    m_call.store(idle, std::memory_order_release);
}

CRequestBudget::CancelScope::~CancelScope() {
    // The call is over only once a cancel of it has ended.
    Disarm();
    std::lock_guard lock(m_budget.m_cancelMutex);
    m_budget.m_running = m_outer;
}

void CRequestBudget::ReadResultByteLimit(CServerSettings* settings) {
    const long value = settings == nullptr ? 0 : settings->GetNumber("Server", "MaxQueryResultBytes", 0);
    SetResultByteLimit(value > 0 ? static_cast<std::size_t>(value) : 0);
}

void CRequestBudget::DrawResultBytes(std::size_t bytes) {
    if (bytes > m_resultLimit || m_resultBytes > m_resultLimit - bytes) RefuseResultBytes();
    m_resultBytes += bytes;
}

void CRequestBudget::RefuseResultBytes() const {
    throw new CWebException(
        "Query results too large",
        CWebMessage("The results of this page's queries would hold more than ") + std::to_string(m_resultLimit) +
            " bytes, the most a page may keep (Server\\MaxQueryResultBytes). Ask for fewer rows (the MAXROWS "
            "attribute of TSQUERY, a narrower WHERE clause or a LIMIT) or fewer columns.");
}

CWebMessage CRequestBudget::HeaderOverrun(const std::string& header) {
    std::size_t longest = 0;
    std::size_t longestAt = 0;
    for (std::size_t start = 0; start < header.size();) {
        std::size_t end = header.find('\n', start);
        if (end == std::string::npos) end = header.size();
        if (end - start > longest) {
            longest = end - start;
            longestAt = start;
        }
        start = end + 1;
    }
    if (longest <= kMaxHeaderLineBytes && header.size() <= kMaxHeaderBytes) return {};
    CWebMessage detail = CWebMessage("The reply's headers would be longer than a web server accepts (at most ") +
                         std::to_string(kMaxHeaderLineBytes) + " bytes in one header and " +
                         std::to_string(kMaxHeaderBytes) + " bytes in all): ";
    if (longest <= kMaxHeaderLineBytes) return detail + "they have " + std::to_string(header.size()) + " bytes.";
    // The header's name, as far as it looks like one.
    const std::size_t colon = header.find(':', longestAt);
    if (colon == std::string::npos || colon - longestAt > 64)
        return detail + "one header has " + std::to_string(longest) + " bytes.";
    return detail + "the header " + header.substr(longestAt, colon - longestAt) + " has " + std::to_string(longest) +
           " bytes.";
}
