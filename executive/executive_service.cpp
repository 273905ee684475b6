/*
 * Runs tsexec either as a command that installs or removes the service, or as the service itself.
 * RunExecutive reads the switches first. Install and remove go through the service-control wrapper
 * and print what they did. The service path first gives up root to the runtime root's owner, then
 * hands a CTSExecutiveService to the dispatcher. Init opens a registry root that the object keeps,
 * OnShutdown writes through it, and ExecutiveMainThread runs the client purge and the engine
 * watchdog on two threads until the dispatcher's stop event is set.
 */
#include "executive/executive_service.h"

#include <cstdio>
#include <thread>

#include "support/registry.h"
#include "support/text_helpers.h"
#include "executive/client_purge.h"
#include "executive/engine_watchdog.h"
#include "executive/executive_log.h"
#include "platform/error_words.h"
#include "platform/home.h"
#include "platform/path_util.h"
#include "platform/service/runtime_root_owner.h"
#include "platform/program_path.h"
#include "platform/service/manual_reset_event.h"
#include "platform/service/service_control.h"
#include "platform/win32_error.h"

namespace plat = tessaro::platform;

namespace {

// Each worker reads through settings of its own root key: the store's handles
// keep per-handle state and are not shared between threads.
template <typename Body>
void RunWithSettings(Body body) {
    // A registry failure ends only this worker's body: it is reported and the thread returns,
    // while the service goes on.
    try {
        std::unique_ptr<CRegistryKey> root = OpenTessaroRootKey();
        CRegistrySettings settings(root.get());
        body(settings);
    } catch (CRegistryException* e) {
        ReportExecutive("Error", e->GetErrorMessage());
        // The store throws its exceptions by pointer, so the handler takes the message and then
        // releases the exception with Delete.
        e->Delete();
    }
}

}  // namespace

CTSExecutiveService::CTSExecutiveService() = default;
CTSExecutiveService::~CTSExecutiveService() = default;

plat::ServiceThreadProc CTSExecutiveService::GetThreadProc() {
    return ExecutiveMainThread;
}

bool CTSExecutiveService::Init(long*, std::string& errorText) {
    try {
        // The service object opens a key and settings of its own, separate from those of each
        // worker, following the rule above RunWithSettings.
        m_root = OpenTessaroRootKey();
        m_settings = std::make_unique<CRegistrySettings>(m_root.get());
    } catch (CRegistryException* e) {
        // The message is cut to at most 9999 characters, and the error number is left as the
        // caller set it.
        errorText = e->GetErrorMessage().substr(0, 9999);
        e->Delete();
        return false;
    } catch (const std::bad_alloc&) {
        errorText = "Error attempting to allocate memory in CTSExecutiveService::OnStart.";
        return false;
    } catch (...) {
        errorText = "Error occurred for unknown cause in CTSExecutiveService::OnStart.";
        return false;
    }
    // The start is reported only once both the key and the settings are open.
    ReportExecutive("Information", std::string("The service '") + kExecutiveServiceName + "' started.");
    return true;
}

void CTSExecutiveService::OnShutdown() {
    try {
        // Writing "0" to ServiceRunning keeps the watchdog from starting the engine again while
        // the machine goes down. If Init failed, m_settings is null and nothing is written.
        if (m_settings) m_settings->Set("Server", "ServiceRunning", "0");
    } catch (CRegistryException* e) {
        ReportExecutive("Error", e->GetErrorMessage());
        e->Delete();
    }
}

void CTSExecutiveService::LogServerError(const std::string& text, long errorNumber) {
    std::string line = text;
    // A zero error number adds nothing. Otherwise the system's words for the number follow, after
    // a space unless the text is empty, and a full stop ends the line.
    if (errorNumber != 0) line += (line.empty() ? "" : " ") + plat::WindowsErrorText(errorNumber) + ".";
    ReportExecutive("Error", line);
}

unsigned ExecutiveMainThread(plat::ManualResetEvent* stopEvent) {
    // The workers end with the service, so a stop ends the process promptly.
    plat::ManualResetEvent workersStop;
    // Both lambdas capture workersStop by reference, which holds because both threads are joined
    // before the function returns.
    std::thread purge([&] { RunWithSettings([&](CRegistrySettings& s) { RunClientPurge(s, workersStop); }); });
    std::thread watchdog([&] { RunWithSettings([&](CRegistrySettings& s) { CEngineWatchdog(s).Run(workersStop); }); });
    // Blocks until the dispatcher sets the stop event.
    stopEvent->Wait();
    workersStop.Set();
    // Both joins come before the stopped message, so that message appears only after neither
    // worker still runs.
    watchdog.join();
    purge.join();
    ReportExecutive("Information", std::string("The service '") + kExecutiveServiceName + "' stopped.");
    return 0;
}

void InstallExecutiveService(const plat::ServiceInstallRequest& request) {
    plat::PreparedServiceInstall prepared;
    std::string why;
    // PrepareServiceInstall settles the binary path and the account. On failure the reason goes
    // both to the log and to stderr, and nothing is installed.
    if (!plat::PrepareServiceInstall("tsexec", request, prepared, &why)) {
        ReportExecutive("Error", "Error attempting to install the service: " + why);
        std::fprintf(stderr, "tsexec: could not install the service '%s': %s\n", kExecutiveServiceName, why.c_str());
        return;
    }
    // Auto-start, in a process of its own, with the display name equal to the service name.
    plat::CServiceDescription description(kExecutiveServiceName, kExecutiveServiceName, prepared.binaryPath,
                                          plat::SERVICE_AUTO_START,
                                          plat::SERVICE_WIN32_OWN_PROCESS | plat::SERVICE_INTERACTIVE_PROCESS,
                                          plat::SERVICE_ALL_ACCESS, plat::SERVICE_ERROR_NORMAL);
    // The account comes from the prepared install, not straight from the request.
    description.SetAccount(prepared.account.name);
    plat::CServiceControl control(description);
    if (control.InstallService()) {
        std::printf("%s\n", plat::DescribeServiceInstall(kExecutiveServiceName, prepared).c_str());
    } else {
        ReportWindowsError(control.GetLastErrorNumber(), "install the service");
        std::fprintf(stderr, "tsexec: could not install the service '%s': error %s\n", kExecutiveServiceName,
                     plat::ErrorNumberWithWords(control.GetLastErrorNumber()).c_str());
    }
    // This runs whether or not InstallService succeeded, and the root changes are printed in both
    // cases.
    plat::FinishServiceInstall(prepared);
    std::fputs(plat::DescribeRootChanges(prepared).c_str(), stdout);
}

void RemoveExecutiveService() {
    // The name alone is enough to find the service that is removed.
    plat::CServiceDescription description(kExecutiveServiceName);
    plat::CServiceControl control(description);
    if (control.RemoveService()) {
        std::printf("Removed the service '%s'.\n", kExecutiveServiceName);
        return;
    }
    ReportWindowsError(control.GetLastErrorNumber(), "remove the service");
    std::fprintf(stderr, "tsexec: could not remove the service '%s': error %s\n", kExecutiveServiceName,
                 plat::ErrorNumberWithWords(control.GetLastErrorNumber()).c_str());
}

const char* ExecutiveUsage() {
    return "usage: tsexec [-INSTALL [-ACCOUNT NAME] [-WEBGROUP GROUP] | -REMOVE | --help]\n"
           "  -INSTALL  install the executive as the service \"Tessaro Executive\", then end. Run by\n"
           "            root, the service runs as the account -ACCOUNT names (default: tessaro, made\n"
           "            when missing; name the engine's), never as root; run by anyone else, it\n"
           "            runs as them\n"
           "  -REMOVE   remove the service, then end\n"
           "  --help    print this text and end (also -h and -?)\n"
           "Switches are read in any case. Without one, tsexec runs as the service and must be\n"
           "started by the service manager: tsscm start 'Tessaro Executive'. While it runs it\n"
           "starts the engine service again whenever it stops while Server\\ServiceRunning is\n"
           "non-zero, and deletes the client variables of clients not seen for Clients\\Timeout\n"
           "days. Every program reads its runtime root from TESSARO_HOME (default\n"
           "/var/lib/tessaro).\n";
}

int RunExecutive(const std::vector<std::string>& arguments) {
    std::string upper;
    plat::ServiceInstallRequest request;
    for (const std::string& argument : arguments) {
        const std::string word = UpperCopy(argument);
        // Help wins over every other switch. A first pass looks only for the help words, in any
        // case, before anything else acts.
        if (word == "--HELP" || word == "-HELP" || word == "-H" || word == "-?" || word == "/?") {
            std::fputs(ExecutiveUsage(), stdout);
            return 0;
        }
    }
    // The second pass takes the argument after -ACCOUNT or -WEBGROUP as its value, keeping its
    // case. Every other word goes upper-cased and space-separated into `upper`. A trailing
    // -ACCOUNT without a value stays an ordinary word.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string word = UpperCopy(arguments[i]);
        if ((word == "-ACCOUNT" || word == "-WEBGROUP") && i + 1 < arguments.size()) {
            (word == "-ACCOUNT" ? request.account : request.webGroup) = arguments[++i];
            continue;
        }
        upper += word + " ";
    }
    // Switches are found as substrings of the joined words. -INSTALL is checked first, so it wins
    // when both switches are given.
    if (upper.find("-INSTALL") != std::string::npos) {
        InstallExecutiveService(request);
        return 0;
    }
    // The removal works in the service's folder, root's when root installed: root keeps root.
    if (upper.find("-REMOVE") != std::string::npos && plat::ProcessHasRootIdentity()) {
        RemoveExecutiveService();
        return 0;
    }
    // Everything else works on the account's files, as the account.
    const plat::RootGiveUp given = plat::GiveUpRootForRuntimeRoot();
    // A failure to give up root always stops here. A runtime root that belongs to root stops the
    // service run, but -REMOVE goes on. The exit code is 0 either way.
    if (given.outcome == plat::RootGiveUp::Failed ||
        (given.outcome == plat::RootGiveUp::RootsRoot && upper.find("-REMOVE") == std::string::npos)) {
        std::fprintf(stderr,
                     "tsexec: the executive service does not run as root; the runtime root %s belongs to '%s'. "
                     "Install it as root first (tsexec -INSTALL makes the service account the owner of the "
                     "runtime root's state folders).\n",
                     given.root.c_str(), given.account.c_str());
        return 0;
    }
    plat::PrepareDeveloperRoot();
    if (upper.find("-REMOVE") != std::string::npos) {
        RemoveExecutiveService();
    } else {
        CTSExecutiveService service;
        long error = 0;
        // Returns when the service ends. A false result means the dispatcher could not run, and
        // its error number is logged.
        if (!plat::RunServiceDispatcher(kExecutiveServiceName, &service, &error))
            ReportWindowsError(error, std::string("Initialize the ") + kExecutiveServiceName + " service");
    }
    return 0;
}
