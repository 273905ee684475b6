// The lock root holds while it looks for an account and makes it (EnsureSystemAccount): two
// installations at once, each finding no account, would both run useradd, and where its own
// lock does not hold (seen in containers) both succeed and the second's password files drop
// the first's account, whose runtime root is left to a number no account has.
//
// No other account may hold it and so delay an installation: it lies in a folder of its own
// that only root can change (/run/tessaro, made 0700 in /run, which only root changes), a file
// only root can open (0600), both opened by descriptor and never through a link; a folder or
// file there that another account could change or open is refused, not used, and a wait for
// another installation holding the lock ends after a bounded time with words naming the holder.
#pragma once

#include <chrono>
#include <string>

#include "platform/descriptor.h"

namespace tessaro::platform {

inline constexpr const char* kAccountChangeLockFolder = "/run/tessaro";
inline constexpr const char* kAccountChangeLockFile = "accounts.lock";
// Another installation holds it for a useradd or two.
inline constexpr std::chrono::milliseconds kAccountChangeLockWait{60000};

class AccountChangeLock {
public:
    // Takes the lock file of folder (an absolute path; the folder is made, root's alone, when
    // missing) within wait.
    explicit AccountChangeLock(const std::string& folder = kAccountChangeLockFolder,
                               std::chrono::milliseconds wait = kAccountChangeLockWait);

    bool Held() const { return held_; }
    // Why it is not held, in words.
    const std::string& Refusal() const { return refusal_; }

private:
    OwnedDescriptor fd_;
    bool held_ = false;
    std::string refusal_;
};

}  // namespace tessaro::platform
