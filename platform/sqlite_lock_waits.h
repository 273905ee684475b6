// SQLite waits for a lock another connection or program holds by trying it again and again, in
// its busy handler or a driver's own loop, for as long as the connection's busy time-out says:
// the SQLite ODBC driver's is the data source's Timeout (100 s unless it says otherwise), taken
// when it connects, and neither a statement's cancel nor SQLite's interrupt ends that wait.
//
// EndSqliteLockWaitsWithTheirThreads() puts a file layer of ours over SQLite's own ("unix") and
// makes it the default, so every database opened without naming a file layer (the ODBC
// driver's among them) is opened through it. It changes nothing but the answer of a lock call
// that finds the lock taken: "busy" while the calling thread's lock waits last, "interrupted"
// once they are stopped (thread_lock_waits.h). The wait then ends at its next try, whoever
// waits and whatever its time-out, for the database's file locks (a rollback journal) and for
// its write-ahead log's alike; the statement fails as interrupted, and a transaction it was in
// is rolled back. The registry store names SQLite's own layer: its waits keep their own bound.
// Installed once, before the first ODBC environment (a driver may be SQLite).
#pragma once

namespace tessaro::platform {

// The names of the two layers: ours, and SQLite's own below it (which a database opened past
// ours names).
inline constexpr const char* kStoppableSqliteFiles = "unix-stoppable";
inline constexpr const char* kSqliteOwnFiles = "unix";

// Idempotent and thread-safe; false when the layer cannot be put in place (SQLite's own layer
// is missing): lock waits then keep their own bounds.
bool EndSqliteLockWaitsWithTheirThreads();

}  // namespace tessaro::platform
