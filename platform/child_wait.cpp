#include "platform/child_wait.h"
#include "platform/system_calls.h"

#include <algorithm>
#include <csignal>
#include <sys/wait.h>
#include <thread>

#include "platform/clock.h"

namespace tessaro::platform {

namespace {

// The pause between looks grows to this: a short step ends soon after its child, a long one
// costs few wake-ups.
constexpr std::chrono::milliseconds kLongestPause{20};

std::string Seconds(std::chrono::milliseconds bound) {
    const auto ms = bound.count();
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

}  // namespace

ChildEnd WaitForChildWithin(pid_t child, std::chrono::milliseconds bound) {
    ChildEnd end;
    if (child <= 0) return end;
    const std::int64_t deadline = MonotonicMilliseconds() + bound.count();
    std::chrono::milliseconds pause{1};
    for (;;) {
        int status = 0;
        const pid_t done = SystemCalls().waitpid(child, &status, WNOHANG);
        if (done == child) {
            end.withinBound = true;
            end.status = status;
            return end;
        }
        // No child of this process by that id: nothing to wait for, and nothing of ours to end.
        if (done < 0 && errno != EINTR) return end;
        const std::int64_t left = deadline - MonotonicMilliseconds();
        if (left <= 0) break;
        std::this_thread::sleep_for(std::min(pause, std::chrono::milliseconds(left)));
        pause = std::min(pause * 2, kLongestPause);
    }
    SystemCalls().kill(child, SIGKILL);
    int status = 0;
    RetryOnInterrupt([&] { return SystemCalls().waitpid(child, &status, 0); });
    return end;
}

bool ChildSucceeded(const ChildEnd& end) {
    return end.withinBound && WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0;
}

std::string ChildEndWords(pid_t child, const std::string& account, std::chrono::milliseconds bound,
                          const ChildEnd& end) {
    const std::string who = "process " + std::to_string(child) + ", running as the account '" + account + "', ";
    if (!end.withinBound) return who + "did not end within " + Seconds(bound) + " and was ended";
    if (WIFSIGNALED(end.status)) return who + "was ended by signal " + std::to_string(WTERMSIG(end.status));
    return who + "ended with status " + std::to_string(WIFEXITED(end.status) ? WEXITSTATUS(end.status) : -1);
}

}  // namespace tessaro::platform
