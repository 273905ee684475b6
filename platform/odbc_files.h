// Where the ODBC driver manager finds its configuration, as the engine's process sees it.
#pragma once

#include <string>
#include <vector>

namespace tessaro::platform {

// The environment values the files below are named by.
inline constexpr const char* kOdbcIniVariable = "ODBCINI";
inline constexpr const char* kOdbcSystemFolderVariable = "ODBCSYSINI";
inline constexpr const char* kUserHomeVariable = "HOME";

// The files that define data sources, in the order the driver manager searches them:
// $ODBCINI, ~/.odbc.ini, then odbc.ini in $ODBCSYSINI (or /etc).
std::vector<std::string> OdbcDataSourceFiles();

// The files the driver manager reads data sources from, as it reads them: the user's file
// ($ODBCINI, else ~/.odbc.ini; "" without either) and the system's (odbc.ini in $ODBCSYSINI,
// or /etc).
std::string OdbcUserDataSourceFile();
std::string OdbcSystemDataSourceFile();

// odbcinst.ini in $ODBCSYSINI (or /etc): the drivers.
std::string OdbcDriversFile();

// Every file the driver manager reads a data source or a driver from: OdbcDataSourceFiles(),
// then OdbcDriversFile().
std::vector<std::string> OdbcConfigurationFiles();
// The same files for a process started with the environment given (NAME=VALUE entries).
std::vector<std::string> OdbcConfigurationFilesOf(const std::vector<std::string>& environment);

}  // namespace tessaro::platform
