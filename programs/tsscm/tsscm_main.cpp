// tsscm: install, remove, start, stop and query services of the local service manager.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/error_words.h"
#include "platform/home.h"
#include "platform/opened_folder.h"
#include "platform/registry_store.h"
#include "platform/service/runtime_root_account.h"
#include "platform/service/runtime_root_owner.h"
#include "platform/service/runtime_root_registry.h"
#include "platform/service_account.h"
#include "platform/win32_error.h"
#include "platform/service/service_commands.h"
#include "platform/service/service_control.h"

using namespace tessaro::platform;

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: tsscm install NAME BINARY [--display TEXT] [--start-type N] [-- ARGS...]\n"
                 "       tsscm remove NAME\n"
                 "       tsscm start NAME [--wait SECONDS]\n"
                 "       tsscm stop NAME [--wait SECONDS]\n"
                 "       tsscm query NAME\n"
                 "       tsscm list | boot | shutdown\n"
                 "       tsscm layout\n"
                 "       tsscm placement [ACCOUNT]\n");
    return 2;
}

// With the words the failure came with (who holds a lock, which limit a start could not give).
int Report(const char* what, const std::string& name, long error = ScmGetLastError(),
           const std::string& detail = ScmGetLastErrorDetail()) {
    std::fprintf(stderr, "tsscm: %s '%s' failed: error %s%s%s\n", what, name.c_str(),
                 ErrorNumberWithWords(error).c_str(), detail.empty() ? "" : ": ", detail.c_str());
    return 1;
}

double WaitOption(int argc, char** argv, int from) {
    for (int i = from; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--wait") == 0) {
            // Beyond a day the deadline would overflow the clock; NaN fails "> 0" and means no wait.
            double seconds = std::atof(argv[i + 1]);
            return seconds > 86400 ? 86400 : seconds;
        }
    return 0;
}

// Polls every 100 ms until the service reports the state; 1 with a message on time-out.
int Await(const std::string& name, std::uint32_t state, double seconds) {
    if (seconds > 0 && !WaitForServiceState(name, state, static_cast<std::uint32_t>(seconds * 1000), 100)) {
        std::fprintf(stderr, "tsscm: '%s' did not reach %s\n", name.c_str(), ServiceStateName(state));
        return 1;
    }
    return 0;
}

int Install(int argc, char** argv) {
    std::string name = argv[2], binary = argv[3], display = name;
    std::uint32_t startType = SERVICE_DEMAND_START;
    std::vector<std::string> args;
    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            for (++i; i < argc; ++i) args.push_back(argv[i]);
        } else if (std::strcmp(argv[i], "--display") == 0 && i + 1 < argc) {
            display = argv[++i];
        } else if (std::strcmp(argv[i], "--start-type") == 0 && i + 1 < argc) {
            startType = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else {
            return Usage();
        }
    }
    return InstallServiceProgram(name, display, startType, binary, args) ? 0 : Report("install", name);
}

// What root's installation would find in the runtime root, looked at before anything changes
// (scripts/install asks first): one line "ACCOUNT<tab>HOW<tab>new|existing", HOW being kept
// (the account the root has), named or default, then one line for each other root the account
// serves. Refused in words, with status 1, when the installation would refuse: an account it
// may not take, a registry store it could not open.
int Placement(const std::string& named) {
    const std::string root = RuntimeRootPath();
    RootAccountChoice choice;
    std::string why;
    if (!ProcessHasRootIdentity()) {
        choice.how = RootAccountChoice::Kept;
        choice.name = CurrentAccountName();
        choice.exists = true;
    } else if (!ChooseRootAccount(root, named, &choice, &why)) {
        std::fprintf(stderr, "tsscm: %s. Nothing was changed.\n", why.c_str());
        return 1;
    }
    // The store and its companions (in state/, or directly in the root where an earlier
    // version kept them): only regular files.
    const OpenedFolder folder = OpenedFolder::AtPath(root);
    const OpenedFolder state = folder ? OpenedFolder::At(folder.fd(), kLocalStoreFolder) : OpenedFolder();
    const struct {
        const OpenedFolder& at;
        std::string place;
    } places[] = {{state, root + "/" + kLocalStoreFolder}, {folder, root}};
    for (const auto& where : places) {
        const std::string fault = where.at ? StoreFilesFault(where.at.fd(), kLocalStoreName) : std::string();
        if (fault.empty()) continue;
        std::fprintf(stderr,
                     "tsscm: the registry store in %s cannot be opened: %s/%s, where the store keeps a file of its "
                     "own (error %s), so the settings could be neither read nor kept. Nothing was changed. Remove "
                     "it (as the account '%s', which owns that folder, with the engine stopped), and install "
                     "again.\n",
                     where.place.c_str(), where.place.c_str(), fault.c_str(),
                     ErrorNumberWithWords(ERROR_CANT_ACCESS_FILE).c_str(), choice.name.c_str());
        return 1;
    }
    const char* how = choice.how == RootAccountChoice::Kept    ? "kept"
                      : choice.how == RootAccountChoice::Named ? "named"
                                                               : "default";
    std::printf("%s\t%s\t%s\n", choice.name.c_str(), how, choice.exists ? "existing" : "new");
    for (const std::string& other : PlacedRootsOfAccount(choice.name, root)) std::printf("%s\n", other.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    std::string cmd = argv[1];
    // A look that changes nothing, not even the root's folders.
    if (cmd == "placement" && (argc == 2 || argc == 3)) return Placement(argc == 3 ? argv[2] : "");
    PrepareDeveloperRoot();
    if (cmd == "install" && argc >= 4) return Install(argc, argv);
    if (cmd == "remove" && argc == 3) return RemoveServiceByName(argv[2]) ? 0 : Report("remove", argv[2]);
    if (cmd == "start" && argc >= 3) {
        const double wait = WaitOption(argc, argv, 3);
        if (!StartServiceByName(argv[2])) {
            const long error = ScmGetLastError();
            // Asked to wait until it runs, a service that runs already (a visitor's request
            // started it meanwhile, say) is what was asked for: said, and not a failure.
            if (error != ERROR_SERVICE_ALREADY_RUNNING || !(wait > 0)) return Report("start", argv[2], error);
            std::printf("tsscm: '%s' was running already.\n", argv[2]);
        }
        return Await(argv[2], SERVICE_RUNNING, wait);
    }
    if (cmd == "stop" && argc >= 3) {
        if (!ControlServiceByName(argv[2], SERVICE_CONTROL_STOP)) return Report("control", argv[2]);
        return Await(argv[2], SERVICE_STOPPED, WaitOption(argc, argv, 3));
    }
    if (cmd == "query" && argc == 3) {
        SERVICE_STATUS status;
        if (!QueryServiceByName(argv[2], status)) return Report("query", argv[2]);
        std::fputs(ServiceStatusText(argv[2], status).c_str(), stdout);
        return 0;
    }
    if (cmd == "list" && argc == 2) {
        for (const ListedService& s : ListServices())
            std::printf("%s\t%s\t%u\t%s\n", s.service.name.c_str(), s.state, s.service.startType,
                        s.service.binaryPath.c_str());
        return 0;
    }
    if (cmd == "boot" && argc == 2) {
        int rc = 0;
        for (const ServiceFailure& failure : StartAutomaticServices())
            rc = Report("start", failure.name, failure.error, failure.detail);
        return rc;
    }
    if (cmd == "layout" && argc == 2) {
        // The runtime root's table, for the scripts and the administrator.
        std::fputs(RootLayoutListing(RuntimeRootPartyNames(RuntimeRootPath())).c_str(), stdout);
        return 0;
    }
    if (cmd == "shutdown" && argc == 2) {
        ShutdownAllServices();
        return 0;
    }
    return Usage();
}
