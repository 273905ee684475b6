// Numbers that name the running process and thread, as logs and peers see them.
#pragma once

namespace tessaro::platform {

long CurrentProcessId();
// The kernel's id of the calling thread (the "TID=" of log lines).
long CurrentThreadId();

// Moves on in every child this process forks (and in theirs): what an object recorded when it
// was made tells it, without a system call, that it is now in a forked child, whose change
// reports and locks are its parent's.
unsigned long ForkGeneration();

}  // namespace tessaro::platform
