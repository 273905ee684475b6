#include "platform/service/service_scheduling.h"

#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tessaro::platform {

namespace {

// ioprio_set(2) has no wrapper: its "who" of a process, and the priority that means "none"
// (the class and level follow from the process's nice value).
constexpr int kIoPriorityOfProcess = 1;
constexpr int kIoPriorityNone = 0;

}  // namespace

SchedulingStep GiveSystemScheduling() {
    SchedulingStep refused = SchedulingStep::None;
    int refusal = 0;
    auto note = [&](bool given, SchedulingStep step) {
        if (!given && refused == SchedulingStep::None) refused = step, refusal = errno;
    };
    const sched_param normal{};
    note(::sched_setscheduler(0, SCHED_OTHER, &normal) == 0, SchedulingStep::Policy);
    // Every processor: the kernel keeps of the mask what the process's cpuset allows.
    cpu_set_t every;
    std::memset(&every, 0xff, sizeof every);
    note(::sched_setaffinity(0, sizeof every, &every) == 0, SchedulingStep::Processors);
    note(::syscall(SYS_ioprio_set, kIoPriorityOfProcess, 0, kIoPriorityNone) == 0, SchedulingStep::IoClass);
    const int score = ::open("/proc/self/oom_score_adj", O_WRONLY | O_CLOEXEC);
    note(score >= 0 && ::write(score, "0", 1) == 1, SchedulingStep::OutOfMemoryScore);
    if (score >= 0) ::close(score);
    // A slack of 0 would only go back to the default the thread inherited, which is the
    // caller's: the system's own value is set.
    note(::prctl(PR_SET_TIMERSLACK, kSystemTimerSlackNanoseconds, 0, 0, 0) == 0, SchedulingStep::TimerSlack);
    note(::prctl(PR_SET_THP_DISABLE, 0, 0, 0, 0) == 0, SchedulingStep::HugePages);
    errno = refusal;
    return refused;
}

std::string SchedulingRefusalWords(SchedulingStep step, int error) {
    const char* what = "?";
    switch (step) {
        case SchedulingStep::Policy:
            what = "the scheduling policy SCHED_OTHER";
            break;
        case SchedulingStep::Processors:
            what = "every processor";
            break;
        case SchedulingStep::IoClass:
            what = "the default I/O class";
            break;
        case SchedulingStep::OutOfMemoryScore:
            what = "the out-of-memory score adjustment 0";
            break;
        case SchedulingStep::TimerSlack:
            what = "the system's timer slack";
            break;
        case SchedulingStep::HugePages:
            what = "transparent huge pages as the system has them";
            break;
        case SchedulingStep::None:
            break;
    }
    return std::string("the service needs ") + what + ", but the caller's could not be changed here (" +
           std::strerror(error) +
           "): the service is not started with less; a start by root, by the starter or by a caller with its "
           "ordinary scheduling gives it its own";
}

}  // namespace tessaro::platform
