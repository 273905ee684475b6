// A lock on a whole file waited for a bounded time, and who holds it in words: the wait of a
// service's start lock and of the lock root takes while it makes an account end, and then say
// who kept them waiting.
#pragma once

#include <chrono>
#include <string>

namespace tessaro::platform {

// Takes an exclusive lock (flock) on the opened file, trying until wait has passed; a
// descriptor opened for reading is enough. False with errno: EWOULDBLOCK when another still
// held it at the end.
bool LockWithin(int fd, std::chrono::milliseconds wait);

// The holders of any lock on the opened file, as the kernel lists them ("process 1234 (tsscm)
// of the account 'tessaro' (FLOCK WRITE)", ...); empty when no holder is seen.
std::string LockHolders(int fd);

// "held by <its holders>, and was not let go within 10 s": the end of a message about a lock
// LockWithin could not take.
std::string HeldTooLongWords(int fd, std::chrono::milliseconds wait);

}  // namespace tessaro::platform
