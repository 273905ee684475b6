/*
 * Forks a child that optionally switches account, runs take, reports success by writing one byte
 * to a pipe, then pauses until it is killed; the constructor blocks until that byte arrives.
 */
#include "tests/common/lock_holding_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/service_account.h"

namespace tessaro::test {

LockHoldingProcess::LockHoldingProcess(const std::function<bool()>& take, const std::string& account) {
    tessaro::platform::AccountIdentity identity;
    if (!account.empty() && !tessaro::platform::LookUpAccount(account, identity)) {
        ADD_FAILURE() << "there is no account " << account;
        return;
    }
    int ready[2];
    if (::pipe(ready) != 0) {
        ADD_FAILURE() << "no pipe for the lock holder";
        return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(ready[0]);
        if (!account.empty() && tessaro::platform::BecomeAccount(identity) != 0) ::_exit(1);
        if (!take()) ::_exit(2);
        const char held = 1;
        if (::write(ready[1], &held, 1) != 1) ::_exit(3);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char held = 0;
    // The parent closed its write end first, so a child that exits early yields end of file and
    // held_ stays false.
    held_ = pid_ > 0 && ::read(ready[0], &held, 1) == 1 && held == 1;
    ::close(ready[0]);
}

LockHoldingProcess::~LockHoldingProcess() {
    LetGo();
}

void LockHoldingProcess::LetGo() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Resetting makes a second call, such as the destructor's, do nothing.
    pid_ = -1;
}

}  // namespace tessaro::test
