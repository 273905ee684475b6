#pragma once
// A visitor of a page who gives up before its answer, as a browser does.

#include <cerrno>
#include <functional>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/common/wait_until.h"

namespace e2e {

// The loopback connection to the web server at port; -1 when it failed.
inline int ConnectToLoopback(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    ::close(fd);
    return -1;
}

// A browser that asks for target and gives up without an answer once impatient() holds: it
// closes its connection, as a client whose time-out expired does (or resets it). True when
// nothing came before.
inline bool VisitAndGiveUp(int port, const std::string& target, const std::function<bool()>& impatient, bool reset) {
    const int fd = ConnectToLoopback(port);
    if (fd < 0) return false;
    bool silent = false;
    {
        const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
        char answer[256];
        silent = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size()) &&
                 tessaro::test::WaitUntil(impatient) && ::recv(fd, answer, sizeof answer, MSG_DONTWAIT) < 0 &&
                 (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    if (reset) {
        const linger now{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    }
    ::close(fd);
    return silent;
}

}  // namespace e2e
