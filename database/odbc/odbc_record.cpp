/*
 * Builds single-table inserts, updates and deletes on top of a cursor. odbcRECORD holds the table
 * name and a second, internal cursor on the same connection that runs the generated statements. It
 * keeps the table's declared column definitions and mirrors the error policy onto the internal
 * cursor. odbcRECINSERTER prepares an INSERT with one marker per bound column once, then binds a
 * record's values each time InsertRecord runs. odbcRECUPDATER runs the caller's SELECT as a rowset
 * cursor and changes a fetched row in one of three ways: SQLSetPos, a positioned statement naming
 * the cursor, or a WHERE clause on the row's primary key. It takes the first way the driver
 * allows.
 */
#include "database/odbc/odbc_record.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "database/odbc/odbc_blob.h"
#include "database/odbc/odbc_catalog_records.h"
#include "database/odbc/odbc_connect.h"
#include "platform/path_util.h"

namespace {

constexpr short kInsertFailed = -1008;
constexpr short kUpdateFailed = -1010;
constexpr short kDeleteFailed = -1011;
constexpr short kNeedsTable = -1013;
constexpr short kNotSelect = -1014;
constexpr short kPrepareFailed = -1015;
constexpr short kNoWhereClause = -1024;
constexpr short kSecondaryFailed = -1007;

constexpr short kSetPosFailed = -1012;

bool IsBinaryType(short t) {
    return t == SQL_BINARY || t == SQL_VARBINARY || t == SQL_LONGVARBINARY;
}

bool IsText(const sCOLBIND& b) {
    return b.fCType == SQL_C_CHAR && !IsBinaryType(b.fSqlType);
}

size_t TextLength(const void* value, const sCOLBIND& b) {
    // Never reads past cbValueMax. A text that fills its field without a terminator counts the
    // whole field, and a non-positive cbValueMax gives 0.
    return strnlen(static_cast<const char*>(value), static_cast<size_t>(b.cbValueMax > 0 ? b.cbValueMax : 0));
}

// Raw bytes, or the hex text of a binary column.
bool IsBinaryValue(const sCOLBIND& b) {
    return b.fCType == SQL_C_BINARY || (b.fCType == SQL_C_CHAR && IsBinaryType(b.fSqlType));
}

// The length a binary value goes with when the caller gave none (a length of 0: the value is
// present): hex text up to its terminator, raw bytes the whole field. Neither an empty value
// nor the bytes after a text's terminator ever reach the table.
SQLLEN UnstatedBinaryLength(const void* value, const sCOLBIND& b) {
    // Example: a 16-byte SQL_C_CHAR hex field holding "0A1B" gives 4, while a 16-byte SQL_C_BINARY
    // field gives 16 whatever it holds.
    return b.fCType == SQL_C_CHAR ? static_cast<SQLLEN>(TextLength(value, b)) : b.cbValueMax;
}

}  // namespace

// ---- odbcRECORD ----

odbcRECORD::odbcRECORD(odbcCONNECT* conn, const char* table)
    : odbcCURSOR(conn, static_cast<char*>(nullptr), 0, 0, 0, nullptr, 0, nullptr, nullptr, 0, nullptr) {
    short report = odbcCURSOR::AutoReport(0);
    // Retrieval mode 2 with reporting off holds only while the internal cursor is made.
    // TakeOverConnectionPolicy then replaces both with the connection's modes.
    short retrieve = odbcCURSOR::AutoRetrieve(2);
    // A failure leaves the object built but flagged, with internal_ null; the derived constructors
    // check internal_ and stop there.
    if (!Allocate(table)) SetErrorFlag(1);
    odbcCURSOR::AutoRetrieve(retrieve);
    odbcCURSOR::AutoReport(report);
    TakeOverConnectionPolicy();
}

odbcRECORD::~odbcRECORD() = default;

void odbcRECORD::TakeOverConnectionPolicy() {
    odbcCONNECT* conn = GetConnect();
    if (conn == nullptr) return;
    // Each setter called here is odbcRECORD's override, so the internal cursor receives the same
    // policy as this cursor.
    SetErrHandler(conn->GetErrHandler());
    AutoRetrieve(conn->GetAutoRetrieve());
    AutoReport(conn->GetAutoReport());
    SetWnd(conn->GetWnd());
    SetMBoxFlags(conn->GetMBoxFlags());
}

int odbcRECORD::Allocate(const char* table) {
    if (table == nullptr) {
        SetRC(kNeedsTable);
        return 0;
    }
    table_ = table;
    // The internal cursor starts with no statement and later runs the INSERT, UPDATE or DELETE
    // text, while this cursor keeps its own statement and result set.
    internal_.reset(new (std::nothrow) odbcCURSOR(GetConnect(), static_cast<char*>(nullptr), 0, 0, 0, nullptr, 0,
                                                  nullptr, nullptr, 0, nullptr));
    if (!internal_) {
        SetRC(ODBC_RC_MEMORY);
        return 0;
    }
    // An internal cursor that failed its own setup is discarded, and kSecondaryFailed is reported.
    if (!internal_->sqlsuccess()) {
        internal_.reset();
        SetRC(kSecondaryFailed);
        return 0;
    }
    return 1;
}

void odbcRECORD::SetWnd(odbcHWND wnd) {
    odbcCURSOR::SetWnd(wnd);
    if (internal_) internal_->SetWnd(wnd);
}

void odbcRECORD::SetMBoxFlags(unsigned short flags) {
    odbcCURSOR::SetMBoxFlags(flags);
    if (internal_) internal_->SetMBoxFlags(flags);
}

short odbcRECORD::AutoRetrieve(short mode) {
    // The internal cursor is set first, and the previous mode returned is this cursor's, so
    // callers restore both with one call.
    if (internal_) internal_->AutoRetrieve(mode);
    return odbcCURSOR::AutoRetrieve(mode);
}

short odbcRECORD::AutoReport(short mode) {
    if (internal_) internal_->AutoReport(mode);
    return odbcCURSOR::AutoReport(mode);
}

odbcErrHandler odbcRECORD::SetErrHandler(odbcErrHandler handler) {
    if (internal_) internal_->SetErrHandler(handler);
    return odbcCURSOR::SetErrHandler(handler);
}

std::string odbcRECORD::QuoteMark() {
    const char* mark = GetConnect() != nullptr ? GetConnect()->GetIdentifierQuoteMark() : nullptr;
    std::string quote = mark != nullptr ? mark : "";
    // A single space is the connection's answer for "no quoting". The empty mark returned for it
    // makes Quoted return the name unchanged.
    return quote == " " ? std::string() : quote;
}

std::string odbcRECORD::Quoted(const std::string& name) {
    std::string quote = QuoteMark();
    if (quote.empty()) return name;
    std::string out = quote;
    for (char ch : name) {
        out += ch;
        // A quote mark inside the name is doubled. Example: with the mark " the name a"b becomes
        // "a""b".
        if (ch == quote[0]) out += ch;
    }
    return out + quote;
}

short odbcRECORD::GetActualColumnDefinitions(int keep) {
    // WHERE 0 = 1 matches no row, so preparing and binding the statement describes the columns
    // without reading any data.
    std::string text = "SELECT * FROM " + Quoted(table_) + " WHERE 0 = 1";
    // A copy is described on the internal statement: this statement may already be set up
    // for rowsets, whose binding would refuse or multiply the table's long columns.
    odbcCURSOR& describer = keep && internal_ ? *internal_ : *this;
    describer.Prepare(text.c_str());
    if (describer.sqlsuccess()) {
        size_t size = 0;
        void* record = nullptr;
        // AutoBind builds bindings for every column. Its code is kept across Close and reinstated
        // with SignalRC, so Close's own code cannot hide a binding failure.
        describer.AutoBind(&size, &record);
        short rc = describer.lastRC();
        describer.Close();
        describer.SignalRC(rc);
    }
    SetRC(describer.lastRC());
    // Only with keep are the bindings copied into actual_ and then dropped from the describer,
    // which leaves the internal cursor unbound for its later statements.
    if (sqlsuccess() && keep) {
        sCOLBIND* cols = nullptr;
        unsigned short count = 0;
        void* record = nullptr;
        describer.GetColBindings(&cols, &count, &record);
        actual_.assign(cols, cols + count);
        describer.Unbind();
        describer.FreeColBindings();
        describer.SignalRC(SQL_SUCCESS);
        SetRC(SQL_SUCCESS);
    }
    return lastRC();
}

void* odbcRECORD::ColRecAddr(void* record, unsigned short column) {
    sCOLBIND* target = ColResultInfo(column);
    if (target == nullptr || record == nullptr) return nullptr;
    sCOLBIND* cols = nullptr;
    unsigned short count = 0;
    void* own = nullptr;
    GetColBindings(&cols, &count, &own);
    size_t offset = 0;
    // The offset is the sum of the widths of all bindings before the column, with long columns
    // counting as an odbcBLOB pointer. Example: widths 4, 8 and 20 put the third column at offset
    // 12.
    for (unsigned short i = 0; i < count && cols[i].icol != target->icol; ++i) offset += ColumnWidth(cols[i]);
    return static_cast<unsigned char*>(record) + offset;
}

void* odbcRECORD::ColRecAddr(void* record, const char* column) {
    sCOLBIND* target = ColResultInfo(column);
    return target != nullptr ? ColRecAddr(record, target->icol) : nullptr;
}

void* odbcRECORD::ColRecAddr(void* record, const unsigned char* column) {
    return ColRecAddr(record, reinterpret_cast<const char*>(column));
}

short odbcRECORD::SqlTypeOf(const sCOLBIND& binding) const {
    // The type the table declares wins over the binding's, matched by name without regard to case.
    // A column missing from actual_ keeps its bound type.
    for (const sCOLBIND& column : actual_)
        if (tessaro::platform::EqualsNoCase(column.szColName, binding.szColName)) return column.fSqlType;
    return binding.fSqlType;
}

short odbcRECORD::BindValue(unsigned short number, const sCOLBIND& b, void* value, SQLLEN* length) {
    SQLULEN precision = PrecisionForSqlType(b.fSqlType, static_cast<unsigned long>(b.cbValueMax));
    // Text bindings keep one byte for the terminator unless SetNoExtraByteOnStrings was set, so
    // the declared precision is one less. Example: a 21-byte field declares 20 characters.
    if (IsText(b) && !GetNoExtraByteOnStrings() && precision > 0) --precision;
    odbcCONNECT* conn = GetConnect();
    // A driver without SQLBindParameter takes the ODBC 1 call.
    if (conn != nullptr && conn->GetFunctions(SQL_API_SQLBINDPARAMETER) == 0)
        return internal_->SetParam(number, b.fCType, SqlTypeOf(b), precision, b.ibScale, value, length);
    // Parameters always go to the internal cursor, whose statement is the one executed.
    return internal_->BindParameter(number, SQL_PARAM_INPUT, b.fCType, SqlTypeOf(b), precision, b.ibScale, value,
                                    b.cbValueMax, length);
}

bool odbcRECORD::BindRowValue(unsigned short i, const sCOLBIND& b, unsigned short row, SQLLEN* lengths,
                              bool newValues) {
    const unsigned short number = static_cast<unsigned short>(i + 1);
    // When an unchanged row is written back (an update without new values), each value and its
    // indicator come straight from the rowset row.
    if (!newValues && row != 0 && !odbcIsLongType(b.fSqlType)) {
        // The row's content as it stands now: a NULL as fetched, a text up to its terminator
        // (the caller may have written a longer one over the fetched value), others whole.
        SQLLEN* rowLengths = ColResultSizeArray(b.icol);
        void* value = ColResultAddr(b.icol, row);
        if (value == nullptr || rowLengths == nullptr) {
            SetRC(ODBC_RC_BAD_PARAMETER);
            return false;
        }
        // own is the row's fetched indicator, and it is bound as it stands for NULLs and non-text
        // values.
        SQLLEN& own = rowLengths[row - 1];
        if (!IsText(b) || own == SQL_NULL_DATA) return odbcSucceeded(BindValue(number, b, value, &own));
        // The length sent is the text's without its terminator, while the row's indicator gets
        // that length plus 1. Example: "abc" sends 3 and stores 4.
        sendLengths_[i] = static_cast<SQLLEN>(TextLength(value, b));
        own = sendLengths_[i] + 1;
        return odbcSucceeded(BindValue(number, b, value, &sendLengths_[i]));
    }
    if (odbcIsLongType(b.fSqlType)) {
        // The slot holds the odbcBLOB, not the value: the value goes through it.
        odbcBLOB* blob = row ? ColResultAsBLOB(b.icol, row) : ColResultAsBLOB(b.icol);
        if (blob == nullptr) {
            SetRC(ODBC_RC_BAD_PARAMETER);
            return false;
        }
        blob->SetPutCursor(internal_.get());
        // A NULL length marks the blob null before its parameter is bound.
        if (lengths[i] == SQL_NULL_DATA) blob->SetNull();
        blob->SetParamNumber(number);
        return odbcSucceeded(blob->BindParameter());
    }
    // A positive caller length is replaced: a text is sent up to its terminator, a fixed type by
    // its C type's size. The caller's number only says that a value is present.
    if (lengths[i] > 0)
        lengths[i] = IsText(b) ? 0 : static_cast<SQLLEN>(LengthForCType(b.fCType, static_cast<unsigned long>(b.cbValueMax)));
    void* value = row ? ColResultAddr(b.icol, row) : ColResultAddr(b.icol);
    if (value == nullptr) {
        SetRC(ODBC_RC_BAD_PARAMETER);
        return false;
    }
    SQLLEN* own = ColResultSizeArray(b.icol);
    if (own != nullptr && row) own += row - 1;
    // A NULL clears the whole field and sets the column's indicator to NULL, in the row or in the
    // record.
    if (lengths[i] == SQL_NULL_DATA) {
        std::memset(value, 0, ColumnWidth(b));
        if (row)
            SetColValueNull(b.icol, row);
        else
            SetColValueNull(b.icol);
    } else if (b.fCType == SQL_C_CHAR && own != nullptr) {
        *own = IsBinaryType(b.fSqlType) ? lengths[i] : static_cast<SQLLEN>(TextLength(value, b) + 1);
    }
    // A length of 0 binds no length pointer unless one of the cases below supplies one.
    SQLLEN* length = lengths[i] == 0 ? nullptr : &lengths[i];
    if (IsText(b) && lengths[i] != SQL_NULL_DATA) {
        // Read up to the terminator, but never past the buffer.
        sendLengths_[i] = static_cast<SQLLEN>(TextLength(value, b));
        length = &sendLengths_[i];
    } else if (lengths[i] == 0 && IsBinaryValue(b)) {
        // Without a length a driver reads binary data as it likes (empty, or to a zero byte).
        sendLengths_[i] = UnstatedBinaryLength(value, b);
        length = &sendLengths_[i];
    }
    return odbcSucceeded(BindValue(number, b, value, length));
}

// ---- odbcRECINSERTER ----

odbcRECINSERTER::odbcRECINSERTER(odbcCONNECT* conn, const char* table, sCOLBIND* bindings, unsigned short count,
                                 void* record)
    : odbcRECORD(conn, table) {
    // Setup runs only when the internal cursor exists; otherwise the object stays flagged from the
    // odbcRECORD constructor.
    if (!internal_) return;
    short retrieve = AutoRetrieve(2);
    short report = AutoReport(0);
    if (SetupForInsert(bindings, count, record) != 0) SetErrorFlag(1);
    AutoRetrieve(retrieve);
    AutoReport(report);
    TakeOverConnectionPolicy();
}

odbcRECINSERTER::~odbcRECINSERTER() = default;

short odbcRECINSERTER::SetupForInsert(sCOLBIND* bindings, unsigned short count, void* record) {
    // Without caller bindings, the table is described on this cursor and its AutoBind bindings
    // become the record's. With caller bindings, it is described on the internal cursor and only
    // the declared types are kept.
    if (!odbcSucceeded(GetActualColumnDefinitions(bindings != nullptr ? 1 : 0))) return lastRC();
    if (bindings != nullptr) {
        SetColBindings(bindings, count, record);
        BindCol();
        if (!sqlsuccess()) return lastRC();
    }
    sCOLBIND* cols = nullptr;
    unsigned short bound = 0;
    void* own = nullptr;
    GetColBindings(&cols, &bound, &own);
    text_ = "INSERT INTO " + Quoted(TableName()) + "\nVALUES\n(\t";
    // There is one marker per bound column in binding order, so parameter i+1 is column i.
    for (unsigned short i = 0; i < bound; ++i) text_ += i == 0 ? "?" : ",\n\t?";
    text_ += "\n)\n";
    for (unsigned short i = 0; i < bound; ++i) {
        if (!odbcIsLongType(cols[i].fSqlType)) continue;
        // Long columns' blobs are pointed at the internal cursor, the one that executes the
        // INSERT.
        if (odbcBLOB* blob = ColResultAsBLOB(cols[i].icol)) blob->SetPutCursor(internal_.get());
    }
    // The statement is prepared once here; InsertRecord binds and executes it again for each
    // record.
    internal_->Prepare(text_.c_str());
    if (!internal_->sqlsuccess()) SetRC(kPrepareFailed);
    return lastRC();
}

short odbcRECINSERTER::InsertRecord(void* record, unsigned int recordSize, SQLLEN* lengths) {
    SetRC(SQL_SUCCESS);
    sCOLBIND* cols = nullptr;
    unsigned short count = 0;
    void* own = nullptr;
    GetColBindings(&cols, &count, &own);
    // No bindings, no record or no columns means setup did not complete, which is reported as
    // ODBC_RC_NOT_EXTFETCH.
    if (cols == nullptr || own == nullptr || count == 0 || !internal_) {
        SetRC(ODBC_RC_NOT_EXTFETCH);
        return lastRC();
    }
    // A caller record shorter than one rowset row is refused before any bytes are copied.
    if (record != nullptr && recordSize < RowsetRowRecordSize()) {
        SetRC(ODBC_RC_BAD_PARAMETER);
        return lastRC();
    }
    if (lengths == nullptr) {
        // Without caller lengths every column counts as present, since 0 is the "present" marker.
        ownLengths_.assign(count, 0);
        lengths = ownLengths_.data();
    }
    sendLengths_.assign(count, 0);
    // A separate caller record is first moved into the bound record, from which every value is
    // then bound.
    if (record != nullptr && record != own && !odbcSucceeded(MoveRecordToRowsetRow(1, record, recordSize, nullptr)))
        return lastRC();
    internal_->ResetParams();
    for (unsigned short i = 0; i < count; ++i) {
        if (!BindRowValue(i, cols[i], 0, lengths, true) || !internal_->sqlsuccess()) {
            // The statement would run with stale or missing values: the insert fails.
            SetRC(kInsertFailed);
            return lastRC();
        }
    }
    // Long values bound for data at execution are sent by the statement itself; a value the
    // caller bound that way is left to the caller.
    short rc = internal_->Execute();
    // SQL_NEED_DATA goes back to the caller with the statement left open.
    if (rc == SQL_NEED_DATA) return rc;
    if (!odbcSucceeded(rc)) {
        SetRC(kInsertFailed);
        return lastRC();
    }
    // The cursor is closed after a success so the next InsertRecord can execute the statement
    // again.
    internal_->Close();
    return 0;
}

// ---- odbcRECUPDATER ----

odbcRECUPDATER::odbcRECUPDATER(odbcCONNECT* conn, const char* table, const char* select, sCOLBIND* bindings,
                               unsigned short count, void* record, int execDirect, unsigned short concurrency,
                               long cursorType, unsigned short rowsetSize)
    : odbcRECORD(conn, table) {
    if (!internal_) return;
    short retrieve = AutoRetrieve(2);
    short report = AutoReport(0);
    // Any nonzero code from setup, SQL_SUCCESS_WITH_INFO included, flags the object.
    if (SetupForPosUpdDels(select, execDirect, bindings, count, record, concurrency, cursorType, rowsetSize) != 0)
        SetErrorFlag(1);
    AutoRetrieve(retrieve);
    AutoReport(report);
    TakeOverConnectionPolicy();
}

odbcRECUPDATER::~odbcRECUPDATER() = default;

short odbcRECUPDATER::SetupForPosUpdDels(const char* select, int execDirect, sCOLBIND* bindings, unsigned short count,
                                         void* record, unsigned short concurrency, long cursorType,
                                         unsigned short rowsetSize) {
    if (select == nullptr) {
        SetRC(ODBC_RC_BAD_PARAMETER);
        return lastRC();
    }
    // Scroll options are set before the SELECT runs, because they apply when the cursor opens.
    if (!odbcSucceeded(ExtFetchSetup(concurrency, cursorType, rowsetSize))) return lastRC();
    // The table is described on the internal cursor, which leaves this cursor's rowset setup
    // untouched.
    if (!odbcSucceeded(GetActualColumnDefinitions(1))) return lastRC();
    text_ = select;
    if (execDirect)
        ExecDirect(select);
    else
        Prepare(select);
    if (!sqlsuccess()) return lastRC();
    short columns = 0;
    NumResultCols(&columns);
    // A statement with no result columns cannot back row changes, so it is closed and kNotSelect
    // is reported.
    if (sqlsuccess() && columns == 0) {
        Close();
        SetRC(kNotSelect);
        return lastRC();
    }
    if (bindings != nullptr) {
        SetColBindings(bindings, count, record);
        BindCol();
    } else {
        size_t size = 0;
        void* own = nullptr;
        AutoBind(&size, &own);
    }
    return lastRC();
}

std::vector<std::string> odbcRECUPDATER::KeyColumns() {
    std::vector<std::pair<short, std::string>> primary;
    std::string table = TableName();
    // Collects (KEY_SEQ, column name) pairs through the catalog callback; the sort then puts the
    // key columns in their declared order.
    GetConnect()->PrimaryKeys(
        nullptr, nullptr, table.data(),
        [](const sPRIMARYKEYSRESULTSET& row, void* context) -> short {
            static_cast<std::vector<std::pair<short, std::string>>*>(context)->emplace_back(row.KEY_SEQ,
                                                                                            row.column_name);
            return 0;
        },
        &primary);
    std::sort(primary.begin(), primary.end());
    std::vector<std::string> key;
    for (const auto& [seq, name] : primary) key.push_back(name);
    // A table without a primary key under SQLite falls back to the _ROWID_ column.
    if (key.empty() && GetConnect()->IsSQLiteDriver()) key.push_back("_ROWID_");
    return key;
}

bool odbcRECUPDATER::AppendKeyClause(unsigned short row, unsigned short first) {
    std::vector<std::string> key = KeyColumns();
    // Key values are copied into keyValues_ and bound from there, so a new record written over the
    // row cannot change the WHERE values. The copies must live until the statement runs.
    keyValues_.assign(key.size(), {});
    keyLengths_.assign(key.size(), 0);
    std::string where;
    for (std::size_t k = 0; k < key.size(); ++k) {
        sCOLBIND* b = ColResultInfo(key[k].c_str());
        void* value = b != nullptr && !odbcIsLongType(b->fSqlType) ? ColResultAddr(b->icol, row) : nullptr;
        SQLLEN* sizes = b != nullptr ? ColResultSizeArray(b->icol) : nullptr;
        // A key column that is missing from the result, long, or NULL in the row empties the key,
        // so no partial WHERE clause is built.
        if (value == nullptr || sizes == nullptr || IsColValueNull(b->icol, row)) {
            key.clear();
            break;
        }
        // The key as fetched, before the new record is written over the row.
        const unsigned char* bytes = static_cast<const unsigned char*>(value);
        keyValues_[k].assign(bytes, bytes + b->cbValueMax);
        keyLengths_[k] = sizes[row - 1];
        where += std::string(k == 0 ? "\n\tWHERE " : " AND ") + Quoted(b->szColName) + " = ?";
        // Key parameters are numbered after the SET markers, with first being count+1 for an
        // update and 1 for a delete. Example: three SET columns put the first key column at
        // parameter 4.
        internal_->BindParameter(static_cast<unsigned short>(first + k), SQL_PARAM_INPUT, b->fCType, SqlTypeOf(*b),
                                 PrecisionForSqlType(b->fSqlType, static_cast<unsigned long>(b->cbValueMax)),
                                 b->ibScale, keyValues_[k].data(), b->cbValueMax, &keyLengths_[k]);
        if (!internal_->sqlsuccess()) {
            key.clear();
            break;
        }
    }
    if (key.empty()) {
        // Without a key the statement would reach every row.
        SetRC(kNoWhereClause);
        return false;
    }
    text_ += where;
    return true;
}

int odbcRECUPDATER::AppendWhereClause() {
    char name[256] = {};
    short length = 0;
    GetCursorName(name, static_cast<short>(sizeof name), &length);
    // Without a cursor name no positioned statement can be written, so the answer is 0 and the
    // caller reports kNoWhereClause.
    if (!sqlsuccess() || name[0] == 0) return 0;
    text_ += "\n\tWHERE CURRENT OF ";
    text_ += name;
    return 1;
}

bool odbcRECUPDATER::SetPosAllows(unsigned long operation) {
    odbcCONNECT* conn = GetConnect();
    // SQL_POS_OPERATIONS is a bit mask, and operation is one of its bits.
    if ((conn->SetPosSupport() & operation) == 0) return false;
    // The SQLite driver changes the row but reports no row count, so a change could not be
    // told from a miss: the key values name the row there instead.
    if (conn->IsSQLiteDriver()) return false;
    // A read-only cursor refuses SQLSetPos changes.
    short report = AutoReport(0);
    // Reading the concurrency may fail. A failure counts as "not allowed", and its code is cleared
    // so that it does not end the update.
    SQLULEN concurrency = GetStmtOption(SQL_CONCURRENCY);
    bool known = sqlsuccess();
    AutoReport(report);
    SetRC(SQL_SUCCESS);
    return known && concurrency != SQL_CONCUR_READ_ONLY;
}

odbcRECUPDATER::Way odbcRECUPDATER::UpdateWay() {
    // The order of preference is SQLSetPos, then a positioned statement, then the key.
    if (SetPosAllows(SQL_POS_UPDATE)) return Way::SetPos;
    if (GetConnect()->PosStmtSupport() & SQL_PS_POSITIONED_UPDATE) return Way::PositionedStatement;
    return Way::Key;
}

odbcRECUPDATER::Way odbcRECUPDATER::DeleteWay() {
    if (SetPosAllows(SQL_POS_DELETE)) return Way::SetPos;
    if (GetConnect()->PosStmtSupport() & SQL_PS_POSITIONED_DELETE) return Way::PositionedStatement;
    return Way::Key;
}

bool odbcRECUPDATER::PositionOn(unsigned short row) {
    // With at most one row fetched, the cursor already stands on it; with more, SQLSetPos
    // positions it for the WHERE CURRENT OF statement.
    if (GetExtFetchRow() <= 1) return true;
    if (odbcSucceeded(SetPos(row, SQL_POSITION, SQL_LOCK_NO_CHANGE))) return true;
    SetRC(kSetPosFailed);
    return false;
}

long odbcRECUPDATER::UpdateRecord(unsigned short row, void* record, unsigned int recordSize, SQLLEN* lengths) {
    SetRC(SQL_SUCCESS);
    sCOLBIND* cols = nullptr;
    unsigned short count = 0;
    void* own = nullptr;
    GetColBindings(&cols, &count, &own);
    if (cols == nullptr || own == nullptr || GetExtFetchRowCount() == 0 || !internal_) {
        SetRC(ODBC_RC_NOT_EXTFETCH);
        return 0;
    }
    // row counts from 1 and must be among the rows of the last fetch. A record must be exactly one
    // rowset row in size.
    if (row == 0 || row > GetExtFetchRow() || (record != nullptr && recordSize != RowsetRowRecordSize())) {
        SetRC(ODBC_RC_BAD_PARAMETER);
        return 0;
    }
    // New values (a record or the caller's lengths) get their lengths here; without them
    // the row's fetched content, NULLs included, is written back as it is.
    const bool newValues = record != nullptr || lengths != nullptr;
    if (lengths == nullptr) {
        lengths_.assign(count, 0);
        lengths = lengths_.data();
    }
    sendLengths_.assign(count, 0);
    switch (UpdateWay()) {
        case Way::SetPos:
            if (record != nullptr && !odbcSucceeded(MoveRecordToRowsetRow(row, record, recordSize, nullptr))) return 0;
            return UpdateBySetPos(row, lengths, newValues);
        case Way::PositionedStatement:
            if (record != nullptr && !odbcSucceeded(MoveRecordToRowsetRow(row, record, recordSize, nullptr))) return 0;
            return UpdateByPositionedStatement(row, lengths, newValues);
        case Way::Key:
            break;
    }
    // The key is read before the record is written over the row.
    internal_->ResetParams();
    text_ = "UPDATE " + Quoted(TableName()) + "\n\tSET\t";
    // Every bound column is set, so parameters 1 to count are the columns in binding order.
    for (unsigned short i = 0; i < count; ++i) text_ += (i == 0 ? "" : ",\n\t\t") + Quoted(cols[i].szColName) + " = ? ";
    if (!AppendKeyClause(row, static_cast<unsigned short>(count + 1))) return 0;
    if (record != nullptr && !odbcSucceeded(MoveRecordToRowsetRow(row, record, recordSize, nullptr))) return 0;
    return UpdateByKey(row, lengths, newValues);
}

bool odbcRECUPDATER::BindRowValues(unsigned short row, SQLLEN* lengths, bool newValues) {
    sCOLBIND* cols = nullptr;
    unsigned short count = 0;
    void* own = nullptr;
    GetColBindings(&cols, &count, &own);
    for (unsigned short i = 0; i < count; ++i) {
        if (!BindRowValue(i, cols[i], row, lengths, newValues) || !internal_->sqlsuccess()) {
            SetRC(kUpdateFailed);
            return false;
        }
    }
    return true;
}

long odbcRECUPDATER::ExecuteUpdateText() {
    // The text runs directly on the internal cursor, whose SET and key parameters are already
    // bound.
    if (!odbcSucceeded(internal_->ExecDirect(text_.c_str()))) {
        SetRC(kUpdateFailed);
        return 0;
    }
    // The result is the driver's count of changed rows, 0 when nothing matched.
    long changed = static_cast<long>(internal_->RowCount());
    internal_->Close();
    internal_->ResetParams();
    return changed;
}

long odbcRECUPDATER::UpdateByKey(unsigned short row, SQLLEN* lengths, bool newValues) {
    if (!BindRowValues(row, lengths, newValues)) return 0;
    return ExecuteUpdateText();
}

long odbcRECUPDATER::UpdateByPositionedStatement(unsigned short row, SQLLEN* lengths, bool newValues) {
    if (!PositionOn(row)) return static_cast<long>(lastRC());
    sCOLBIND* cols = nullptr;
    unsigned short count = 0;
    void* own = nullptr;
    GetColBindings(&cols, &count, &own);
    internal_->ResetParams();
    text_ = "UPDATE " + Quoted(TableName()) + "\n\tSET\t";
    for (unsigned short i = 0; i < count; ++i) text_ += (i == 0 ? "" : ",\n\t\t") + Quoted(cols[i].szColName) + " = ? ";
    // Values are bound before AppendWhereClause, since the cursor name only extends the text and
    // adds no parameter.
    if (!BindRowValues(row, lengths, newValues)) return 0;
    if (!AppendWhereClause()) {
        SetRC(kNoWhereClause);
        return 0;
    }
    return ExecuteUpdateText();
}

long odbcRECUPDATER::UpdateBySetPos(unsigned short row, SQLLEN* lengths, bool newValues) {
    sCOLBIND* cols = nullptr;
    unsigned short count = 0;
    void* own = nullptr;
    GetColBindings(&cols, &count, &own);
    const unsigned short rows = GetExtFetchRowCount();
    // There is one indicator array per column, but only long columns fill theirs; a non-empty
    // array later marks a column that was rebound.
    longIndicators_.assign(count, {});
    // The driver may write a refreshed row into bound buffers: the long columns' slots get
    // their odbcBLOB pointers back afterwards whatever it wrote there.
    std::vector<std::pair<void*, odbcBLOB*>> slots;
    bool rebound = false;
    for (unsigned short i = 0; i < count && sqlsuccess(); ++i) {
        const sCOLBIND& b = cols[i];
        if (!odbcIsLongType(b.fSqlType)) {
            void* value = ColResultAddr(b.icol, row);
            SQLLEN* rowLengths = ColResultSizeArray(b.icol);
            if (value == nullptr || rowLengths == nullptr) continue;
            if (!newValues) {
                // The row as it stands: NULLs as fetched, texts up to their terminator.
                if (IsText(b) && rowLengths[row - 1] != SQL_NULL_DATA)
                    rowLengths[row - 1] = static_cast<SQLLEN>(TextLength(value, b));
                continue;
            }
            if (lengths[i] > 0)
                lengths[i] = IsText(b) ? 0
                                       : static_cast<SQLLEN>(
                                             LengthForCType(b.fCType, static_cast<unsigned long>(b.cbValueMax)));
            if (lengths[i] == SQL_NULL_DATA) {
                std::memset(value, 0, ColumnWidth(b));
                SetColValueNull(b.icol, row);
            } else if (IsText(b)) {
                rowLengths[row - 1] = static_cast<SQLLEN>(TextLength(value, b));
            } else if (IsBinaryValue(b)) {
                // SQLSetPos has no "no length": a value without one goes as the statements send it.
                rowLengths[row - 1] = lengths[i] == 0 ? UnstatedBinaryLength(value, b) : lengths[i];
            } else {
                // A value of a fixed size: its width, also over a NULL that was fetched.
                rowLengths[row - 1] =
                    static_cast<SQLLEN>(LengthForCType(b.fCType, static_cast<unsigned long>(b.cbValueMax)));
            }
            continue;
        }
        odbcBLOB* blob = ColResultAsBLOB(b.icol, row);
        if (blob == nullptr) continue;
        blob->SetPutCursor(this);
        // Every row's slot and blob are saved, since the driver may overwrite any row of the
        // rowset.
        for (unsigned short r = 1; r <= rows; ++r) slots.emplace_back(ColResultAddr(b.icol, r), ColResultAsBLOB(b.icol, r));
        // Only this row's value is sent; the other rows of the rowset are left alone.
        std::vector<SQLLEN>& indicators = longIndicators_[i];
        // SQL_COLUMN_IGNORE on the other rows keeps SQLSetPos from sending them.
        indicators.assign(rows, SQL_COLUMN_IGNORE);
        if (lengths[i] == SQL_NULL_DATA) blob->SetNull();
        indicators[row - 1] =
            blob->IsNull() ? SQL_NULL_DATA : odbcBLOB::DataAtExecIndicator(GetConnect(), blob->SendLength());
        // The column is bound from row 1's slot across the whole rowset, each slot holding an
        // odbcBLOB pointer.
        BindCol(b.icol, b.fCType, ColResultAddr(b.icol, 1), static_cast<SQLLEN>(sizeof(odbcBLOB*)), indicators.data());
        if (sqlsuccess()) {
            SetDataAtExecFlag(1);
            rebound = true;
        }
    }
    if (sqlsuccess()) {
        UpdateRow(row);
        if (lastRC() == SQL_NEED_DATA && DataAtExecFlag()) {
            void* token = nullptr;
            ParamData(&token);
            // Each SQL_NEED_DATA names one blob, which sends its data through PutData; ParamData
            // then moves on until the driver stops asking.
            while (lastRC() == SQL_NEED_DATA) {
                // The token is the address of the row's slot, which holds the odbcBLOB.
                odbcBLOB* blob = nullptr;
                for (const auto& [slot, held] : slots)
                    if (slot == token) blob = held;
                if (blob == nullptr) {
                    SetRC(ODBC_RC_BAD_PARAMETER);
                    break;
                }
                blob->PutData(nullptr, 0);
                if (!sqlsuccess()) break;
                ParamData(&token);
            }
        }
    }
    // The update's code is saved so that unbinding and restoring the slots cannot overwrite it.
    const short rc = lastRC();
    if (rebound) {
        for (unsigned short i = 0; i < count; ++i)
            if (!longIndicators_[i].empty()) BindCol(cols[i].icol, cols[i].fCType, nullptr, 0, nullptr);
        for (const auto& [slot, held] : slots) std::memcpy(slot, &held, sizeof held);
        SetDataAtExecFlag(0);
        SetRC(rc);
    }
    if (!sqlsuccess()) return 0;
    // The result is the driver's row count for the SQLSetPos update.
    return static_cast<long>(RowCount());
}

long odbcRECUPDATER::DeleteRecord(unsigned short row) {
    SetRC(SQL_SUCCESS);
    // The same row rule as UpdateRecord: counting from 1, within the last fetch.
    if (row == 0 || row > GetExtFetchRow() || !internal_) {
        SetRC(ODBC_RC_BAD_PARAMETER);
        return 0;
    }
    switch (DeleteWay()) {
        case Way::SetPos:
            DeleteRow(row);
            // DeleteRow removes the row through SQLSetPos, and its row count is the answer.
            return sqlsuccess() ? static_cast<long>(RowCount()) : 0;
        case Way::PositionedStatement:
            return DeleteByPositionedStatement(row);
        case Way::Key:
            break;
    }
    return DeleteByKey(row);
}

long odbcRECUPDATER::DeleteByPositionedStatement(unsigned short row) {
    if (!PositionOn(row)) return 0;
    internal_->ResetParams();
    // This DELETE has no parameters; the cursor name alone picks the row.
    text_ = "DELETE FROM " + Quoted(TableName());
    if (!AppendWhereClause()) {
        SetRC(kNoWhereClause);
        return 0;
    }
    if (!odbcSucceeded(internal_->ExecDirect(text_.c_str()))) {
        SetRC(kDeleteFailed);
        return 0;
    }
    long deleted = static_cast<long>(internal_->RowCount());
    internal_->Close();
    return deleted;
}

long odbcRECUPDATER::DeleteByKey(unsigned short row) {
    internal_->ResetParams();
    text_ = "DELETE FROM " + Quoted(TableName());
    // Key parameters start at 1, since a DELETE has no SET values before them.
    if (!AppendKeyClause(row, 1)) return 0;
    if (!odbcSucceeded(internal_->ExecDirect(text_.c_str()))) {
        SetRC(kDeleteFailed);
        return 0;
    }
    long deleted = static_cast<long>(internal_->RowCount());
    internal_->Close();
    internal_->ResetParams();
    return deleted;
}
