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

}  // namespace tessaro::platform
