// Two connected ends of a local stream socket, closed with the object.
#pragma once

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

namespace tessaro::test {

struct SocketPair {
    SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd), 0); }
    ~SocketPair() {
        for (int f : fd)
            if (f >= 0) ::close(f);
    }
    SocketPair(const SocketPair&) = delete;
    SocketPair& operator=(const SocketPair&) = delete;
    // Closes the first end alone.
    void CloseWriter() {
        ::close(fd[0]);
        fd[0] = -1;
    }
    int fd[2] = {-1, -1};
};

}  // namespace tessaro::test
