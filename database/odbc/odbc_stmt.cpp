/*
 * Wraps one ODBC statement handle that belongs to an odbcCONNECT. The constructor allocates the
 * handle and, depending on its flags, prepares the text and binds parameters from an array of
 * sPARMBIND records, then runs the statement. It registers with the connection so the connection
 * can reach it later, and the destructor frees the handle and unregisters. Every driver call
 * stores its return code through SetRC, and callers read it back with lastRC or sqlsuccess.
 * Parameter values are found either at an absolute address or at an offset into parmRecord_.
 */
#include "database/odbc/odbc_stmt.h"

#include "database/odbc/odbc_connect.h"

#include <cstring>

// Only the pointer is stored, not the text, so the caller's string must stay alive for as long as
// the statement may prepare or run it.
odbcSTMT::odbcSTMT(odbcCONNECT* conn, const char* text, int prepare, int execute, const sPARMBIND* parms,
                   unsigned short parmCount, void* parmRecord)
    : odbcSTMT(conn, reinterpret_cast<const unsigned char*>(text), prepare, execute, parms, parmCount, parmRecord) {}

odbcSTMT::odbcSTMT(odbcCONNECT* conn, const unsigned char* text, int prepare, int execute, const sPARMBIND* parms,
                   unsigned short parmCount, void* parmRecord)
    : parms_(parms), parmCount_(parmCount), conn_(conn), text_(text), parmRecord_(parmRecord) {
    Construct(prepare, execute);
}

void odbcSTMT::Construct(int prepare, int execute) {
    AutoRetrieve(2);
    AutoReport(0);
    // With no connection a null connection handle is passed, so allocation fails and hstmt_ is
    // reset to the null handle instead of holding whatever the driver wrote.
    SetRC(SQLAllocStmt(conn_ ? conn_->GetHdbc() : SQL_NULL_HDBC, &hstmt_));
    if (sqlsuccess())
        PrepareAndRun(prepare, execute);
    else
        hstmt_ = SQL_NULL_HSTMT;
    // The error policy is copied and the statement is registered even when allocation failed, so
    // the destructor's UnregisterStmt always has a matching registration.
    if (conn_) {
        CopyErrorPolicy(*conn_);
        conn_->RegisterStmt(this);
    }
}

void odbcSTMT::PrepareAndRun(int prepare, int execute) {
    // Without text, or with prepare set to 0, the parameters are bound on the unprepared handle,
    // and DoStmt later runs the text with ExecDirect.
    if (!text_ || !prepare)
        SetParams();
    else
        Prepare();
    // Execution is skipped when preparing or binding set error_; a failed run also sets error_.
    if (text_ && !error_ && execute && !DoStmt()) error_ = 1;
}

odbcSTMT::~odbcSTMT() {
    SilenceForDestruction();
    if (hstmt_ != SQL_NULL_HSTMT) {
        SQLFreeStmt(hstmt_, SQL_DROP);
        hstmt_ = SQL_NULL_HSTMT;
    }
    if (conn_) conn_->UnregisterStmt(this);
}

// The handle is dropped here and conn_ is cleared, so the later destructor neither frees the
// handle again nor calls back into the connection.
void odbcSTMT::DetachConnection() {
    if (hstmt_ != SQL_NULL_HSTMT) {
        SQLFreeStmt(hstmt_, SQL_DROP);
        hstmt_ = SQL_NULL_HSTMT;
    }
    conn_ = nullptr;
}

short odbcSTMT::RegisterError() {
    SQLHENV henv = conn_ ? conn_->GetHenv() : SQL_NULL_HENV;
    SQLHDBC hdbc = conn_ ? conn_->GetHdbc() : SQL_NULL_HDBC;
    // The statement handle is reported only when a connection handle exists; otherwise all three
    // handles are null.
    SQLHSTMT hstmt = hdbc != SQL_NULL_HDBC ? hstmt_ : SQL_NULL_HSTMT;
    return Error(henv, hdbc, hstmt);
}

void odbcSTMT::SetParmBindings(const sPARMBIND* parms, unsigned short count, void* record) {
    parms_ = parms;
    parmCount_ = count;
    parmRecord_ = record;
    // Clearing parmsBound_ means the next Prepare will not call ResetParams for bindings made
    // before the switch; the new records are applied only when SetParams runs.
    parmsBound_ = 0;
    executed_ = 0;
}

void odbcSTMT::GetParmBindings(const sPARMBIND** parms, unsigned short* count, void** record) const {
    if (parms) *parms = parms_;
    if (count) *count = parmCount_;
    if (record) *record = parmRecord_;
}

const unsigned char* odbcSTMT::SetStmt(const char* text) {
    return SetStmt(reinterpret_cast<const unsigned char*>(text));
}

// Only the pointer changes; nothing is prepared again, so a statement that is already prepared
// still runs its old text through Execute.
const unsigned char* odbcSTMT::SetStmt(const unsigned char* text) {
    const unsigned char* previous = text_;
    text_ = text;
    return previous;
}

short odbcSTMT::Cancel() {
    SetRC(SQLCancel(hstmt_));
    return lastRC();
}

void odbcSTMT::CancelRunning() const {
    if (hstmt_ != SQL_NULL_HSTMT) SQLCancel(hstmt_);
}

short odbcSTMT::Close() {
    SetRC(SQLFreeStmt(hstmt_, SQL_CLOSE));
    return lastRC();
}

short odbcSTMT::ResetParams() {
    SetRC(SQLFreeStmt(hstmt_, SQL_RESET_PARAMS));
    return lastRC();
}

short odbcSTMT::RowCount(SQLLEN* count) {
    SetRC(SQLRowCount(hstmt_, count));
    return lastRC();
}

// A failed call also yields 0, so 0 alone does not tell failure apart from zero affected rows.
SQLLEN odbcSTMT::RowCount() {
    SQLLEN count = 0;
    RowCount(&count);
    return sqlsuccess() ? count : 0;
}

short odbcSTMT::Prepare(const char* text) {
    return Prepare(reinterpret_cast<const unsigned char*>(text));
}

short odbcSTMT::Prepare(const unsigned char* text) {
    if (conn_) conn_->NoteStatementText(text, SQL_NTS);
    SetRC(SQLPrepare(hstmt_, const_cast<SQLCHAR*>(text), SQL_NTS));
    return lastRC();
}

// A null text is prepared as an empty string. On failure error_ is set and nothing is bound; on
// success, parameters bound earlier through SQLSetParam are reset before rebinding.
short odbcSTMT::Prepare() {
    static const unsigned char empty[1] = {0};
    Prepare(text_ ? text_ : empty);
    if (!sqlsuccess()) {
        error_ = 1;
        return lastRC();
    }
    prepared_ = 1;
    if (parmsBound_ == 1) ResetParams();
    SetParams();
    return lastRC();
}

short odbcSTMT::ExecDirect(const char* text) {
    return ExecDirect(reinterpret_cast<const unsigned char*>(text));
}

short odbcSTMT::ExecDirect(const unsigned char* text) {
    return ExecDirect(text, SQL_NTS);
}

short odbcSTMT::ExecDirect(const unsigned char* text, SQLINTEGER length) {
    if (conn_) conn_->NoteStatementText(text, length);
    SetRC(SQLExecDirect(hstmt_, const_cast<SQLCHAR*>(text), length));
    if (sqlsuccess()) executed_ = 1;
    return lastRC();
}

short odbcSTMT::Execute() {
    SetRC(SQLExecute(hstmt_));
    if (sqlsuccess()) executed_ = 1;
    return lastRC();
}

int odbcSTMT::SetParams() {
    // With no records this returns 0 but leaves error_ untouched, so a 0 here is not a failure.
    if (!parms_ || parmCount_ == 0) return 0;
    SetParam(parms_, parmCount_, parmRecord_);
    error_ = sqlsuccess() ? 0 : 1;
    return sqlsuccess();
}

void* odbcSTMT::ParmValueAddress(const sPARMBIND& p) const {
    // For example, a valueOffset of 8 resolves to parmRecord_ plus 8 bytes, so one array of
    // records can serve several row buffers.
    if (p.valueOffset == PARM_VALUE_BY_ADDRESS) return p.valueAddress;
    return static_cast<unsigned char*>(parmRecord_) + p.valueOffset;
}

short odbcSTMT::SetParam(const sPARMBIND* parms, unsigned short count, void* record) {
    // After the loop lastParm_ holds the index of the record that failed, or count if every bind
    // succeeded.
    lastParm_ = 0;
    if (count == 0 || !parms) return lastRC();
    parmRecord_ = record;
    // SQLBindParameter is used only when the connection reports the driver supports it; otherwise
    // the older SQLSetParam path is taken.
    bool bindParameter = conn_ && conn_->GetFunctions(SQL_API_SQLBINDPARAMETER) != 0;
    // A warning on one parameter does not leave the others unbound; an error stops at once.
    for (; lastParm_ < count; ++lastParm_) {
        if (!odbcSucceeded(BindParmRecord(parms[lastParm_], ParmValueAddress(parms[lastParm_]), bindParameter)))
            return lastRC();
    }
    return lastRC();
}

short odbcSTMT::BindParmRecord(const sPARMBIND& p, void* value, bool bindParameter, bool sizeAsGiven) {
    // The driver keeps this pointer to cbValue and reads it as the length or indicator at
    // execution, so the records must outlive every run.
    SQLLEN* length = const_cast<SQLLEN*>(&p.cbValue);
    SQLULEN precision = sizeAsGiven ? p.cbColDef : PrecisionForSqlType(p.fSqlType, p.cbColDef);
    if (bindParameter)
        return BindParameter(p.ipar, p.fParamType ? p.fParamType : SQL_PARAM_INPUT, p.fCType, p.fSqlType, precision,
                             p.ibScale, value, static_cast<SQLLEN>(p.cbColDef), length);
    return odbcSTMT::SetParam(p.ipar, p.fCType, p.fSqlType, precision, p.ibScale, value, length);
}

short odbcSTMT::SetParam(unsigned short ipar, short cType, short sqlType, SQLULEN colDef, short scale, void* value,
                         SQLLEN* length) {
    SetRC(SQLSetParam(hstmt_, ipar, cType, sqlType, colDef, scale, value, length));
    // Only this SQLSetParam path sets parmsBound_, which is the flag Prepare checks before it
    // resets parameters.
    if (sqlsuccess()) parmsBound_ = 1;
    return lastRC();
}

SQLULEN odbcSTMT::GetStmtOption(unsigned short option) {
    SQLULEN value = 0;
    SetRC(SQLGetStmtOption(hstmt_, option, &value));
    // A failed call returns 0, the same as an option whose value is 0.
    return sqlsuccess() ? value : 0;
}

short odbcSTMT::SetStmtOption(unsigned short option, SQLULEN value) {
    SetRC(SQLSetStmtOption(hstmt_, option, value));
    return lastRC();
}

short odbcSTMT::ParamData(void** token) {
    SetRC(SQLParamData(hstmt_, token));
    return lastRC();
}

short odbcSTMT::PutData(void* data, SQLLEN length) {
    SetRC(SQLPutData(hstmt_, data, length));
    return lastRC();
}

short odbcSTMT::DescribeParam(unsigned short ipar, short* sqlType, SQLULEN* colDef, short* scale, short* nullable) {
    SetRC(SQLDescribeParam(hstmt_, ipar, sqlType, colDef, scale, nullable));
    return lastRC();
}

short odbcSTMT::DescribeParam(unsigned short ipar, sPARMBIND* rec) {
    if (!rec) {
        // A null record is rejected before any driver call, with ODBC_RC_BAD_PARAMETER as the
        // return code.
        SetRC(ODBC_RC_BAD_PARAMETER);
        return lastRC();
    }
    *rec = sPARMBIND{};
    SQLSMALLINT nullable = 0;
    DescribeParam(ipar, &rec->fSqlType, &rec->cbColDef, &rec->ibScale, &nullable);
    if (sqlsuccess()) {
        rec->fCType = CTypeFromSqlType(rec->fSqlType);
        // On success cbValue holds the nullability code reported by the driver, not a data length.
        rec->cbValue = nullable;
    }
    return lastRC();
}

// BIGINT, NUMERIC and DECIMAL map to character data, so their values travel as text. Any type not
// listed maps to 0.
short odbcSTMT::CTypeFromSqlType(short sqlType) const {
    switch (sqlType) {
        case SQL_BIT:
            return SQL_C_BIT;
        case SQL_TINYINT:
            return SQL_C_TINYINT;
        case SQL_BIGINT:
        case SQL_LONGVARCHAR:
        case SQL_CHAR:
        case SQL_NUMERIC:
        case SQL_DECIMAL:
        case SQL_VARCHAR:
            return SQL_C_CHAR;
        case SQL_LONGVARBINARY:
        case SQL_VARBINARY:
        case SQL_BINARY:
            return SQL_C_BINARY;
        case SQL_INTEGER:
            return SQL_C_LONG;
        case SQL_SMALLINT:
            return SQL_C_SHORT;
        case SQL_FLOAT:
        case SQL_DOUBLE:
            return SQL_C_DOUBLE;
        case SQL_REAL:
            return SQL_C_FLOAT;
        case SQL_DATE:
            return SQL_C_DATE;
        case SQL_TIME:
            return SQL_C_TIME;
        case SQL_TIMESTAMP:
            return SQL_C_TIMESTAMP;
        default:
            return 0;
    }
}

short odbcSTMT::NumParams(short* count) {
    SetRC(SQLNumParams(hstmt_, count));
    return lastRC();
}

short odbcSTMT::NumParams() {
    SQLSMALLINT count = 0;
    NumParams(&count);
    return sqlsuccess() ? count : 0;
}

short odbcSTMT::ParamOptions(SQLULEN rows, SQLULEN* rowOut) {
    // The row count is stored before the driver call, so it changes even when the call fails.
    parmSetCount_ = rows;
    SetRC(SQLParamOptions(hstmt_, rows, rowOut));
    return lastRC();
}

short odbcSTMT::ParamOptions(SQLULEN rows) {
    // The driver writes the number of the row it is currently processing into the member parmRow_.
    return ParamOptions(rows, &parmRow_);
}

int odbcSTMT::DoStmt() {
    static const unsigned char empty[1] = {0};
    // The prepared_ flag decides the path: a statement set up by Prepare runs with Execute, while
    // any other statement sends text_ again through ExecDirect.
    if (prepared_)
        Execute();
    else
        ExecDirect(text_ ? text_ : empty);
    return sqlsuccess();
}

short odbcSTMT::BindParameter(unsigned short ipar, short paramType, short cType, short sqlType, SQLULEN colDef,
                              short scale, void* value, SQLLEN valueMax, SQLLEN* length) {
    SetRC(SQLBindParameter(hstmt_, ipar, paramType, cType, sqlType, colDef, scale, value, valueMax, length));
    return lastRC();
}
