/*
 * Turns ODBC diagnostics into CWebODBCException objects: the title names the SQLSTATE, and the
 * detail carries the driver's message and a hint. InstallEngineErrorPolicy makes SqlStateHints the
 * handler of an ODBC object, and the handler builds title and detail through ODBCErrorTitle and
 * ODBCErrorDetail. DataSourceNotFoundError builds the same shape for IM002 without asking the
 * driver manager.
 */
#include "database/access/odbc_error_page.h"

#include "database/odbc/odbc_sqlstate.h"
#include "database/odbc/sqlstate_texts.h"
#include "platform/odbc_files.h"
#include "platform/process_environment.h"
#include "support/web_exception.h"

namespace {

std::string Text(const unsigned char* text) {
    // A null pointer from the library becomes an empty string instead of being read.
    return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

}  // namespace

CWebMessage DataSourceNotFoundHint() {
    namespace plat = tessaro::platform;
    const std::string user = plat::OdbcUserDataSourceFile();
    const bool userNamed = !plat::EnvironmentValue(plat::kOdbcIniVariable).empty();
    const bool systemNamed = !plat::EnvironmentValue(plat::kOdbcSystemFolderVariable).empty();
    CWebMessage hint(
        "<B>Hint</B>: In order to use ODBC data sources with Tessaro you must create the data source "
        "as a section of an odbc.ini file the engine reads: ");
    // The user file is named only when it has a path, and the marks say which file an environment
    // variable chose. For example, with ODBCINI set the text reads "<user file> (ODBCINI) or
    // <system file>".
    if (!user.empty()) {
        hint += user;
        hint += userNamed ? CWebMessage(" (ODBCINI) or ") : CWebMessage(" or ");
    }
    hint += plat::OdbcSystemDataSourceFile();
    if (systemNamed) hint += CWebMessage(" (in ODBCSYSINI)");
    hint += CWebMessage(", with its driver in ") + plat::OdbcDriversFile() +
            ". The engine service takes ODBCINI and ODBCSYSINI from the environment of tsengine -INSTALL.<P>";
    return hint;
}

CWebODBCException* DataSourceNotFoundError() {
    static constexpr const char* kState = "IM002";
    static constexpr const char* kMessage =
        "[unixODBC][Driver Manager]Data source name not found and no default driver specified";
    return new CWebODBCException(ODBCErrorTitle(kState), ODBCErrorDetail(kState, kMessage));
}

CWebMessage ChooseSqlStateHint(const std::string& sqlState, const std::string& message) {
    // Checks run in order and the first match wins; only the first looks at the state, the rest
    // search the message text.
    if (sqlState == "07001") return kHintMissingField;
    if (message.find("file already in use") != std::string::npos) return kHintExclusiveMode;
    if (message.find("'(unknown)'") != std::string::npos) return kHintMovedDataSource;
    if (message.find("source name not found") != std::string::npos) return DataSourceNotFoundHint();
    return {};
}

CWebMessage ODBCErrorTitle(const std::string& sqlState) {
    // Drivers answer in ODBC 3 or their own states; the texts are kept by ODBC 2 state.
    char odbc2[6];
    std::string text = GetSqlStateText(tessaro::database::Odbc2SqlState(sqlState.c_str(), odbc2));
    return CWebMessage("ODBC Error Code = ") + sqlState + " (" + text + ")";
}

CWebMessage ODBCErrorDetail(const std::string& sqlState, const std::string& message) {
    return CWebMessage::Value(message) + "<P>" + ChooseSqlStateHint(sqlState, message);
}

void SqlStateHints(short, unsigned char* sqlState, long, unsigned char* message, odbcBASE*) {
    std::string state = Text(sqlState), text = Text(message);
    throw new CWebODBCException(ODBCErrorTitle(state), ODBCErrorDetail(state, text));
}

void InstallEngineErrorPolicy(odbcBASE& object) {
    object.AutoRetrieve(1);
    object.AutoReport(1);
    object.SetErrHandler(SqlStateHints);
}
