#pragma once
// A process that holds locks until it is let go, as another program or another account would:
// forked, it becomes the account (unless none is named), takes its locks with take and waits;
// its end lets them go. take runs in the child alone (no test assertion there): true when it
// holds what it was to take.

#include <functional>
#include <string>
#include <sys/types.h>

namespace tessaro::test {

class LockHoldingProcess {
public:
    explicit LockHoldingProcess(const std::function<bool()>& take, const std::string& account = "");
    ~LockHoldingProcess();
    LockHoldingProcess(const LockHoldingProcess&) = delete;
    LockHoldingProcess& operator=(const LockHoldingProcess&) = delete;

    // It took its locks and holds them.
    bool Holding() const { return held_ && pid_ > 0; }
    // Once it runs as the account; -1 when there is none.
    pid_t pid() const { return pid_; }
    // Ends the process, and its locks with it.
    void LetGo();

private:
    pid_t pid_ = -1;
    bool held_ = false;
};

}  // namespace tessaro::test
