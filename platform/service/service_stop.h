// Stopping the service that runs from an opened service folder, by its descriptor, whatever
// names lead to the folder now: what root's placement does before it sets a service folder
// aside (and once more after, through the same descriptor), so that no service is left
// running from a folder the service manager no longer finds, where nothing could stop it.
// A service runs from its folder while something holds the folder's lock (the running service
// holds it for its whole life), or while its status names a process that lives and has not
// said it stopped.
#pragma once

#include <chrono>

namespace tessaro::platform {

// How long a service is given to stop.
inline constexpr std::chrono::milliseconds kServiceStopWait{20000};

// True while a service runs from the opened folder.
bool ServiceRunsFrom(int folder);

// Asks the service running from the opened folder to stop (through its control FIFO) and waits
// for it, at most wait. True when none runs from it now (at once when none ran).
bool StopServiceRunningFrom(int folder, std::chrono::milliseconds wait);

}  // namespace tessaro::platform
