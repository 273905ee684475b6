#include "platform/service/service_launch.h"
#include "platform/system_calls.h"

#include <cstdlib>
#include <unistd.h>

#include "interfaces/engine_names.h"
#include "platform/child_program.h"
#include "platform/event_log.h"
#include "platform/home.h"
#include "platform/odbc_files.h"
#include "platform/service/service_error.h"
#include "platform/service/service_limits.h"
#include "platform/win32_error.h"

namespace tessaro::platform {

namespace {

// The installer's environment a service keeps: where its runtime root, temporary files, logs
// and ODBC files are, the engine's settings read from the environment, and what the system's
// own programs and libraries need.
const char* const kKeptEnvironment[] = {kRuntimeRootVariable, "TMPDIR", kEventLogVariable, kWindows95Variable,
                                        kKeptStepsVariable, kOdbcSystemFolderVariable, kOdbcIniVariable,
                                        "LD_LIBRARY_PATH", "PATH", "LANG", "TZ", "ASAN_OPTIONS", "UBSAN_OPTIONS"};

// The starter's time for a start: its own wait for the start lock and a fork and exec.
constexpr int kStarterSeconds = 120;

}  // namespace

std::vector<std::string> ServiceEnvironmentAtInstall() {
    std::vector<std::string> kept;
    for (const char* name : kKeptEnvironment)
        if (const char* value = std::getenv(name)) kept.push_back(std::string(name) + "=" + value);
    return kept;
}

std::vector<ProcessLimit> ServiceProcessLimits() {
    std::vector<ProcessLimit> limits;
    for (int resource = 0; resource < RLIM_NLIMITS; ++resource) {
        const auto which = static_cast<__rlimit_resource>(resource);
        ProcessLimit limit;
        limit.resource = resource;
        struct rlimit own {};
        if (SystemCalls().prlimit(1, which, nullptr, &limit.value) != 0 ||
            SystemCalls().prlimit(0, which, nullptr, &own) != 0)
            continue;
        limit.fallback = BoundedLimit(limit.value, own);
        limit.neededSoft = NeededSoftLimit(resource, limit.value);
        limits.push_back(limit);
    }
    return limits;
}

bool BuildServiceLaunch(const ServiceConfig& config, const AccountIdentity& account, DetachedProcess& launch) {
    if (config.binaryPath.empty()) return false;
    launch = DetachedProcess{};
    launch.argv.push_back(config.binaryPath);
    launch.argv.insert(launch.argv.end(), config.arguments.begin(), config.arguments.end());
    launch.environment = config.environment;
    launch.environment.push_back(std::string(kScmServiceEnv) + "=" + config.serviceName);
    // The service's own limits, whatever its starter had; a caller that may not read the first
    // process's keeps its own.
    launch.limits = ServiceProcessLimits();
    // Root hands the service over to its account (a service installed for root stays root's).
    if (::geteuid() == 0 && account.uid != 0) launch.account = account;
    return true;
}

bool LaunchService(int folder, const DetachedProcess& launch) {
    HeldProcess held;
    long error = ERROR_SUCCESS;
    if (!SpawnDetached(launch, held, &error)) return ScmFail(error);
    // The service waits until its START_PENDING is on record, so that this record can never
    // overwrite the RUNNING the service reports itself.
    StoredStatus st;
    st.status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    st.status.dwCurrentState = SERVICE_START_PENDING;
    st.process = ServiceProcessOf(held.pid());
    WriteServiceStatus(folder, st);
    const pid_t pid = held.pid();
    const DetachedOutcome outcome = held.Release();
    if (outcome.error == ERROR_SUCCESS) return true;
    st.status.dwCurrentState = SERVICE_STOPPED;
    st.process = {};
    WriteServiceStatus(folder, st);
    std::string words;
    for (const ProcessLimit& limit : launch.limits)
        if (limit.resource == outcome.refusedLimit)
            words = LimitRefusalWords(limit.resource, limit.neededSoft, outcome.refusedHardLimit);
    if (outcome.error == ERROR_SERVICE_REQUEST_TIMEOUT)
        words = "the service's process " + std::to_string(pid) + " did not begin " + launch.argv[0] + " within " +
                std::to_string(kBeginProgramBound.count() / 1000) + " s (stopped, it may be, by its account) and was ended";
    return ScmFail(outcome.error, words);
}

std::string ScmStarterPath() {
    return HomePath("bin") + "/" + "tsstart";
}

bool ScmStarterInstalled() {
    return SystemCalls().access(ScmStarterPath().c_str(), F_OK) == 0;
}

bool StartThroughStarter(const std::string& name) {
    if (std::getenv(kScmStarterEnv)) return ScmFail(ERROR_SERVICE_LOGON_FAILED);
    const std::string starter = ScmStarterPath();
    if (SystemCalls().access(starter.c_str(), X_OK) != 0) return ScmFail(ERROR_ACCESS_DENIED);
    const std::vector<std::string> environment{"PATH=/usr/bin:/bin"};
    const ProgramOutcome outcome = RunProgramForOutput({starter, name}, kStarterSeconds, &environment);
    if (!outcome.started) return ScmFail(ERROR_ACCESS_DENIED);
    if (outcome.exitStatus == 0) return true;
    if (outcome.timedOut) return ScmFail(ERROR_SERVICE_REQUEST_TIMEOUT);
    // Its last line names the failure: "tsstart: error N (words): what", or tsscm's
    // "... failed: error N (words): what" from the start it ran.
    std::string said = outcome.output;
    while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) said.pop_back();
    const std::size_t lineStart = said.rfind('\n');
    if (lineStart != std::string::npos) said.erase(0, lineStart + 1);
    long number = ERROR_SERVICE_LOGON_FAILED;
    for (std::size_t at = said.find(": error "); at != std::string::npos; at = said.find(": error ", at + 1)) {
        const long told = std::strtol(said.c_str() + at + 8, nullptr, 10);
        if (told > 0) {
            number = told;
            break;
        }
    }
    return ScmFail(number, said);
}

}  // namespace tessaro::platform
