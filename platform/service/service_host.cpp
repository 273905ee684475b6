/*
 * Hosts one service per process under the service manager. RunServiceDispatcher stores the name
 * and service in a process-wide state and hands ServiceMain to the dispatcher. ServiceMain
 * registers the control handler, reports start progress, runs Init, starts the service's thread,
 * then waits on a stop event. A stop control or RequestServiceStop sets that event, and
 * ServiceStop then signals the thread's own event, waits up to 10 s for it and reports STOPPED.
 * The mutex guards only the two event pointers, which are taken or swapped under it.
 */
#include "platform/service/service_host.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/win32_error.h"

namespace tessaro::platform {

namespace {

// Caps both the service name and an Init error text: a 12000-character name is kept as its first
// 10000.
constexpr std::size_t kMaxName = 10000;
// The wait hint sent with each pending report; the service manager reads it as milliseconds.
constexpr std::uint32_t kWaitHint = 10000;

struct HostState {
    std::mutex mutex;
    std::string name;
    CServiceBase* service = nullptr;
    SERVICE_STATUS_HANDLE statusHandle = nullptr;
    std::shared_ptr<ManualResetEvent> stopEvent;
    std::shared_ptr<ManualResetEvent> threadEvent;
    std::thread mainThread;
    // Set by the thread once its procedure returns; ServiceStop polls it because std::thread has
    // no timed join.
    std::atomic<bool> threadDone{false};
};

// A function-local static, so the state is made on first use and shared by every caller in the
// process.
HostState& Host() {
    static HostState state;
    return state;
}

// Text empty with number 0 logs nothing; before RunServiceDispatcher sets the service, nothing is
// logged either.
void LogError(const std::string& text, long number) {
    CServiceBase* s = Host().service;
    if (s && (!text.empty() || number != 0)) s->LogServerError(text, number);
}

// Stops the service: ends the main thread (waiting up to 10 s) and reports STOPPED.
void ServiceStop(const std::string& text, long number) {
    HostState& h = Host();
    LogError(text, number);
    std::shared_ptr<ManualResetEvent> threadEvent;
    {
        std::lock_guard lock(h.mutex);
        // Dropping stopEvent makes later RequestServiceStop calls do nothing, and moving
        // threadEvent out means a second ServiceStop skips the join.
        h.stopEvent.reset();
        threadEvent = std::move(h.threadEvent);
    }
    if (threadEvent) {
        if (h.mainThread.joinable()) {
            threadEvent->Set();
            // The thread is waited for 10 s; after that it is left to the process end.
            bool ended = false;
            // 1000 rounds of 10 ms make the 10 s.
            for (int i = 0; i < 1000 && !(ended = h.threadDone.load()); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (ended)
                h.mainThread.join();
            else {
                LogError("Timed out while waiting for main thread to finish.", 0);
                h.mainThread.detach();
            }
        }
    }
    if (h.statusHandle) ReportServiceStatus(SERVICE_STOPPED, 0, 0, 0, 0);
}

void ServiceMain(std::uint32_t, char**) {
    HostState& h = Host();
    // The run before this one ended without being asked to stop: its log says so now, since
    // nothing could when it ended.
    if (const pid_t ended = PreviousRunEndedUnexpectedly())
        LogError("The service '" + h.name + "' terminated unexpectedly before this start: its process " +
                     std::to_string(ended) + " ended without being asked to stop.",
                 ERROR_PROCESS_ABORTED);
    // The stop event exists before the handler can be called, so a stop during start-up is kept.
    auto stop = std::make_shared<ManualResetEvent>();
    {
        std::lock_guard lock(h.mutex);
        h.stopEvent = stop;
    }
    h.statusHandle = RegisterServiceCtrlHandler(h.name, ServiceControlHandler);
    if (!h.statusHandle) {
        ServiceStop("Error attempting to register service control handler.", ScmGetLastError());
        return;
    }
    if (!ReportServiceStatus(SERVICE_START_PENDING, 0, 0, 1, kWaitHint)) {
        ServiceStop("Error attempting to send status to SCM (SERVICE_START_PENDING 1).", ScmGetLastError());
        return;
    }
    if (!ReportServiceStatus(SERVICE_START_PENDING, 0, 0, 2, kWaitHint)) {
        ServiceStop("Error attempting to send status to SCM (SERVICE_START_PENDING 2).", ScmGetLastError());
        return;
    }
    // Start the service thread.
    long number = 0;
    std::string text;
    if (!h.service->Init(&number, text)) {
        // The text Init gave is cut to kMaxName before it is logged.
        if (text.size() > kMaxName) text.resize(kMaxName);
        LogError(text, 0);
        ServiceStop("Error attempting to start the service.", 0);
        return;
    }
    auto threadEvent = std::make_shared<ManualResetEvent>();
    {
        std::lock_guard lock(h.mutex);
        h.threadEvent = threadEvent;
    }
    ServiceThreadProc proc = h.service->GetThreadProc();
    try {
        // The lambda holds its own reference to the event, so the event outlives ServiceStop
        // dropping the host's copy.
        h.mainThread = std::thread([proc, threadEvent] {
            proc(threadEvent.get());
            Host().threadDone = true;
        });
    } catch (const std::system_error& e) {
        ServiceStop("Error attempting to start the service.", Win32ErrorFromErrno(e.code().value()));
        return;
    }
    if (!ReportServiceStatus(SERVICE_RUNNING, 0, 0, 0, 0)) {
        ServiceStop("Error attempting to send status to SCM (SERVICE_RUNNING).", ScmGetLastError());
        return;
    }
    // Blocks until the control handler or RequestServiceStop sets the event; the stop then runs on
    // this thread.
    stop->Wait();
    ServiceStop(std::string(), 0);
}

}  // namespace

void ServiceControlHandler(std::uint32_t control) {
    HostState& h = Host();
    switch (control) {
        case SERVICE_CONTROL_STOP: {
            // STOP_PENDING is reported first; ServiceMain wakes on the event and reports STOPPED
            // itself.
            ReportServiceStatus(SERVICE_STOP_PENDING, 0, 0, 1, kWaitHint);
            RequestServiceStop();
            break;
        }
        case SERVICE_CONTROL_SHUTDOWN:
            if (h.service) h.service->OnShutdown();
            break;
        default:
            // Any other control is answered by reporting RUNNING again.
            ReportServiceStatus(SERVICE_RUNNING, 0, 0, 0, 0);
            break;
    }
}

void RequestServiceStop() {
    std::shared_ptr<ManualResetEvent> stop;
    {
        std::lock_guard lock(Host().mutex);
        stop = Host().stopEvent;
    }
    if (stop) stop->Set();
}

bool ReportServiceStatus(std::uint32_t state, std::uint32_t exitCode, std::uint32_t specificCode,
                         std::uint32_t checkpoint, std::uint32_t waitHint) {
    HostState& h = Host();
    if (!h.statusHandle) return false;
    SERVICE_STATUS st;
    st.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    st.dwCurrentState = state;
    // While starting, no controls are accepted, so stop and shutdown arrive only after start-up
    // has reported further.
    st.dwControlsAccepted = state == SERVICE_START_PENDING ? 0 : (SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN);
    // A nonzero specific code goes with the code 1066: specificCode 5 reports 1066 and 5, while
    // specificCode 0 reports exitCode unchanged.
    st.dwWin32ExitCode = specificCode != 0 ? 1066 : exitCode;
    st.dwServiceSpecificExitCode = specificCode;
    st.dwCheckPoint = checkpoint;
    st.dwWaitHint = waitHint;
    return SetServiceStatus(h.statusHandle, st);
}

bool RunServiceDispatcher(const std::string& name, CServiceBase* service, long* errorNumber) {
    HostState& h = Host();
    h.name = name.size() > kMaxName ? name.substr(0, kMaxName) : name;
    h.service = service;
    if (StartServiceCtrlDispatcher({{h.name, ServiceMain}})) return true;
    long e = ScmGetLastError();
    // Error 1 counts as success, as the header says, and errorNumber is then left untouched.
    if (e == 1) return true;
    if (errorNumber) *errorNumber = e;
    return false;
}

}  // namespace tessaro::platform
