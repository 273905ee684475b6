#include "platform/service/service_life.h"
#include "platform/system_calls.h"

#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <string>

#include "platform/descriptor.h"
#include "platform/service/service_files.h"
#include "platform/service/service_locks.h"
#include "platform/win32_error.h"

namespace tessaro::platform {

namespace {

// What /proc says of a process.
struct ProcessFacts {
    char state = 0;
    unsigned long long started = 0;  // clock ticks since boot
    uid_t account = 0;               // its effective user
};

// A small file of /proc whole; false when it cannot be read (hidden from this caller, gone).
bool ReadProcFile(pid_t pid, const char* name, std::string& text) {
    const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
    OwnedDescriptor fd(SystemCalls().open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return false;
    char buffer[4096];
    const ssize_t n = RetryOnInterrupt([&] { return SystemCalls().read(fd.Get(), buffer, sizeof buffer - 1); });
    if (n <= 0) return false;
    text.assign(buffer, static_cast<std::size_t>(n));
    return true;
}

// The state letter and start time of stat: the name in parentheses may hold anything, and the
// fields follow its last ')': the state (field 3) first, the start time 19 fields later (22).
bool ReadProcessStart(pid_t pid, ProcessFacts& facts) {
    std::string text;
    if (!ReadProcFile(pid, "stat", text)) return false;
    const std::size_t nameEnd = text.rfind(')');
    if (nameEnd == std::string::npos) return false;
    std::istringstream fields(text.substr(nameEnd + 1));
    std::string field;
    if (!(fields >> field) || field.empty()) return false;
    facts.state = field[0];
    for (int i = 4; i <= 22; ++i)
        if (!(fields >> field)) return false;
    facts.started = std::strtoull(field.c_str(), nullptr, 10);
    return true;
}

// The effective user of status's "Uid:" line (real, effective, saved, file system).
bool ReadProcessAccount(pid_t pid, ProcessFacts& facts) {
    std::string text;
    if (!ReadProcFile(pid, "status", text)) return false;
    const std::size_t at = text.find("\nUid:");
    if (at == std::string::npos) return false;
    std::istringstream fields(text.substr(at + 5));
    unsigned long real = 0, effective = 0;
    if (!(fields >> real >> effective)) return false;
    facts.account = static_cast<uid_t>(effective);
    return true;
}

enum class Held { Yes, No, Untold };

// Reads past what root or the account may have written into the life FIFO; the service
// itself writes nothing there.
constexpr int kLifeFifoReads = 64;

// A read of the life FIFO finds a writer (the running service holds it: nothing to read yet)
// or, once nobody holds it, the end of the stream. Opening it for reading waits for nobody,
// and whoever holds it open for reading holds nothing that anyone waits for.
Held LifeFifoHeld(int folder) {
    OwnedDescriptor fifo(OpenServiceRecord(folder, kServiceLifeFifo, O_RDONLY | O_NONBLOCK, RecordKind::Fifo));
    if (!fifo) return Held::Untold;
    char buffer[4096];
    for (int i = 0; i < kLifeFifoReads; ++i) {
        const ssize_t n = RetryOnInterrupt([&] { return SystemCalls().read(fifo.Get(), buffer, sizeof buffer); });
        if (n == 0) return Held::No;
        if (n < 0) return errno == EAGAIN ? Held::Yes : Held::Untold;
    }
    return Held::Untold;
}

// What only the running service holds: its life FIFO, or (where the folder has none, an
// earlier version's) its lock, for root and the account.
Held WhatOnlyTheServiceHolds(int folder) {
    const Held fifo = LifeFifoHeld(folder);
    if (fifo != Held::Untold) return fifo;
    bool looked = false;
    const bool locked = ServiceLockHeld(folder, &looked);
    if (!looked) return Held::Untold;
    return locked ? Held::Yes : Held::No;
}

}  // namespace

ServiceProcess ServiceProcessOf(pid_t pid) {
    ServiceProcess process{pid, 0};
    ProcessFacts facts;
    if (pid > 0 && ReadProcessStart(pid, facts)) process.started = facts.started;
    return process;
}

ServiceLife JudgeServiceProcess(int folder, const StoredStatus& record) {
    const ServiceProcess& process = record.process;
    if (process.pid <= 0) return ServiceLife::Ended;
    if (SystemCalls().kill(process.pid, 0) != 0 && errno != EPERM) return ServiceLife::Ended;
    // Held while it is looked at, so that what is looked at is the process the descriptor
    // tells the end of.
    const OwnedDescriptor held(SystemCalls().pidfd_open(process.pid, 0));
    ProcessFacts facts;
    if (ReadProcessStart(process.pid, facts) && ReadProcessAccount(process.pid, facts)) {
        if (process.started != 0 && facts.started != process.started) return ServiceLife::Ended;
        if (facts.account != record.owner) return ServiceLife::Ended;
        // Ended once all of it has: its first thread turns zombie while the others (and the
        // descriptors they share) may still be ending, and a process's descriptor is readable
        // only once every thread has gone.
        if (held) {
            pollfd ended{held.Get(), POLLIN, 0};
            return SystemCalls().poll(&ended, 1, 0) > 0 ? ServiceLife::Ended : ServiceLife::Lives;
        }
        return facts.state == 'Z' || facts.state == 'X' ? ServiceLife::Ended : ServiceLife::Lives;
    }
    // Hidden from this caller: whichever account's process holds the id, it tells nothing.
    switch (WhatOnlyTheServiceHolds(folder)) {
        case Held::Yes:
            return ServiceLife::Lives;
        case Held::No:
            // A process just launched takes hold of its FIFO in its first moments.
            return record.status.dwCurrentState == SERVICE_START_PENDING ? ServiceLife::Untold : ServiceLife::Ended;
        case Held::Untold:
            break;
    }
    return ServiceLife::Untold;
}

SERVICE_STATUS ReportedServiceStatus(int folder, const StoredStatus& record) {
    SERVICE_STATUS status = record.status;
    const ServiceLife life = JudgeServiceProcess(folder, record);
    // Stopped once its process has ended: until then, a service that recorded its stop is still
    // stopping, and a caller waiting for the stop (to start it again, or to move its folder)
    // waits on.
    if (record.status.dwCurrentState == SERVICE_STOPPED) {
        if (life == ServiceLife::Lives) status.dwCurrentState = SERVICE_STOP_PENDING;
        return status;
    }
    if (life != ServiceLife::Ended) return status;
    // Ended without recording its stop (killed, say): stopped, and ended unexpectedly unless
    // a stop had been asked of it.
    const std::uint32_t recorded = status.dwCurrentState;
    status.dwCurrentState = SERVICE_STOPPED;
    status.dwControlsAccepted = 0;
    status.dwCheckPoint = 0;
    status.dwWaitHint = 0;
    if (recorded != SERVICE_STOPPED && recorded != SERVICE_STOP_PENDING) {
        status.dwWin32ExitCode = static_cast<std::uint32_t>(ERROR_PROCESS_ABORTED);
        status.dwServiceSpecificExitCode = 0;
    }
    return status;
}

bool EndedUnexpectedly(const StoredStatus& record, const SERVICE_STATUS& reported) {
    return record.status.dwCurrentState != SERVICE_STOPPED && record.status.dwCurrentState != SERVICE_STOP_PENDING &&
           reported.dwCurrentState == SERVICE_STOPPED;
}

}  // namespace tessaro::platform
