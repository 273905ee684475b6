// The engine's request socket, the stand-in for the named pipe
// "\\.\PIPE\Tessaro\StubToServer20": a local stream socket below the runtime root.
// The engine listens on it (guarded by a lock file so that one engine serves it),
// the gateway connects to it; both speak the frames of platform/pipe_frame.h.
#pragma once

#include <cstddef>
#include <string>

namespace tessaro::platform {

// $TESSARO_HOME/run/PIPE/Tessaro/StubToServer20
std::string RequestSocketPath();

// --- engine side ---

// Takes the lock that makes this process the socket's only server. *lockFd is opened
// on the first call (path + ".lock") and kept for later attempts. False with
// ERROR_PIPE_BUSY while another engine holds it, or another Windows error number.
bool LockRequestSocket(const std::string& path, int* lockFd, long* errorNumber);

// Connections the socket queues before the engine accepts them; past it a connect is Busy.
constexpr int kRequestSocketBacklog = 1024;

// The longest one accept on the listening socket waits before it returns Idle, so that a
// thread waiting there looks at its flags now and then.
constexpr int kAcceptSliceMilliseconds = 500;

// Binds and listens on path: bound beside it, given mode 0660 for the web server's group and
// listening, the socket then replaces whatever file is there (one an engine killed left) in
// one step. The listening descriptor, or -1 with *errorNumber.
// The descriptor blocks: the threads that wait in accept on it are woken one per connection.
int ListenOnRequestSocket(const std::string& path, long* errorNumber);

// Closes the listening descriptor and removes the socket file.
void CloseRequestSocket(int listenFd, const std::string& path);

enum class AcceptStatus {
    Accepted,      // *client holds the new connection
    Idle,          // nothing arrived within the wait
    Retry,         // a transient failure (interrupted, aborted connection)
    Exhausted,     // out of descriptors for now: wait a little before retrying
    AcceptFailed,  // accepting failed (out of buffers or memory, a protocol error, a firewall)
    WaitFailed,    // waiting on the socket failed
    Closed,        // the socket was shut down (a stop)
};
// With AcceptFailed and WaitFailed, *errorNumber holds the error number.

// Waits up to waitMs for a connection and accepts it.
AcceptStatus AcceptRequestConnection(int listenFd, int waitMs, int* client, long* errorNumber);

// Waits in accept for the next connection, at most kAcceptSliceMilliseconds (Idle then);
// a shutdown of the socket ends the wait (Closed). One call: of all the threads waiting there,
// the system wakes one for each connection.
AcceptStatus AcceptNextConnection(int listenFd, int* client, long* errorNumber);

// --- gateway side ---

enum class ConnectStatus {
    Connected,  // *fd is a blocking connected socket
    Busy,       // the engine's backlog is full (ERROR_PIPE_BUSY)
    Missing,    // nobody listens (ERROR_FILE_NOT_FOUND)
    Failed,     // another failure; *errorNumber holds it
};

ConnectStatus ConnectRequestSocket(const std::string& path, int* fd, long* errorNumber);

// --- either side ---

// A write that blocks longer than timeoutMs fails (EAGAIN) instead of hanging.
void SetSendTimeout(int socket, int timeoutMs);
// Sends all of data on socket (a pipe or file is written plainly); what the socket's buffer
// cannot take at once is sent with a bound of timeoutMs per blocked send (0: the socket's own
// bound), which *timeoutSet records once set. The common reply fits the buffer: one call.
// False with the reason in Win32LastErrno().
bool SendWithin(int socket, const void* data, std::size_t length, int timeoutMs, bool* timeoutSet);
// A read that waits longer than timeoutMs fails (EAGAIN) instead of hanging.
void SetReceiveTimeout(int socket, int timeoutMs);
// Ends both directions: a thread blocked on the socket wakes up.
void ShutdownSocket(int socket);
// Ends the sending direction: the peer reads the end of the stream.
void ShutdownSending(int socket);
// True when the peer has closed its end of the connection entirely (it can no longer read
// a reply); a peer that only ended its sending direction still counts as there. Never waits.
bool PeerHasClosed(int socket);

}  // namespace tessaro::platform
