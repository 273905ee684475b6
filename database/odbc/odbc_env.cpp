/*
 * Wraps the ODBC environment handle. It creates the handle, lists data sources and drivers, and
 * commits or rolls back across connections. It also keeps a list of the connections made from it.
 * That list is guarded by a mutex, because connections are added and removed through
 * RegisterConnection and UnregisterConnection and the destructor walks it to detach them.
 * FirstDataSource/NextDataSource and FirstDriver/NextDriver fill buffers the environment owns,
 * which are allocated on first use. Each call records its code through SetRC.
 */
#include "database/odbc/odbc_env.h"

#include "database/odbc/odbc_connect.h"
#include "database/odbc/odbc_lists.h"

#include <new>

#include "platform/sqlite_lock_holder.h"
#include "platform/sqlite_lock_waits.h"

namespace {
// These are byte capacities, terminator included, of the buffers that FetchDataSource and
// FetchDriver hand to the driver manager.
constexpr short kDsnSize = 32;
constexpr short kDescriptionSize = 128;
constexpr short kDriverSize = 128;
constexpr short kDriverAttributesSize = 256;

// The buffer is allocated once and kept for later calls, and a new buffer starts as an empty
// string. Returns false only when the allocation fails, which nothrow turns into a null pointer
// instead of an exception.
bool Allocate(std::unique_ptr<char[]>& buffer, short size) {
    if (!buffer) {
        buffer.reset(new (std::nothrow) char[size]);
        if (buffer) buffer[0] = 0;
    }
    return buffer != nullptr;
}
}  // namespace

odbcENV::odbcENV() {
    // A data source's driver may be SQLite: its locks must be taken through the store's
    // hook from the first, and its databases opened through the file layer whose lock waits
    // end with their thread's work, so both go in before any driver can load. (Programs
    // that never reach a data source, ksml among them, are spared SQLite's start-up.)
    tessaro::platform::KeepSqliteLocksPerProcess();
    tessaro::platform::EndSqliteLockWaitsWithTheirThreads();
    // Automatic retrieval is on only for the handle's allocation, so its failure is gathered; the
    // environment then starts with retrieval off.
    AutoRetrieve(1);
    SetRC(SQLAllocEnv(&henv_));
    AutoRetrieve(0);
}

odbcENV::~odbcENV() {
    SilenceForDestruction();
    // Connections outlive their environment: they only forget it.
    std::lock_guard<std::mutex> hold(connectionsLock_);
    if (connections_) {
        // Each connection drops its pointer to this environment before the list is freed, so none
        // is left referring to it.
        for (odbcCONNELEM* e = connections_->First(); e; e = e->next) e->item->DetachEnvironment();
        delete connections_;
        connections_ = nullptr;
    }
    // The handle is freed last, after no listed connection refers to this environment.
    if (henv_ != SQL_NULL_HENV) SQLFreeEnv(henv_);
}

short odbcENV::RegisterError() {
    // Only the environment handle is passed, so the errors read are those of the environment
    // level.
    return Error(henv_, SQL_NULL_HDBC, SQL_NULL_HSTMT);
}

odbcCONNECT* odbcENV::AllocConnect(char* dsn, char* uid, char* pwd, unsigned long loginTimeout) {
    return AllocConnect(reinterpret_cast<unsigned char*>(dsn), reinterpret_cast<unsigned char*>(uid),
                        reinterpret_cast<unsigned char*>(pwd), loginTimeout);
}

odbcCONNECT* odbcENV::AllocConnect(unsigned char* dsn, unsigned char* uid, unsigned char* pwd,
                                   unsigned long loginTimeout) {
    // The caller owns the new connection and frees it with DeAllocConnect. A failed allocation
    // returns null with ODBC_RC_MEMORY recorded.
    odbcCONNECT* conn = new (std::nothrow) odbcCONNECT(this, dsn, uid, pwd, loginTimeout);
    if (!conn) SetRC(ODBC_RC_MEMORY);
    return conn;
}

void odbcENV::DeAllocConnect(odbcCONNECT* conn) {
    delete conn;
}

short odbcENV::Commit() {
    // SQLTransact with the environment handle and no connection handle ends the transaction on
    // every connection of the environment.
    SetRC(SQLTransact(henv_, SQL_NULL_HDBC, SQL_COMMIT));
    return lastRC();
}

short odbcENV::RollBack() {
    SetRC(SQLTransact(henv_, SQL_NULL_HDBC, SQL_ROLLBACK));
    return lastRC();
}

short odbcENV::DataSources(unsigned short direction, char* name, short nameMax, short* nameLen, char* desc,
                           short descMax, short* descLen) {
    return DataSources(direction, reinterpret_cast<unsigned char*>(name), nameMax, nameLen,
                       reinterpret_cast<unsigned char*>(desc), descMax, descLen);
}

short odbcENV::DataSources(unsigned short direction, unsigned char* name, short nameMax, short* nameLen,
                           unsigned char* desc, short descMax, short* descLen) {
    SetRC(SQLDataSources(henv_, direction, name, nameMax, nameLen, desc, descMax, descLen));
    return lastRC();
}

short odbcENV::FetchDataSource(unsigned short direction) {
    // Both buffers must exist before the driver manager is called; if either allocation fails,
    // ODBC_RC_MEMORY is reported and no call is made.
    if (!Allocate(dsn_, kDsnSize) || !Allocate(description_, kDescriptionSize)) {
        SetRC(ODBC_RC_MEMORY);
        return lastRC();
    }
    short nameLen = 0, descLen = 0;
    // The lengths are read into locals and dropped. Callers read the name and description from the
    // owned buffers.
    return DataSources(direction, dsn_.get(), kDsnSize, &nameLen, description_.get(), kDescriptionSize, &descLen);
}

short odbcENV::FirstDataSource() {
    // SQL_FETCH_FIRST restarts the list; NextDataSource then steps with SQL_FETCH_NEXT until the
    // driver manager answers SQL_NO_DATA.
    return FetchDataSource(SQL_FETCH_FIRST);
}
short odbcENV::NextDataSource() {
    return FetchDataSource(SQL_FETCH_NEXT);
}

short odbcENV::Drivers(unsigned short direction, char* desc, short descMax, short* descLen, char* attrs, short attrsMax,
                       short* attrsLen) {
    return Drivers(direction, reinterpret_cast<unsigned char*>(desc), descMax, descLen,
                   reinterpret_cast<unsigned char*>(attrs), attrsMax, attrsLen);
}

short odbcENV::Drivers(unsigned short direction, unsigned char* desc, short descMax, short* descLen,
                       unsigned char* attrs, short attrsMax, short* attrsLen) {
    SetRC(SQLDrivers(henv_, direction, desc, descMax, descLen, attrs, attrsMax, attrsLen));
    return lastRC();
}

short odbcENV::FetchDriver(unsigned short direction) {
    // The same pattern as FetchDataSource, with the driver description and attribute buffers.
    if (!Allocate(driver_, kDriverSize) || !Allocate(driverAttributes_, kDriverAttributesSize)) {
        SetRC(ODBC_RC_MEMORY);
        return lastRC();
    }
    short descLen = 0, attrsLen = 0;
    return Drivers(direction, driver_.get(), kDriverSize, &descLen, driverAttributes_.get(), kDriverAttributesSize,
                   &attrsLen);
}

short odbcENV::FirstDriver() {
    return FetchDriver(SQL_FETCH_FIRST);
}
short odbcENV::NextDriver() {
    return FetchDriver(SQL_FETCH_NEXT);
}

void odbcENV::RegisterConnection(odbcCONNECT* conn) {
    std::lock_guard<std::mutex> hold(connectionsLock_);
    // The list is made on the first registration. If that allocation fails, the connection is not
    // recorded and ODBC_RC_MEMORY is set.
    if (!connections_) connections_ = new (std::nothrow) odbcCONNLIST(0);
    if (!connections_) {
        SetRC(ODBC_RC_MEMORY);
        return;
    }
    connections_->Add(conn);
}

void odbcENV::UnregisterConnection(odbcCONNECT* conn) {
    std::lock_guard<std::mutex> hold(connectionsLock_);
    // When no list exists yet there is nothing to remove.
    if (connections_) connections_->Remove(conn);
}

std::size_t odbcENV::ConnectionCount() const {
    std::lock_guard<std::mutex> hold(connectionsLock_);
    std::size_t count = 0;
    // Counts by walking the list under the lock; the answer is 0 when no connection was ever
    // registered.
    for (odbcCONNELEM* e = connections_ ? connections_->First() : nullptr; e; e = e->next) ++count;
    return count;
}
