// Starting processes of the system. A helper program (the report server, say) is spawned with
// posix_spawn, in a process group of its own so that a terminal's signals meant for the starter
// miss it. A service is started detached: the whole of what it gets is a value built before the
// fork, and one primitive turns it into a process.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

#include "platform/descriptor.h"
#include "platform/service_account.h"

namespace tessaro::platform {

// Starts program with args (argv[0] is the program) and the starter's environment; the
// process id, or 0 with a Windows error number in *error.
long SpawnProgram(const std::string& program, const std::vector<std::string>& args, long* error);

// Collects a spawned child that has ended, without waiting; true when it had.
bool ReapChild(long pid);

// One limit a detached process is given: the value it is set to, what it gets instead when
// that may not be set (its hard limit may not be raised), and the least soft limit it must end
// up with (0: any).
struct ProcessLimit {
    int resource = 0;
    rlimit value{};
    rlimit fallback{};
    rlim_t neededSoft = 0;
};

// A process started apart from its starter: in a session of its own and not the starter's child
// (the process between them ends at once). It gets its limits (while the starter's identity may
// still raise them), default signal dispositions, no blocked signal, nice 0, the system's own scheduling
// (service_scheduling.h; as much of it as the starter's identity may give), its umask, then
// its account, for good; standard input, output and error on /dev/null, no other descriptor of
// the starter, the folder "/", and exactly this environment.
struct DetachedProcess {
    std::vector<std::string> argv;         // argv[0] is the program's path
    std::vector<std::string> environment;  // NAME=VALUE, all of it
    std::vector<ProcessLimit> limits;
    std::optional<AccountIdentity> account;  // none: it keeps the starter's identity
    mode_t umask = 077;
};

// How long a released process is given to begin its program. Once it has become another
// account, that account may stop it before its exec; past the bound it is ended, and its start
// fails (1053).
inline constexpr std::chrono::milliseconds kBeginProgramBound{10000};

// How a detached start ended.
struct DetachedOutcome {
    long error = 0;             // ERROR_SUCCESS once the program runs; 1053 past the bound
    int refusedLimit = -1;      // the limit whose needed soft value could not be given
    rlim_t refusedHardLimit = 0;  // ... under that hard limit
};

// A detached process made and held before anything of it runs, so that its id can be recorded
// first; Release lets it go on and tells how its start ended. One never released is killed.
class HeldProcess {
public:
    HeldProcess() = default;
    ~HeldProcess();
    HeldProcess(const HeldProcess&) = delete;
    HeldProcess& operator=(const HeldProcess&) = delete;

    pid_t pid() const { return pid_; }
    DetachedOutcome Release(std::chrono::milliseconds bound = kBeginProgramBound);

private:
    friend bool SpawnDetached(const DetachedProcess& process, HeldProcess& held, long* error);
    pid_t pid_ = 0;
    OwnedDescriptor report_;  // what the process says until its exec closes it
    OwnedDescriptor go_;      // closed to release it
};

// Makes the process and holds it; false with a Windows error number in *error.
bool SpawnDetached(const DetachedProcess& process, HeldProcess& held, long* error);

}  // namespace tessaro::platform
