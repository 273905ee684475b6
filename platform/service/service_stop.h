// Stopping the service that runs from an opened service folder, by its descriptor, whatever
// names lead to the folder now: what root's placement does before it sets a service folder
// aside (and once more after, through the same descriptor), so that no service is left
// running from a folder the service manager no longer finds, where nothing could stop it.
// A service runs from its folder while something holds the folder's lock (the running service
// holds it for its whole life), or while its status names a process that lives, whether it has
// said it stopped or not: stopped means its process has ended.
#pragma once

#include <chrono>
#include <sys/types.h>

namespace tessaro::platform {

// How long a service is given to stop.
inline constexpr std::chrono::milliseconds kServiceStopWait{20000};

// True while a service runs from the opened folder.
bool ServiceRunsFrom(int folder);

// Asks the service running from the opened folder to stop (through its control FIFO) and waits
// for it, at most wait. True when none runs from it now (at once when none ran).
bool StopServiceRunningFrom(int folder, std::chrono::milliseconds wait);

// How long a service's process is given to end once it has been killed.
inline constexpr std::chrono::milliseconds kServiceEndWait{10000};

// Ends the process of the service running from the opened folder (one that did not stop when
// asked, stopped by its account, say), and waits at most wait for it to have ended and to hold
// nothing of the folder. The process is the one the status names, judged as the service's own
// by its id, start time and account once a process descriptor holds it, so that the signal
// reaches no other process that took the id. Its id, or 0 when no process of the service lived.
pid_t EndServiceRunningFrom(int folder, std::chrono::milliseconds wait);

}  // namespace tessaro::platform
