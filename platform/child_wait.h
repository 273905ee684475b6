// A wait for a child of this process that ends within a bound. Root's child that has become
// another account can be stopped with a signal (or slowed down) by that account at will; root
// then waits no longer than its step allows, ends the child and says which step gave up.
#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>

namespace tessaro::platform {

// How a child's wait ended.
struct ChildEnd {
    bool withinBound = false;  // it ended of itself, within the bound
    int status = 0;            // its wait status (waitpid's), when it did
};

// Waits for the child to end, at most bound; past it the child is killed (SIGKILL, which a
// stopped process obeys too) and reaped, so that nothing of it is left behind.
ChildEnd WaitForChildWithin(pid_t child, std::chrono::milliseconds bound);

// "process 1234, running as the account 'tessaro', did not end within 30 s and was ended",
// or how it ended when it failed ("ended with status 2", "was ended by signal 9"): the end of
// a sentence naming the step the child took.
std::string ChildEndWords(pid_t child, const std::string& account, std::chrono::milliseconds bound,
                          const ChildEnd& end);

// True when the child ended of itself with status 0.
bool ChildSucceeded(const ChildEnd& end);

}  // namespace tessaro::platform
