#include "tests/common/account_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/service_account.h"

namespace tessaro::test {

AccountProcess::AccountProcess(const std::string& account) {
    tessaro::platform::AccountIdentity identity;
    if (!tessaro::platform::LookUpAccount(account, identity)) {
        ADD_FAILURE() << "no account " << account;
        return;
    }
    int ready[2];
    if (::pipe(ready) != 0) {
        ADD_FAILURE() << "no pipe";
        return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(ready[0]);
        char one = 1;
        if (tessaro::platform::BecomeAccount(identity) != 0 || ::write(ready[1], &one, 1) != 1) ::_exit(1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char one = 0;
    if (pid_ < 0 || ::read(ready[0], &one, 1) != 1) ADD_FAILURE() << "no process of " << account;
    ::close(ready[0]);
}

AccountProcess::~AccountProcess() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

}  // namespace tessaro::test
