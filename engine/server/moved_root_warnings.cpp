/*
 * Builds warning text for settings that name a folder outside a given runtime root: two ODBC
 * environment variables as this process holds them, and the logging folder from the settings
 * store. Every check goes through Outside, and each warning line carries its own remedy, so a
 * caller can join the returned strings as they are.
 */
#include "engine/server/moved_root_warnings.h"

#include "platform/odbc_files.h"
#include "platform/path_util.h"
#include "platform/process_environment.h"
#include "platform/win32_error.h"
#include "support/registry.h"

namespace plat = tessaro::platform;

namespace {

// An empty path counts as inside, so an unset variable or setting gives no warning.
bool Outside(const std::string& path, const std::string& root) {
    return !path.empty() && !plat::PathLiesWithin(path, root);
}

}  // namespace

std::string OdbcOutsideRootWarnings(const std::string& root) {
    const std::string drivers = plat::EnvironmentValue(plat::kOdbcSystemFolderVariable);
    const std::string sources = plat::EnvironmentValue(plat::kOdbcIniVariable);
    const std::string remedy = " After a move of the runtime root, set ODBCSYSINI to " + root + "/odbc and ODBCINI to " +
                               root + "/odbc/odbc.ini (or unset both) and install again.\n";
    // The two checks are independent: with both variables outside, the text holds two lines, each
    // ending in the same remedy.
    std::string text;
    if (Outside(drivers, root))
        text += "Warning: ODBCSYSINI names " + drivers + ", outside the runtime root " + root +
                ": the service takes its ODBC drivers (odbcinst.ini) from there." + remedy;
    if (Outside(sources, root))
        text += "Warning: ODBCINI names " + sources + ", outside the runtime root " + root +
                ": the service takes its data sources from there." + remedy;
    return text;
}

std::string LogFolderOutsideRootWarning(const std::string& root) {
    std::string folder;
    // A failed read and a folder inside the root both give the empty string, so the caller cannot
    // tell them apart.
    if (ReadTessaroSettingChecked("Logging", "LogFilePath", &folder) != plat::ERROR_SUCCESS || !Outside(folder, root))
        return {};
    return "Warning: Logging\\LogFilePath names " + folder + ", outside the runtime root " + root +
           ": the logs go there, or, where the service's account may not write, to " + root +
           "/windows. After a move of the runtime root, point it at the root's own log folder: tsreg set "
           "'HKEY_LOCAL_MACHINE\\" + std::string(kTessaroRegistryRoot) + "\\Logging' LogFilePath " + root + "/log\n";
}
