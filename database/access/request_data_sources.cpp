/*
 * Keeps the pooled connections one request uses, one per data-source login, and runs the template
 * tags' transaction, isolation and identifier questions on them. The first use of a login takes an
 * open connection from the pool and records it in m_connections, and every later call for an equal
 * login reuses that entry. A transaction goes through the pooled connection's statement
 * transactions on SQLite and through the driver's autocommit switch elsewhere. ReleaseConnections
 * hands every entry back to the pool, and the destructor closes any entry still held. A small
 * table maps TSTRANSACTION isolation names to ODBC bit values, in both directions.
 */
#include "database/access/request_data_sources.h"

#include "database/access/connection_pool.h"
#include "database/access/pooled_connection.h"
#include "database/odbc/odbc_connect.h"
#include "support/registry.h"
#include "support/text_helpers.h"
#include "support/web_exception.h"

namespace {

struct IsolationName {
    const char* name;
    unsigned long level;
};

// Each level is a distinct single bit and none is 0, so 0 can serve as "not found" in both
// lookups.
const IsolationName kIsolationNames[] = {
    {"READ_UNCOMMITTED", SQL_TXN_READ_UNCOMMITTED},
    {"READ_COMMITTED", SQL_TXN_READ_COMMITTED},
    {"REPEATABLE_READ", SQL_TXN_REPEATABLE_READ},
    {"SERIALIZABLE", SQL_TXN_SERIALIZABLE},
    {"VERSIONING", 16},  // SQL_TXN_VERSIONING, dropped from the ODBC 3 headers
};

// Registry section of one data source, e.g. "Sales" gives "DataSources\Sales".
std::string DataSourceSection(const std::string& dataSource) {
    return "DataSources\\" + dataSource;
}

// A 32-bit SQLGetInfo answer; preset when the driver writes less or fails.
SQLRETURN GetInfoValue(odbcCONNECT* connect, SQLUSMALLINT infoType, SQLUINTEGER& value) {
    // No length pointer is passed, so the caller's preset value stays when the driver writes
    // nothing; callers treat only SQL_ERROR as failure.
    return SQLGetInfo(connect->GetHdbc(), infoType, &value, sizeof value, nullptr);
}

// A text SQLGetInfo answer read into a buffer of the given size.
std::string GetInfoText(odbcCONNECT* connect, unsigned short infoType, short size) {
    // The zero fill makes a driver that writes nothing give "", and the forced last zero keeps a
    // truncated answer terminated, so a size of 10 yields at most 9 characters.
    std::vector<char> buffer(static_cast<std::size_t>(size), '\0');
    short length = 0;
    connect->GetInfoString(infoType, buffer.data(), size, &length);
    buffer.back() = '\0';
    return buffer.data();
}

}  // namespace

unsigned long IsolationLevelFromName(const std::string& name) {
    // Upper-casing lets "serializable" match the "SERIALIZABLE" row.
    std::string upper = UpperCopy(name);
    for (const IsolationName& row : kIsolationNames)
        if (upper == row.name) return row.level;
    return 0;
}

std::string IsolationLevelName(unsigned long level) {
    // Only exact single values match; a combination such as 3 gives "".
    for (const IsolationName& row : kIsolationNames)
        if (level == row.level) return row.name;
    return std::string();
}

CRequestDataSources::CRequestDataSources(CRegistrySettings* settings, ConnectionPool* pool)
    : m_settings(settings), m_pool(pool) {}

CRequestDataSources::~CRequestDataSources() {
    // With nothing held there is nothing to release. Otherwise every entry is closed rather than
    // pooled, and any failure is swallowed because a destructor must not throw.
    if (m_connections.empty()) return;
    try {
        ReleaseConnections(true);
    } catch (CException* e) {
        e->Delete();
    } catch (...) {
    }
}

PooledConnection* CRequestDataSources::GetPooledConnection(const CDataSourceLogin& login) {
    // Linear search: a request holds few connections, and equal logins share one entry.
    for (PooledConnection* entry : m_connections)
        if (SameDataSourceLogin(entry->GetKey(), login)) return entry;
    ConnectionPool* pool = m_pool;
    if (!pool)
        throw new CWebException("Error attempting to retrieve connection for data source.",
                                "The connection pool has not been created.");
    // Reserving first means the push_back after the pool hands out an entry cannot throw, so that
    // entry is always recorded and later released.
    m_connections.reserve(m_connections.size() + 1);
    PooledConnection* entry = pool->GetOpenConnection(login, m_runLogOn);
    m_connections.push_back(entry);
    return entry;
}

odbcCURSOR* CRequestDataSources::AllocCursor(const CDataSourceLogin& login) {
    return GetPooledConnection(login)->AllocCursor();
}

odbcSTMT* CRequestDataSources::AllocStmt(const CDataSourceLogin& login) {
    return GetPooledConnection(login)->AllocStmt();
}

void CRequestDataSources::FreeCursor(odbcCURSOR* cursor) {
    // A cursor that belongs to no entry is ignored.
    for (PooledConnection* entry : m_connections)
        if (entry->FreeCursor(cursor)) return;
}

odbcCONNECT* CRequestDataSources::GetConnect(const CDataSourceLogin& login) {
    return GetPooledConnection(login)->GetConnect();
}

void CRequestDataSources::ReleaseConnections(bool close) {
    std::vector<PooledConnection*> entries;
    // Swapping first leaves the request holding nothing even when a release throws below.
    entries.swap(m_connections);
    ConnectionPool* pool = m_pool;
    CException* first = nullptr;
    for (PooledConnection* entry : entries) {
        try {
            if (pool) {
                // The pool's answer is deleted here; delete on a null answer does nothing.
                delete pool->ReleaseConnection(entry, close);
            }
        } catch (CException* e) {
            // Only the first failure is kept to be rethrown; later ones are deleted so that each
            // still-held entry is handed back.
            if (first)
                e->Delete();
            else
                first = e;
        }
    }
    if (first) throw first;
}

void CRequestDataSources::CheckSQLAuthorization(const std::string& operation, const std::string& dataSource) {
    if (!m_settings) return;
    std::string section = DataSourceSection(dataSource);
    // AllowAllSQL defaults to 1, so a data source is unrestricted unless it is set to 0
    // explicitly.
    if (m_settings->GetNumber(section, "AllowAllSQL", 1) != 0) return;
    // The key is built in upper case, e.g. operation "insert" reads DISABLE_INSERT.
    if (m_settings->GetNumber(section, UpperCopy("DISABLE_" + operation), 0) == 0) return;
    throw new CWebException("SQL operation unauthorized.",
                            CWebMessage("The SQL operation ") + operation + " is unauthorized for the data source '" +
                                dataSource +
                                "'. To change SQL authorizations for data sources you should use the Tessaro "
                                "Administrator application. Here they are the values AllowAllSQL and DISABLE_" +
                                UpperCopy(operation) + " of the key DataSources\\" + dataSource +
                                ", set with tsreg (see README.md, section \"Administering the server\").",
                            "");
}

bool CRequestDataSources::SupportsTransactions(const CDataSourceLogin& login) {
    // Preset to 0, which is SQL_TC_NONE, so a driver that writes nothing counts as having no
    // transactions.
    SQLUINTEGER capable = 0;
    if (GetInfoValue(GetConnect(login), SQL_TXN_CAPABLE, capable) == SQL_ERROR) return false;
    return capable != SQL_TC_NONE;
}

void CRequestDataSources::BeginTransaction(const CDataSourceLogin& login) {
    PooledConnection* entry = GetPooledConnection(login);
    if (entry->TransactionsAreStatements()) {
        entry->BeginStatementTransaction();
        return;
    }
    // On other databases, turning autocommit off makes the driver's next statements form one
    // transaction, which Commit or RollBack ends.
    entry->GetConnect()->SetConnectOption(SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF);
}

void CRequestDataSources::CommitTransaction(const CDataSourceLogin& login) {
    PooledConnection* entry = GetPooledConnection(login);
    if (entry->TransactionsAreStatements()) {
        entry->CommitStatementTransaction();
    } else {
        odbcCONNECT* connect = entry->GetConnect();
        connect->Commit();
        // Autocommit goes back on after the commit, leaving the connection as a new holder would
        // expect it.
        connect->SetConnectOption(SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON);
    }
    RestoreDefaultIsolation(login);
}

void CRequestDataSources::RollbackTransaction(const CDataSourceLogin& login) {
    PooledConnection* entry = GetPooledConnection(login);
    if (entry->TransactionsAreStatements()) {
        // When the rollback throws, the isolation is not restored here; the entry is then marked
        // broken and is not pooled again.
        entry->RollbackStatementTransaction();
    } else {
        odbcCONNECT* connect = entry->GetConnect();
        connect->RollBack();
        connect->SetConnectOption(SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON);
    }
    RestoreDefaultIsolation(login);
}

void CRequestDataSources::SetIsolationLevel(const CDataSourceLogin& login, const std::string& name) {
    std::string trimmed = TrimmedCopy(name);
    if (trimmed.empty()) return;
    unsigned long level = IsolationLevelFromName(trimmed);
    // 0 is IsolationLevelFromName's answer for an unknown name.
    if (level == 0)
        throw new CWebException("ISOLATION specified for TSTRANSACTION not recognized.",
                                CWebMessage("The isolation level specified for your transaction (") + trimmed +
                                    ") is not known. The isolation levels are READ_UNCOMMITTED, READ_COMMITTED, "
                                    "REPEATABLE_READ, SERIALIZABLE and VERSIONING.",
                                "");
    ApplyIsolationLevel(login, level);
}

void CRequestDataSources::ApplyIsolationLevel(const CDataSourceLogin& login, unsigned long level) {
    PooledConnection* entry = GetPooledConnection(login);
    odbcCONNECT* connect = entry->GetConnect();
    unsigned long offered = connect->GetInfoUDWord(SQL_TXN_ISOLATION_OPTION);
    // A bit test against the driver's offered set: with 10 offered (2 and 8), asking for 4 gives 0
    // and throws.
    if ((offered & level) == 0)
        throw new CWebException(
            "ISOLATION specified for TSTRANSACTION not supported by data source.",
            CWebMessage("The isolation level specified for your transaction (") + IsolationLevelName(level) +
                ") is not supported by the ODBC data source which you are accessing. Please consult your "
                "driver's documentation to determine what isolation levels are supported.",
            "");
    // Noted before the option is set, so Reset restores the default even when setting the option
    // throws.
    entry->NoteIsolationChanged();
    connect->SetConnectOption(SQL_TXN_ISOLATION, level);
}

unsigned long CRequestDataSources::GetDefaultIsolation(const CDataSourceLogin& login) {
    SQLUINTEGER level = 0;
    // 0 tells RestoreDefaultIsolation that there is no default to go back to.
    if (GetInfoValue(GetConnect(login), SQL_DEFAULT_TXN_ISOLATION, level) == SQL_ERROR) return 0;
    return level;
}

void CRequestDataSources::RestoreDefaultIsolation(const CDataSourceLogin& login) {
    unsigned long level = GetDefaultIsolation(login);
    if (level == 0) return;
    // This also marks the isolation as changed, which the next line clears because the connection
    // is back at its default.
    ApplyIsolationLevel(login, level);
    GetPooledConnection(login)->NoteIsolationRestored();
}

std::string CRequestDataSources::GetIdentifierQuoteChar(const CDataSourceLogin& login) {
    return GetInfoText(GetConnect(login), SQL_IDENTIFIER_QUOTE_CHAR, 10);
}

std::string CRequestDataSources::GetQualifierSeparator(const CDataSourceLogin& login) {
    return GetInfoText(GetConnect(login), SQL_QUALIFIER_NAME_SEPARATOR, 255);
}

unsigned long CRequestDataSources::GetQualifierLocation(const CDataSourceLogin& login) {
    SQLUINTEGER location = 5000;
    // Only SQL_ERROR falls back to SQL_QL_START; any other answer returns what the driver wrote,
    // or the preset when it wrote nothing.
    if (GetInfoValue(GetConnect(login), SQL_QUALIFIER_LOCATION, location) == SQL_ERROR) return SQL_QL_START;
    return location;
}

long CRequestDataSources::WriteSQLInfo() const {
    // Without settings, the default 1 applies.
    return m_settings ? m_settings->GetNumber("Debug", "WriteSQLInfo", 1) : 1;
}
