/*
 * Starts programs with posix_spawn and waits for them, either mapping their end to a small result
 * code or capturing their combined standard output and error through a pipe that the parent polls.
 * Both runners take an optional time limit in seconds. A child that passes its deadline is killed
 * with SIGKILL and reaped before the runner returns. Every system call goes through SystemCalls().
 * Two small queries answer whether a directory can take new entries and which real user runs the
 * process.
 */
#include "platform/child_program.h"
#include "platform/system_calls.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tessaro::platform {

// The result is 0 when the program exits with status 0. It is 2 when argv is empty, the spawn
// fails or the exit status is 127, 1460 when the limit passes, and 1 for any other end or a failed
// wait. A timeoutSeconds of 0 or less waits without limit.
long RunProgramAndWait(const std::vector<std::string>& argv, int timeoutSeconds) {
    if (argv.empty()) return 2;
    std::vector<char*> args;
    // The pointers point into argv's own strings, which outlive the spawn; posix_spawn takes char*
    // const* and does not write through them.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t child = -1;
    if (SystemCalls().posix_spawn(&child, args[0], nullptr, nullptr, args.data(), environ) != 0) return 2;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    int status = 0;
    for (;;) {
        // With a limit, WNOHANG makes waitpid return 0 while the child runs, so the deadline is
        // checked between looks 5 ms apart. Without a limit the call blocks, and an EINTR just
        // goes round again.
        pid_t done = SystemCalls().waitpid(child, &status, timeoutSeconds > 0 ? WNOHANG : 0);
        if (done == child) break;
        if (done < 0 && errno != EINTR) return 1;
        if (timeoutSeconds > 0 && std::chrono::steady_clock::now() >= deadline) {
            SystemCalls().kill(child, SIGKILL);
            // Reaping after SIGKILL leaves no zombie of the child behind.
            RetryOnInterrupt([&] { return SystemCalls().waitpid(child, &status, 0); });
            return 1460;
        }
        if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // posix_spawn reports a missing program through the child's exit status 127.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return 2;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

ProgramOutcome RunProgramForOutput(const std::vector<std::string>& argv, int timeoutSeconds,
                                   const std::vector<std::string>* environment) {
    ProgramOutcome outcome;
    if (argv.empty()) return outcome;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    if (environment) {
        for (const std::string& e : *environment) env.push_back(const_cast<char*>(e.c_str()));
        env.push_back(nullptr);
    }
    int out[2];
    // Close-on-exec keeps both pipe ends out of the child, except for the copies made on
    // descriptors 1 and 2.
    if (SystemCalls().pipe2(out, O_CLOEXEC) != 0) return outcome;
    posix_spawn_file_actions_t actions;
    SystemCalls().posix_spawn_file_actions_init(&actions);
    // With standard input on /dev/null, a child that reads input sees end of file instead of
    // waiting.
    SystemCalls().posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    SystemCalls().posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    SystemCalls().posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    pid_t child = -1;
    int rc =
        SystemCalls().posix_spawn(&child, args[0], &actions, nullptr, args.data(), environment ? env.data() : environ);
    SystemCalls().posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must be closed so that read returns 0 once the child's copies are
    // gone; otherwise the loop would end only at the deadline.
    SystemCalls().close(out[1]);
    if (rc != 0) {
        SystemCalls().close(out[0]);
        return outcome;
    }
    outcome.started = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    for (;;) {
        int wait = -1;
        if (timeoutSeconds > 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                outcome.timedOut = true;
                SystemCalls().kill(child, SIGKILL);
                break;
            }
            // poll sleeps no longer than the time left: with 2500 ms left it gets 2500.
            wait = static_cast<int>(left.count());
        }
        pollfd p{out[0], POLLIN, 0};
        int n = SystemCalls().poll(&p, 1, wait);
        if (n < 0 && errno == EINTR) continue;
        // A poll that timed out goes round again, where the deadline check ends the loop.
        if (n <= 0) continue;
        char buffer[4096];
        const ssize_t got = RetryOnInterrupt([&] { return SystemCalls().read(out[0], buffer, sizeof buffer); });
        if (got <= 0) break;  // every writer has gone
        // Reading goes on past the 65536-byte cap and drops the excess, so the child is never
        // blocked on a full pipe; a read that starts below the cap is kept whole.
        if (outcome.output.size() < 65536) outcome.output.append(buffer, static_cast<std::size_t>(got));
    }
    SystemCalls().close(out[0]);
    int status = 0;
    RetryOnInterrupt([&] { return SystemCalls().waitpid(child, &status, 0); });
    // exitStatus is set only for a normal exit within the limit.
    if (!outcome.timedOut && WIFEXITED(status)) outcome.exitStatus = WEXITSTATUS(status);
    if (!outcome.timedOut && WIFEXITED(status) && WEXITSTATUS(status) == 127 && outcome.output.empty())
        outcome.started = false;  // posix_spawn's way of saying the program is missing
    return outcome;
}

bool DirectoryWritable(const std::string& path) {
    // On a directory, X_OK is search permission, which creating entries needs along with W_OK.
    return SystemCalls().access(path.c_str(), W_OK | X_OK) == 0;
}

unsigned long CurrentUserId() {
    // The real user id, not the effective one.
    return static_cast<unsigned long>(::getuid());
}

}  // namespace tessaro::platform
