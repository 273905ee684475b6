#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/tcp_connection_state.h"
#include "tests/common/loopback_connection.h"
#include "tests/common/wait_until.h"

namespace {

using tessaro::platform::TcpConnectionState;
using tessaro::platform::TcpConnectionWatch;
using tessaro::test::LoopbackConnection;

// The first answer other than was (a segment on the loopback is usually handled before the
// call that sent it returns).
TcpConnectionState NextState(TcpConnectionWatch& watch, TcpConnectionState was) {
    TcpConnectionState now = was;
    tessaro::test::WaitUntil([&] { return (now = watch.Look()) != was; });
    return now;
}

// The server's end is watched, as a CGI program watches its web server's end of the visitor's
// connection.
TEST(TcpConnectionWatchTest, APeerDoneSendingIsStillThereUntilTheConnectionIsGone) {
    for (const char* clientAddress : {"127.0.0.1", "::ffff:127.0.0.1"}) {
        LoopbackConnection c;
        ASSERT_GE(c.server, 0);
        TcpConnectionWatch watch("127.0.0.1", c.ServerPort(), clientAddress, c.ClientPort());
        EXPECT_EQ(watch.Look(), TcpConnectionState::Established) << clientAddress;
        EXPECT_EQ(watch.Look(), TcpConnectionState::Established) << clientAddress;
        ASSERT_EQ(::shutdown(c.client, SHUT_WR), 0);
        EXPECT_EQ(NextState(watch, TcpConnectionState::Established), TcpConnectionState::PeerDoneSending)
            << clientAddress;
        // The server may still answer.
        ASSERT_EQ(::send(c.server, "page", 4, MSG_NOSIGNAL), 4);
        EXPECT_EQ(watch.Look(), TcpConnectionState::PeerDoneSending) << clientAddress;
        // Closed by both sides.
        c.CloseServer();
        EXPECT_EQ(watch.Look(), TcpConnectionState::Gone) << clientAddress;
    }
}

// A peer that closed looks like one that only finished sending, until the server sends: the
// peer's host answers with a reset.
TEST(TcpConnectionWatchTest, APeerThatClosedIsGoneOnceTheServerSendsOrItResets) {
    for (const bool reset : {false, true}) {
        LoopbackConnection c;
        TcpConnectionWatch watch("127.0.0.1", c.ServerPort(), "127.0.0.1", c.ClientPort());
        ASSERT_EQ(watch.Look(), TcpConnectionState::Established);
        if (reset) {
            const linger now{1, 0};
            ASSERT_EQ(::setsockopt(c.client, SOL_SOCKET, SO_LINGER, &now, sizeof now), 0);
            c.CloseClient();
        } else {
            c.CloseClient();
            ASSERT_EQ(NextState(watch, TcpConnectionState::Established), TcpConnectionState::PeerDoneSending);
            ASSERT_EQ(::send(c.server, "page", 4, MSG_NOSIGNAL), 4);
        }
        EXPECT_EQ(NextState(watch, reset ? TcpConnectionState::Established : TcpConnectionState::PeerDoneSending),
                  TcpConnectionState::Gone)
            << (reset ? "reset" : "closed");
    }
}

TEST(TcpConnectionWatchTest, APeerDoneSendingBeforeTheFirstLookIsFound) {
    LoopbackConnection c;
    ::shutdown(c.client, SHUT_WR);
    TcpConnectionWatch watch("127.0.0.1", c.ServerPort(), "127.0.0.1", c.ClientPort());
    EXPECT_EQ(watch.Look(), TcpConnectionState::PeerDoneSending);
    c.CloseServer();
    EXPECT_EQ(watch.Look(), TcpConnectionState::Gone);
}

TEST(TcpConnectionWatchTest, WhatNamesNoConnectionIsUnknown) {
    LoopbackConnection c;
    const int serverPort = c.ServerPort(), clientPort = c.ClientPort();
    struct Case {
        std::string local;
        int localPort;
        std::string remote;
        int remotePort;
    } const cases[] = {
        {"127.0.0.1", serverPort, "127.0.0.1", clientPort == 65535 ? 65534 : clientPort + 1},  // the listener's port
        {"not an address", serverPort, "127.0.0.1", clientPort},
        {"127.0.0.1", serverPort, "::1", clientPort},
        {"127.0.0.1", 0, "127.0.0.1", clientPort},
        {"127.0.0.1", serverPort, "127.0.0.1", 70000},
    };
    for (const Case& k : cases) {
        TcpConnectionWatch watch(k.local, k.localPort, k.remote, k.remotePort);
        EXPECT_EQ(watch.Look(), TcpConnectionState::Unknown) << k.local << " " << k.remote << " " << k.remotePort;
    }
}

}  // namespace
