/*
 * Prepares a service install by choosing the account and web group, making the runtime root,
 * placing it for the account and copying the programs into its bin folder, then phrases the report
 * of what was done. The effective user decides the path: as root, an unnamed account means the
 * default one, made when missing, while a named one must already exist, and neither may have uid
 * 0, and the web group must exist. Otherwise the account is the process's own, and naming another
 * account or any web group is refused. FinishServiceInstall gives the runtime root away once more,
 * as root only, after the caller's own install steps.
 */
#include "platform/service_install.h"

#include <unistd.h>

#include "platform/home.h"
#include "platform/program_path.h"
#include "platform/request_socket.h"
#include "platform/runtime_root_owner.h"
#include "platform/win32_error.h"

namespace tessaro::platform {

bool PrepareServiceInstall(const std::string& program, const ServiceInstallRequest& request,
                           PreparedServiceInstall& prepared, std::string* error) {
    // Reset first, so nothing from an earlier use of prepared survives into a refused or partial
    // result.
    prepared = PreparedServiceInstall{};
    prepared.root = RuntimeRootPath();
    // The effective user decides, so a set-user-id root program counts as root.
    prepared.asRoot = ::geteuid() == 0;
    auto refuse = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (prepared.asRoot) {
        const std::string name = request.account.empty() ? kDefaultServiceAccount : request.account;
        if (request.account.empty()) {
            std::string why;
            // Only the default account is made; a named account has to exist already, which the
            // lookup below checks.
            if (!EnsureSystemAccount(name, TESSARO_DEFAULT_HOME, &prepared.accountMade, &why)) return refuse(why);
        }
        if (!LookUpAccount(name, prepared.account))
            return refuse("there is no account '" + name + "' (name an existing one with -ACCOUNT)");
        // Refused even when the name is not "root": any account whose uid is 0 is refused.
        if (prepared.account.uid == 0)
            return refuse("the service is never installed to run as root (name another account with -ACCOUNT)");
        prepared.webGroup = request.webGroup.empty() ? kDefaultWebGroup : request.webGroup;
        if (!LookUpGroup(prepared.webGroup, prepared.webGroupId))
            return refuse("there is no group '" + prepared.webGroup +
                          "' for the web server (name the web server's group with -WEBGROUP)");
    } else {
        if (!LookUpAccountById(::geteuid(), prepared.account))
            return refuse("this process's user (uid " + std::to_string(::geteuid()) + ") is no account");
        // Naming one's own account is allowed; only a different name is refused.
        if (!request.account.empty() && request.account != prepared.account.name)
            return refuse("only root installs a service for another account than its own ('" + request.account +
                          "'); the service would run as '" + prepared.account.name + "'");
        if (!request.webGroup.empty())
            return refuse("only root gives the web server's group ('" + request.webGroup +
                          "') its way to the engine; installed by '" + prepared.account.name +
                          "', the service is reached by the web server only when it runs as '" +
                          prepared.account.name + "' too");
    }
    std::string why;
    // A root installed afresh (the recipe's /var/lib/tessaro) is made here; as root, it is given
    // away below.
    if (long error = EnsureDirectory(prepared.root); error != 0)
        return refuse("the runtime root " + prepared.root + " could not be made (" + ErrorNumberText(error) + ")");
    // The root folder is root's before anything is installed into it: nobody else may then
    // swap what root works in.
    if (prepared.asRoot && !GiveRuntimeRoot(prepared.root, prepared.account, prepared.webGroupId, &why))
        return refuse("the runtime root could not be placed for the account '" + prepared.account.name + "': " + why);
    // Fills prepared.programs with the bin folder and the counts and names that
    // DescribeServiceInstall reports.
    if (!InstallRuntimePrograms(ProgramDirectory(), prepared.root, prepared.asRoot, prepared.webGroupId,
                                prepared.programs, &why))
        return refuse("the programs could not be installed into " + prepared.root + "/bin: " + why);
    // The bin folder and the program's name joined by one slash, e.g. "R/bin" and "p" give
    // "R/bin/p".
    prepared.binaryPath = prepared.programs.binFolder + "/" + program;
    return true;
}

void FinishServiceInstall(const PreparedServiceInstall& prepared) {
    // Its result is not checked and no error is asked for; nothing is done when not installing as
    // root.
    if (prepared.asRoot) GiveRuntimeRoot(prepared.root, prepared.account, prepared.webGroupId, nullptr);
}

std::string DescribeServiceInstall(const std::string& serviceName, const PreparedServiceInstall& prepared) {
    std::string text = "Installed the service '" + serviceName + "': it runs " + prepared.binaryPath +
                       " as the account '" + prepared.account.name + "'" +
                       (prepared.accountMade ? " (made now: a system account without a login shell)" : "") + ".";
    // Which files changed, by name: a reinstall that changed one program says which.
    std::string placed;
    // The first name gets ": " before it and the rest ", ", so {"a", "b"} gives ": a, b" and an
    // empty list adds nothing.
    for (const std::string& name : prepared.programs.placed) placed += (placed.empty() ? ": " : ", ") + name;
    text += " The programs are in " + prepared.programs.binFolder + " (" +
            std::to_string(prepared.programs.installed) + " put in place" + placed + "; " +
            std::to_string(prepared.programs.unchanged) + " unchanged).";
    // This sentence about the root and the web group's access is added only for an install done as
    // root.
    if (prepared.asRoot)
        text += " The runtime root " + prepared.root + " is root's, and so is what root runs and reads there; the "
                "account's state lies in folders of its own (state/, run/, log/, ...), and the web server's group '" +
                prepared.webGroup + "' may connect to " + RequestSocketPath() +
                " and read the services' state, and write nothing else of it.";
    return text;
}

}  // namespace tessaro::platform
