#include "platform/service/service_install.h"
#include "platform/system_calls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_ops.h"
#include "platform/home.h"
#include "platform/odbc_files.h"
#include "platform/opened_folder.h"
#include "platform/process_environment.h"
#include "platform/program_path.h"
#include "platform/request_socket.h"
#include "platform/service/runtime_root_layout.h"
#include "platform/service/runtime_root_registry.h"
#include "platform/win32_error.h"

namespace tessaro::platform {

namespace {

constexpr const char* kOdbcFolder = "odbc";
constexpr const char* kSystemDrivers = "/etc/odbcinst.ini";

// One ODBC file of the root's, made when missing with the table's owner and mode (for a
// developer's own root, its owner's alone). False with the reason.
bool MakeOdbcFile(int folder, const char* name, const std::string& text, const PreparedServiceInstall& prepared,
                  std::string* error) {
    const RootLayoutEntry& row = *RootLayoutFor(std::string(kOdbcFolder) + "/" + name);
    const int fd = SystemCalls().openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) return true;
        *error = prepared.root + "/" + kOdbcFolder + "/" + name + ": " + ErrorNumberText(Win32LastErrno());
        return false;
    }
    long result = WriteAll(fd, text.data(), text.size());
    const RootPartyIds ids{prepared.account.uid, prepared.account.gid, prepared.webGroupId};
    if (result == ERROR_SUCCESS && prepared.asRoot &&
        SystemCalls().fchown(fd, RootRowOwner(row, ids), RootRowGroup(row, ids)) != 0)
        result = Win32LastErrno();
    const mode_t mode = prepared.asRoot ? row.mode : DeveloperRootCredentialsMode(row.path);
    if (result == ERROR_SUCCESS && SystemCalls().fchmod(fd, mode) != 0)
        result = Win32LastErrno();
    SystemCalls().close(fd);
    if (result != ERROR_SUCCESS) *error = prepared.root + "/" + kOdbcFolder + "/" + name + ": " + ErrorNumberText(result);
    return result == ERROR_SUCCESS;
}

// The service's ODBC files, when the installation names the root's own: the data sources, and
// the drivers (a copy of the system's to begin with). Root makes them in its folder odbc/,
// which the placement made; anyone else in its own root.
bool MakeOdbcFiles(PreparedServiceInstall& prepared, std::string* error) {
    const std::string folderPath = prepared.root + "/" + kOdbcFolder;
    if (EnvironmentValue(kOdbcSystemFolderVariable) != folderPath) return true;
    const OpenedFolder root = OpenedFolder::AtPath(prepared.root);
    if (!prepared.asRoot) SystemCalls().mkdirat(root.fd(), kOdbcFolder, DeveloperRootCredentialsMode(kOdbcFolder));
    const OpenedFolder folder = OpenedFolder::At(root.fd(), kOdbcFolder);
    if (!folder || (prepared.asRoot && !folder.OnlyRootMayChangeIt())) {
        *error = folderPath + " is not a folder of the runtime root's own";
        return false;
    }
    std::string drivers;
    if (ReadWholeFile(kSystemDrivers, &drivers) != ERROR_SUCCESS) drivers = "; ODBC odbcinst.ini\n";
    const struct {
        const char* name;
        std::string text;
        const char* what;
    } files[] = {{"odbcinst.ini", drivers, "drivers"}, {"odbc.ini", "; ODBC odbc.ini\n", "data sources"}};
    for (const auto& file : files) {
        struct stat st {};
        if (SystemCalls().fstatat(folder.fd(), file.name, &st, AT_SYMLINK_NOFOLLOW) == 0) continue;
        if (!MakeOdbcFile(folder.fd(), file.name, file.text, prepared, error)) return false;
        prepared.made += "Made " + folderPath + "/" + file.name + ": the service's ODBC " + file.what +
                         " go there (readable by the account '" + prepared.account.name + "' only).\n";
    }
    return true;
}

// A name useradd takes as an account's, and never as one of its options.
bool PlainAccountName(const std::string& name) {
    if (name.empty() || name.size() > 32 || !(name[0] >= 'a' && name[0] <= 'z')) return false;
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
    return true;
}

}  // namespace

bool PrepareServiceInstall(const std::string& program, const ServiceInstallRequest& request,
                           PreparedServiceInstall& prepared, std::string* error) {
    prepared = PreparedServiceInstall{};
    prepared.root = RuntimeRootPath();
    prepared.asRoot = ::geteuid() == 0;
    auto refuse = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    // The programs are copied from beside this one: without its own path the install would
    // take whatever the working folder holds.
    long pathError = ERROR_SUCCESS;
    const std::string ownPath = ProgramPath(&pathError);
    if (ownPath.empty())
        return refuse("Error attempting to determine module file name (" + ErrorNumberText(pathError) + ")");
    if (prepared.asRoot) {
        const std::string name = request.account.empty() ? kDefaultServiceAccount : request.account;
        // The account named is made when missing too: a root of an account of its own is the
        // usual way to place a second one (scripts/install asks for a name there). Only under a
        // plain name that no group has, so that no group's members come to share its files.
        std::string why;
        AccountIdentity present;
        gid_t group = 0;
        if (!request.account.empty() && !LookUpAccount(name, present) &&
            (!PlainAccountName(name) || LookUpGroup(name, group)))
            return refuse("there is no account '" + name + "', and none is made under that name (" +
                          (PlainAccountName(name) ? "a group of that name exists, whose members would share its files"
                                                  : "not a plain name: lower-case letters, digits, '_' and '-', "
                                                    "beginning with a letter, at most 32") +
                          "): name another with -ACCOUNT, or make it first");
        if (!EnsureSystemAccount(name, TESSARO_DEFAULT_HOME, &prepared.accountMade, &why)) return refuse(why);
        if (!LookUpAccount(name, prepared.account))
            return refuse("there is no account '" + name + "' (name an existing one with -ACCOUNT)");
        if (prepared.account.uid == 0)
            return refuse("the service is never installed to run as root (name another account with -ACCOUNT)");
        prepared.webGroup = request.webGroup.empty() ? kDefaultWebGroup : request.webGroup;
        if (!LookUpGroup(prepared.webGroup, prepared.webGroupId))
            return refuse("there is no group '" + prepared.webGroup +
                          "' for the web server (name the web server's group with -WEBGROUP)");
    } else {
        if (!LookUpAccountById(::geteuid(), prepared.account))
            return refuse("this process's user (uid " + std::to_string(::geteuid()) + ") is no account");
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
    // A root installed afresh (the recipe's /var/lib/tessaro) is made here: a developer's own
    // as a program makes it where it starts; as root, by the placement below.
    if (!prepared.asRoot) {
        PrepareDeveloperRoot();
        struct stat st {};
        const long error = SystemCalls().stat(prepared.root.c_str(), &st) != 0 ? Win32LastErrno()
                           : !S_ISDIR(st.st_mode)                               ? ERROR_ALREADY_EXISTS
                                                                                : ERROR_SUCCESS;
        if (error != ERROR_SUCCESS)
            return refuse("the runtime root " + prepared.root + " could not be made (" + ErrorNumberText(error) + ")");
    }
    // The root is placed before anything is installed into it: nobody else may then swap what
    // root works in, and nothing another account wrote is taken for root's.
    if (prepared.asRoot &&
        !GiveRuntimeRoot(prepared.root, prepared.account, prepared.webGroupId, &why, &prepared.placement))
        return refuse("the runtime root could not be placed for the account '" + prepared.account.name + "': " + why);
    // Listed with its account, so that the gate of every other root of that account keeps its
    // private folders from their templates.
    if (prepared.asRoot && !RecordPlacedRoot(prepared.root, prepared.account.name, &why))
        return refuse("the runtime root could not be listed among the roots of the account '" +
                      prepared.account.name + "': " + why);
    if (!InstallRuntimePrograms(ownPath.substr(0, ownPath.rfind('/') + 1), prepared.root, prepared.asRoot, prepared.webGroupId,
                                prepared.programs, &why))
        return refuse("the programs could not be installed into " + prepared.root + "/bin: " + why);
    if (!MakeOdbcFiles(prepared, &why)) return refuse("the service's ODBC files could not be made: " + why);
    prepared.binaryPath = prepared.programs.binFolder + "/" + program;
    return true;
}

void FinishServiceInstall(PreparedServiceInstall& prepared) {
    if (!prepared.asRoot) return;
    RootPlacement again;
    GiveRuntimeRoot(prepared.root, prepared.account, prepared.webGroupId, nullptr, &again);
    if (prepared.placement.asideFolder.empty()) prepared.placement.asideFolder = again.asideFolder;
    prepared.placement.setAside.insert(prepared.placement.setAside.end(), again.setAside.begin(), again.setAside.end());
    prepared.placement.reasons.insert(again.reasons.begin(), again.reasons.end());
    prepared.placement.stopped.insert(prepared.placement.stopped.end(), again.stopped.begin(), again.stopped.end());
    prepared.placement.ended.insert(prepared.placement.ended.end(), again.ended.begin(), again.ended.end());
}

std::string DescribeRootChanges(const PreparedServiceInstall& prepared) {
    const std::string aside = DescribeRootPlacement(prepared.root, prepared.placement);
    return prepared.made + aside + (aside.empty() ? "" : "\n");
}

std::string DescribeServiceInstall(const std::string& serviceName, const PreparedServiceInstall& prepared) {
    std::string text = "Installed the service '" + serviceName + "': it runs " + prepared.binaryPath +
                       " as the account '" + prepared.account.name + "'" +
                       (prepared.accountMade ? " (made now: a system account without a login shell)" : "") + ".";
    // Which files changed, by name: a reinstall that changed one program says which.
    std::string placed;
    for (const std::string& name : prepared.programs.placed) placed += (placed.empty() ? ": " : ", ") + name;
    text += " The programs are in " + prepared.programs.binFolder + " (" +
            std::to_string(prepared.programs.installed) + " put in place" + placed + "; " +
            std::to_string(prepared.programs.unchanged) + " unchanged).";
    if (prepared.asRoot)
        text += " The runtime root " + prepared.root + " is root's, and so is what root runs and reads there; the "
                "account's state lies in folders of its own (state/, run/, log/, ...), and the web server's group '" +
                prepared.webGroup + "' may connect to " + RequestSocketPath() +
                " and read the services' state, and write nothing else of it.";
    return text;
}

}  // namespace tessaro::platform
