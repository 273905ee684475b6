/*
 * Connects to a host in slices: StartConnect hands the name look-up to a detached thread through a
 * shared Lookup record, and WaitConnected collects it (TakeLookup), then tries the resolved
 * addresses one by one with non-blocking connects (ConnectNext), polling an unfinished one and
 * reading its SO_ERROR. SendSome and ReceiveSome wait with poll for one slice at a time. Close
 * releases the socket, the address list and a look-up still running; StartConnect begins with it
 * and the destructor ends with it.
 */
#include "platform/tcp_client.h"
#include "platform/system_calls.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace tessaro::platform {

// EAGAIN gives 10035 and EPIPE shares ECONNRESET's 10054; a value with no case gives 10000 + e, so
// errno 2 gives 10002.
long SocketErrorFromErrno(int e) {
    switch (e) {
        case EINTR:
            return 10004;
        case EBADF:
            return 10009;
        case EFAULT:
            return 10014;
        case EINVAL:
            return 10022;
        case EMFILE:
            return 10024;
        case EAGAIN:
            return 10035;
        case EINPROGRESS:
            return 10036;
        case EALREADY:
            return 10037;
        case ENOTSOCK:
            return 10038;
        case EDESTADDRREQ:
            return 10039;
        case EMSGSIZE:
            return 10040;
        case EPROTOTYPE:
            return 10041;
        case ENOPROTOOPT:
            return 10042;
        case EPROTONOSUPPORT:
            return 10043;
        case ESOCKTNOSUPPORT:
            return 10044;
        case EOPNOTSUPP:
            return 10045;
        case EPFNOSUPPORT:
            return 10046;
        case EAFNOSUPPORT:
            return 10047;
        case EADDRINUSE:
            return 10048;
        case EADDRNOTAVAIL:
            return 10049;
        case ENETDOWN:
            return 10050;
        case ENETUNREACH:
            return 10051;
        case ENETRESET:
            return 10052;
        case ECONNABORTED:
            return 10053;
        case ECONNRESET:
            return 10054;
        case EPIPE:
            return 10054;
        case ENOBUFS:
            return 10055;
        case EISCONN:
            return 10056;
        case ENOTCONN:
            return 10057;
        case ESHUTDOWN:
            return 10058;
        case ETOOMANYREFS:
            return 10059;
        case ETIMEDOUT:
            return 10060;
        case ECONNREFUSED:
            return 10061;
        case ELOOP:
            return 10062;
        case ENAMETOOLONG:
            return 10063;
        case EHOSTDOWN:
            return 10064;
        case EHOSTUNREACH:
            return 10065;
        case ENOTEMPTY:
            return 10066;
        case EUSERS:
            return 10068;
        case EDQUOT:
            return 10069;
        case ESTALE:
            return 10070;
        case EREMOTE:
            return 10071;
        default:
            return 10000 + e;
    }
}

// EAI_SYSTEM's cause is read from errno, so this must run on the thread that called getaddrinfo,
// before anything changes errno; a result with no case gives 11003.
long SocketErrorFromLookup(int result) {
    switch (result) {
        case EAI_NONAME:
            return 11001;
        case EAI_AGAIN:
            return 11002;
        case EAI_FAIL:
            return 11003;
#ifdef EAI_NODATA
        case EAI_NODATA:
            return 11004;
#endif
        case EAI_SYSTEM:
            return SocketErrorFromErrno(errno);
        default:
            return 11003;
    }
}

// Caller and look-up thread each hold a shared_ptr, so the record lives until both are done. Every
// field is touched under mutex: done is set only by the thread, abandoned only by Close, and
// addresses belongs to the record until TakeLookup takes it or Close or the thread frees it.
struct TcpClient::Lookup {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool abandoned = false;
    long error = 0;
    addrinfo* addresses = nullptr;
};

TcpClient::~TcpClient() {
    Close(true);
}

// AI_NUMERICSERV because service is the port in digits; AF_UNSPEC returns IPv4 and IPv6 addresses
// alike, tried later in the order given.
void TcpClient::RunLookup(const std::shared_ptr<Lookup>& lookup, const std::string& host, const std::string& service) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    int result = SystemCalls().getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    // On this thread: EAI_SYSTEM leaves its cause in this thread's errno.
    long error = result == 0 ? 0 : SocketErrorFromLookup(result);
    // If Close came first, abandoned is set and the list is freed here; if this came first, Close
    // finds addresses set and frees them; either way the list is freed once.
    std::lock_guard lock(lookup->mutex);
    if (lookup->abandoned) {
        if (list) SystemCalls().freeaddrinfo(list);
        return;
    }
    lookup->addresses = result == 0 ? list : nullptr;
    lookup->error = error;
    lookup->done = true;
    lookup->finished.notify_all();
}

long TcpClient::StartConnect(const std::string& host, int port) {
    Close(true);
    auto lookup = std::make_shared<Lookup>();
    const std::string service = std::to_string(port);
    // Set before the thread starts, so a look-up made here in the fallback lands in the same
    // record and the first WaitConnected finds it done.
    lookup_ = lookup;
    try {
        // A name server that does not answer would hold the caller for as long as the system
        // lets it try; the thread goes on alone when its caller gives up.
        std::thread([lookup, host, service] { RunLookup(lookup, host, service); }).detach();
    } catch (const std::system_error&) {
        RunLookup(lookup, host, service);  // no thread to be had: looked up here
    }
    return 0;
}

long TcpClient::TakeLookup(int sliceMs) {
    long error = 0;
    addrinfo* list = nullptr;
    {
        std::unique_lock lock(lookup_->mutex);
        // wait_for with a predicate returns false only when the slice ended with done still false.
        // Nulling the record's addresses hands the list to addresses_, so Close frees it once.
        if (!lookup_->finished.wait_for(lock, std::chrono::milliseconds(sliceMs), [this] { return lookup_->done; }))
            return kSocketStillWaiting;
        error = lookup_->error;
        list = lookup_->addresses;
        lookup_->addresses = nullptr;
    }
    lookup_.reset();
    if (error != 0) return error;
    addresses_ = list;
    next_ = list;
    long started = ConnectNext();
    if (started != 0) return started;
    // ConnectNext gives 0 both when connected and when a connect is under way; connected_ tells
    // them apart.
    return connected_ ? 0 : kSocketStillWaiting;
}

long TcpClient::ConnectNext() {
    // 11004 stands when the list is empty. Each address gets a fresh non-blocking socket, the one
    // before closed. A connect under way returns 0 with next_ on the following address; when every
    // address fails at once, the list is released and the last error returned, e.g. 10061 for a
    // refused one.
    long error = 11004;
    while (next_) {
        addrinfo* address = static_cast<addrinfo*>(next_);
        next_ = address->ai_next;
        if (fd_ >= 0) SystemCalls().close(fd_);
        fd_ = SystemCalls().socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address->ai_protocol);
        if (fd_ < 0) {
            error = SocketErrorFromErrno(errno);
            continue;
        }
        if (SystemCalls().connect(fd_, address->ai_addr, address->ai_addrlen) == 0) {
            connected_ = true;
            return 0;
        }
        if (errno == EINPROGRESS) return 0;
        error = SocketErrorFromErrno(errno);
    }
    Close(true);
    return error;
}

long TcpClient::WaitConnected(int sliceMs) {
    if (connected_) return 0;
    if (lookup_) return TakeLookup(sliceMs);
    if (fd_ < 0) return 10057;
    pollfd p{fd_, POLLOUT, 0};
    int ready = SystemCalls().poll(&p, 1, sliceMs);
    // An interrupted poll counts as a slice passed, not a failure.
    if (ready < 0) return errno == EINTR ? kSocketStillWaiting : SocketErrorFromErrno(errno);
    if (ready == 0) return kSocketStillWaiting;
    int error = 0;
    socklen_t length = sizeof error;
    // SO_ERROR holds the pending connect's outcome; when getsockopt itself fails, its errno is
    // used instead.
    if (SystemCalls().getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    if (error == 0) {
        connected_ = true;
        return 0;
    }
    // Refused on one address: the host may answer on the next one.
    long mapped = SocketErrorFromErrno(error);
    if (next_) {
        long next = ConnectNext();
        // A next connect under way, or even one made at once, is reported as still waiting; the
        // next call polls the new socket or returns 0.
        return next == 0 ? kSocketStillWaiting : next;
    }
    Close(true);
    return mapped;
}

long TcpClient::SendSome(const char* data, std::size_t size, std::size_t* sent, int sliceMs) {
    if (!connected_) return 10057;
    // *sent survives across calls, so a call that ran out of its slice resumes where it stopped.
    // Each poll waits up to sliceMs afresh, so a call may outlast one slice while data trickles
    // out.
    while (*sent < size) {
        ssize_t n = SystemCalls().send(fd_, data + *sent, size - *sent, MSG_NOSIGNAL);
        if (n > 0) {
            *sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return SocketErrorFromErrno(errno);
        pollfd p{fd_, POLLOUT, 0};
        int ready = SystemCalls().poll(&p, 1, sliceMs);
        if (ready < 0 && errno != EINTR) return SocketErrorFromErrno(errno);
        if (ready == 0) return kSocketStillWaiting;
    }
    return 0;
}

long TcpClient::ReceiveSome(std::string& out, int sliceMs) {
    if (!connected_) return 10057;
    pollfd p{fd_, POLLIN, 0};
    int ready = SystemCalls().poll(&p, 1, sliceMs);
    if (ready < 0) return errno == EINTR ? kSocketStillWaiting : SocketErrorFromErrno(errno);
    if (ready == 0) return kSocketStillWaiting;
    // At most one recv of up to 4096 bytes per call; the caller calls again for more.
    char buffer[4096];
    ssize_t n = SystemCalls().recv(fd_, buffer, sizeof buffer, 0);
    if (n > 0) {
        out.append(buffer, static_cast<std::size_t>(n));
        return 0;
    }
    if (n == 0) return kSocketPeerClosed;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return kSocketStillWaiting;
    return SocketErrorFromErrno(errno);
}

void TcpClient::Close(bool abortive) {
    if (fd_ >= 0) {
        if (abortive) {
            // Linger on with zero time makes close drop unsent data and reset the connection
            // instead of ending it in order.
            linger option{1, 0};
            SystemCalls().setsockopt(fd_, SOL_SOCKET, SO_LINGER, &option, sizeof option);
        }
        SystemCalls().close(fd_);
        fd_ = -1;
    }
    connected_ = false;
    // A running look-up thread keeps the record alive through its own shared_ptr; abandoned tells
    // it to free its list itself. Every handle is cleared, so Close may be called again.
    if (lookup_) {
        std::lock_guard lock(lookup_->mutex);
        lookup_->abandoned = true;
        if (lookup_->addresses) SystemCalls().freeaddrinfo(lookup_->addresses);
        lookup_->addresses = nullptr;
    }
    lookup_.reset();
    if (addresses_) SystemCalls().freeaddrinfo(static_cast<addrinfo*>(addresses_));
    addresses_ = nullptr;
    next_ = nullptr;
}

std::string TcpClient::LocalAddress() const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    // With no socket, or when getsockname fails, the loopback text is given.
    if (fd_ < 0 || SystemCalls().getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return "127.0.0.1";
    char text[INET6_ADDRSTRLEN] = {};
    // IPv6 text carries the "IPv6:" prefix; any other family is read as IPv4.
    if (address.ss_family == AF_INET6) {
        ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&address)->sin6_addr, text, sizeof text);
        return std::string("IPv6:") + text;
    }
    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&address)->sin_addr, text, sizeof text);
    return text;
}

}  // namespace tessaro::platform
