#include "platform/service/service_stop.h"
#include "platform/system_calls.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <thread>

#include "platform/clock.h"
#include "platform/descriptor.h"
#include "platform/service/service_files.h"
#include "platform/service/service_life.h"
#include "platform/service/service_locks.h"
#include "platform/service/service_records.h"

namespace tessaro::platform {

namespace {

constexpr std::chrono::milliseconds kStopPoll{50};

// Writes the stop control into the folder's FIFO; false while no service reads it (yet).
bool AskToStop(int folder) {
    OwnedDescriptor fifo(OpenServiceRecord(folder, kServiceControlFifo, O_WRONLY | O_NONBLOCK, RecordKind::Fifo));
    const std::uint32_t code = SERVICE_CONTROL_STOP;
    return fifo && SystemCalls().write(fifo.Get(), &code, sizeof code) == static_cast<ssize_t>(sizeof code);
}

}  // namespace

bool ServiceRunsFrom(int folder) {
    if (ServiceLockHeld(folder)) return true;
    // A service records its stop, and then its process still has to end.
    StoredStatus stored;
    return ReadServiceStatus(folder, stored) && JudgeServiceProcess(folder, stored) != ServiceLife::Ended;
}

bool StopServiceRunningFrom(int folder, std::chrono::milliseconds wait) {
    const std::int64_t deadline = MonotonicMilliseconds() + wait.count();
    // Asked until a service reads the FIFO: one still starting opens it a moment later.
    for (bool asked = false; ServiceRunsFrom(folder);) {
        if (!asked) asked = AskToStop(folder);
        if (MonotonicMilliseconds() >= deadline) return false;
        std::this_thread::sleep_for(kStopPoll);
    }
    return true;
}

pid_t EndServiceRunningFrom(int folder, std::chrono::milliseconds wait) {
    const std::int64_t deadline = MonotonicMilliseconds() + wait.count();
    StoredStatus stored;
    if (!ReadServiceStatus(folder, stored) || stored.process.pid <= 0) return 0;
    // Held first, then judged: a process that held the id when the descriptor was taken and
    // still has the record's start time and account is the service's, and the descriptor's
    // signal reaches it alone.
    OwnedDescriptor process(SystemCalls().pidfd_open(stored.process.pid, 0));
    if (!process || JudgeServiceProcess(folder, stored) != ServiceLife::Lives) return 0;
    if (SystemCalls().pidfd_send_signal(process.Get(), SIGKILL, nullptr, 0) != 0 && errno != ESRCH) return 0;
    for (pollfd ended{process.Get(), POLLIN, 0};;) {
        const std::int64_t left = deadline - MonotonicMilliseconds();
        if (left <= 0 || SystemCalls().poll(&ended, 1, static_cast<int>(left)) > 0) break;
    }
    while (ServiceRunsFrom(folder) && MonotonicMilliseconds() < deadline) std::this_thread::sleep_for(kStopPoll);
    return stored.process.pid;
}

}  // namespace tessaro::platform
