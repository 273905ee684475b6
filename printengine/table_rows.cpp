// Reading a report's table: through ODBC (the statement comes only from the definition) or
// from a comma-separated text file beside the report.
#include <sql.h>
#include <sqlext.h>

#include <sstream>

#include "interfaces/print_api.h"
#include "printengine/print_job.h"
#include "printengine/report_file_read.h"

namespace tessaro::print {

namespace {

// With no SQL in the definition, the statement selects the listed fields from the named table; for
// example, fields {id, name} and table orders give "SELECT id, name FROM orders".
std::string StatementText(const TableDefinition& table) {
    if (!table.sql.empty()) return table.sql;
    std::string sql = "SELECT ";
    for (size_t i = 0; i < table.fields.size(); ++i) sql += (i ? ", " : "") + table.fields[i];
    return sql + " FROM " + table.table;
}

// Only the first diagnostic record is used, as "SQLSTATE: message", or an empty string when none
// can be fetched; the state buffer holds five characters plus the terminator.
std::string Diagnostic(SQLSMALLINT type, SQLHANDLE handle) {
    SQLCHAR state[6] = {0};
    SQLCHAR message[512] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length))) return {};
    return std::string(reinterpret_cast<char*>(state)) + ": " + reinterpret_cast<char*>(message);
}

// Columns of these SQL types are offered to ReadNumber; character, date and other types always
// stay text.
bool IsNumericType(SQLSMALLINT type) {
    switch (type) {
        case SQL_NUMERIC:
        case SQL_DECIMAL:
        case SQL_INTEGER:
        case SQL_SMALLINT:
        case SQL_FLOAT:
        case SQL_REAL:
        case SQL_DOUBLE:
        case SQL_BIGINT:
        case SQL_TINYINT:
            return true;
        default:
            return false;
    }
}

// A connection the engine opens itself when no private one was handed over.
class OwnConnection {
public:
    // Disconnects and frees only the handles Connect allocated, so an engine given its own
    // connection never closes it.
    ~OwnConnection() {
        if (m_dbc) {
            SQLDisconnect(m_dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
        }
        if (m_env) SQLFreeHandle(SQL_HANDLE_ENV, m_env);
    }
    // Allocates an ODBC 3 environment and a connection, then logs on with the server as the data
    // source name; any failure throws kErrLogOn.
    SQLHDBC Connect(const PrintJob::LogOn& logOn) {
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env)) ||
            !SQL_SUCCEEDED(
                SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)) ||
            !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc)))
            throw FormulaError(kErrLogOn, "The print engine could not start ODBC.");
        // SQLConnect takes non-const pointers, and SQL_NTS tells it each string is NUL-terminated.
        auto text = [](const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); };
        SQLRETURN rc =
            SQLConnect(m_dbc, text(logOn.server), SQL_NTS, text(logOn.user), SQL_NTS, text(logOn.password), SQL_NTS);
        if (!SQL_SUCCEEDED(rc)) {
            std::string why = Diagnostic(SQL_HANDLE_DBC, m_dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
            // Nulling the freed handle keeps the destructor from disconnecting or freeing it a
            // second time.
            m_dbc = nullptr;
            throw FormulaError(kErrLogOn, "Log-on to " + logOn.server + " failed (" + why + ").");
        }
        return m_dbc;
    }

private:
    SQLHENV m_env = nullptr;
    SQLHDBC m_dbc = nullptr;
};

class Statement {
public:
    // A constructor that throws runs no destructor, so no statement handle is freed without having
    // been allocated.
    explicit Statement(SQLHDBC dbc) {
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &m_stmt))) {
            m_stmt = nullptr;
            throw FormulaError(kErrLogOn, "The connection handed to the print engine cannot run a statement.");
        }
    }
    ~Statement() { SQLFreeHandle(SQL_HANDLE_STMT, m_stmt); }
    SQLHSTMT Handle() const { return m_stmt; }

private:
    SQLHSTMT m_stmt = nullptr;
};

}  // namespace

// The own connection is declared before the statement so that, in reverse destruction order, the
// statement is freed before the connection is closed.
std::vector<Row> ReadOdbcRows(const TableDefinition& table, void* connection, const PrintJob::LogOn& logOn) {
    OwnConnection own;
    SQLHDBC dbc = connection ? static_cast<SQLHDBC>(connection) : own.Connect(logOn);
    Statement stmt(dbc);
    std::string sql = StatementText(table);
    if (!SQL_SUCCEEDED(SQLExecDirect(stmt.Handle(), reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS)))
        throw FormulaError(kErrLogOn, "The table's query failed (" + Diagnostic(SQL_HANDLE_STMT, stmt.Handle()) + ").");
    SQLSMALLINT count = 0;
    SQLNumResultCols(stmt.Handle(), &count);
    // Extra result columns are ignored; only the first fields.size() columns are read, in order,
    // as the report's fields.
    if (size_t(count) < table.fields.size())
        throw FormulaError(kErrUnknownField, "The table's query gives fewer columns than the report's fields.");
    std::vector<bool> numeric;
    for (SQLUSMALLINT c = 1; c <= table.fields.size(); ++c) {
        SQLSMALLINT type = 0;
        // If the description fails, the type stays 0, which IsNumericType rejects, so the column
        // is read as text.
        SQLDescribeCol(stmt.Handle(), c, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr);
        numeric.push_back(IsNumericType(type));
    }
    std::vector<Row> rows;
    SQLRETURN rc;
    while (SQL_SUCCEEDED(rc = SQLFetch(stmt.Handle()))) {
        Row row;
        for (SQLUSMALLINT c = 1; c <= table.fields.size(); ++c) {
            std::string text;
            char buffer[1024];
            SQLLEN indicator = 0;
            SQLRETURN got;
            // Long values arrive in pieces; each piece but the last fills the buffer.
            while (SQL_SUCCEEDED(got = SQLGetData(stmt.Handle(), c, SQL_C_CHAR, buffer, sizeof buffer, &indicator))) {
                // A NULL column leaves the text empty.
                if (indicator == SQL_NULL_DATA) break;
                // A full buffer holds 1023 characters plus a terminator; for example, a
                // 1500-character value gives indicator 1500, so 1023 bytes and
                // SQL_SUCCESS_WITH_INFO, then indicator 477, so 477 bytes and SQL_SUCCESS.
                size_t piece = (indicator == SQL_NO_TOTAL || indicator >= SQLLEN(sizeof buffer)) ? sizeof buffer - 1
                                                                                                 : size_t(indicator);
                text.append(buffer, piece);
                if (got == SQL_SUCCESS) break;
            }
            Value v = Value::OfText(text);
            double n = 0;
            // A value becomes a number only when its column has a numeric type and ReadNumber
            // accepts its text.
            if (numeric[c - 1] && ReadNumber(text, &n)) {
                v.kind = Value::Kind::Number;
                v.number = n;
            }
            row.push_back(std::move(v));
        }
        rows.push_back(std::move(row));
    }
    // Any end other than SQL_NO_DATA throws, so rows read before an error are never returned.
    if (rc != SQL_NO_DATA)
        throw FormulaError(kErrLogOn,
                           "Reading the table's rows failed (" + Diagnostic(SQL_HANDLE_STMT, stmt.Handle()) + ").");
    return rows;
}

namespace {

// The result always has at least one field; for example, `a,"b ""c"", d",` gives `a`, `b "c", d`
// and an empty field, since a doubled quote inside quotes keeps one quote and commas inside quotes
// stay in the field.
std::vector<std::string> SplitCsvLine(const std::string& line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"')
                quoted = false;
            else
                fields.back() += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else if (c != '\r') {
            fields.back() += c;
        }
    }
    return fields;
}

}  // namespace

std::vector<Row> ReadFileRows(const TableDefinition& table, const std::string& reportPath,
                              platform::PrivateFileFacts& privateFiles) {
    std::string path = table.file;
    // An empty or relative file name is joined to the report's folder; for example, /r/sales.rpt
    // and data.csv give /r/data.csv.
    if (path.empty() || path[0] != '/') {
        size_t slash = reportPath.find_last_of('/');
        path = (slash == std::string::npos ? std::string() : reportPath.substr(0, slash + 1)) + path;
    }
    std::string text;
    if (!ReadReportFile(path, privateFiles, &text))
        throw FormulaError(kErrLogOn, "The table file " + path + " cannot be opened.");
    std::istringstream in(text);
    std::vector<Row> rows;
    std::string line;
    while (std::getline(in, line)) {
        // Lines that are blank or hold only white space give no row.
        if (Trim(line).empty()) continue;
        std::vector<std::string> fields = SplitCsvLine(line);
        // Each row gets exactly one value per field; with three fields, the line "1,x" gives "1",
        // "x" and "".
        fields.resize(table.fields.size());
        Row row;
        for (std::string& f : fields) {
            Value v = Value::OfText(f);
            double n = 0;
            // The file carries no column types, so any field that ReadNumber accepts becomes a
            // number.
            if (ReadNumber(f, &n)) {
                v.kind = Value::Kind::Number;
                v.number = n;
            }
            row.push_back(std::move(v));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace tessaro::print
