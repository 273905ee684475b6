#include "engine/server/pipe_listener.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/server/body_memory_budget.h"
#include "engine/server/request_context.h"
#include "engine/server/request_dispatcher.h"
#include "engine/server/request_limiter.h"
#include "engine/server/request_thread_pool.h"
#include "engine/server/request_worker.h"
#include "engine/server/server_error_log.h"
#include "support/server_settings.h"
#include "platform/descriptor.h"
#include "platform/registry_change_watch.h"
#include "platform/request_socket.h"
#include "platform/win32_error.h"

namespace plat = tessaro::platform;
using tessaro::platform::Win32LastErrno;

struct CPipeListener::Slots {
    struct Silent {
        // What has become of it: its first bytes came (it is no longer silent), its place was
        // given away. Its worker marks the first without the mutex; the listener gives a
        // silent one's place away only while it is still unmarked, so each sees the other.
        static constexpr int kBegun = 1;
        static constexpr int kEvicted = 2;
        int fd;  // -1 while the place is kept for a connection not accepted yet, or once it closes
        std::chrono::steady_clock::time_point since;
        std::atomic<int> state{0};
        bool Evicted() const { return (state.load() & kEvicted) != 0; }
    };
    std::mutex mutex;
    std::condition_variable freed;
    // Counted up under the mutex, down without it by a connection's end: a listener waiting for
    // room counts itself in roomWaiters first, and only then is the mutex taken to wake it.
    std::atomic<int> open{0};
    std::atomic<int> roomWaiters{0};
    std::atomic<bool> stopping{false};  // seen by workers still waiting for their request
    // Connections whose request has not arrived whole, oldest first. One dropped stays in
    // it until its worker has closed it, so the list holds every such descriptor: the
    // limit counts what is open, not what is still wanted.
    std::list<Silent> silent;
    int maxArriving = kDefaultMaxArrivingConnections;
    // Request threads waiting in accept (or on their way there), each holding the room for
    // the connection it will take; noneAccepting is notified when the last is gone (the
    // listener waits for that, not for every connection's coming and going).
    int accepting = 0;
    std::condition_variable noneAccepting;
    // Failed accepts in a row, and until when no thread waits in accept after the last.
    int failures = 0;
    std::chrono::steady_clock::time_point restUntil{};

    // Room for one more connection, whoever accepts it (the caller holds the mutex).
    bool HasRoom(int maxInstances) const {
        return open + accepting < maxInstances && static_cast<int>(silent.size()) + accepting < maxArriving;
    }
};

class CPipeListener::Instance {
public:
    // Counted by TakePlace.
    explicit Instance(std::shared_ptr<Slots> slots) : m_slots(std::move(slots)) {}
    ~Instance() {
        if (!m_slots) return;
        m_slots->open.fetch_sub(1);
        if (m_slots->roomWaiters.load() == 0) return;
        std::lock_guard lock(m_slots->mutex);
        m_slots->freed.notify_all();
    }
    Instance(Instance&&) noexcept = default;
    Instance& operator=(Instance&&) = delete;

private:
    std::shared_ptr<Slots> m_slots;
};

class CPipeListener::Arrival {
public:
    // Put in the list by TakePlace, before the accept: the room the limit saw is the room
    // taken, whoever else accepts meanwhile.
    Arrival(std::shared_ptr<Slots> slots, std::list<Slots::Silent>::iterator entry)
        : m_slots(std::move(slots)), m_entry(entry) {}
    ~Arrival() { Leave(); }
    Arrival(Arrival&& other) noexcept : m_slots(std::move(other.m_slots)), m_entry(other.m_entry) {}
    Arrival& operator=(Arrival&&) = delete;

    // The connection it was kept for: it arrives from now on, as the newest.
    void Accepted(int fd) {
        std::lock_guard lock(m_slots->mutex);
        AcceptedLocked(fd);
    }
    // The same, the caller holding the mutex.
    void AcceptedLocked(int fd) {
        m_entry->fd = fd;
        m_entry->since = std::chrono::steady_clock::now();
        m_slots->silent.splice(m_slots->silent.end(), m_slots->silent, m_entry);
    }
    const std::atomic<bool>& Stopping() const { return m_slots->stopping; }
    // Its descriptor is about to be closed: from then on its number may be another
    // connection's, so the listener no longer shuts it down. It still counts as arriving
    // until it has left.
    void Closing() {
        if (!m_slots) return;
        std::lock_guard lock(m_slots->mutex);
        m_entry->fd = -1;
    }
    // Its first bytes have come (or the wait for them is over); false when its place was
    // given away meanwhile.
    bool Begin() { return (m_entry->state.fetch_or(Slots::Silent::kBegun) & Slots::Silent::kEvicted) == 0; }
    // Out of the list, and a listener waiting for room woken; false when its place was
    // given away: the connection was shut down and no page can reach it.
    bool Leave() {
        if (!m_slots) return false;
        std::list<Slots::Silent> gone;  // freed after the mutex
        bool kept = false;
        {
            std::lock_guard lock(m_slots->mutex);
            kept = !m_entry->Evicted();
            gone.splice(gone.end(), m_slots->silent, m_entry);
            m_slots->freed.notify_all();
        }
        m_slots.reset();
        return kept;
    }

private:
    std::shared_ptr<Slots> m_slots;  // null once it has left
    std::list<Slots::Silent>::iterator m_entry;
};

// A place is made (and given back) outside the mutex, and moved into (or out of) the list
// under it: no memory is taken or freed while others wait for the mutex.
struct CPipeListener::MadePlace {
    std::list<Slots::Silent> node = std::list<Slots::Silent>(1);
    MadePlace() { node.front().fd = -1; }
};

// What the limits grant a connection about to be accepted.
struct CPipeListener::Place {
    Instance instance;
    Arrival arrival;
};

// Ends in the reverse order: the request (socket closed, context deleted), then its place
// among the arriving, free only once its descriptor is, and last the instance.
struct CPipeListener::Connection {
    Instance instance;
    Arrival arrival;
    RequestHandle request;

    Connection(Instance i, Arrival a, RequestHandle r)
        : instance(std::move(i)), arrival(std::move(a)), request(std::move(r)) {}
    Connection(Connection&&) noexcept = default;
    ~Connection() { arrival.Closing(); }
};

std::string CPipeListener::DefaultSocketPath() {
    return plat::RequestSocketPath();
}

CPipeListener::CPipeListener(std::string socketPath, const RequestRoad& road, std::atomic<int>& listening,
                             std::function<void(const std::string&, long)> onFatal, int maxInstances)
    : m_path(std::move(socketPath)),
      m_road(road),
      m_listening(listening),
      m_onFatal(std::move(onFatal)),
      m_slots(std::make_shared<Slots>()),
      m_maxInstances(maxInstances > 0 ? maxInstances : kMaxInstances) {}

CPipeListener::~CPipeListener() {
    plat::CloseRequestSocket(m_listenFd.exchange(-1), m_path);
    plat::CloseDescriptor(m_lockFd);
}

int CPipeListener::GetOpenConnections() const {
    return m_slots->open.load();
}

bool CPipeListener::TryOpen(long* errorNumber) {
    // Without the lock another engine serves this socket.
    if (!plat::LockRequestSocket(m_path, &m_lockFd, errorNumber)) return false;
    // The lock makes this the one engine of the runtime root: bodies kept in files are only
    // ever its own, so what is there before it listens was left by one that died.
    RemoveLeftoverBodyFiles();
    int fd = plat::ListenOnRequestSocket(m_path, errorNumber);
    if (fd < 0) return false;
    m_listenFd = fd;
    return true;
}

bool CPipeListener::Open(long* errorNumber) {
    long error = 0;
    for (int attempt = 1; attempt <= kCreateAttempts; ++attempt) {
        if (TryOpen(&error)) return true;
        if (attempt < kCreateAttempts) std::this_thread::sleep_for(std::chrono::milliseconds(kRetryMilliseconds));
    }
    if (errorNumber) *errorNumber = error;
    return false;
}

namespace {

// A connection that sends nothing must not take one of the limiter's permits
// from the requests behind it: a worker waits for its first bytes first. A stop
// ends the wait, so that shutdown need not wait for silent clients.
bool WaitForRequestBytes(int client, int timeoutMs, const std::atomic<bool>& stopping) {
    constexpr long long kStopCheckMs = 200;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (stopping) return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        switch (plat::WaitForInput(client, static_cast<int>(std::min<long long>(left.count(), kStopCheckMs)))) {
            case plat::InputWait::Ready:
                return true;  // data, or an end the reader reports itself
            case plat::InputWait::Failed:
                return false;
            case plat::InputWait::TimedOut:
            case plat::InputWait::Interrupted:
                break;
        }
    }
}

}  // namespace

std::chrono::milliseconds CPipeListener::EvictSilentClient(Slots& slots) {
    // Called while connections wait to be accepted: a client that has sent nothing for a
    // while gives its place to one of them, so that silent connections cannot hold every
    // instance; at the limit of arriving connections the one that has been arriving longest
    // goes as well, unless its bytes are coming in right now (a large request on its way). A
    // whole request is read at once and leaves the list, so only those that trickle grow old
    // in it. The caller holds the mutex, and a worker takes its descriptor out of the entry
    // under it before closing (Arrival::Closing) and leaves the list after: a descriptor in
    // the list is still its connection's, and the list still counts it while it closes. One goes at a time: the room it frees is
    // there once its worker has closed it, and that worker's leaving wakes the listener.
    // The answer is how long the listener may wait before asking again.
    const auto now = std::chrono::steady_clock::now();
    const bool atLimit = static_cast<int>(slots.silent.size()) >= slots.maxArriving;
    Slots::Silent* slowest = nullptr;
    std::chrono::milliseconds next = kArrivalGrace;
    for (const auto& entry : slots.silent)
        if (entry.Evicted()) return kRoomCheck;
    for (auto& entry : slots.silent) {
        if (entry.fd < 0) continue;  // not accepted yet, or closing
        if (now - entry.since < kArrivalGrace) {
            next = std::chrono::duration_cast<std::chrono::milliseconds>(kArrivalGrace - (now - entry.since)) +
                   std::chrono::milliseconds(1);
            break;
        }
        const bool receiving = plat::WaitForInput(entry.fd, 0) != plat::InputWait::TimedOut;
        if (!slowest && !receiving) slowest = &entry;
        if (receiving) continue;  // its request is arriving
        int silent = 0;
        if (!entry.state.compare_exchange_strong(silent, Slots::Silent::kEvicted))
            continue;  // its request has begun to arrive
        plat::ShutdownSocket(entry.fd);
        return kRoomCheck;
    }
    if (slowest && atLimit) {
        slowest->state.fetch_or(Slots::Silent::kEvicted);
        plat::ShutdownSocket(slowest->fd);
        return kRoomCheck;
    }
    return next;
}

int CPipeListener::MaxArrivingConnections() const {
    CServerSettings* settings = m_road.dispatcher.GetServerSettings();
    long v = settings ? settings->GetNumber("Server", "MaxArrivingConnections", kDefaultMaxArrivingConnections)
                      : kDefaultMaxArrivingConnections;
    return v > 0 && v <= kMaxInstances ? static_cast<int>(v) : kDefaultMaxArrivingConnections;
}

CPipeListener::Place CPipeListener::TakePlace(MadePlace& made) {
    ++m_slots->open;
    auto entry = made.node.begin();
    entry->since = std::chrono::steady_clock::now();
    m_slots->silent.splice(m_slots->silent.end(), made.node, entry);
    return Place{Instance(m_slots), Arrival(m_slots, entry)};
}

std::optional<CPipeListener::Place> CPipeListener::WaitForSlot() {
    MadePlace made;
    std::unique_lock lock(m_slots->mutex);
    // Counted before the room is looked at: a connection that ends after the look sees it.
    ++m_slots->roomWaiters;
    struct Uncount {
        std::atomic<int>& waiters;
        ~Uncount() { --waiters; }
    } uncount{m_slots->roomWaiters};
    // At the instance limit the listener waits for a worker to end instead of
    // giving up: load must not stop the engine. Places are taken from slow senders only
    // for connections that wait to be accepted, and at once: a whole request waits no
    // longer than the slowest sender ahead of it takes to grow old enough to go.
    while (!m_slots->HasRoom(m_maxInstances) && !m_stopping && m_listening) {
        std::chrono::milliseconds wait = kRoomCheck;
        const int fd = m_listenFd.load();
        if (fd >= 0 && plat::WaitForInput(fd, 0) == plat::InputWait::Ready)
            wait = std::min(wait, EvictSilentClient(*m_slots));
        m_slots->freed.wait_for(lock, wait);
    }
    if (m_stopping || !m_listening) return std::nullopt;
    return TakePlace(made);
}

bool CPipeListener::EnsureOpen() {
    if (m_listenFd >= 0) return true;
    long error = 0;
    if (Open(&error)) return true;
    if (m_onFatal) m_onFatal("Error attempting to create named pipe for Tessaro server.", error);
    return false;
}

void CPipeListener::PrepareRoad() {
    // As many threads stay ready as requests may work at once.
    if (m_road.limiter && m_road.limiter->IsEnabled())
        m_road.threads.Keep(static_cast<std::size_t>(m_road.limiter->GetMaxRequests()));
    std::lock_guard lock(m_slots->mutex);
    m_slots->maxArriving = MaxArrivingConnections();
}

namespace {

// The pause after the failures-th failed accept in a row.
std::chrono::milliseconds FailurePause(int failures) {
    auto pause = CPipeListener::kFailurePause;
    for (int i = 1; i < failures && pause < CPipeListener::kLongestFailurePause; ++i) pause *= 2;
    return std::min(pause, CPipeListener::kLongestFailurePause);
}

// Returned by AcceptClient when request threads wait in accept again: the connection is theirs.
constexpr int kLeftToThreads = -2;

void LogRefusedAfterFlagCleared() {
    LogServerError(
        "Pipe successfully connected but listener flag was set to FALSE (note: this is not an error condition).", 0);
}

}  // namespace

void CPipeListener::PauseAfterFailure(int failures) {
    std::unique_lock lock(m_slots->mutex);
    m_slots->freed.wait_for(lock, FailurePause(failures), [this] { return m_stopping.load(); });
}

void CPipeListener::NoteOutOfDescriptors(long error) {
    bool first = false;
    {
        std::lock_guard lock(m_slots->mutex);
        first = m_slots->failures++ == 0;
    }
    if (first) LogServerError("Unexpected error returned from ConnectNamedPipe.", error);
}

bool CPipeListener::ThreadsInAccept() const {
    std::lock_guard lock(m_slots->mutex);
    return m_slots->accepting > 0;
}

std::optional<plat::AcceptStatus> CPipeListener::LookForConnection(int fd, int* client, long* error) {
    if (ThreadsInAccept()) return std::nullopt;
    switch (plat::WaitForInput(fd, 500)) {
        case plat::InputWait::Ready:
            // A request thread may have come to wait in accept meanwhile: the connection is its.
            if (ThreadsInAccept()) return std::nullopt;
            return plat::AcceptNextConnection(fd, client, error);
        case plat::InputWait::TimedOut:
        case plat::InputWait::Interrupted:
            break;
        case plat::InputWait::Failed:
            *error = Win32LastErrno();
            return plat::AcceptStatus::WaitFailed;
    }
    return plat::AcceptStatus::Idle;
}

bool CPipeListener::WaitOutFailedAccept(long error) {
    // A stop shuts the socket down under accept; that is no error.
    if (m_stopping || !m_listening) return false;
    // A connection that failed to arrive is no reason to stop taking the others; a cause that
    // lasts (out of buffers or memory) is waited out, ever longer while it stays, so that it
    // neither spins nor floods the log.
    LogServerError("Unexpected error returned from ConnectNamedPipe.", error);
    int failures = 0;
    {
        std::lock_guard lock(m_slots->mutex);
        failures = ++m_slots->failures;
    }
    PauseAfterFailure(failures);
    return true;
}

int CPipeListener::AcceptClient() {
    for (;;) {
        const int fd = m_listenFd.load();
        if (fd < 0 || m_stopping) return -1;
        int client = -1;
        long error = 0;
        const std::optional<plat::AcceptStatus> status = LookForConnection(fd, &client, &error);
        if (!status) return kLeftToThreads;
        switch (*status) {
            case plat::AcceptStatus::Accepted: {
                std::lock_guard lock(m_slots->mutex);
                m_slots->failures = 0;
                return client;
            }
            case plat::AcceptStatus::Idle:
                if (!m_listening) return -1;
                continue;
            case plat::AcceptStatus::Retry:
                continue;
            case plat::AcceptStatus::Closed:
                return -1;
            case plat::AcceptStatus::Exhausted:
                NoteOutOfDescriptors(error);
                std::this_thread::sleep_for(kExhaustedPause);
                continue;
            case plat::AcceptStatus::WaitFailed:
            case plat::AcceptStatus::AcceptFailed:
                if (!WaitOutFailedAccept(error)) return -1;
                continue;
        }
    }
}

void CPipeListener::ServeConnection(Connection connection, const RequestRoad& road, int readTimeoutMs) {
    CRequestContext& request = *connection.request;
    // Reading the request asks for settings too: one look at the store serves it and its run.
    plat::RegistryLookHold settingsAsFound;
    // What has arrived is taken at once (a request is usually there by now); only a
    // connection that has sent nothing yet is waited for.
    auto* pipe = dynamic_cast<CPipeRequestReader*>(request.m_reader.get());
    bool arrived = (pipe != nullptr && pipe->TakeArrived()) ||
                   WaitForRequestBytes(request.m_socket, readTimeoutMs, connection.arrival.Stopping());
    if (!connection.arrival.Begin()) arrived = false;
    // A permit only for a request that has arrived whole: one that stalls mid-frame, breaks
    // off or is malformed gets its read error page without ever holding a permit.
    const bool whole = arrived && request.m_reader->ReceiveRequest();
    if (arrived && !connection.arrival.Leave()) arrived = false;
    // One that has not arrived ends here: its descriptor goes at once, then its place.
    if (arrived) RunRequest(std::move(connection.request), whole ? road.limiter : nullptr, road.dispatcher, road.watch);
}

CRequestThreadPool::Job CPipeListener::ConnectionJob(RequestHandle request, Place place, const RequestRoad& road,
                                                     int timeoutMs) {
    Connection connection{std::move(place.instance), std::move(place.arrival), std::move(request)};
    return [connection = std::move(connection), road, timeoutMs]() mutable {
        ServeConnection(std::move(connection), road, timeoutMs);
    };
}

void CPipeListener::StartConnection(int client, Place place) {
    try {
        const int timeoutMs = m_readTimeoutMs;
        // Made first: when it fails, the descriptor it closes has never been in the list.
        RequestHandle request =
            MakePipeRequest(client, m_road.dispatcher.GetServerSettings(), m_bodyBudget, timeoutMs);
        place.arrival.Accepted(client);
        m_road.threads.Run(ConnectionJob(std::move(request), std::move(place), m_road, timeoutMs));
    } catch (...) {
        // No thread for it: the connection went with the job (closed, its places given back).
    }
}

void CPipeListener::RefuseAfterFlagCleared(int client, Place place) {
    plat::CloseDescriptor(client);
    { Place given = std::move(place); }  // its places go back before the line is written
    LogRefusedAfterFlagCleared();
}

bool CPipeListener::MayWaitInAccept() const {
    return !m_stopping && !m_acceptEnded && m_listening && m_listenFd.load() >= 0 &&
           std::chrono::steady_clock::now() >= m_slots->restUntil && m_slots->HasRoom(m_maxInstances);
}

// The room a request thread holds while it waits in accept (or is on its way there), given
// back when the thread leaves accept, or when a job that was to take it there ends unrun. The
// listener ends only once none is held: the thread may use it until then.
class CPipeListener::AcceptTurn {
public:
    // Counted by the caller, under the mutex.
    explicit AcceptTurn(std::shared_ptr<Slots> slots) : m_slots(std::move(slots)) {}
    AcceptTurn(AcceptTurn&& other) noexcept = default;
    AcceptTurn& operator=(AcceptTurn&&) = delete;
    ~AcceptTurn() {
        if (!m_slots) return;
        std::lock_guard lock(m_slots->mutex);
        GiveBackLocked();
    }
    // Given back now, the caller holding the mutex: from here on the listener may end.
    void GiveBackLocked() {
        // The room it held is free for a connection the listener may be waiting to accept.
        if (--m_slots->accepting == 0) m_slots->noneAccepting.notify_all();
        m_slots->freed.notify_all();
        m_slots.reset();
    }

private:
    std::shared_ptr<Slots> m_slots;
};

CRequestThreadPool::Job CPipeListener::AcceptOnThread() {
    {
        std::lock_guard lock(m_slots->mutex);
        if (!MayWaitInAccept()) return {};
        ++m_slots->accepting;
    }
    return AcceptReserved(AcceptTurn(m_slots));
}

CRequestThreadPool::Job CPipeListener::AcceptReserved(AcceptTurn turn) {
    // The turn is given back as this returns, or with the connection's place.
    for (;;) {
        const int fd = m_listenFd.load();
        if (fd < 0 || m_stopping || m_acceptEnded || !m_listening) return {};
        int client = -1;
        long error = 0;
        switch (plat::AcceptNextConnection(fd, &client, &error)) {
            case plat::AcceptStatus::Accepted:
                return TakeAccepted(client, turn);
            case plat::AcceptStatus::Idle:
            case plat::AcceptStatus::Retry:
                continue;
            case plat::AcceptStatus::Closed:
                return {};
            case plat::AcceptStatus::Exhausted: {
                {
                    std::lock_guard lock(m_slots->mutex);
                    m_slots->restUntil = std::chrono::steady_clock::now() + kExhaustedPause;
                }
                NoteOutOfDescriptors(error);
                return {};
            }
            case plat::AcceptStatus::WaitFailed:
            case plat::AcceptStatus::AcceptFailed:
                if (m_stopping || m_acceptEnded || !m_listening) return {};
                // As the listener's own failures: logged, and waited out ever longer while
                // they last, by every thread (the listener's loop takes over meanwhile).
                {
                    std::lock_guard lock(m_slots->mutex);
                    m_slots->restUntil = std::chrono::steady_clock::now() + FailurePause(++m_slots->failures);
                }
                LogServerError("Unexpected error returned from ConnectNamedPipe.", error);
                return {};
        }
    }
}

CRequestThreadPool::Job CPipeListener::TakeAccepted(int client, AcceptTurn& turn) {
    // Everything the job needs of the listener is taken before the turn goes back: from then
    // on the listener may end. The request is made outside the mutex.
    const int timeoutMs = m_readTimeoutMs;
    const RequestRoad road = m_road;
    RequestHandle request = MakePipeRequest(client, road.dispatcher.GetServerSettings(), m_bodyBudget, timeoutMs);
    MadePlace made;
    std::optional<Place> place;
    bool refused = false;
    bool passOn = false;
    {
        // One section: the place taken, the connection arriving from now on as the newest,
        // and the turn given back, or handed to the next thread in accept when this one was
        // the last there.
        std::lock_guard lock(m_slots->mutex);
        m_slots->failures = 0;
        place.emplace(TakePlace(made));
        refused = !m_listening;
        // A refused one is closed before its place goes: its descriptor never enters the list.
        if (!refused) place->arrival.AcceptedLocked(client);
        passOn = !refused && m_slots->accepting == 1 && MayWaitInAccept();
        if (!passOn) turn.GiveBackLocked();
    }
    if (refused) {
        request.reset();
        { Place given = std::move(*place); }  // its places go back before the line is written
        LogRefusedAfterFlagCleared();
        return {};
    }
    CRequestThreadPool::Job job = ConnectionJob(std::move(request), std::move(*place), road, timeoutMs);
    // The next connection finds a thread waiting for it too.
    if (passOn) PassTurnOn(std::move(turn));
    return job;
}

bool CPipeListener::KeepOneInAccept() {
    {
        std::lock_guard lock(m_slots->mutex);
        if (!MayWaitInAccept()) return false;
        ++m_slots->accepting;
    }
    return PassTurnOn(AcceptTurn(m_slots));
}

bool CPipeListener::PassTurnOn(AcceptTurn turn) {
    try {
        // Shared by the copies of the asking function; the turn goes back with the last one
        // when no thread took it.
        auto held = std::make_shared<std::optional<AcceptTurn>>(std::move(turn));
        m_road.threads.AskOnThread([this, held]() -> CRequestThreadPool::Job {
            if (!held->has_value()) return {};
            AcceptTurn taken = std::move(**held);
            held->reset();
            return AcceptReserved(std::move(taken));
        });
        return true;
    } catch (...) {
        // No thread to be had: the listener's loop takes the next connection.
        return false;
    }
}

bool CPipeListener::WaitWhileThreadsAccept() {
    std::unique_lock lock(m_slots->mutex);
    for (;;) {
        if (m_stopping || !m_listening) return false;
        if (m_slots->accepting > 0) {
            // A thread that takes the last place in accept puts another there; the listener
            // looks again when they are gone, and now and then for the flag.
            m_slots->noneAccepting.wait_for(lock, kRoomCheck);
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now < m_slots->restUntil) {
            m_slots->freed.wait_for(
                lock, std::min<std::chrono::steady_clock::duration>(m_slots->restUntil - now, kRoomCheck));
            continue;
        }
        // No room: the listener's own road waits for it, and gives places away if it must.
        if (!MayWaitInAccept()) return true;
        lock.unlock();
        const bool waiting = KeepOneInAccept();
        lock.lock();
        if (!waiting) return true;  // no thread to be had: the listener accepts
    }
}

void CPipeListener::EndAccepting() {
    // Nothing waits in accept from now on: the threads there leave at once, and the listener
    // (which they use) stays until they have.
    m_acceptEnded = true;
    if (const int fd = m_listenFd.load(); fd >= 0) plat::ShutdownSocket(fd);
    m_road.threads.ClearIdleProbe();
    std::unique_lock lock(m_slots->mutex);
    m_slots->noneAccepting.wait(lock, [this] { return m_slots->accepting == 0; });
}

void CPipeListener::Run() {
    if (!EnsureOpen()) return;
    PrepareRoad();
    m_road.threads.SetIdleProbe([this] { return AcceptOnThread(); });
    try {
        // The first connection already finds a request thread waiting for it.
        KeepOneInAccept();
        while (m_listening && !m_stopping) {
            if (!WaitWhileThreadsAccept()) break;
            // No request thread waits in accept (no room for one, or none to be had): the
            // listener takes the next connection and gives it a thread, as it always did.
            std::optional<Place> place = WaitForSlot();
            if (!place) break;
            const int client = AcceptClient();
            if (client == kLeftToThreads) continue;  // its place goes back
            if (client < 0) break;                   // the listener stops
            if (!m_listening) {
                RefuseAfterFlagCleared(client, std::move(*place));
                break;
            }
            StartConnection(client, std::move(*place));
        }
    } catch (...) {
        if (m_onFatal) m_onFatal("Exception thrown from within Listener Thread.", Win32LastErrno());
    }
    EndAccepting();
}

void CPipeListener::Stop() {
    m_stopping = true;
    m_slots->stopping = true;
    int fd = m_listenFd.load();
    if (fd >= 0) plat::ShutdownSocket(fd);
    m_slots->freed.notify_all();
    m_slots->noneAccepting.notify_all();
}
