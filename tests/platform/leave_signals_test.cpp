#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/process_environment.h"

namespace {

// The leave signals in a child of the test (the handlers are the whole process's): the exit
// status of a child that raised signal after setting them up.
int StatusAfter(bool note, int signal) {
    const pid_t child = ::fork();
    if (child == 0) {
        tessaro::platform::EndProcessOnLeaveSignals();
        if (note) tessaro::platform::NoteLeaveSignals();
        const bool before = tessaro::platform::LeaveSignalNoted();
        ::raise(signal);
        ::_exit(before ? 9 : tessaro::platform::LeaveSignalNoted() ? 7 : 3);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(LeaveSignals, EndTheProcessAtOnceUnlessItChoseToNoteThem) {
    for (const int signal : {SIGTERM, SIGHUP, SIGPIPE}) {
        EXPECT_EQ(StatusAfter(false, signal), 0) << signal;  // ended by the signal, status 0
        EXPECT_EQ(StatusAfter(true, signal), 7) << signal;   // went on, and knows
    }
}

}  // namespace
