/*
 * Builds the paths of the ODBC configuration files from environment variables, either the running
 * process's or a given list of NAME=VALUE entries. Every public function goes through one lookup
 * function (ValueOf), so both kinds of environment get the same search order: the data-source
 * files first, then odbcinst.ini in the system folder.
 */
#include "platform/odbc_files.h"

#include <functional>

#include "platform/process_environment.h"

namespace tessaro::platform {

namespace {

// A variable's value in some environment ("" when unset).
using ValueOf = std::function<std::string(const char*)>;

std::string ProcessValue(const char* name) {
    return EnvironmentValue(name);
}

// An empty ODBCSYSINI counts as unset, so it falls back to /etc.
std::string SystemFolder(const ValueOf& value) {
    std::string sys = value(kOdbcSystemFolderVariable);
    return sys.empty() ? std::string("/etc") : sys;
}

std::vector<std::string> DataSourceFiles(const ValueOf& value) {
    std::vector<std::string> files;
    // An unset ODBCINI or HOME drops its entry, while the system odbc.ini is always last; with
    // only HOME=/home/a set this gives /home/a/.odbc.ini, then /etc/odbc.ini.
    if (std::string ini = value(kOdbcIniVariable); !ini.empty()) files.push_back(ini);
    if (std::string home = value(kUserHomeVariable); !home.empty()) files.push_back(home + "/.odbc.ini");
    files.push_back(SystemFolder(value) + "/odbc.ini");
    return files;
}

std::vector<std::string> ConfigurationFiles(const ValueOf& value) {
    std::vector<std::string> files = DataSourceFiles(value);
    files.push_back(SystemFolder(value) + "/odbcinst.ini");
    return files;
}

}  // namespace

std::vector<std::string> OdbcDataSourceFiles() {
    return DataSourceFiles(ProcessValue);
}

std::string OdbcUserDataSourceFile() {
    // Unlike DataSourceFiles this gives one user file: a set ODBCINI hides ~/.odbc.ini.
    if (std::string ini = EnvironmentValue(kOdbcIniVariable); !ini.empty()) return ini;
    std::string home = EnvironmentValue(kUserHomeVariable);
    return home.empty() ? std::string() : home + "/.odbc.ini";
}

std::string OdbcSystemDataSourceFile() {
    return SystemFolder(ProcessValue) + "/odbc.ini";
}

std::string OdbcDriversFile() {
    return SystemFolder(ProcessValue) + "/odbcinst.ini";
}

std::vector<std::string> OdbcConfigurationFiles() {
    return ConfigurationFiles(ProcessValue);
}

std::vector<std::string> OdbcConfigurationFilesOf(const std::vector<std::string>& environment) {
    return ConfigurationFiles([&environment](const char* name) {
        // The '=' in the prefix keeps ODBCINI from matching an ODBCINIX entry; rfind at 0 is a
        // prefix test, and the first matching entry wins over any later duplicate.
        const std::string prefix = std::string(name) + "=";
        for (const std::string& entry : environment)
            if (entry.rfind(prefix, 0) == 0) return entry.substr(prefix.size());
        return std::string();
    });
}

}  // namespace tessaro::platform
