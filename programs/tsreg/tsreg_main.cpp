// tsreg: administers the registry store.
//   tsreg [-m MACHINE] get KEY NAME | set KEY NAME VALUE | del KEY NAME | delkey KEY
//                      | list KEY | export KEY | import FILE|- | newmachine NAME
// KEY is a full path such as HKEY_LOCAL_MACHINE\SOFTWARE\Brendlow\Tessaro\CurrentVersion\Server.
// export/import use the text form of platform/reg_text_format.h; import applies the whole
// file, or nothing when a line is bad or a write fails.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/error_words.h"
#include "platform/home.h"
#include "platform/reg_commands.h"
#include "platform/service/runtime_root_owner.h"
#include "platform/win32_error.h"
#include "support/web_server_settings.h"

using namespace tessaro::platform;

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: tsreg [-m MACHINE] get KEY NAME\n"
                 "       tsreg [-m MACHINE] set KEY NAME VALUE\n"
                 "       tsreg [-m MACHINE] del KEY NAME\n"
                 "       tsreg [-m MACHINE] delkey KEY\n"
                 "       tsreg [-m MACHINE] list KEY\n"
                 "       tsreg [-m MACHINE] export KEY\n"
                 "       tsreg [-m MACHINE] import FILE|-\n"
                 "       tsreg newmachine NAME\n");
    return 2;
}

// Writes what the command printed and its message; the command's status.
int Finish(const RegCommandResult& result, bool changedLocalStore = false) {
    // The web server's account, which may not read the store, learns what it needs of it from
    // what is published, kept current by every change.
    const long published = changedLocalStore ? PublishWebServerSettings() : ERROR_SUCCESS;
    std::fwrite(result.output.data(), 1, result.output.size(), stdout);
    std::fflush(stdout);
    if (!result.message.empty()) std::fprintf(stderr, "tsreg: %s\n", result.message.c_str());
    // Only a runtime root placed for a service account has the folder they are published in.
    if (result.status == 0 && published != ERROR_SUCCESS && published != ERROR_PATH_NOT_FOUND)
        std::fprintf(stderr,
                     "tsreg: the settings the web server's gateway reads could not be published in %s/%s "
                     "(error %s)\n",
                     RuntimeRootPath().c_str(), kWebServerSettingsFolder, ErrorNumberWithWords(published).c_str());
    return result.status;
}

int Import(const RegCommands& registry, const std::string& file, const std::string& machine) {
    const bool local = machine.empty();
    if (file == "-") return Finish(registry.Import(std::cin, file), local);
    std::ifstream in(file);
    if (!in) {
        std::fprintf(stderr, "tsreg: cannot open %s\n", file.c_str());
        return 1;
    }
    return Finish(registry.Import(in, file), local);
}

}  // namespace

int main(int argc, char** argv) {
    // Run by root on a runtime root that belongs to the service account, it works as that
    // account: a store it made or changed must stay the engine's to write.
    GiveUpRootForRuntimeRoot();
    PrepareDeveloperRoot();
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string machine;
    if (args.size() >= 2 && (args[0] == "-m" || args[0] == "--machine")) {
        machine = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty()) return Usage();
    const RegCommands registry(machine);
    const std::string& cmd = args[0];
    if (cmd == "get" && args.size() == 3) return Finish(registry.Get(args[1], args[2]));
    const bool local = machine.empty();
    if (cmd == "set" && args.size() == 4) return Finish(registry.Set(args[1], args[2], args[3]), local);
    if (cmd == "del" && args.size() == 3) return Finish(registry.Delete(args[1], args[2]), local);
    if (cmd == "delkey" && args.size() == 2) return Finish(registry.DeleteKey(args[1]), local);
    if (cmd == "list" && args.size() == 2) return Finish(registry.List(args[1]));
    if (cmd == "export" && args.size() == 2) return Finish(registry.Export(args[1]));
    if (cmd == "import" && args.size() == 2) return Import(registry, args[1], machine);
    if (cmd == "newmachine" && args.size() == 2) return Finish(RegCommands::CreateMachine(args[1]));
    return Usage();
}
