#include "platform/odbc_files.h"

#include "platform/process_environment.h"

namespace tessaro::platform {

namespace {

std::string SystemFolder() {
    std::string sys = EnvironmentValue(kOdbcSystemFolderVariable);
    return sys.empty() ? std::string("/etc") : sys;
}

}  // namespace

std::vector<std::string> OdbcDataSourceFiles() {
    std::vector<std::string> files;
    if (std::string ini = EnvironmentValue(kOdbcIniVariable); !ini.empty()) files.push_back(ini);
    if (std::string home = EnvironmentValue(kUserHomeVariable); !home.empty()) files.push_back(home + "/.odbc.ini");
    files.push_back(OdbcSystemDataSourceFile());
    return files;
}

std::string OdbcUserDataSourceFile() {
    if (std::string ini = EnvironmentValue(kOdbcIniVariable); !ini.empty()) return ini;
    std::string home = EnvironmentValue(kUserHomeVariable);
    return home.empty() ? std::string() : home + "/.odbc.ini";
}

std::string OdbcSystemDataSourceFile() {
    return SystemFolder() + "/odbc.ini";
}

std::string OdbcDriversFile() {
    return SystemFolder() + "/odbcinst.ini";
}

}  // namespace tessaro::platform
