// The scheduling a service starts with: the system's own, whatever its caller had, as its
// limits are (service_limits.h). A caller run under another policy (an idle one, say), bound
// to one processor, in the idle I/O class, first in line for the kernel's out-of-memory
// killer, with a timer slack of seconds (every wait of the service, a page's time limit
// included, would end that much late) or without transparent huge pages would otherwise hand
// all of it on to a long-running server: each is inherited across fork and exec.
//
// Only system calls, made directly: the set-user-id starter, which stands alone, calls it
// while it is wholly root, and a detached start calls it between fork and exec.
#pragma once

#include <string>

namespace tessaro::platform {

// The steps, in the order they are taken.
enum class SchedulingStep : int { None = -1, Policy = 0, Processors, IoClass, OutOfMemoryScore, TimerSlack, HugePages };

// The timer slack the kernel gives a thread of the ordinary policy that inherited none.
inline constexpr unsigned long kSystemTimerSlackNanoseconds = 50'000;

// Gives the calling process the policy SCHED_OTHER (without SCHED_RESET_ON_FORK), every
// processor it may run on, the default I/O class, an out-of-memory score adjustment of 0, the
// system's timer slack and transparent huge pages as the system's setting has them.
// Every step is tried; SchedulingStep::None when all of it was given, otherwise the first step
// refused, with errno set to why. Lowering the out-of-memory adjustment, and leaving the idle policy, need privileges
// (CAP_SYS_RESOURCE, CAP_SYS_NICE) that root has and a service account lacks.
SchedulingStep GiveSystemScheduling();

// The words of a start refused at that step.
std::string SchedulingRefusalWords(SchedulingStep step, int error);

}  // namespace tessaro::platform
