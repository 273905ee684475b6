#include "tests/common/account_process.h"

#include <gtest/gtest.h>

namespace tessaro::test {

// A process that holds nothing: it only runs as the account.
AccountProcess::AccountProcess(const std::string& account) : process_([] { return true; }, account) {
    if (!process_.Holding()) ADD_FAILURE() << "no process of " << account;
}

}  // namespace tessaro::test
