#include "engine/server/request_thread_pool.h"

#include <algorithm>
#include <chrono>
#include <iterator>

CRequestThreadPool::CRequestThreadPool(ThreadMaker makeThread) : m_makeThread(std::move(makeThread)) {
    if (!m_makeThread)
        m_makeThread = [](std::function<void()> body) {
            return tessaro::platform::SizedThread(std::move(body), kRequestThreadStackBytes);
        };
}

CRequestThreadPool::~CRequestThreadPool() {
    Threads threads;
    {
        std::lock_guard lock(m_mutex);
        m_closing.store(true);
        for (Waiting* waiting : m_waiting) waiting->ready.Set();
        m_waiting.clear();
        m_waitingCount.store(0);
        threads.splice(threads.end(), m_threads);
        m_finished.clear();
    }
    for (Thread& thread : threads) thread.thread.Join();
}

void CRequestThreadPool::JoinFinished() {
    // A thread that has left touches the pool no more; its end is a moment away.
    for (Threads::iterator thread : m_finished) {
        thread->thread.Join();
        m_threads.erase(thread);
    }
    m_finished.clear();
}

void CRequestThreadPool::Serve(Threads::iterator self) {
    Job job;
    IdleProbe ask;
    {
        std::lock_guard lock(m_mutex);
        job = std::move(self->first);
        ask = std::move(self->firstAsk);
    }
    for (;;) {
        if (!job && ask) {
            m_probing.fetch_add(1);
            job = Ask(ask);
            ask = nullptr;
        }
        if (job) {
            job();
            job = Job();  // the job's captures go before it counts as ended
            JobEnded();
        }
        job = NextJob(ask);
        if (!job && !ask) break;
    }
    std::lock_guard lock(m_mutex);
    m_finished.push_back(self);
}

void CRequestThreadPool::JobEnded() {
    // Whoever waits for the jobs looks at the count under the lock: the last one's end is told
    // under it.
    if (m_running.fetch_sub(1) == 1) {
        std::lock_guard lock(m_mutex);
        m_jobsEnded.notify_all();
    }
}

bool CRequestThreadPool::EnterAsking() {
    // Threads between jobs, asking the probe or waiting, are the ones kept.
    std::size_t probing = m_probing.load(std::memory_order_relaxed);
    do {
        if (probing + m_waitingCount.load() >= m_kept.load(std::memory_order_relaxed)) return false;
    } while (!m_probing.compare_exchange_weak(probing, probing + 1));
    return true;
}

void CRequestThreadPool::LeaveAsking() {
    // StopProbe waits for the count to reach 0 only once the probe is off; the last to leave
    // then tells it under the lock.
    if (m_probing.fetch_sub(1) == 1 && !m_probeOn.load()) {
        std::lock_guard lock(m_mutex);
        m_probeLeft.notify_all();
    }
}

CRequestThreadPool::Job CRequestThreadPool::Ask(const IdleProbe& probe) {
    Job own;
    try {
        own = probe();
    } catch (...) {
        // What it had made has ended with it; the thread waits as before.
        own = Job();
    }
    if (own) m_running.fetch_add(1);
    LeaveAsking();
    return own;
}

CRequestThreadPool::Job CRequestThreadPool::NextJob(IdleProbe& ask) {
    if (m_closing.load() || !EnterAsking()) return Job();
    // Counted first, then the switch: a probe seen on stays until this thread has left.
    if (m_probeOn.load()) {
        if (Job own = Ask(*m_probe)) return own;
    } else {
        LeaveAsking();
    }
    std::unique_lock lock(m_mutex);
    if (m_closing.load() || m_waiting.size() >= m_kept.load()) return Job();
    Waiting waiting;
    m_waiting.push_back(&waiting);
    m_waitingCount.fetch_add(1);
    lock.unlock();
    waiting.ready.Wait();
    lock.lock();
    ask = std::move(waiting.ask);
    return std::move(waiting.job);  // none when the pool closes
}

void CRequestThreadPool::StopProbe(std::unique_lock<std::mutex>& lock) {
    m_probeOn.store(false);
    m_probeLeft.wait(lock, [this] { return m_probing.load() == 0; });
}

void CRequestThreadPool::SetIdleProbe(IdleProbe probe) {
    std::unique_lock lock(m_mutex);
    StopProbe(lock);
    m_probe = std::make_unique<IdleProbe>(std::move(probe));
    m_probeOn.store(true);
}

void CRequestThreadPool::ClearIdleProbe() {
    std::unique_lock lock(m_mutex);
    StopProbe(lock);
    m_probe.reset();
}

void CRequestThreadPool::Run(Job job) {
    Start(std::move(job), nullptr);
}

void CRequestThreadPool::AskOnThread(IdleProbe ask) {
    Start(Job(), std::move(ask));
}

void CRequestThreadPool::Start(Job job, IdleProbe ask) {
    std::unique_lock lock(m_mutex);
    if (m_closing.load()) {
        // No thread starts once the threads are being joined: the job ends, outside the lock.
        lock.unlock();
        return;
    }
    JoinFinished();
    // A job counts as running from here; what a thread asks for, once it has it.
    if (job) m_running.fetch_add(1);
    if (!m_waiting.empty()) {
        Waiting* waiting = m_waiting.back();
        m_waiting.pop_back();
        m_waitingCount.fetch_sub(1);
        waiting->job = std::move(job);
        waiting->ask = std::move(ask);
        // Woken after the lock is free, so that it does not wake only to wait for it.
        lock.unlock();
        waiting->ready.Set();
        return;
    }
    // The thread finds its own place in the list, and its first job, once the lock is released.
    Threads::iterator self = m_threads.emplace(m_threads.end());
    self->first = std::move(job);
    self->firstAsk = std::move(ask);
    try {
        self->thread = m_makeThread([this, self] { Serve(self); });
    } catch (...) {
        // The job ends (a request's socket and context) outside the pool's lock, and counts
        // until it has.
        const bool counted = static_cast<bool>(self->first);
        Job refused = std::move(self->first);
        IdleProbe refusedAsk = std::move(self->firstAsk);
        m_threads.erase(self);
        lock.unlock();
        refused = Job();
        refusedAsk = nullptr;
        if (counted) JobEnded();
        throw;
    }
}

void CRequestThreadPool::Keep(std::size_t count) {
    std::lock_guard lock(m_mutex);
    if (count > m_kept.load()) m_kept.store(count);
}

std::size_t CRequestThreadPool::Idle() const {
    return m_waitingCount.load() + m_probing.load();
}

long CRequestThreadPool::Running() const {
    return m_running.load();
}

bool CRequestThreadPool::WaitForJobs(unsigned timeoutMs) const {
    std::unique_lock lock(m_mutex);
    return m_jobsEnded.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_running.load() == 0; });
}
