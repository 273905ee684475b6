/*
 * Asks the connection's driver what it supports through SQLGetFunctions and SQLGetInfo, recording
 * each driver code with SetRC so that lastRC and sqlsuccess reflect the latest call. Several
 * queries switch automatic error retrieval and reporting off around the call and restore both
 * modes afterwards, so an unsupported information type raises no report. Some of them also reset
 * the code to SQL_SUCCESS, so callers see no failure at all. Whether the driver is SQLite is
 * learned once and cached. NativeSql uses that answer to copy the text itself instead of calling
 * the driver.
 */
#include "database/odbc/odbc_connect.h"

#include <cstring>

unsigned short odbcCONNECT::GetFunctions(unsigned short function) {
    SQLUSMALLINT flag = 0;
    // The flag stays 0 when the call fails, which callers read the same as "not supported".
    SetRC(SQLGetFunctions(hdbc_, function, &flag));
    return flag;
}

short odbcCONNECT::GetInfo(unsigned short infoType, void* buffer, short capacity, short* length) {
    SQLSMALLINT len = 0;
    SetRC(SQLGetInfo(hdbc_, infoType, buffer, capacity, &len));
    if (length) *length = len;
    return lastRC();
}

short odbcCONNECT::GetInfoString(unsigned short infoType, char* buffer, short capacity, short* length) {
    return GetInfo(infoType, buffer, capacity, length);
}

unsigned long odbcCONNECT::GetInfoUDWord(unsigned short infoType) {
    SQLUINTEGER value = 0;
    GetInfo(infoType, &value, sizeof value, nullptr);
    // A failed call answers 0, so a value of 0 and an unsupported type look alike unless the
    // caller checks lastRC.
    return sqlsuccess() ? value : 0;
}

unsigned long odbcCONNECT::QuietInfoUDWord(unsigned short infoType, bool clearAfter) {
    short retrieve = AutoRetrieve(0);
    short report = AutoReport(0);
    unsigned long value = GetInfoUDWord(infoType);
    AutoReport(report);
    AutoRetrieve(retrieve);
    // With clearAfter the failure is dropped from lastRC too. Without it, the caller can still see
    // whether the answer came from the driver.
    if (clearAfter) SetRC(SQL_SUCCESS);
    return value;
}

// Quiet like the answers below: the question has a safe answer, no, and a driver that cannot
// tell its fetch directions (an ODBC 2 information type) has its catalog read forward rather
// than the work that asked ended with the driver's error.
int odbcCONNECT::CursorsCanScroll() {
    short retrieve = AutoRetrieve(0);
    short report = AutoReport(0);
    int result = 0;
    // Only drivers with SQLExtendedFetch are asked. The answer is 1 only when prior, last and
    // first are all among the fetch directions.
    if (GetFunctions(SQL_API_SQLEXTENDEDFETCH) != 0) {
        unsigned long directions = GetInfoUDWord(SQL_FETCH_DIRECTION);
        if (sqlsuccess() && (directions & SQL_FD_FETCH_PRIOR) && (directions & SQL_FD_FETCH_LAST))
            result = (directions & SQL_FD_FETCH_FIRST) ? 1 : 0;
    }
    AutoReport(report);
    AutoRetrieve(retrieve);
    return result;
}

const char* odbcCONNECT::GetIdentifierQuoteMark() {
    short retrieve = AutoRetrieve(0);
    short report = AutoReport(0);
    // The buffer is cleared first so that a driver writing nothing leaves an empty string. Its
    // last byte is forced to 0 after the call in case the driver filled the whole buffer.
    std::memset(quoteMark_, 0, sizeof quoteMark_);
    GetInfo(SQL_IDENTIFIER_QUOTE_CHAR, quoteMark_, sizeof quoteMark_, nullptr);
    quoteMark_[sizeof quoteMark_ - 1] = 0;
    // A failed query gives a single space, which odbcRECORD::QuoteMark reads as "no quoting".
    if (!sqlsuccess()) std::strcpy(quoteMark_, " ");
    AutoReport(report);
    AutoRetrieve(retrieve);
    // The failure has been answered with the space, so it is not left in lastRC.
    SetRC(SQL_SUCCESS);
    return quoteMark_;
}

unsigned long odbcCONNECT::GetQuotedIdentifierCase() {
    return QuietInfoUDWord(SQL_QUOTED_IDENTIFIER_CASE, true);
}
unsigned long odbcCONNECT::GetIdentifierCase() {
    return QuietInfoUDWord(SQL_IDENTIFIER_CASE, true);
}
unsigned long odbcCONNECT::PosStmtSupport() {
    return QuietInfoUDWord(SQL_POSITIONED_STATEMENTS, false);
}
unsigned long odbcCONNECT::SetPosSupport() {
    return QuietInfoUDWord(SQL_POS_OPERATIONS, false);
}

bool odbcCONNECT::IsSQLiteDriver() {
    // A value below 0 means not yet known; after the driver name has been read it is 1 or 0, and
    // later calls skip the driver.
    if (sqliteDriver_ < 0) {
        char name[128] = {};
        short retrieve = AutoRetrieve(0);
        short report = AutoReport(0);
        short rc = GetInfo(SQL_DRIVER_NAME, name, sizeof name, nullptr);
        AutoReport(report);
        AutoRetrieve(retrieve);
        if (!odbcSucceeded(rc)) return false;  // not connected yet: ask again later
        name[sizeof name - 1] = 0;
        // The match is a case-insensitive substring search anywhere in the driver name.
        sqliteDriver_ = strcasestr(name, "sqlite") ? 1 : 0;
    }
    return sqliteDriver_ == 1;
}

short odbcCONNECT::NativeSql(char* in, char* out, long outMax, long* outLen) {
    return NativeSql(reinterpret_cast<unsigned char*>(in), reinterpret_cast<unsigned char*>(out), outMax, outLen);
}

short odbcCONNECT::NativeSql(unsigned char* in, unsigned char* out, long outMax, long* outLen) {
    if (IsSQLiteDriver()) {
        // The SQLite driver crashes in SQLNativeSql; its native SQL is the text itself.
        if (!in || !out || outMax <= 0) {
            SetRC(ODBC_RC_BAD_PARAMETER);
            return lastRC();
        }
        size_t n = std::strlen(reinterpret_cast<char*>(in));
        // Example: 10 bytes of text into outMax 8 copies 7 bytes plus the terminator, sets *outLen
        // to the full 10 and returns SQL_SUCCESS_WITH_INFO, as a truncating driver would.
        size_t copied = n < static_cast<size_t>(outMax) ? n : static_cast<size_t>(outMax) - 1;
        std::memcpy(out, in, copied);
        out[copied] = 0;
        if (outLen) *outLen = static_cast<long>(n);
        SetRC(copied < n ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS);
        return lastRC();
    }
    SQLINTEGER len = 0;
    // SQLNativeSql takes a 32-bit capacity, so a larger outMax is clamped to the largest
    // SQLINTEGER instead of wrapping.
    SQLINTEGER capacity = outMax > 0x7fffffffL ? 0x7fffffff : static_cast<SQLINTEGER>(outMax);
    SetRC(SQLNativeSql(hdbc_, in, SQL_NTS, out, capacity, &len));
    if (outLen) *outLen = len;
    return lastRC();
}
