// What -INSTALL warns of: a setting the service will go by that names a folder outside the
// runtime root being installed. After the root was moved, such a setting still names the old
// one: ODBC variables from a shell set up for it leave every data source missing, and a log
// folder of it takes the logs elsewhere (or, once it is gone, to the fallback folder).
#pragma once

#include <string>

// One line for each of ODBCSYSINI and ODBCINI, as this process holds them (what -INSTALL
// records), that names something outside root; "" when neither does.
std::string OdbcOutsideRootWarnings(const std::string& root);

// The line when Logging\LogFilePath names a folder outside root; "" when it does not, or is
// not set, or cannot be read.
std::string LogFolderOutsideRootWarning(const std::string& root);
