// The engine's request socket: accepts one connection per request and gives
// each a worker thread, with at most kMaxInstances connections open at once. The request
// threads between requests wait in accept themselves (the pool's idle probe), so a
// connection is taken and served by one thread; the listener's own thread accepts only
// while none of them waits there, and looks after the limits.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/server/body_memory_budget.h"
#include "engine/server/request_thread_pool.h"
#include "engine/server/request_worker.h"
#include "platform/request_socket.h"

class CPipeListener {
public:
    static constexpr int kMaxInstances = 255;
    static constexpr int kCreateAttempts = 3;
    static constexpr int kRetryMilliseconds = 500;
    // How long a connection may stay silent before its request starts, and how
    // long the request's frames may take to arrive; a reply write that blocks
    // this long also ends the request.
    static constexpr int kDefaultReadTimeoutMilliseconds = 60000;
    // Connections whose request has not arrived whole yet (Server\MaxArrivingConnections):
    // at the limit, while others wait to be accepted, the one arriving longest is dropped
    // (see kArrivalGrace), so slow senders cannot keep every connection and the requests
    // behind them waiting.
    static constexpr int kDefaultMaxArrivingConnections = 64;
    // How long a connection keeps its place among the arriving ones, while others wait to be
    // accepted, before the one arriving longest gives it up (a whole request arrives in
    // far less).
    static constexpr std::chrono::milliseconds kArrivalGrace{250};
    // How long the listener waits for room before it looks again (a connection's end wakes
    // it sooner).
    static constexpr std::chrono::milliseconds kRoomCheck{200};
    // After a failed accept or wait the listener pauses this long, twice as long after each
    // further failure in a row, up to kLongestFailurePause.
    static constexpr std::chrono::milliseconds kFailurePause{50};
    static constexpr std::chrono::milliseconds kLongestFailurePause{1000};
    // Out of descriptors: accepting waits this long before it tries again.
    static constexpr std::chrono::milliseconds kExhaustedPause{100};

    // road: what each request's worker uses (not owned); listening is the engine's flag;
    // onFatal runs (once) when the socket cannot be made or an exception escapes the accept
    // loop, so that the engine stops through its normal path.
    CPipeListener(std::string socketPath, const RequestRoad& road, std::atomic<int>& listening,
                  std::function<void(const std::string&, long)> onFatal, int maxInstances = kMaxInstances);
    ~CPipeListener();
    CPipeListener(const CPipeListener&) = delete;
    CPipeListener& operator=(const CPipeListener&) = delete;

    // Takes the socket's lock and binds it (3 attempts, 500 ms apart).
    bool Open(long* errorNumber);
    // The accept loop; returns when the flag is cleared or Stop is called.
    void Run();
    // Wakes the accept loop (the flag should be cleared first).
    void Stop();

    int GetOpenConnections() const;
    void SetReadTimeout(int milliseconds) { m_readTimeoutMs = milliseconds; }

    // The socket path under the runtime root.
    static std::string DefaultSocketPath();

private:
    // The listener's count of open connections and the list of those still arriving, shared
    // with the workers, which may outlive the listener.
    struct Slots;
    // An instance of the limit, taken before the accept; given back when it goes.
    class Instance;
    // A connection's place among those whose request has not arrived whole.
    class Arrival;
    // An instance and a place among the arriving, taken together before the accept.
    struct Place;
    // A place among the arriving, made before it is taken.
    struct MadePlace;
    // What an accepted connection holds until its worker ends.
    struct Connection;
    // The room a request thread holds while it waits in accept.
    class AcceptTurn;

    bool TryOpen(long* errorNumber);
    // Open unless already open; otherwise the fatal report.
    bool EnsureOpen();
    // What every worker of this run reads once: the threads kept, the arrival limit.
    void PrepareRoad();
    // An instance and an arriving place once both are free (none: the listener stops).
    std::optional<Place> WaitForSlot();
    // Both taken, the place among the arriving being made (made before the mutex, so that no
    // memory is taken under it); the caller holds the mutex and has seen the room.
    Place TakePlace(MadePlace& made);
    // A new connection, or -1 when the listener stops; a failure is logged and the
    // listener goes on.
    int AcceptClient();
    // Whether request threads wait in accept (the listener then leaves connections to them).
    bool ThreadsInAccept() const;
    // Up to half a second's wait for a connection on fd, and its accept: what came of it
    // (Idle when none came), or none when request threads wait in accept again.
    std::optional<tessaro::platform::AcceptStatus> LookForConnection(int fd, int* client, long* error);
    // After a failed wait or accept: logged and waited out (true), or false when the failure
    // was the listener's own stop.
    bool WaitOutFailedAccept(long error);
    // The pause after the failures-th failure in a row (a stop ends it).
    void PauseAfterFailure(int failures);
    // Out of descriptors at an accept: counted with the other failures in a row and logged
    // when it is the first of them, so that a shortage that lasts is seen once, not per retry
    // (the connection stays queued and is taken once a descriptor is free).
    void NoteOutOfDescriptors(long error);
    // The connection's request and its worker; a connection no thread takes ends at once.
    void StartConnection(int client, Place place);
    // What serves an accepted connection, on whichever thread runs it.
    static CRequestThreadPool::Job ConnectionJob(RequestHandle request, Place place, const RequestRoad& road,
                                                 int timeoutMs);
    // The pool's idle probe: a request thread between requests waits in accept, holding a
    // place for what it accepts, and serves the connection it gets itself (the job returned).
    // None once the listener stops, while there is no room or accepting rests after a
    // failure, or when the accept failed (logged as the listener's failures are).
    CRequestThreadPool::Job AcceptOnThread();
    // The same for a thread whose room in accept was taken for it (the turn).
    CRequestThreadPool::Job AcceptReserved(AcceptTurn turn);
    // The job of a connection a thread in accept has taken (none when it was refused); the
    // thread's turn goes back with it, or on to the next thread in accept.
    CRequestThreadPool::Job TakeAccepted(int client, AcceptTurn& turn);
    // Called when the last thread waiting in accept has taken a connection, and when the
    // listener starts: another request thread is put to wait there, when there is room;
    // otherwise, or when no thread can be had, the listener's own loop looks after the next
    // connection. True when a thread now waits (or is on its way).
    bool KeepOneInAccept();
    // The same with a turn already counted: a thread is asked to wait in accept with it.
    bool PassTurnOn(AcceptTurn turn);
    // Whether a thread may wait in accept now (the caller holds the mutex).
    bool MayWaitInAccept() const;
    // Waits while request threads wait in accept, or accepting rests; false once the
    // listener stops.
    bool WaitWhileThreadsAccept();
    // The end of the loop: no thread waits in accept any more, and none will.
    void EndAccepting();
    // A connection accepted after the listening flag was cleared: closed, its place given
    // back, and the reason logged.
    void RefuseAfterFlagCleared(int client, Place place);
    // The worker: waits for the request to arrive whole, then runs it.
    static void ServeConnection(Connection connection, const RequestRoad& road, int readTimeoutMs);
    static std::chrono::milliseconds EvictSilentClient(Slots& slots);
    int MaxArrivingConnections() const;

    std::string m_path;
    RequestRoad m_road;
    std::atomic<int>& m_listening;
    std::function<void(const std::string&, long)> m_onFatal;
    std::shared_ptr<Slots> m_slots;
    // The memory the bodies of its requests hold while they wait to be parsed.
    std::shared_ptr<BodyMemoryBudget> m_bodyBudget = std::make_shared<BodyMemoryBudget>();
    int m_maxInstances;
    int m_readTimeoutMs = kDefaultReadTimeoutMilliseconds;
    int m_lockFd = -1;
    std::atomic<int> m_listenFd{-1};
    std::atomic<bool> m_stopping{false};
    // Set when the loop ends: no thread waits in accept from then on.
    std::atomic<bool> m_acceptEnded{false};
};
