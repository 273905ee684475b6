#include "platform/service/service_stop.h"
#include "platform/system_calls.h"

#include <fcntl.h>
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
    StoredStatus stored;
    return ReadServiceStatus(folder, stored) && stored.status.dwCurrentState != SERVICE_STOPPED &&
           JudgeServiceProcess(folder, stored) != ServiceLife::Ended;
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

}  // namespace tessaro::platform
