#include "platform/service/service_dispatcher.h"
#include "platform/system_calls.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <thread>
#include <unistd.h>

#include "platform/descriptor.h"
#include "platform/service/service_error.h"
#include "platform/service/service_files.h"
#include "platform/service/service_launch.h"
#include "platform/service/service_locks.h"
#include "platform/service/service_manager.h"
#include "platform/win32_error.h"

namespace tessaro::platform {

struct ServiceStatusHandleData {
    std::string dir;
};

namespace {

// A process that started a moment ago may still be ending (a stop and a start in quick
// succession), so the lock is tried for a while before giving up.
constexpr int kLockAttempts = 200;
constexpr std::chrono::milliseconds kLockRetry{10};
// How soon codes that came before the handler was registered are tried again.
constexpr int kEarlyCodesRetryMs = 20;

struct DispatcherState {
    std::mutex mutex;
    std::string name;
    std::string dir;
    ServiceHandlerFunction handler = nullptr;
    pid_t endedUnexpectedly = 0;
};

DispatcherState& Dispatcher() {
    static DispatcherState state;
    return state;
}

}  // namespace

SERVICE_STATUS_HANDLE RegisterServiceCtrlHandler(const std::string& name, ServiceHandlerFunction handler) {
    DispatcherState& d = Dispatcher();
    std::lock_guard lock(d.mutex);
    if (d.dir.empty() || ScmFoldServiceName(name) != ScmFoldServiceName(d.name)) {
        ScmFail(kErrorServiceDoesNotExist);
        return nullptr;
    }
    d.handler = handler;
    static ServiceStatusHandleData handle;
    handle.dir = d.dir;
    return &handle;
}

bool SetServiceStatus(SERVICE_STATUS_HANDLE handle, const SERVICE_STATUS& status) {
    if (!handle) return ScmFail(ERROR_INVALID_HANDLE);
    StoredStatus st;
    st.status = status;
    st.process = ServiceProcessOf(::getpid());
    OpenedFolder folder = OpenManagerFolder(handle->dir);
    return folder ? WriteServiceStatus(folder.fd(), st) : ScmFail(Win32LastErrno());
}

pid_t PreviousRunEndedUnexpectedly() {
    DispatcherState& d = Dispatcher();
    std::lock_guard lock(d.mutex);
    return d.endedUnexpectedly;
}

bool StartServiceCtrlDispatcher(const std::vector<SERVICE_TABLE_ENTRY>& table) {
    const char* wanted = std::getenv(kScmServiceEnv);
    if (!wanted || !*wanted) return ScmFail(kErrorFailedServiceControllerConnect);
    const SERVICE_TABLE_ENTRY* entry = nullptr;
    for (const auto& e : table)
        if (ScmFoldServiceName(e.serviceName) == ScmFoldServiceName(wanted)) entry = &e;
    if (!entry || !entry->serviceProc) return ScmFail(kErrorFailedServiceControllerConnect);

    const std::string dir = ScmServiceDirectory(entry->serviceName);
    OpenedFolder folder = OpenManagerFolder(dir);
    // Held until this process ends: a removal asked for meanwhile is complete once it is free.
    OwnedDescriptor lock(folder ? OpenServiceRecord(folder.fd(), kServiceLockFile, O_RDWR | O_NONBLOCK) : -1);
    if (!lock) return ScmFail(kErrorFailedServiceControllerConnect);
    bool locked = false;
    for (int attempt = 0; attempt < kLockAttempts && !locked; ++attempt) {
        locked = TakeServiceLock(lock.Get());
        if (!locked) std::this_thread::sleep_for(kLockRetry);
    }
    if (!locked) return ScmFail(kErrorServiceAlreadyRunning);
    // Held for writing until this process ends: whoever may only read it sees a writer while
    // the service lives. A folder of an earlier version has none.
    OwnedDescriptor life(OpenServiceRecord(folder.fd(), kServiceLifeFifo, O_RDWR | O_NONBLOCK, RecordKind::Fifo));
    OwnedDescriptor control(OpenServiceRecord(folder.fd(), kServiceControlFifo, O_RDWR | O_NONBLOCK, RecordKind::Fifo));
    if (!control) return ScmFail(kErrorFailedServiceControllerConnect);
    // SIGTERM means STOP; it is blocked here so that every thread started later
    // inherits the mask and the signal arrives only through the signalfd.
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    SystemCalls().pthread_sigmask(SIG_BLOCK, &term, nullptr);
    OwnedDescriptor signals(SystemCalls().signalfd(-1, &term, SFD_CLOEXEC | SFD_NONBLOCK));
    OwnedDescriptor done(SystemCalls().eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));

    {
        DispatcherState& d = Dispatcher();
        std::lock_guard guard(d.mutex);
        d.name = entry->serviceName;
        d.dir = dir;
        if (const char* ended = std::getenv(kScmEndedUnexpectedlyEnv))
            d.endedUnexpectedly = static_cast<pid_t>(std::strtol(ended, nullptr, 10));
    }
    std::string argv0 = entry->serviceName;
    ServiceMainFunction proc = entry->serviceProc;
    const int doneFd = done.Get();
    std::thread main([proc, &argv0, doneFd] {
        char* argv[] = {argv0.data(), nullptr};
        proc(1, argv);
        std::uint64_t one = 1;
        // The dispatcher polls for it; a failed write leaves nothing to do here.
        [[maybe_unused]] const ssize_t written = SystemCalls().write(doneFd, &one, sizeof one);
    });

    // Codes that came before ServiceMain registered its handler wait for it: a stop sent
    // during start-up must not be lost.
    std::vector<std::uint32_t> codes;
    for (;;) {
        pollfd fds[3] = {{control.Get(), POLLIN, 0}, {signals.Get(), POLLIN, 0}, {done.Get(), POLLIN, 0}};
        int n = SystemCalls().poll(fds, 3, codes.empty() ? -1 : kEarlyCodesRetryMs);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[2].revents & POLLIN) break;
        if (fds[0].revents & POLLIN) {
            std::uint32_t code = 0;
            while (SystemCalls().read(control.Get(), &code, sizeof code) == sizeof code) codes.push_back(code);
        }
        if (fds[1].revents & POLLIN) {
            signalfd_siginfo info;
            while (SystemCalls().read(signals.Get(), &info, sizeof info) == sizeof info)
                codes.push_back(SERVICE_CONTROL_STOP);
        }
        ServiceHandlerFunction handler;
        {
            std::lock_guard guard(Dispatcher().mutex);
            handler = Dispatcher().handler;
        }
        if (!handler) continue;
        for (std::uint32_t code : codes) handler(code);
        codes.clear();
    }
    main.join();
    return true;
}

}  // namespace tessaro::platform
