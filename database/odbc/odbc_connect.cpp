/*
 * Implements odbcCONNECT over the ODBC connection calls (SQLAllocConnect, SQLConnect,
 * SQLDriverConnect, SQLTransact, the connect-option calls). Construction allocates the handle,
 * applies the login time-out and cursor-library setting, optionally connects, and registers with
 * its environment. Destruction detaches the registered statements, disconnects, frees the handle
 * and unregisters. Most calls store their return code with SetRC and answer lastRC(). The guarded
 * ones answer ODBC_RC_MEMORY when the handle was never allocated. The connection also holds the
 * list of its registered statements and a flag raised when noted SQL text contains transaction
 * words.
 */
#include "database/odbc/odbc_connect.h"

#include "database/odbc/odbc_blob.h"
#include "database/odbc/odbc_cursor.h"
#include "database/odbc/odbc_env.h"
#include "database/odbc/odbc_lists.h"
#include "platform/ascii_text.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

namespace {
// Reinterprets char text as the unsigned char form the ODBC calls take; every char overload
// forwards through it.
unsigned char* U(char* s) {
    return reinterpret_cast<unsigned char*>(s);
}
}  // namespace

odbcCONNECT::odbcCONNECT(odbcENV* env, char* dsn, char* uid, char* pwd, unsigned long loginTimeout)
    : odbcCONNECT(env, U(dsn), U(uid), U(pwd), loginTimeout) {}

odbcCONNECT::odbcCONNECT(odbcENV* env, unsigned char* dsn, unsigned char* uid, unsigned char* pwd,
                         unsigned long loginTimeout)
    : env_(env) {
    AutoRetrieve(1);
    // A null env is accepted: henv_ becomes SQL_NULL_HENV, and error-policy copying and
    // registration are skipped below.
    henv_ = env ? env->GetHenv() : SQL_NULL_HENV;
    SetRC(SQLAllocConnect(henv_, &hdbc_));
    bool allocated = sqlsuccess();
    // A failed allocation leaves hdbc_ null; the guarded methods check for that and answer
    // ODBC_RC_MEMORY. Options and connecting are skipped as well.
    if (!allocated) hdbc_ = SQL_NULL_HDBC;
    // The login time-out has to be set before connecting. Zero leaves the driver's own setting.
    if (allocated && loginTimeout != 0) SQLSetConnectOption(hdbc_, SQL_LOGIN_TIMEOUT, loginTimeout);
    // The cursor-library choice comes from the environment, else the driver's cursors. ODBC only
    // honours it when set before the connection is made.
    if (allocated) SetConnectOption(SQL_ODBC_CURSORS, env ? env->CursorLibrarySetting() : SQL_CUR_USE_DRIVER);
    // Connects only when all three strings are given and the option call just succeeded. Otherwise
    // the object stays unconnected, for a later Connect or DriverConnect.
    if (dsn && uid && pwd && sqlsuccess()) Connect(dsn, uid, pwd);
    // Registration happens even when allocation or connecting failed, so the destructor's
    // UnregisterConnection has a matching entry.
    if (env) {
        CopyErrorPolicy(*env);
        env->RegisterConnection(this);
    }
}

odbcCONNECT::~odbcCONNECT() {
    SilenceForDestruction();
    // Statements outlive their connection: they drop their handles now and forget it.
    if (statements_) {
        for (odbcSTMTELEM* e = statements_->First(); e; e = e->next) e->item->DetachConnection();
        delete statements_;
        statements_ = nullptr;
    }
    // Disconnecting comes first, because ODBC refuses to free a connection handle that is still
    // connected.
    if (connected_) Disconnect();
    if (hdbc_ != SQL_NULL_HDBC) {
        SQLFreeConnect(hdbc_);
        hdbc_ = SQL_NULL_HDBC;
    }
    // env_ is already null here if the environment detached itself through DetachEnvironment.
    if (env_) env_->UnregisterConnection(this);
}

short odbcCONNECT::RegisterError() {
    // Errors are read from the environment and connection handles only, with no statement handle.
    return Error(henv_, hdbc_, SQL_NULL_HSTMT);
}

short odbcCONNECT::Connect(char* dsn, char* uid, char* pwd) {
    return Connect(U(dsn), U(uid), U(pwd));
}

short odbcCONNECT::Connect(unsigned char* dsn, unsigned char* uid, unsigned char* pwd) {
    if (hdbc_ == SQL_NULL_HDBC) {
        SetRC(ODBC_RC_MEMORY);
        return lastRC();
    }
    // Reconnecting ends the current session first, which also makes every registered statement
    // forget its handle.
    if (connected_) Disconnect();
    sqliteDriver_ = -1;  // the data source may use another driver
    // A new session starts with no transaction words seen.
    transactionWords_ = false;
    // All three strings are passed as SQL_NTS, so each must be null-terminated.
    SetRC(SQLConnect(hdbc_, dsn, SQL_NTS, uid, SQL_NTS, pwd, SQL_NTS));
    if (sqlsuccess()) connected_ = 1;
    return lastRC();
}

short odbcCONNECT::Disconnect() {
    if (hdbc_ == SQL_NULL_HDBC) {
        SetRC(ODBC_RC_MEMORY);
        return lastRC();
    }
    // When not connected there is nothing to do, and the previous return code is answered
    // unchanged.
    if (!connected_) return lastRC();
    SetRC(SQLDisconnect(hdbc_));
    // Only a successful disconnect clears connected_; after a failure the connection still counts
    // as connected.
    if (sqlsuccess()) {
        connected_ = 0;
        // The driver manager freed every statement handle of the connection.
        ForgetStatementHandles();
    }
    return lastRC();
}

void odbcCONNECT::NoteStatementText(const unsigned char* text, SQLINTEGER length) {
    // Once the flag is set, later texts are not scanned until TakeTransactionWordsRun clears it.
    if (transactionWords_ || text == nullptr) return;
    // SQL_NTS means measure up to the terminator. Any other negative length becomes an empty view,
    // and a length of 10 takes the first 10 bytes.
    const std::string_view sql(reinterpret_cast<const char*>(text),
                               length == SQL_NTS ? std::strlen(reinterpret_cast<const char*>(text))
                                                 : static_cast<std::size_t>(std::max<SQLINTEGER>(length, 0)));
    // Found as letters anywhere, so that no spacing, comment or quoting can hide one.
    for (std::string_view word : {"BEGIN", "START", "SAVEPOINT"})
        if (tessaro::platform::ContainsNoCase(sql, word)) transactionWords_ = true;
}

bool odbcCONNECT::TakeTransactionWordsRun() {
    // Read-and-clear, so each run of transaction words is reported once.
    const bool run = transactionWords_;
    transactionWords_ = false;
    return run;
}

void odbcCONNECT::ForgetStatementHandles() {
    if (!statements_) return;
    // Each statement only marks its handle as gone; it does not free it, since the driver manager
    // already has.
    for (odbcSTMTELEM* e = statements_->First(); e; e = e->next) e->item->ForgetHandle();
}

short odbcCONNECT::Commit() {
    if (hdbc_ == SQL_NULL_HDBC) {
        SetRC(ODBC_RC_MEMORY);
        return lastRC();
    }
    // SQL_NULL_HENV together with a valid connection handle limits the commit to this connection
    // alone.
    SetRC(SQLTransact(SQL_NULL_HENV, hdbc_, SQL_COMMIT));
    return lastRC();
}

short odbcCONNECT::RollBack() {
    if (hdbc_ == SQL_NULL_HDBC) {
        SetRC(ODBC_RC_MEMORY);
        return lastRC();
    }
    SetRC(SQLTransact(SQL_NULL_HENV, hdbc_, SQL_ROLLBACK));
    return lastRC();
}

SQLULEN odbcCONNECT::GetConnectOption(unsigned short option) {
    SQLULEN value = 0;
    SetRC(SQLGetConnectOption(hdbc_, option, &value));
    return value;
}

const char* odbcCONNECT::GetConnectOptionString(unsigned short option) {
    // Zeroed first, so a driver that writes nothing yields an empty string.
    std::memset(optionString_, 0, sizeof optionString_);
    // The driver may write up to SQL_MAX_OPTION_STRING_LENGTH bytes; the buffer has one more.
    SetRC(SQLGetConnectOption(hdbc_, option, optionString_));
    // Forces a terminator into the extra byte, whatever the driver wrote.
    optionString_[sizeof optionString_ - 1] = 0;
    return optionString_;
}

short odbcCONNECT::SetConnectOption(unsigned short option, SQLULEN value) {
    SetRC(SQLSetConnectOption(hdbc_, option, value));
    return lastRC();
}

short odbcCONNECT::SetConnectOptionString(unsigned short option, const char* text) {
    // The text's address itself travels as the option value, so the text must stay valid through
    // the call.
    return SetConnectOption(option, reinterpret_cast<SQLULEN>(text));
}

short odbcCONNECT::DriverConnect(odbcHWND wnd, char* in, char* out, short outMax, short* outLen,
                                 unsigned short completion) {
    return DriverConnect(wnd, U(in), U(out), outMax, outLen, completion);
}

short odbcCONNECT::DriverConnect(odbcHWND wnd, unsigned char* in, unsigned char* out, short outMax, short* outLen,
                                 unsigned short completion) {
    if (hdbc_ == SQL_NULL_HDBC) {
        SetRC(ODBC_RC_MEMORY);
        return lastRC();
    }
    if (connected_) Disconnect();
    // No window can be valid on this platform; a prompt can only come from the driver itself.
    if (wnd) return SQL_ERROR;
    // Whether the driver is SQLite is asked again after any new connection.
    sqliteDriver_ = -1;
    SQLSMALLINT len = 0;
    // The driver writes the completed connection string into out, up to outMax bytes, and its full
    // length into len; outLen is optional.
    SetRC(SQLDriverConnect(hdbc_, nullptr, in, SQL_NTS, out, outMax, &len, completion));
    if (outLen) *outLen = len;
    if (sqlsuccess()) connected_ = 1;
    return lastRC();
}

short odbcCONNECT::DriverConnectNoPrompt(char* in, char* out, short outMax) {
    return DriverConnectNoPrompt(U(in), U(out), outMax);
}
short odbcCONNECT::DriverConnectNoPrompt(unsigned char* in, unsigned char* out, short outMax) {
    return DriverConnect(nullptr, in, out, outMax, nullptr, SQL_DRIVER_NOPROMPT);
}
short odbcCONNECT::DriverConnectComplete(odbcHWND wnd, char* in, char* out, short outMax) {
    return DriverConnectComplete(wnd, U(in), U(out), outMax);
}
short odbcCONNECT::DriverConnectComplete(odbcHWND wnd, unsigned char* in, unsigned char* out, short outMax) {
    return DriverConnect(wnd, in, out, outMax, nullptr, SQL_DRIVER_COMPLETE);
}
short odbcCONNECT::DriverConnectPrompt(odbcHWND wnd, char* out, short outMax) {
    return DriverConnectPrompt(wnd, U(out), outMax);
}
short odbcCONNECT::DriverConnectPrompt(odbcHWND wnd, unsigned char* out, short outMax) {
    // An empty connection string leaves every attribute to the driver's prompt. The static buffer
    // gives the driver a non-null pointer.
    static unsigned char empty[1] = {0};
    return DriverConnect(wnd, empty, out, outMax, nullptr, SQL_DRIVER_PROMPT);
}
short odbcCONNECT::DriverConnectCompleteRequired(odbcHWND wnd, char* in, char* out, short outMax) {
    return DriverConnectCompleteRequired(wnd, U(in), U(out), outMax);
}
short odbcCONNECT::DriverConnectCompleteRequired(odbcHWND wnd, unsigned char* in, unsigned char* out, short outMax) {
    return DriverConnect(wnd, in, out, outMax, nullptr, SQL_DRIVER_COMPLETE_REQUIRED);
}

void odbcCONNECT::RegisterStmt(odbcSTMT* stmt) {
    // The list is created on the first registration. A failed nothrow allocation sets
    // ODBC_RC_MEMORY and leaves the statement unregistered.
    if (!statements_) statements_ = new (std::nothrow) odbcSTMTLIST(0);
    if (!statements_) {
        SetRC(ODBC_RC_MEMORY);
        return;
    }
    statements_->Add(stmt);
}

void odbcCONNECT::UnregisterStmt(odbcSTMT* stmt) {
    // With no list, nothing was ever registered, so there is nothing to remove.
    if (statements_) statements_->Remove(stmt, 0, 0);
}

// --- factory -------------------------------------------------------------------------------

odbcSTMT* odbcCONNECT::AllocStmt(char* text, int prepare, int execute, sPARMBIND* parms, unsigned short parmCount,
                                 void* parmRecord) {
    return AllocStmt(U(text), prepare, execute, parms, parmCount, parmRecord);
}

odbcSTMT* odbcCONNECT::AllocStmt(unsigned char* text, int prepare, int execute, sPARMBIND* parms,
                                 unsigned short parmCount, void* parmRecord) {
    // Allocation failure yields null and sets ODBC_RC_MEMORY on this connection.
    odbcSTMT* s = new (std::nothrow) odbcSTMT(this, text, prepare, execute, parms, parmCount, parmRecord);
    if (!s) SetRC(ODBC_RC_MEMORY);
    return s;
}

odbcCURSOR* odbcCONNECT::AllocCursor(char* text, int prepare, int execute, int autoBind, sPARMBIND* parms,
                                     unsigned short parmCount, void* parmRecord, sCOLBIND* cols,
                                     unsigned short colCount, void* record) {
    return AllocCursor(U(text), prepare, execute, autoBind, parms, parmCount, parmRecord, cols, colCount, record);
}

odbcCURSOR* odbcCONNECT::AllocCursor(unsigned char* text, int prepare, int execute, int autoBind, sPARMBIND* parms,
                                     unsigned short parmCount, void* parmRecord, sCOLBIND* cols,
                                     unsigned short colCount, void* record) {
    odbcCURSOR* c = new (std::nothrow)
        odbcCURSOR(this, text, prepare, execute, autoBind, parms, parmCount, parmRecord, cols, colCount, record);
    if (!c) SetRC(ODBC_RC_MEMORY);
    return c;
}

void odbcCONNECT::DeAllocStmt(odbcSTMT* stmt) {
    delete stmt;
}
void odbcCONNECT::DeAllocCursor(odbcCURSOR* cursor) {
    delete cursor;
}

odbcBLOB* odbcCONNECT::AllocBLOB(odbcCURSOR* cursor, unsigned short column, unsigned long precision, short sqlType,
                                 unsigned short parameter, long putChunk, long getChunk) {
    // The BLOB is built on the cursor, not on the connection; this connection only records an
    // allocation failure.
    odbcBLOB* b = new (std::nothrow) odbcBLOB(cursor, column, precision, sqlType, parameter, putChunk, getChunk);
    if (!b) SetRC(ODBC_RC_MEMORY);
    return b;
}

void odbcCONNECT::DeAllocBLOB(odbcBLOB* blob) {
    delete blob;
}
