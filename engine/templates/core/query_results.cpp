#include "engine/templates/core/query_results.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>

#include "database/access/odbc_error_page.h"
#include "database/odbc/odbc_cursor.h"
#include "engine/server/request_budget.h"
#include "platform/ascii_text.h"
#include "support/html_escape.h"
#include "support/server_settings.h"
#include "support/text_helpers.h"
#include "support/quoted_excerpt.h"
#include "support/web_exception.h"

namespace {

// Most values fit; the SQLite driver pads the room it is given, and 256 bytes of it cost more.
constexpr std::size_t kFirstPiece = 128;

bool IsTimeType(short type) {
    return type == SQL_TIME || type == SQL_TIMESTAMP || type == SQL_TYPE_TIME || type == SQL_TYPE_TIMESTAMP;
}

// Whether a statement surely leaves its database as it was: one SELECT (after blanks, comments
// and opening parentheses) that puts nothing INTO a table. Anything else is taken to have
// changed something, WITH (which may hold an UPDATE), a call, a SELECT followed by another
// statement, and so is a SELECT whose text merely holds such a word or a semicolon: of the two
// ways to be wrong about a statement that completed after the request was stopped, saying
// nothing of a change that was kept is the one that costs, for a visitor told his request
// failed repeats it and gets the change twice, while the words over a statement that changed
// nothing only say that it completed. A SELECT of a function that writes is taken for a read:
// the text does not tell.
bool SurelyChangesNothing(std::string_view sql) {
    constexpr std::size_t npos = std::string_view::npos;
    std::size_t at = 0;
    for (;;) {
        at = sql.find_first_not_of(" \t\r\n\v\f(", at);
        if (at == npos) return false;
        if (sql.substr(at, 2) == "--") {
            at = sql.find('\n', at);
        } else if (sql.substr(at, 2) == "/*") {
            at = sql.find("*/", at + 2);
            if (at != npos) at += 2;
        } else {
            break;
        }
        if (at == npos) return false;
    }
    const std::string statement = tessaro::platform::UpperAscii(sql.substr(at));
    auto isWordAt = [&statement](std::size_t found, std::size_t length) {
        auto wordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
        const std::size_t end = found + length;
        return (found == 0 || !wordChar(statement[found - 1])) && (end == statement.size() || !wordChar(statement[end]));
    };
    if (statement.rfind("SELECT", 0) != 0 || !isWordAt(0, 6)) return false;
    // One statement: a semicolon may only end it.
    const std::size_t semicolon = statement.find(';');
    if (semicolon != std::string::npos && statement.find_first_not_of(" \t\r\n\v\f;", semicolon) != std::string::npos)
        return false;
    for (std::size_t into = statement.find("INTO"); into != std::string::npos; into = statement.find("INTO", into + 1))
        if (isWordAt(into, 4)) return false;
    return true;
}

// The cursor's reporting is off for calls whose failure is not an ODBC error to show: an
// option the driver refuses, a close while an error unwinds.
class QuietCalls {
public:
    explicit QuietCalls(odbcCURSOR& cursor) : m_cursor(cursor), m_report(cursor.AutoReport(0)) {}
    ~QuietCalls() { m_cursor.AutoReport(m_report); }
    QuietCalls(const QuietCalls&) = delete;
    QuietCalls& operator=(const QuietCalls&) = delete;

private:
    odbcCURSOR& m_cursor;
    short m_report;
};

// The length of a piece SQLGetData wrote into room bytes: at most the room less the
// terminating NUL; a driver that cannot tell the length left (SQL_NO_TOTAL) has filled the
// piece up to its terminator.
std::size_t PieceLength(const char* piece, std::size_t room, SQLLEN indicator) {
    return indicator >= 0 ? static_cast<std::size_t>(std::min<SQLLEN>(indicator, static_cast<SQLLEN>(room) - 1))
                          : strnlen(piece, room - 1);
}

// A time's text without its fraction of a second.
std::size_t WithoutFraction(std::string_view text) {
    const std::size_t dot = text.rfind('.');
    return dot == std::string_view::npos ? text.size() : dot;
}

// The rest of a value longer than its first piece (already read): gathered in pieces, then
// kept whole. As ReadValue.
bool ReadLongValue(odbcCURSOR& cursor, SQLUSMALLINT icol, bool cutFraction, std::size_t limit, std::string_view first,
                   CQueryCells& cells, std::string& longText, std::string_view& value, bool& isNull) {
    longText.assign(first);
    char piece[ODBC_TEXT_PIECE];
    for (;;) {
        SQLLEN indicator = 0;
        const short rc = cursor.GetTextPiece(icol, piece, static_cast<SQLLEN>(sizeof piece), &indicator);
        // SQL_NO_DATA: the value was read to its end by the pieces before.
        if (rc == SQL_NO_DATA || !odbcSucceeded(rc)) break;
        if (indicator == SQL_NULL_DATA) {
            isNull = true;
            break;
        }
        const std::size_t got = PieceLength(piece, sizeof piece, indicator);
        if (got > limit - std::min(limit, longText.size())) return false;
        longText.append(piece, got);
        if (rc == SQL_SUCCESS) break;
    }
    std::string_view text(longText);
    value = cells.Copy(cutFraction && !isNull ? text.substr(0, WithoutFraction(text)) : text);
    return true;
}

// The value of column icol of the current row, whole, kept in cells (a time without its
// fraction when cutFraction); false (nothing kept) when it would pass limit bytes. *isNull
// tells a NULL. An ODBC failure throws through the cursor's error policy.
bool ReadValue(odbcCURSOR& cursor, SQLUSMALLINT icol, bool cutFraction, std::size_t limit, CQueryCells& cells,
               std::string& longText, std::string_view& value, bool& isNull) {
    value = std::string_view();
    isNull = false;
    // The first piece is small: most values fit it, and a driver may fill the whole room it
    // is given (padding a short value to 8 KB costs more than the rest of the read). It is
    // read where the result keeps it.
    char* first = cells.Room(kFirstPiece);
    SQLLEN indicator = 0;
    const short rc = cursor.GetTextPiece(icol, first, static_cast<SQLLEN>(kFirstPiece), &indicator);
    if (rc == SQL_NO_DATA || !odbcSucceeded(rc)) return true;
    if (indicator == SQL_NULL_DATA) {
        isNull = true;
        return true;
    }
    const std::size_t got = PieceLength(first, kFirstPiece, indicator);
    if (got > limit) return false;
    if (rc == SQL_SUCCESS) {
        value = cells.Keep(cutFraction ? WithoutFraction(std::string_view(first, got)) : got);
        return true;
    }
    return ReadLongValue(cursor, icol, cutFraction, limit, std::string_view(first, got), cells, longText, value, isNull);
}

}  // namespace

CTSXQueryImp::DrawnBytes& CTSXQueryImp::DrawnBytes::operator=(DrawnBytes&& other) noexcept {
    if (this != &other) {
        if (budget != nullptr) budget->ReturnResultBytes(drawn);
        budget = other.budget;
        drawn = other.drawn;
        other.drawn = 0;
    }
    return *this;
}

CTSXQueryImp::DrawnBytes::~DrawnBytes() {
    if (budget != nullptr) budget->ReturnResultBytes(drawn);
}

void CTSXQueryImp::Draw(std::size_t bytes) {
    if (m_bytes.budget == nullptr) return;
    m_bytes.budget->DrawResultBytes(bytes);
    m_bytes.drawn += bytes;
}

void CTSXQueryImp::SetName(const std::string& name) {
    std::string upper = UpperCopy(name);
    for (const char* scope : {"HTTP", "CGI", "FORM", "URL", "VARIABLES", "FILE", "COOKIE", "CLIENT"})
        if (upper == scope)
            throw new CWebException("Invalid TSQUERY name",
                                    CWebMessage("The query name '") + name +
                                        "' is not valid because it conflicts with an existing variable context. "
                                        "Please use a different name for your query.");
    m_name = upper;
}

void CTSXQueryImp::ValidateQuery() const {
    if (tessaro::platform::TrimAscii(m_sql).empty())
        throw new CWebException("SQL attribute of TSQUERY tag not specified.",
                                "You must specify the SQL you want to submit to the ODBC data source. For example, to "
                                "submit the SQL \"SELECT * FROM AUTHORS\" you would use the syntax SQL=\"SELECT * FROM "
                                "AUTHORS\".");
    if (m_dataSource.empty())
        throw new CWebException("DataSource attribute of TSQUERY tag not specified.",
                                "You must specify an ODBC data source for the TSQUERY to draw its data from. For "
                                "example, to use the ODBC data source named \"Publications\" you would use the syntax "
                                "DataSource=\"Publications\".");
}

void CTSXQueryImp::CheckSqlOperation(CServerSettings* settings) const {
    if (settings == nullptr) return;
    const std::string section = "DataSources\\" + m_dataSource;
    if (settings->GetNumber(section, "AllowAllSQL", 1) != 0) return;
    const std::string statement = UpperCopy(RemoveWhitespace(m_sql));
    std::string operation;
    for (const char* word : {"SELECT", "INSERT", "UPDATE", "DELETE", "{CALL"})
        if (statement.rfind(word, 0) == 0) {
            operation = word;
            break;
        }
    if (operation.empty())
        throw new CWebException(
            "SQL operation unrecognized",
            CWebMessage("The SQL operation you specified is unrecognized (only SELECT, INSERT, UPDATE, "
                        "DELETE, and CALL are supported). <P>SQL = '") +
                m_sql + "'");
    if (settings->GetNumber(section, "DISABLE_" + operation, 0) != 0)
        throw new CWebException("SQL operation unauthorized.",
                                CWebMessage("The SQL operation ") + operation +
                                    " is unauthorized for the data source '" + m_dataSource +
                                    "'. To change SQL authorizations for data sources you should use the Tessaro "
                                    "Administrator application. Here they are the values AllowAllSQL and DISABLE_" +
                                    operation + " of the key DataSources\\" + m_dataSource +
                                    ", set with tsreg (see README.md, section \"Administering the server\").");
}

void CTSXQueryImp::PrepareExecution(CServerSettings* settings) {
    // Trimmed where it stands: the statement may be long.
    const std::size_t start = m_sql.find_first_not_of(tessaro::platform::kAsciiSpaces);
    if (start == std::string::npos) {
        m_sql.clear();
    } else {
        m_sql.erase(m_sql.find_last_not_of(tessaro::platform::kAsciiSpaces) + 1);
        m_sql.erase(0, start);
    }
    CheckSqlOperation(settings);
}

void CTSXQueryImp::AddSqlToError(CWebException* error) const {
    if (error == nullptr) return;
    if (m_showSql)
        error->AppendDetail(CWebMessage("SQL = \"") + m_sql + "\"");
    else
        error->AppendLogDetail(CWebMessage("SQL = \"") + LoggedExcerpt(m_sql) + "\"");
}

void CTSXQueryImp::ExecuteOnCursor(odbcCURSOR& cursor, const std::function<void()>& checkTime) {
    auto start = std::chrono::steady_clock::now();
    struct CloseCursor {
        odbcCURSOR& cursor;
        // A run that returns leaves the closing to the caller, who frees the cursor (and
        // dropping its statement closes it without a call of its own).
        bool read = false;
        ~CloseCursor() {
            if (read) return;
            // A cursor whose call failed keeps its diagnostics: they tell the pool at release
            // whether the connection is still fit, and the pool frees the cursor then.
            if (!cursor.sqlsuccess() && !cursor.NoDataFound()) return;
            // The error handler throws; a failed close must not escape a destructor, least of
            // all while an error unwinds.
            QuietCalls quiet(cursor);
            cursor.Close();
        }
    };
    InstallEngineErrorPolicy(cursor);
    CRequestBudget* budget = m_bytes.budget;
    try {
        CloseCursor close{cursor};
        if (m_timeout != -1) {
            bool accepted = false;
            {
                QuietCalls quiet(cursor);
                cursor.SetStmtOption(SQL_QUERY_TIMEOUT, static_cast<SQLULEN>(m_timeout));
                accepted = cursor.sqlsuccess() != 0;
            }
            if (!accepted)
                throw new CWebException(
                    "TIMEOUT attribute not supported by data source.",
                    CWebMessage("The SQL_QUERY_TIMEOUT statement option is not supported by the ODBC data "
                                "source '") +
                        m_dataSource +
                        "'. Therefore, the TIMEOUT attribute may not be specified for queries "
                        "which use that data source.");
        }
        // The statement's own work (a recursive query that runs for minutes) cannot look at
        // the clock: a stop of the budget cancels it, and the run fails at once. The fetches
        // are such calls too (a driver may do the work as it fetches, SQLite step by step).
        // Gone before the cursor is closed.
        std::optional<CRequestBudget::CancelScope> cancel;
        if (budget != nullptr)
            cancel.emplace(*budget, [&cursor] { cursor.CancelRunning(); }, CRequestBudget::CancelScope::PerCall{});
        if (cancel) cancel->Arm();
        cursor.ExecDirect(reinterpret_cast<const unsigned char*>(m_sql.c_str()), static_cast<SQLINTEGER>(m_sql.size()));
        if (cancel) cancel->Disarm();
        // Outside a transaction the engine holds open, what the statement changed is kept as it
        // completes, though the budget's stop may have come while it ran. The text is read only
        // then: a stop is never taken back, and a run the budget lets go needs no account.
        if (budget != nullptr && !m_inOpenTransaction && budget->StoppedBy() != RequestStop::None)
            budget->StatementCompleted(!SurelyChangesNothing(m_sql));
        ReadResult(cursor, checkTime, cancel ? &*cancel : nullptr);
        close.read = true;
    } catch (CWebException* e) {
        // A statement the budget's stop interrupted fails with the stop's reason.
        if (budget != nullptr && budget->StoppedBy() != RequestStop::None) throw budget->FailureError(e);
        AddSqlToError(e);
        throw;
    }
    m_executed = true;
    m_elapsedMs = static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

void CTSXQueryImp::ReadResult(odbcCURSOR& cursor, const std::function<void()>& checkTime,
                              CRequestBudget::CancelScope* cancel) {
    SQLSMALLINT count = 0;
    cursor.NumResultCols(&count);
    m_columns.clear();
    m_columnMap.clear();
    ++m_columnsVersion;
    m_cells.Reset(count > 0 ? static_cast<std::size_t>(count) : 0);
    m_columns.reserve(count > 0 ? static_cast<std::size_t>(count) : 0);
    if (m_bytes.budget != nullptr) m_bytes.budget->ReturnResultBytes(m_bytes.drawn);
    m_bytes.drawn = 0;
    for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(count); ++i) {
        char name[256] = "";
        SQLSMALLINT nameLength = 0, type = 0, scale = 0, nullable = 0;
        SQLULEN size = 0;
        cursor.DescribeCol(i, name, sizeof name, &nameLength, &type, &size, &scale, &nullable);
        CQueryColumn column{UpperCopy(name), type};
        m_columnMap[column.name] = static_cast<int>(i) - 1;
        m_columns.push_back(std::move(column));
    }
    if (count <= 0) return;
    // A time reads without its fraction of a second; what a column is is looked at once.
    std::vector<char> cutFraction(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < cutFraction.size(); ++i) cutFraction[i] = IsTimeType(m_columns[i].sqlType);
    std::vector<std::string_view> row(static_cast<std::size_t>(count));
    std::string longText;
    // The budget's look: one in the millisecond of the last finds nothing new unless the
    // budget has been stopped since.
    std::int64_t lookedAtMs = -1;
    for (;;) {
        if (m_maxRows != -1 && static_cast<long long>(m_cells.Rows()) >= m_maxRows) break;
        const std::int64_t fetchedAtMs = cancel != nullptr ? cancel->Arm() : -1;
        const short fetched = cursor.FetchRow();
        if (cancel != nullptr) cancel->Disarm();
        if (fetched == SQL_NO_DATA_FOUND) break;
        if (checkTime && (cancel == nullptr || fetchedAtMs != lookedAtMs ||
                          m_bytes.budget->StoppedBy() != RequestStop::None)) {
            checkTime();
            lookedAtMs = fetchedAtMs;
        }
        // The row is read whole within what the budget has left, then counted and kept.
        const CRequestBudget* budget = m_bytes.budget;
        std::size_t room = budget == nullptr ? std::numeric_limits<std::size_t>::max()
                                             : budget->ResultByteLimit() - budget->ResultBytes();
        std::size_t cost = 0;
        for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(count); ++i) {
            std::string_view& value = row[i - 1];
            bool isNull = false;
            // A value longer than what the budget has left is not read on.
            if (!ReadValue(cursor, i, cutFraction[i - 1] != 0, room - std::min(room, cost), m_cells, longText, value,
                           isNull))
                budget->RefuseResultBytes();
            cost += CQueryCells::CostOf(value);
        }
        Draw(cost);
        m_cells.AddKeptRow(row);
    }
}

int CTSXQueryImp::GetColumnIndex(std::string_view name) const {
    using tessaro::platform::EqualsNoCase;
    if (EqualsNoCase(name, "RECORDCOUNT")) return kColumnRecordCount;
    if (EqualsNoCase(name, "RETURNVALUE")) return kColumnReturnValue;
    if (EqualsNoCase(name, "CURRENTROW")) return kColumnCurrentRow;
    auto it = m_columnMap.find(name);
    return it == m_columnMap.end() ? kColumnUnknown : it->second;
}

std::string CTSXQueryImp::GetColumnValue(int row, int column) const {
    switch (column) {
        case kColumnReturnValue:
            return std::to_string(m_returnValue);
        case kColumnRecordCount:
            return std::to_string(m_cells.Rows());
        case kColumnCurrentRow:
            return std::to_string(static_cast<long long>(row) + 1);
        default:
            break;
    }
    if (row < 0 || column < 0) return {};
    return std::string(m_cells.Get(static_cast<std::size_t>(row), static_cast<std::size_t>(column)));
}

const char* CTSXQueryImp::CellText(int row, int column) const {
    if (row < 0 || column < 0) return "";
    return m_cells.Get(static_cast<std::size_t>(row), static_cast<std::size_t>(column)).data();
}

void CTSXQueryImp::AddColumn(const std::string& name, short sqlType) {
    CQueryColumn column{UpperCopy(name), sqlType};
    ++m_columnsVersion;
    m_columnMap[column.name] = static_cast<int>(m_columns.size());
    m_columns.push_back(std::move(column));
    // The rows so far get the new column, empty.
    CQueryCells widened;
    widened.Reset(m_columns.size());
    for (std::size_t row = 0; row < m_cells.Rows(); ++row) {
        widened.AddRow();
        for (std::size_t i = 0; i < m_cells.Columns(); ++i) widened.Set(row, i, m_cells.Get(row, i));
    }
    if (m_cells.Rows() > 0) Draw(m_cells.Rows() * CQueryCells::CostOf({}));
    m_cells = std::move(widened);
}

void CTSXQueryImp::AddRow(const std::vector<std::string>& row) {
    std::size_t cost = 0;
    for (std::size_t i = 0; i < m_columns.size(); ++i) cost += CQueryCells::CostOf(i < row.size() ? row[i] : "");
    Draw(cost);
    m_cells.AddRow(row);
}

void CTSXQueryImp::SetCell(int row, int column, const std::string& value) {
    if (row < 0 || column < 0) return;
    Draw(value.size() + 1);
    m_cells.Set(static_cast<std::size_t>(row), static_cast<std::size_t>(column), value);
}

std::string CTSXQueryImp::DebugLine() const {
    std::string sql = m_sql;
    ReplaceString(sql, "\n\n", "\n");
    TrimString(sql);
    // The statement carries values from the request; the block is HTML.
    return "\n<B>" + HtmlEscape(m_name) + "</B> (Records=" + std::to_string(m_cells.Rows()) +
           ", Time=" + std::to_string(m_elapsedMs) + "ms)\nSQL = \n" + HtmlEscape(sql) + "\n";
}

CTSXQueryImp* CNamedQueries::Find(std::string_view name) const {
    if (m_lastKept && name == m_lastName) return m_lastFound;
    auto it = m_queries.find(name);
    m_lastFound = it == m_queries.end() ? nullptr : it->second.query.get();
    m_lastName.assign(name);
    m_lastKept = true;
    return m_lastFound;
}

const std::string* CNamedQueries::OriginOf(const std::string& name) const {
    auto it = m_queries.find(name);
    return it == m_queries.end() ? nullptr : &it->second.origin;
}

void CNamedQueries::Enter(std::unique_ptr<CTSXQueryImp> query, const std::string& origin) {
    m_lastKept = false;
    ++m_version;
    Entry& entry = m_queries[query->GetName()];
    if (entry.query) m_replaced.push_back(std::move(entry.query));
    entry.query = std::move(query);
    entry.origin = origin;
}

void CNamedQueries::Clear() {
    m_lastKept = false;
    ++m_version;
    m_queries.clear();
    m_replaced.clear();
}
