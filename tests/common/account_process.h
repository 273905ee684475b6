#pragma once
// A process of another account, which root makes: it waits, doing nothing, until its object
// goes. For a test that needs some account's process to hold an id (another account's process
// where a record names the service's).

#include <string>
#include <sys/types.h>

#include "tests/common/lock_holding_process.h"

namespace tessaro::test {

class AccountProcess {
public:
    // Records a test failure when the account is unknown or the process could not be made.
    explicit AccountProcess(const std::string& account);

    // Once it runs as the account.
    pid_t pid() const { return process_.pid(); }

private:
    LockHoldingProcess process_;
};

}  // namespace tessaro::test
