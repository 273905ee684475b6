// Threads for request workers, kept after a request for the next one instead of being
// created and torn down each time. There is no queue and no bound: a job runs at once,
// on a waiting thread or on a new one, exactly as a thread of its own would; the request
// limiter alone decides how many requests work at the same time. The pool counts the
// jobs it runs, so that shutdown can wait for the workers still in flight.
//
// A thread between jobs first asks the idle probe for work of its own (the listener's probe
// waits in accept for the next connection), and runs what it gives on that same thread: a
// request goes from accept to reply on one thread, with no hand-off and no wake-up but the
// system's own. Only when the probe has nothing for it does it wait for Run.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/service/manual_reset_event.h"
#include "platform/sized_thread.h"

// The stack of every request thread, whatever the process's limits say: the bounds on what
// a template may nest (sections, includes) leave the page an error, not the engine dead,
// only within a stack of this size.
constexpr std::size_t kRequestThreadStackBytes = 8u << 20;

class CRequestThreadPool {
public:
    // The engine's MaxRequests default: the threads a steadily loaded engine keeps busy.
    static constexpr std::size_t kDefaultKept = 15;

    // A job may own what it works on (a request): it is moved, never copied.
    class Job {
    public:
        Job() = default;
        template <class F>
        Job(F body) : m_body(std::make_unique<Body<F>>(std::move(body))) {}
        void operator()() { m_body->Run(); }
        explicit operator bool() const { return m_body != nullptr; }

    private:
        struct Base {
            virtual ~Base() = default;
            virtual void Run() = 0;
        };
        template <class F>
        struct Body : Base {
            explicit Body(F f) : body(std::move(f)) {}
            void Run() override { body(); }
            F body;
        };
        std::unique_ptr<Base> m_body;
    };

    // Makes a thread that runs body; throws, as std::thread does, when no thread can be made.
    using ThreadMaker = std::function<tessaro::platform::SizedThread(std::function<void()> body)>;

    // Threads of kRequestThreadStackBytes, or those makeThread makes.
    explicit CRequestThreadPool(ThreadMaker makeThread = {});
    // Lets the jobs still running finish, then ends and joins every thread.
    ~CRequestThreadPool();
    CRequestThreadPool(const CRequestThreadPool&) = delete;
    CRequestThreadPool& operator=(const CRequestThreadPool&) = delete;

    // Runs job on a pooled thread (of kRequestThreadStackBytes); it counts as running from
    // here until it and its captures are gone. Throws like std::thread when no thread can
    // be made; the job is gone then. Given while the pool closes, it ends at once.
    void Run(Job job);

    // What a thread between jobs asks before it waits for Run: a job of its own making (the
    // next connection, say), which runs on that thread. Several threads may ask at once, as
    // many as are kept idle; the probe may wait (in accept) and must return, with nothing,
    // soon after its owner stops it. None, or a probe that throws: the thread waits for Run.
    // ClearIdleProbe returns once no thread is asking any more, so that what the probe uses
    // may go after it.
    using IdleProbe = std::function<Job()>;
    void SetIdleProbe(IdleProbe probe);
    void ClearIdleProbe();
    // A thread (a waiting one, else a new one) asks `ask` at once, as a thread between jobs
    // asks the probe: it runs the job it gets (counted from then on) and goes on as a thread
    // between jobs. Throws as Run does, ask gone then.
    void AskOnThread(IdleProbe ask);

    // How many finished threads may wait for the next job (at least; never lowered).
    void Keep(std::size_t count);
    // Threads between jobs: waiting for Run, or asking the probe.
    std::size_t Idle() const;
    // Jobs given to Run that have not ended.
    long Running() const;
    // True when every job has ended within timeoutMs.
    bool WaitForJobs(unsigned timeoutMs) const;

private:
    // A thread between jobs: Run gives it the next job and wakes it alone, so the job goes
    // straight to one thread that does not then wait for the pool's lock.
    // Woken through a lock and condition of its own: a wait that spins (as the library's
    // semaphores do, yielding the processor again and again) would cost calls of its own.
    struct Waiting {
        Job job;        // none when the pool closes
        IdleProbe ask;  // or what to ask at once
        tessaro::platform::ManualResetEvent ready;
    };
    struct Thread {
        tessaro::platform::SizedThread thread;
        Job first;           // taken by the thread when it starts
        IdleProbe firstAsk;  // or asked then
    };
    using Threads = std::list<Thread>;
    void Serve(Threads::iterator self);
    // The next job of a thread that has finished one, or what it is to ask (ask); neither:
    // the thread leaves. The lock is held on return, except with a job from the probe.
    Job NextJob(std::unique_lock<std::mutex>& lock, IdleProbe& ask);
    // What probe gives this thread, counted as running (the caller holds the lock, which is
    // free while the probe runs, and held again on return only when it has nothing); none
    // when it has nothing.
    Job Ask(std::unique_lock<std::mutex>& lock, const IdleProbe& probe);
    // Run and AskOnThread.
    void Start(Job job, IdleProbe ask);
    // Joins the threads that have left (the caller holds the mutex).
    void JoinFinished();

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_jobsEnded;
    ThreadMaker m_makeThread;
    // Asked outside the lock by the threads counted in m_probing; cleared only once none is.
    // Counted up under the lock; a thread whose probe gave it a job counts itself down
    // without it, and takes the lock only to wake ClearIdleProbe (m_probeWaiters).
    std::shared_ptr<IdleProbe> m_probe;
    std::atomic<std::size_t> m_probing{0};
    std::atomic<int> m_probeWaiters{0};
    std::condition_variable m_probeLeft;
    // The last to finish is the first to get work: its stack and its per-thread caches are
    // still warm, and the threads kept beyond the load stay asleep.
    std::vector<Waiting*> m_waiting;
    std::size_t m_kept = kDefaultKept;
    // Counted down and looked at under the lock; counted up without it for a job from the probe.
    std::atomic<long> m_running{0};
    bool m_closing = false;
    Threads m_threads;
    std::vector<Threads::iterator> m_finished;
};
