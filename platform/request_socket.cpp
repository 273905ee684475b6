#include "platform/request_socket.h"
#include "platform/system_calls.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/home.h"
#include "platform/pipe_frame.h"
#include "platform/win32_error.h"

namespace tessaro::platform {

std::string RequestSocketPath() {
    return HomePath("run/PIPE/Tessaro/StubToServer20");
}

namespace {

// False when path does not fit a socket address.
bool FillAddress(const std::string& path, sockaddr_un& address) {
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

timeval ToTimeval(int milliseconds) {
    timeval tv{};
    tv.tv_sec = milliseconds / 1000;
    tv.tv_usec = (milliseconds % 1000) * 1000;
    return tv;
}

}  // namespace

bool LockRequestSocket(const std::string& path, int* lockFd, long* errorNumber) {
    std::string dir = path.substr(0, path.rfind('/'));
    EnsureDirectory(dir);
    if (*lockFd < 0) {
        // The engine's alone: a lock another account could take (the web server's group passes
        // this folder) would keep every engine from its socket.
        *lockFd = SystemCalls().open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (*lockFd < 0) {
            *errorNumber = Win32LastErrno();
            return false;
        }
        // One an earlier version left open to the group is closed to it.
        struct stat st {};
        if (SystemCalls().fstat(*lockFd, &st) == 0 && (st.st_mode & 077) != 0) SystemCalls().fchmod(*lockFd, 0600);
    }
    if (SystemCalls().flock(*lockFd, LOCK_EX | LOCK_NB) != 0) {
        *errorNumber = ERROR_PIPE_BUSY;
        return false;
    }
    return true;
}

int ListenOnRequestSocket(const std::string& path, long* errorNumber) {
    // Bound under a name of its own, given its mode and listening before it takes the socket's
    // name in one step: a gateway finds the socket an engine before it left, or this one
    // ready for the web server's group, never a moment without one or with one it may not
    // connect to. (The lock beside it makes this engine the only one to do so.)
    const std::string fresh = path + ".new";
    sockaddr_un address;
    if (!FillAddress(path, address) || !FillAddress(fresh, address)) {
        *errorNumber = ERROR_FILENAME_EXCED_RANGE;
        return -1;
    }
    // Blocking, with a bound on each wait: the request threads wait in accept themselves, and
    // the system hands each connection to one of them.
    int fd = SystemCalls().socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *errorNumber = Win32LastErrno();
        return -1;
    }
    SystemCalls().unlink(fresh.c_str());
    const timeval slice = ToTimeval(kAcceptSliceMilliseconds);
    // A deep queue of connections not yet accepted: a client that connects waits its turn in
    // it, in order, instead of racing others (that reconnect as fast as they can) for a place.
    if (SystemCalls().setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice) != 0 ||
        SystemCalls().bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        SystemCalls().chmod(fresh.c_str(), 0660) != 0 || SystemCalls().listen(fd, kRequestSocketBacklog) != 0 ||
        SystemCalls().rename(fresh.c_str(), path.c_str()) != 0) {
        *errorNumber = Win32LastErrno();
        SystemCalls().close(fd);
        SystemCalls().unlink(fresh.c_str());
        return -1;
    }
    return fd;
}

void CloseRequestSocket(int listenFd, const std::string& path) {
    if (listenFd < 0) return;
    SystemCalls().close(listenFd);
    SystemCalls().unlink(path.c_str());
}

namespace {

AcceptStatus TakeConnection(int listenFd, int* client, long* errorNumber) {
    *client = -1;
    int fd = SystemCalls().accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
        *client = fd;
        return AcceptStatus::Accepted;
    }
    const int e = errno;
    // The wait's bound passed (or another thread took the connection first).
    if (e == EAGAIN) return AcceptStatus::Idle;
    if (e == EINVAL) return AcceptStatus::Closed;
    if (e == EINTR || e == ECONNABORTED) return AcceptStatus::Retry;
    *errorNumber = Win32ErrorFromErrno(e);
    if (e == EMFILE || e == ENFILE) return AcceptStatus::Exhausted;
    return AcceptStatus::AcceptFailed;
}

}  // namespace

AcceptStatus AcceptRequestConnection(int listenFd, int waitMs, int* client, long* errorNumber) {
    *client = -1;
    pollfd p{listenFd, POLLIN, 0};
    int r = SystemCalls().poll(&p, 1, waitMs);
    if (r < 0 && errno != EINTR) {
        *errorNumber = Win32LastErrno();
        return AcceptStatus::WaitFailed;
    }
    if (r <= 0) return AcceptStatus::Idle;
    return TakeConnection(listenFd, client, errorNumber);
}

AcceptStatus AcceptNextConnection(int listenFd, int* client, long* errorNumber) {
    return TakeConnection(listenFd, client, errorNumber);
}

ConnectStatus ConnectRequestSocket(const std::string& path, int* fd, long* errorNumber) {
    *fd = -1;
    *errorNumber = 0;
    sockaddr_un address;
    if (!FillAddress(path, address)) {
        *errorNumber = ERROR_FILENAME_EXCED_RANGE;
        return ConnectStatus::Failed;
    }
    // Non-blocking for the connect alone: a full backlog then answers EAGAIN at once.
    int s = SystemCalls().socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0) {
        *errorNumber = Win32LastErrno();
        return ConnectStatus::Failed;
    }
    int rc = RetryOnInterrupt(
        [&] { return SystemCalls().connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address); });
    if (rc != 0) {
        int e = errno;
        SystemCalls().close(s);
        if (e == EAGAIN) {
            *errorNumber = ERROR_PIPE_BUSY;
            return ConnectStatus::Busy;
        }
        if (e == ENOENT || e == ECONNREFUSED) {
            *errorNumber = ERROR_FILE_NOT_FOUND;
            return ConnectStatus::Missing;
        }
        *errorNumber = Win32ErrorFromErrno(e);
        return ConnectStatus::Failed;
    }
    int flags = SystemCalls().fcntl(s, F_GETFL);
    if (flags < 0 || SystemCalls().fcntl(s, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        *errorNumber = Win32LastErrno();
        SystemCalls().close(s);
        return ConnectStatus::Failed;
    }
    *fd = s;
    return ConnectStatus::Connected;
}

void SetSendTimeout(int socket, int timeoutMs) {
    timeval tv = ToTimeval(timeoutMs);
    SystemCalls().setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool SendWithin(int socket, const void* data, std::size_t length, int timeoutMs, bool* timeoutSet) {
    if (length == 0) return true;
    const char* p = static_cast<const char*>(data);
    if (!*timeoutSet) {
        // What the socket's buffer takes at once needs no bound: only a send that would block
        // is given one.
        const ssize_t first =
            RetryOnInterrupt([&] { return SystemCalls().send(socket, p, length, MSG_NOSIGNAL | MSG_DONTWAIT); });
        if (first < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            if (errno != ENOTSOCK) return false;
            return WriteFully(socket, data, length);  // a pipe or a file
        }
        const std::size_t sent = first < 0 ? 0 : static_cast<std::size_t>(first);
        if (sent == length) return true;
        p += sent;
        length -= sent;
        if (timeoutMs > 0) SetSendTimeout(socket, timeoutMs);
        *timeoutSet = true;
    }
    return WriteFully(socket, p, length);
}

void SetReceiveTimeout(int socket, int timeoutMs) {
    timeval tv = ToTimeval(timeoutMs);
    SystemCalls().setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

void ShutdownSocket(int socket) {
    SystemCalls().shutdown(socket, SHUT_RDWR);
}

void ShutdownSending(int socket) {
    SystemCalls().shutdown(socket, SHUT_WR);
}

bool PeerHasClosed(int socket) {
    if (socket < 0) return false;
    pollfd entry{socket, 0, 0};
    // Hang-up is reported whatever the events asked: on a local stream socket it means both
    // directions of the peer are gone, not just its sending one.
    return SystemCalls().poll(&entry, 1, 0) == 1 && (entry.revents & (POLLHUP | POLLERR)) != 0;
}

}  // namespace tessaro::platform
