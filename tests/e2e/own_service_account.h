#pragma once
// The account of one test's runtime root on the production road: a name no other root has,
// which scripts/install makes (as it makes an administrator's new account), and which goes
// again with the test: its processes ended, its list of runtime roots removed, the account and
// its group deleted. Accounts are the machine's, and test programs run side by side: each name
// holds the id of the test process that chose it, so that a name left by a process that ended
// without cleaning up (killed at a time limit) is removed by the next one that chooses a name.

#include <string>
#include <sys/types.h>

namespace e2e {

class OwnServiceAccount {
public:
    OwnServiceAccount();
    ~OwnServiceAccount();
    OwnServiceAccount(const OwnServiceAccount&) = delete;
    OwnServiceAccount& operator=(const OwnServiceAccount&) = delete;

    const std::string& name() const { return name_; }

private:
    std::string name_;
};

// The processes that run as the user id now.
std::size_t ProcessesOfUser(uid_t uid);

}  // namespace e2e
