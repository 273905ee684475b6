/*
 * Runs SQLite's transaction statements (BEGIN IMMEDIATE, COMMIT and ROLLBACK) directly on an ODBC
 * connection. Each statement gets a statement handle that is allocated and freed for that one
 * statement. RunStatement passes the text to the connection's NoteStatementText before executing
 * it, so BEGIN IMMEDIATE also sets the connection's transaction-word flag. RunOrThrow turns a
 * failure into a CWebODBCException built from the first diagnostic. EndSqliteTransaction swallows
 * the error instead, and counts SQLite's "no transaction is active" answer as success.
 */
#include "database/access/sqlite_write_transaction.h"

#include <string>

#include "database/access/odbc_error_page.h"
#include "database/odbc/odbc_connect.h"
#include "support/text_helpers.h"
#include "support/web_exception.h"

namespace {

// SQL_NO_DATA counts as success, so a statement that affects no rows is not treated as a failure.
bool Succeeded(SQLRETURN rc) {
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_NO_DATA;
}

// The statement's first diagnostic: state and message.
void ReadDiagnostic(SQLSMALLINT type, SQLHANDLE handle, std::string& state, std::string& message) {
    // The buffer holds the five-character SQLSTATE plus its terminator; the zero-filled buffers
    // keep both strings terminated.
    SQLCHAR sqlState[6] = {};
    SQLCHAR text[SQL_MAX_MESSAGE_LENGTH] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    // Only diagnostic record 1 is read. If even that call fails, the state becomes the
    // general-error code HY000 with a fixed message, so the exception still has text.
    if (!Succeeded(SQLGetDiagRec(type, handle, 1, sqlState, &native, text, sizeof text, &length))) {
        state = "HY000";
        message = "The database gave no reason.";
        return;
    }
    state = reinterpret_cast<const char*>(sqlState);
    message = reinterpret_cast<const char*>(text);
}

// Runs one statement on its own handle; false with the diagnostic when it fails.
bool RunStatement(odbcCONNECT* connect, const char* sql, std::string& state, std::string& message) {
    SQLHSTMT statement = SQL_NULL_HSTMT;
    // A failed allocation has no statement handle to ask, so the diagnostic is read from the
    // connection handle.
    if (!Succeeded(SQLAllocHandle(SQL_HANDLE_STMT, connect->GetHdbc(), &statement))) {
        ReadDiagnostic(SQL_HANDLE_DBC, connect->GetHdbc(), state, message);
        return false;
    }
    // The text is noted before execution, so it is counted whether or not it succeeds.
    connect->NoteStatementText(reinterpret_cast<const unsigned char*>(sql), SQL_NTS);
    SQLRETURN rc = SQLExecDirect(statement, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), SQL_NTS);
    bool ok = Succeeded(rc);
    if (!ok) ReadDiagnostic(SQL_HANDLE_STMT, statement, state, message);
    // The handle is freed on both paths, after any diagnostic has been read from it.
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
    return ok;
}

void RunOrThrow(odbcCONNECT* connect, const char* sql) {
    std::string state, message;
    if (!RunStatement(connect, sql, state, message))
        throw new CWebODBCException(ODBCErrorTitle(state), ODBCErrorDetail(state, message));
}

}  // namespace

bool IsSqliteDatabase(odbcCONNECT* connect) {
    SQLCHAR name[64] = {};
    SQLSMALLINT length = 0;
    if (!Succeeded(SQLGetInfo(connect->GetHdbc(), SQL_DBMS_NAME, name, sizeof name, &length))) return false;
    // This is a case-blind prefix test: "SQLite" upper-cases to "SQLITE" and matches at position
    // 0. A failed SQLGetInfo answers false rather than throwing.
    return UpperCopy(reinterpret_cast<const char*>(name)).rfind("SQLITE", 0) == 0;
}

void BeginSqliteWriteTransaction(odbcCONNECT* connect) {
    RunOrThrow(connect, "BEGIN IMMEDIATE");
}

void CommitSqliteTransaction(odbcCONNECT* connect) {
    RunOrThrow(connect, "COMMIT");
}

void RollbackSqliteTransaction(odbcCONNECT* connect) {
    RunOrThrow(connect, "ROLLBACK");
}

// Only the failure message is searched for SQLite's text; the state is ignored.
bool EndSqliteTransaction(odbcCONNECT* connect) {
    std::string state, message;
    return RunStatement(connect, "ROLLBACK", state, message) ||
           message.find("no transaction is active") != std::string::npos;
}
