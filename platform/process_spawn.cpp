#include "platform/system_calls.h"
#include "platform/process_spawn.h"

#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/service/service_scheduling.h"
#include "platform/win32_error.h"

extern char** environ;

namespace tessaro::platform {

namespace {

// What a detached process says on its report pipe before its exec; the pipe closing without a
// word is an exec that succeeded.
struct StartReport {
    enum Kind : std::int32_t { Pid = 1, ExecFailed, AccountFailed, LimitRefused } kind;
    std::int32_t value;  // the pid, the errno, the Windows number, the resource
    std::uint64_t hard;  // the hard limit a refused limit stayed under
};

[[noreturn]] void ReportAndEnd(int report, StartReport::Kind kind, std::int32_t value, std::uint64_t hard, int status) {
    const StartReport message{kind, value, hard};
    if (SystemCalls().write(report, &message, sizeof message) < 0) _exit(status);
    _exit(status);
}

// The held process, from the release on: only system calls (between fork and exec).
[[noreturn]] void BecomeDetached(const DetachedProcess& process, char* const* argv, char* const* envp, int report,
                                 int go) {
    char released;
    RetryOnInterrupt([&] { return SystemCalls().read(go, &released, 1); });
    SystemCalls().close(go);
    for (const ProcessLimit& limit : process.limits) {
        const auto which = static_cast<__rlimit_resource>(limit.resource);
        if (SystemCalls().prlimit(0, which, &limit.value, nullptr) != 0)
            SystemCalls().prlimit(0, which, &limit.fallback, nullptr);
        struct rlimit given {};
        if (limit.neededSoft != 0 && SystemCalls().prlimit(0, which, nullptr, &given) == 0 &&
            given.rlim_cur < limit.neededSoft)
            ReportAndEnd(report, StartReport::LimitRefused, limit.resource, given.rlim_max, 126);
    }
    struct sigaction dflt {};
    dflt.sa_handler = SIG_DFL;
    sigemptyset(&dflt.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal)
        if (signal != SIGKILL && signal != SIGSTOP) SystemCalls().sigaction(signal, &dflt, nullptr);
    sigset_t none;
    sigemptyset(&none);
    SystemCalls().sigprocmask(SIG_SETMASK, &none, nullptr);
    SystemCalls().setpriority(PRIO_PROCESS, 0, 0);
    // Root (tsscm run by root, or the starter before it became the account) gives the system's
    // own scheduling whatever the caller had; a starter of another identity starts a service of
    // its own account, whose scheduling it keeps where it may not change it.
    GiveSystemScheduling();
    SystemCalls().umask(process.umask);
    if (process.account) {
        if (const long err = BecomeAccount(*process.account); err != ERROR_SUCCESS)
            ReportAndEnd(report, StartReport::AccountFailed, static_cast<std::int32_t>(err), 0, 126);
    }
    // Nothing of the starter survives: a CGI starter's output must not be held open by a
    // long-running service.
    if (report < 3) report = SystemCalls().fcntl(report, F_DUPFD_CLOEXEC, 3);
    const int devnull = SystemCalls().open("/dev/null", O_RDWR);
    if (devnull >= 0) {
        for (int standard = 0; standard < 3; ++standard) SystemCalls().dup2(devnull, standard);
    }
    if (report > 3) SystemCalls().close_range(3, static_cast<unsigned>(report - 1), 0);
    SystemCalls().close_range(static_cast<unsigned>(report + 1), ~0u, 0);
    if (SystemCalls().chdir("/") != 0) ReportAndEnd(report, StartReport::ExecFailed, errno, 0, 127);
    SystemCalls().execve(argv[0], argv, envp);
    ReportAndEnd(report, StartReport::ExecFailed, errno, 0, 127);
}

}  // namespace

long SpawnProgram(const std::string& program, const std::vector<std::string>& args, long* error) {
    std::vector<char*> argv;
    std::vector<std::string> copies = args.empty() ? std::vector<std::string>{program} : args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    SystemCalls().posix_spawnattr_init(&attributes);
    SystemCalls().posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    SystemCalls().posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    int rc = SystemCalls().posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv.data(), environ);
    SystemCalls().posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
        if (error) *error = Win32ErrorFromErrno(rc);
        return 0;
    }
    if (error) *error = 0;
    return static_cast<long>(pid);
}

bool ReapChild(long pid) {
    int status = 0;
    return pid > 0 && SystemCalls().waitpid(static_cast<pid_t>(pid), &status, WNOHANG) == static_cast<pid_t>(pid);
}

bool SpawnDetached(const DetachedProcess& process, HeldProcess& held, long* error) {
    *error = ERROR_INVALID_PARAMETER;
    if (process.argv.empty() || process.argv[0].empty()) return false;
    // Everything the process needs is built before the fork: nothing is allocated after it.
    std::vector<std::string> args = process.argv, env = process.environment;
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int report[2], go[2];
    if (SystemCalls().pipe2(report, O_CLOEXEC) != 0) return (*error = Win32LastErrno()), false;
    OwnedDescriptor reportRead(report[0]), reportWrite(report[1]);
    if (SystemCalls().pipe2(go, O_CLOEXEC) != 0) return (*error = Win32LastErrno()), false;
    OwnedDescriptor goRead(go[0]), goWrite(go[1]);

    const pid_t child = SystemCalls().fork();
    if (child < 0) return (*error = Win32LastErrno()), false;
    if (child == 0) {
        SystemCalls().setsid();
        const pid_t grandchild = SystemCalls().fork();
        if (grandchild != 0) ReportAndEnd(report[1], StartReport::Pid, grandchild, 0, grandchild < 0 ? 1 : 0);
        SystemCalls().close(go[1]);
        BecomeDetached(process, argv.data(), envp.data(), report[1], go[0]);
    }
    reportWrite.Reset();
    goRead.Reset();
    int status = 0;
    RetryOnInterrupt([&] { return SystemCalls().waitpid(child, &status, 0); });
    StartReport said{};
    const long got = RetryOnInterrupt([&] { return SystemCalls().read(reportRead.Get(), &said, sizeof said); });
    if (got != sizeof said || said.kind != StartReport::Pid || said.value <= 0)
        return (*error = ERROR_GEN_FAILURE), false;
    held.pid_ = said.value;
    held.report_ = std::move(reportRead);
    held.go_ = std::move(goWrite);
    *error = ERROR_SUCCESS;
    return true;
}

DetachedOutcome HeldProcess::Release(std::chrono::milliseconds bound) {
    DetachedOutcome outcome;
    go_.Reset();
    // Its report comes, or the pipe closes at its exec, within the bound; else it is ended
    // (still there: the pipe would have closed with it).
    const std::int64_t deadline = MonotonicMilliseconds() + bound.count();
    for (;;) {
        const std::int64_t left = deadline - MonotonicMilliseconds();
        pollfd ready{report_.Get(), POLLIN, 0};
        const int polled = left > 0 ? SystemCalls().poll(&ready, 1, static_cast<int>(left)) : 0;
        if (polled > 0 || (polled < 0 && errno != EINTR)) break;
        if (polled == 0) {
            SystemCalls().kill(pid_, SIGKILL);
            report_.Reset();
            pid_ = 0;
            outcome.error = ERROR_SERVICE_REQUEST_TIMEOUT;
            return outcome;
        }
    }
    StartReport said{};
    const long got = RetryOnInterrupt([&] { return SystemCalls().read(report_.Get(), &said, sizeof said); });
    report_.Reset();
    pid_ = 0;
    if (got != sizeof said) return outcome;
    switch (said.kind) {
        case StartReport::ExecFailed:
            outcome.error = Win32ErrorFromErrno(said.value);
            break;
        case StartReport::AccountFailed:
            outcome.error = said.value;
            break;
        case StartReport::LimitRefused:
            outcome.error = ERROR_NOT_ENOUGH_QUOTA;
            outcome.refusedLimit = said.value;
            outcome.refusedHardLimit = static_cast<rlim_t>(said.hard);
            break;
        default:
            outcome.error = ERROR_GEN_FAILURE;
    }
    return outcome;
}

HeldProcess::~HeldProcess() {
    // Held before its exec, it has run nothing of its own.
    if (pid_ > 0) SystemCalls().kill(pid_, SIGKILL);
}

}  // namespace tessaro::platform
