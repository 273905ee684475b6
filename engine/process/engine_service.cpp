#include "engine/process/engine_service.h"
#include "platform/service/runtime_root_owner.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <thread>

#include "engine/process/engine.h"
#include "engine/server/engine_mode.h"
#include "engine/server/moved_root_warnings.h"
#include "engine/server/odbc_service_environment.h"
#include "engine/server/server_error_log.h"
#include "platform/error_words.h"
#include "platform/service/service_control.h"
#include "platform/service/service_install.h"
#include "platform/service/service_manager.h"
#include "platform/win32_error.h"

using namespace tessaro::platform;

namespace {

// How long -REMOVE and -DESKTOP wait for the service to stop: the service layer itself
// gives its main thread 10 s.
constexpr std::uint32_t kStopWaitMs = 20000;

// A failure goes to the SERVER log and to whoever typed the command.
void Report(const std::string& text, long errorNumber) {
    // Run by root, the line goes to the account's log as the account.
    const std::string gaveUp = tessaro::platform::AsRuntimeRootAccount([&] { ::LogServerError(text, errorNumber); });
    std::fprintf(stderr, "tsengine: %s%s\n", text.c_str(),
                 errorNumber != 0 ? (" (error " + ErrorNumberWithWords(errorNumber) + ")").c_str() : "");
    if (!gaveUp.empty())
        std::fprintf(stderr, "tsengine: the line above was not written to the server's log: its writer, %s.\n",
                     gaveUp.c_str());
}

std::string Quoted(const char* name) {
    return std::string("'") + name + "'";
}

// What names a folder outside the root being installed (an earlier root, after a move) is
// said: the settings are read as the account, whose store they are.
void WarnOfFoldersOutsideRoot(const std::string& root) {
    std::fputs(OdbcOutsideRootWarnings(root).c_str(), stderr);
    const std::string gaveUp =
        tessaro::platform::AsRuntimeRootAccount([&] { std::fputs(LogFolderOutsideRootWarning(root).c_str(), stderr); });
    if (!gaveUp.empty())
        std::fprintf(stderr, "tsengine: Logging\\LogFilePath was not looked at: its reader, %s.\n", gaveUp.c_str());
}

}  // namespace

tessaro::platform::ServiceThreadProc CEngineService::GetThreadProc() {
    return [this](ManualResetEvent* terminationEvent) { return m_engine.MainThread(terminationEvent); };
}

bool CEngineService::Init(long*, std::string& errorText) {
    return m_engine.InitializeServer(errorText, true, m_mailFailed);
}

void CEngineService::LogServerError(const std::string& text, long errorNumber) {
    ::LogServerError(text, errorNumber);
}

bool InstallEngineService(const EngineSwitches& switches) {
    PreparedServiceInstall prepared;
    std::string why;
    if (!PrepareServiceInstall("tsengine", {switches.account, switches.webGroup}, prepared, &why)) {
        Report("Error attempting to install the service: " + why, 0);
        return false;
    }
    CServiceDescription description(kEngineServiceName, kEngineServiceName, prepared.binaryPath, SERVICE_AUTO_START,
                                    SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS, SERVICE_ALL_ACCESS,
                                    SERVICE_ERROR_NORMAL);
    description.SetAccount(prepared.account.name);
    const std::string odbc = ChooseServiceOdbcEnvironment();
    CServiceControl control(description);
    const bool installed = control.InstallService();
    const long error = control.GetLastErrorNumber();
    if (installed) {
        std::cout << DescribeServiceInstall(kEngineServiceName, prepared) << "\n" << odbc << std::endl;
        WarnOfFoldersOutsideRoot(prepared.root);
    } else if (error == ERROR_SERVICE_EXISTS) {
        Report(std::string("Error: The service ") + Quoted(kEngineServiceName) + " is already installed on this machine.",
               0);
    } else if (error == ERROR_SERVICE_MARKED_FOR_DELETE) {
        Report(std::string("Error: The service ") + Quoted(kEngineServiceName) +
                   " was removed but is still stopping; install it again once it has stopped.",
               0);
    } else {
        Report("Error attempting to install the service", error);
    }
    FinishServiceInstall(prepared);
    std::cout << DescribeRootChanges(prepared) << std::flush;
    return installed || error == ERROR_SERVICE_EXISTS;
}

bool RemoveEngineService() {
    CServiceDescription description(kEngineServiceName);
    CServiceControl control(description);
    SERVICE_STATUS status;
    const bool wasRunning = control.QueryStatus(status) && status.dwCurrentState != SERVICE_STOPPED;
    if (control.RemoveService()) {
        // The stop is waited for: a service removed while it still runs would hold the
        // engine's socket against the one installed next. It is gone once it no longer
        // answers: having said "stopped", its process may still hold the service's lock for
        // a moment, and only then can the removal be completed.
        // Stopped means its process has ended (the status says STOP_PENDING until then).
        auto awaitRemoval = [&](std::uint32_t bound) {
            bool gone = !wasRunning;
            for (std::uint32_t waited = 0; !gone && waited <= bound; waited += 100) {
                ScmCompleteRemovals();
                gone = !control.QueryStatus(status);
                if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            ScmCompleteRemovals();
            return gone;
        };
        bool stopped = awaitRemoval(kStopWaitMs);
        // A process that did not stop within its bound (stopped by its account, say) is ended by
        // root, which then goes on; anyone else leaves it to root.
        pid_t ended = 0;
        if (!stopped && (ended = control.EndProcess()) != 0) stopped = awaitRemoval(kStopWaitMs);
        std::cout << "Removed the service " << Quoted(kEngineServiceName);
        if (ended != 0)
            std::cout << ": it did not stop within " << kStopWaitMs / 1000 << " s, so its process " << ended
                      << " was ended" << (stopped ? "." : ", and the service goes once nothing holds its folder.");
        else
            std::cout << (!stopped    ? ": it did not stop in time, and goes once it has stopped."
                          : wasRunning ? " (it was running and has been stopped)."
                                       : ".");
        std::cout << std::endl;
        return true;
    }
    // A root with no service manager's folder has no service installed either.
    if (NoSuchServiceInstalled(control.GetLastErrorNumber())) {
        Report(std::string("Error: The service ") + Quoted(kEngineServiceName) +
                   " is not currently installed on this machine.",
               0);
        return true;
    }
    Report("Error attempting to remove the service", control.GetLastErrorNumber());
    return false;
}

bool StopInstalledEngineService() {
    CServiceDescription description(kEngineServiceName);
    CServiceControl control(description);
    SERVICE_STATUS status;
    if (!control.QueryStatus(status) || status.dwCurrentState == SERVICE_STOPPED) return true;
    control.StopService();
    if (WaitForServiceState(kEngineServiceName, SERVICE_STOPPED, kStopWaitMs, 100)) return true;
    Report(std::string("The service ") + Quoted(kEngineServiceName) + " did not stop within " +
               std::to_string(kStopWaitMs / 1000) +
               " seconds; the desktop engine does not start beside it (it would have no window and deliver no mail).",
           0);
    return false;
}
