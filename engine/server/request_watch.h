// The engine's look at every request in work, on a thread of its own: a request whose time
// is spent, or whose gateway has gone, is stopped even while its work cannot look at the
// clock (a statement that runs for minutes), and at shutdown every request is stopped at once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <set>
#include <thread>

#include "engine/server/request_budget.h"

class CRequestWatch {
public:
    static constexpr int kDefaultPeriodMs = 50;
    // The budgets watched are kept in this many sets, each under a lock of its own, so that
    // request threads coming and going at once seldom wait for each other.
    static constexpr std::size_t kShards = 16;

    // The thread starts with the first budget watched.
    explicit CRequestWatch(int periodMs = kDefaultPeriodMs);
    // Ends and joins the thread.
    ~CRequestWatch();
    CRequestWatch(const CRequestWatch&) = delete;
    CRequestWatch& operator=(const CRequestWatch&) = delete;

    // Stops every budget being watched, and every one added from now on, with why.
    void StopAll(RequestStop why);

    // A budget watched while the object lives (no watch: nothing happens). The budget must
    // outlive it.
    class Watched {
    public:
        Watched(CRequestWatch* watch, CRequestBudget& budget);
        ~Watched();
        Watched(const Watched&) = delete;
        Watched& operator=(const Watched&) = delete;

    private:
        CRequestWatch* m_watch;
        CRequestBudget& m_budget;
        std::size_t m_shard = 0;
    };

private:
    struct alignas(64) Shard {
        std::mutex mutex;
        std::set<CRequestBudget*> budgets;
    };
    void Run();
    // Starts the thread unless it runs, or the watch closes.
    void StartThread();
    // The shard of the calling thread.
    static std::size_t ShardOfThisThread();

    const int m_periodMs;
    Shard m_shards[kShards];
    std::atomic<int> m_stopAll{static_cast<int>(RequestStop::None)};
    // Guards the thread's start and end.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::atomic<bool> m_started{false};
    bool m_closing = false;
    std::thread m_thread;
};
