// Waiting for a child within a bound: one that ends is reaped with its status; one that does
// not (stopped by a signal, as another account may stop root's child that became it, or busy)
// is killed and reaped at the bound, and the words say how each ended.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/child_wait.h"

using namespace tessaro::platform;

namespace {

pid_t Child(const std::function<void()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        body();
        ::_exit(0);
    }
    return pid;
}

}  // namespace

TEST(ChildWait, EndsWithTheChildOrAtTheBoundAndLeavesNoChildBehind) {
    struct Case {
        const char* name;
        std::function<void()> body;
        bool withinBound;
        bool succeeded;
        const char* words;
    } const cases[] = {
        {"ends well", [] {}, true, true, "ended with status 0"},
        {"ends with a status", [] { ::_exit(3); }, true, false, "ended with status 3"},
        {"ended by a signal", [] { ::raise(SIGTERM); }, true, false, "was ended by signal 15"},
        {"stopped", [] { ::raise(SIGSTOP); }, false, false, "did not end within 300 ms and was ended"},
        {"busy", [] { for (;;) ::pause(); }, false, false, "did not end within 300 ms and was ended"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t pid = Child(c.body);
        ASSERT_GT(pid, 0);
        const ChildEnd end = WaitForChildWithin(pid, std::chrono::milliseconds(300));
        EXPECT_EQ(end.withinBound, c.withinBound);
        EXPECT_EQ(ChildSucceeded(end), c.succeeded);
        const std::string words = ChildEndWords(pid, "tessaro", std::chrono::milliseconds(300), end);
        EXPECT_EQ(words, "process " + std::to_string(pid) + ", running as the account 'tessaro', " + c.words);
        // Reaped either way: no child of that id is left to wait for.
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD);
    }
}

TEST(ChildWait, WordsGiveTheBoundInSecondsWhenItIsWhole) {
    ChildEnd end;
    EXPECT_EQ(ChildEndWords(42, "tessaro", std::chrono::milliseconds(30000), end),
              "process 42, running as the account 'tessaro', did not end within 30 s and was ended");
}
