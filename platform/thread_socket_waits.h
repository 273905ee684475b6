// Ending, from another thread, the wait a thread makes on a socket inside a library that
// offers no other way out: a database driver reading from a server that has gone silent (its
// own cancel goes over a new connection, which a silent server never answers either), or
// logging on to one that accepted the connection and says nothing. The socket the thread
// waits on is shut down both ways, so its wait returns at once and the library finds the link
// ended; the link is of no further use, and whoever owns it closes it.
//
// Only what the thread is blocked on at that moment is touched, judged from the system's own
// record of the call it sleeps in (its number and arguments, and for a poll or a select the
// descriptors it named): a descriptor of any other work of the process is never shut down.
#pragma once

namespace tessaro::platform {

// The calling thread, as EndSocketWaitsOf names it.
int ThisThreadsTask() noexcept;

// Shuts down the sockets (never a listening one) that the thread `task` of this process is
// waiting on now, in a poll, select, read, receive, send or connect; a thread that is running,
// or sleeps in any other call, is left alone. Returns how many were shut down. Never waits.
int EndSocketWaitsOf(int task) noexcept;

}  // namespace tessaro::platform
