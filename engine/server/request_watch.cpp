#include "engine/server/request_watch.h"

#include <chrono>
#include <functional>

CRequestWatch::CRequestWatch(int periodMs) : m_periodMs(periodMs > 0 ? periodMs : kDefaultPeriodMs) {}

CRequestWatch::~CRequestWatch() {
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void CRequestWatch::StopAll(RequestStop why) {
    // Set first: a budget added from now on stops itself; one added before is in its shard.
    m_stopAll = static_cast<int>(why);
    for (Shard& shard : m_shards) {
        std::lock_guard lock(shard.mutex);
        for (CRequestBudget* budget : shard.budgets) budget->Stop(why);
    }
}

void CRequestWatch::Run() {
    std::unique_lock lock(m_mutex);
    while (!m_closing) {
        m_wake.wait_for(lock, std::chrono::milliseconds(m_periodMs));
        if (m_closing) break;
        // Under its shard's lock: a budget stays watched, and so alive, while it is looked at.
        for (Shard& shard : m_shards) {
            std::lock_guard held(shard.mutex);
            for (CRequestBudget* budget : shard.budgets) budget->Watch();
        }
    }
}

void CRequestWatch::StartThread() {
    if (m_started.load(std::memory_order_acquire)) return;
    std::lock_guard lock(m_mutex);
    // Started by the first request, on a request thread: it takes that thread's signal mask,
    // not that of whoever made the engine.
    if (!m_thread.joinable() && !m_closing) m_thread = std::thread([this] { Run(); });
    m_started.store(true, std::memory_order_release);
}

std::size_t CRequestWatch::ShardOfThisThread() {
    return std::hash<std::thread::id>()(std::this_thread::get_id()) % kShards;
}

CRequestWatch::Watched::Watched(CRequestWatch* watch, CRequestBudget& budget) : m_watch(watch), m_budget(budget) {
    if (m_watch == nullptr) return;
    m_watch->StartThread();
    m_shard = ShardOfThisThread();
    Shard& shard = m_watch->m_shards[m_shard];
    std::lock_guard lock(shard.mutex);
    shard.budgets.insert(&m_budget);
    if (const auto why = static_cast<RequestStop>(m_watch->m_stopAll.load()); why != RequestStop::None)
        m_budget.Stop(why);
}

CRequestWatch::Watched::~Watched() {
    if (m_watch == nullptr) return;
    Shard& shard = m_watch->m_shards[m_shard];
    std::lock_guard lock(shard.mutex);
    shard.budgets.erase(&m_budget);
}
