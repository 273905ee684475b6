// A transaction on a SQLite database takes the database's write lock as it begins.
//
// SQLite begins a transaction deferred unless told otherwise: its first read takes a read lock,
// its first write asks for the write lock. Two deferred transactions that both read first cannot
// both go on: the one that writes first must wait, to commit, for the other's read lock to go,
// and SQLite answers the other's request for the write lock with "busy" at once, since waiting
// for it cannot help while it holds its own read lock. Waited on as if it were a lock, that
// answer keeps both pages waiting until one is stopped. A transaction begun immediate asks for
// the write lock before it reads anything, so writers of one database take turns at the
// begin, each waiting there as its lock waits allow (the driver's time-out, the request's stop).
//
// The SQLite ODBC driver begins a deferred transaction by itself when autocommit is off and
// has no setting for another kind. On SQLite the engine therefore leaves autocommit on and
// runs the transaction's own statements: BEGIN IMMEDIATE, COMMIT, ROLLBACK.
#pragma once

class odbcCONNECT;

// Whether the connection's database is SQLite (its driver names the database so).
bool IsSqliteDatabase(odbcCONNECT* connect);

// The statements; a failure throws the CWebODBCException of the driver's diagnostic.
void BeginSqliteWriteTransaction(odbcCONNECT* connect);
void CommitSqliteTransaction(odbcCONNECT* connect);
void RollbackSqliteTransaction(odbcCONNECT* connect);
// Rolls back whatever transaction the connection has open, whoever began it (the engine, or a
// page's own BEGIN), without reporting: true when none is open afterwards (SQLite's "no
// transaction is active" answer included: it may have rolled back by itself, after an
// interrupted lock wait among others), false when the rollback failed.
bool EndSqliteTransaction(odbcCONNECT* connect);
