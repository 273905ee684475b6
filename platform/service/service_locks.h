// The two locks of a service's folder. Both files are the service account's and nobody else
// may open them (0600, in a folder only root changes), so only the service manager (root, or
// the account) and the service take them, and no other account can delay or forge a start:
//   lock        the running service holds it for its whole life (an open-file-description
//               lock): a second process of the service cannot start beside it, and a removal
//               asked for while it runs is finished once it is free;
//   start.lock  serialises starts, so that two starters spawn one process; a start waits for
//               it a bounded time and then says who holds it.
#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>

#include "platform/descriptor.h"

namespace tessaro::platform {

// How long a start waits for another start of the same service: one takes the lock for a fork,
// an exec and at most a dying predecessor's last moments.
inline constexpr std::chrono::milliseconds kStartLockWait{10000};

// True when some process holds the running service's lock (false when this process may not
// look at it; *looked then says so).
bool ServiceLockHeld(int folder, bool* looked = nullptr);
// Takes the running service's lock on its opened lock file, without waiting.
bool TakeServiceLock(int fd);

// The start lock of the service folder dir (opened as folder), taken within wait. A folder
// without one (made by an earlier version) gets one, the account's (owner, group) when root
// makes it.
class StartLock {
public:
    StartLock(int folder, const std::string& dir, uid_t owner, gid_t group, std::chrono::milliseconds wait);
    // False when it was not taken, with ScmGetLastError: 1055 (the service database is locked)
    // and words naming who holds it, or why the file could not be opened.
    bool Held() const { return held_; }

private:
    OwnedDescriptor fd_;
    bool held_ = false;
};

}  // namespace tessaro::platform
