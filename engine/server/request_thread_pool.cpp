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
        m_closing = true;
        for (Waiting* waiting : m_waiting) waiting->ready.Set();
        m_waiting.clear();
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
    std::unique_lock lock(m_mutex);
    Job job = std::move(self->first);
    IdleProbe ask = std::move(self->firstAsk);
    for (;;) {
        if (!job && ask) {
            job = Ask(lock, ask);
            ask = nullptr;
        }
        if (job) {
            // A job from the probe comes with the lock already free.
            if (lock.owns_lock()) lock.unlock();
            job();
            job = Job();  // the job's captures go before it counts as ended
            lock.lock();
            if (--m_running == 0) m_jobsEnded.notify_all();
        }
        job = NextJob(lock, ask);
        if (!job && !ask) break;
    }
    m_finished.push_back(self);
}

CRequestThreadPool::Job CRequestThreadPool::Ask(std::unique_lock<std::mutex>& lock, const IdleProbe& probe) {
    ++m_probing;
    lock.unlock();
    Job own;
    try {
        own = probe();
    } catch (...) {
        // What it had made has ended with it; the thread waits as before.
        own = Job();
    }
    if (own) {
        // Straight on to the job, without the lock: counted as running before it stops
        // counting as asking, and ClearIdleProbe woken only when it waits.
        ++m_running;
        if (m_probing.fetch_sub(1) == 1 && m_probeWaiters.load() > 0) {
            std::lock_guard wake(m_mutex);
            m_probeLeft.notify_all();
        }
        return own;
    }
    lock.lock();
    if (--m_probing == 0) m_probeLeft.notify_all();
    return own;
}

CRequestThreadPool::Job CRequestThreadPool::NextJob(std::unique_lock<std::mutex>& lock, IdleProbe& ask) {
    // Threads between jobs, asking the probe or waiting, are the ones kept.
    if (m_closing || m_waiting.size() + m_probing >= m_kept) return Job();
    if (const std::shared_ptr<IdleProbe> probe = m_probe)
        if (Job own = Ask(lock, *probe)) return own;
    if (m_closing || m_waiting.size() >= m_kept) return Job();
    Waiting waiting;
    m_waiting.push_back(&waiting);
    lock.unlock();
    waiting.ready.Wait();
    lock.lock();
    ask = std::move(waiting.ask);
    return std::move(waiting.job);  // none when the pool closes
}

void CRequestThreadPool::SetIdleProbe(IdleProbe probe) {
    std::lock_guard lock(m_mutex);
    m_probe = std::make_shared<IdleProbe>(std::move(probe));
}

void CRequestThreadPool::ClearIdleProbe() {
    std::unique_lock lock(m_mutex);
    m_probe.reset();
    // Counted before the count of those asking is looked at: one that stops asking after
    // the look sees it and wakes this.
    ++m_probeWaiters;
    m_probeLeft.wait(lock, [this] { return m_probing == 0; });
    --m_probeWaiters;
}

void CRequestThreadPool::Run(Job job) {
    Start(std::move(job), nullptr);
}

void CRequestThreadPool::AskOnThread(IdleProbe ask) {
    Start(Job(), std::move(ask));
}

void CRequestThreadPool::Start(Job job, IdleProbe ask) {
    std::unique_lock lock(m_mutex);
    if (m_closing) {
        // No thread starts once the threads are being joined: the job ends, outside the lock.
        lock.unlock();
        return;
    }
    JoinFinished();
    // A job counts as running from here; what a thread asks for, once it has it.
    if (job) ++m_running;
    if (!m_waiting.empty()) {
        Waiting* waiting = m_waiting.back();
        m_waiting.pop_back();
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
        lock.lock();
        if (counted && --m_running == 0) m_jobsEnded.notify_all();
        throw;
    }
}

void CRequestThreadPool::Keep(std::size_t count) {
    std::lock_guard lock(m_mutex);
    if (count > m_kept) m_kept = count;
}

std::size_t CRequestThreadPool::Idle() const {
    std::lock_guard lock(m_mutex);
    return m_waiting.size() + m_probing;
}

long CRequestThreadPool::Running() const {
    std::lock_guard lock(m_mutex);
    return m_running;
}

bool CRequestThreadPool::WaitForJobs(unsigned timeoutMs) const {
    std::unique_lock lock(m_mutex);
    return m_jobsEnded.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_running == 0; });
}
