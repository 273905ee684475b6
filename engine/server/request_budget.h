// What one request may spend: time, the bytes its query results hold, the bytes of its
// reply's header. Every road of the request draws on the one budget: the page's loops,
// fetches, sections and parses look at its clock, the query results count their bytes
// against it, the reply writer bounds its header by it. When the time is spent, the visitor
// has gone or the engine shuts down, the budget is stopped, from whatever thread notices:
// it cancels the work in flight that cannot look at the clock itself (a statement running
// on the request's connection, a wait for a database's lock on the request's thread), and the
// request's next look ends the page with the reason.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/thread_lock_waits.h"
#include "support/web_message.h"

class CServerSettings;
class CWebException;

enum class RequestStop : int {
    None = 0,
    TimedOut,      // the page's time limit has passed
    Abandoned,     // nobody waits for the reply any more (the gateway's connection closed)
    ShuttingDown,  // the engine is stopping
};

class CRequestBudget {
public:
    // What a web server takes from a CGI program: a longer header line, or more header bytes
    // in all, make it answer with its own bad-gateway page instead of the reply.
    static constexpr std::size_t kMaxHeaderLineBytes = 8000;
    static constexpr std::size_t kMaxHeaderBytes = 32000;
    // Server\MaxQueryResultBytes when it is not set.
    static constexpr std::size_t kDefaultMaxResultBytes = 32u * 1024u * 1024u;

    CRequestBudget() = default;
    CRequestBudget(const CRequestBudget&) = delete;
    CRequestBudget& operator=(const CRequestBudget&) = delete;

    // --- time ---
    // The page's limit, counted from now; 0 or less: no limit.
    void StartClock(long seconds);
    long TimeLimitSeconds() const { return m_limitSeconds; }
    // The whole seconds left before the limit, rounded up (at least 1); 0 without a limit.
    long SecondsLeft() const;
    // When the page's time is up, on the monotonic clock (MonotonicMilliseconds); 0: no limit.
    std::int64_t DeadlineMs() const { return m_deadlineMs.load(std::memory_order_acquire); }
    // Whether whoever waits for the reply has gone; asked from any thread. Set before the
    // budget is watched (CRequestWatch), not while it is, as the request arrives: the request's
    // own look first asks a moment later.
    void SetReceiverProbe(std::function<bool()> gone);

    // The request's own look, made wherever its work goes round: throws the CWebException* of
    // a stopped budget. The deadline is judged here too, and (at most every 100 ms) the
    // receiver, so the budget works without a watch.
    void Check();
    // The reason of the stop (None while the budget lasts).
    RequestStop StoppedBy() const { return static_cast<RequestStop>(m_stop.load(std::memory_order_acquire)); }
    // The error a stopped budget ends the page with (a new CWebException*, or null while it lasts).
    CWebException* StopError() const;
    // The error a failure of the request's work ends the page with: its own while the budget
    // lasts; once the budget is stopped, whatever failed (a statement cancelled, a lock wait
    // ended), the stop's (error is deleted then).
    CWebException* FailureError(CWebException* error) const;

    // A statement of the request's returned success. committed: it ran outside a transaction
    // the engine holds open, so its server kept what it did as it completed. One that returns so
    // once the budget is stopped completed before the stop could stop it (its cancel came too
    // late): the stop's error says from then on that its changes were kept, for the page the stop
    // ends tells what was kept.
    void StatementCompleted(bool committed);
    // Whether a statement completed and was kept once the budget was stopped.
    bool KeptAfterStop() const { return m_keptAfterStop.load(std::memory_order_acquire); }

    // What the lock waits of the thread that does the request's work end with (ThreadLockWaitsEndWith):
    // stopped with the budget.
    const tessaro::platform::LockWaitStop& LockWaits() const { return m_lockWaits; }

    // --- from any thread ---
    // The first reason wins; the work in flight is cancelled.
    void Stop(RequestStop why);
    // The watch's look: stops the budget past its deadline or when its receiver has gone,
    // and cancels the call of a stopped budget once it has run long enough.
    void Watch();

    // A call that blocks where the request cannot look at the clock (a statement running in
    // its driver, a log-on): while the scope lives, a stopped budget ends the call, from the
    // thread that watches, once it has run for kCancelAfterMs. A driver call that has run that
    // long is inside the database's own work, which is what a cancel from another thread is
    // for; one in its first moments may be copying a row, which a driver need not guard against
    // such a cancel. The call's cancel (at most once per call; it must be safe from another
    // thread) comes first, so that the server itself stops the statement: a statement whose
    // link is merely cut goes on at the server, applies its changes and holds its connection
    // there. The cancel runs on a thread of its own, for it is a request to the server, which
    // a server gone silent never answers: when the call has not returned kSilentServerMs after
    // the cancel began, the sockets the call and the cancel wait on are shut down, which ends
    // both (the call's link is of no use afterwards). A call without a cancel (a log-on, where
    // the server has nothing of the request's yet) is ended by shutting its socket down at once.
    // The scope is made on the thread that makes the call; the call is over, and the scope
    // gone, only once its cancel has ended.
    static constexpr std::int64_t kCancelAfterMs = 100;
    static constexpr std::int64_t kSilentServerMs = 1000;
    class CancelScope {
    public:
        // One call, from now until the scope goes.
        CancelScope(CRequestBudget& budget, std::function<void()> cancel);
        // Calls one after another on one statement (the fetches of its rows): cancel is made
        // once per call, and only a call between Arm and Disarm is cancelled; what runs between
        // the calls (reading the row the call brought) is not.
        struct PerCall {};
        CancelScope(CRequestBudget& budget, std::function<void()> cancel, PerCall);
        ~CancelScope();
        CancelScope(const CancelScope&) = delete;
        CancelScope& operator=(const CancelScope&) = delete;

        // A call starts; gives the budget's clock (milliseconds) as it started.
        std::int64_t Arm();
        // The call is over: waits for a cancel in progress, as the scope's end does.
        void Disarm();

    private:
        friend class CRequestBudget;
        // The call's number (counted up by each Arm) times 4, plus its phase: Arm and Disarm
        // take no lock unless a cancel has begun, and a cancel judged for one call never
        // reaches the next.
        enum Phase : std::uint64_t { kIdle = 0, kArmed = 1, kCancelling = 2 };
        static constexpr std::uint64_t kPhases = 4;
        // Under the budget's lock: the cancel of the armed call, on a thread of its own.
        void StartCancel();
        // Under the budget's lock, at each look while a cancel is in progress: once the server
        // has been silent for kSilentServerMs, the waits of the call and of its cancel end.
        void EndWaitsOnASilentServer();
        // Until the cancel in progress (if any) has ended; a cancel asleep on a server that does
        // not answer is ended here too, so that such a wait lasts no longer than kSilentServerMs
        // and a moment (a driver's cancel held elsewhere, on a lock of its own, is waited for).
        void AwaitCancel();

        CRequestBudget& m_budget;
        CancelScope* m_outer;
        std::function<void()> m_cancel;
        std::atomic<std::int64_t> m_sinceMs;
        std::atomic<std::uint64_t> m_call;
        int m_task;  // the thread making the call
        // The cancel in progress: its thread (set under the budget's lock), that thread as the
        // system names it, when it began, and whether it has ended.
        std::thread m_canceller;
        std::atomic<int> m_cancellerTask{0};
        std::atomic<std::int64_t> m_cancelSinceMs{0};
        std::mutex m_cancelEndMutex;
        std::condition_variable m_cancelEnded;
        bool m_cancelDone = true;  // guarded by m_cancelEndMutex
    };

    // --- the bytes of query results ---
    // Server\MaxQueryResultBytes; a missing, zero or negative value gives the default.
    void ReadResultByteLimit(CServerSettings* settings);
    // 0: the default.
    void SetResultByteLimit(std::size_t bytes) { m_resultLimit = bytes == 0 ? kDefaultMaxResultBytes : bytes; }
    std::size_t ResultByteLimit() const { return m_resultLimit; }
    std::size_t ResultBytes() const { return m_resultBytes; }
    // Counts bytes a query result now holds; throws CWebException* "Query results too large"
    // when the page's results would hold more than the limit (nothing is counted then).
    void DrawResultBytes(std::size_t bytes);
    // Throws the error of DrawResultBytes: a result that cannot be held.
    [[noreturn]] void RefuseResultBytes() const;
    // Bytes of a result the page has let go of.
    void ReturnResultBytes(std::size_t bytes) { m_resultBytes -= bytes < m_resultBytes ? bytes : m_resultBytes; }

    // --- the reply's header ---
    // Empty when the header block (lines ending in "\n") fits the bounds; otherwise the
    // detail of the error that refuses it.
    static CWebMessage HeaderOverrun(const std::string& header);

private:
    // The error of the stop's reason alone (null while the budget lasts).
    CWebException* ReasonError() const;
    // Cancels the running call of a stopped budget when it has run for kCancelAfterMs.
    void CancelRunningCall();

    std::atomic<int> m_stop{0};
    std::atomic<bool> m_keptAfterStop{false};
    tessaro::platform::LockWaitStop m_lockWaits;
    long m_limitSeconds = 0;
    std::atomic<std::int64_t> m_deadlineMs{0};  // 0: none
    std::function<bool()> m_receiverGone;
    std::int64_t m_nextReceiverLookMs = 0;

    std::mutex m_cancelMutex;
    CancelScope* m_running = nullptr;  // the innermost call that a stop cancels

    std::size_t m_resultLimit = kDefaultMaxResultBytes;
    std::size_t m_resultBytes = 0;
};
