// A data source read straight from the ODBC files the engine was started with (ODBCINI,
// ~/.odbc.ini, ODBCSYSINI's odbc.ini). The driver manager keeps what it once found
// missing for the life of the process, so a data source added to odbc.ini after a
// request asked for it would stay "not found" until a restart; the engine then connects
// with the entry as it is in the file now. So it does for a data source edited while it runs:
// the files' reader the drivers call keeps what it read while a driver stays loaded, so a
// connect by name would still lead where the entry used to.
#pragma once

#include <string>

// The entry the driver manager connects a data source name to when no file defines the name.
inline constexpr const char* kOdbcDefaultDataSource = "Default";

// The connection string of the entry [dataSource] ("DRIVER={...};Key={value};...", with
// UID and PWD when user is not empty), or "" when no file has such an entry or it names
// no driver.
std::string OdbcFileConnectionString(const std::string& dataSource, const std::string& user,
                                     const std::string& password);

// What decides where a connection to the data source leads, as the ODBC files hold it now:
// the file that defines it, every key and value of its entry, and those of the driver entry it
// names in odbcinst.ini, in one text; "" when no file defines it. Two texts differ when an
// edit could make a new connection lead elsewhere.
std::string OdbcDataSourceDefinition(const std::string& dataSource);
