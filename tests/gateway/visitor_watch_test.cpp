#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "gateway/visitor_watch.h"
#include "tests/common/loopback_connection.h"
#include "tests/common/wait_until.h"

namespace {

// A visitor connected to a web server on the loopback, and the CGI variables that name the
// connection.
struct Visit {
    tessaro::test::LoopbackConnection connection;
    std::vector<std::string> variables = {"SERVER_SOFTWARE=lighttpd/1.4.69", "SERVER_PROTOCOL=HTTP/1.1",
                                          "SERVER_ADDR=127.0.0.1",
                                          "SERVER_PORT=" + std::to_string(connection.ServerPort()),
                                          "REMOTE_ADDR=127.0.0.1",
                                          "REMOTE_PORT=" + std::to_string(connection.ClientPort())};
    std::vector<const char*> environment;

    // The environment with one variable replaced ("NAME=" drops it).
    std::vector<const char*> Environment(const std::string& replaced = "") {
        environment.clear();
        const std::string name = replaced.substr(0, replaced.find('=') + 1);
        for (const std::string& v : variables)
            if (name.empty() || v.rfind(name, 0) != 0) environment.push_back(v.c_str());
        if (replaced.size() > name.size()) environment.push_back(replaced.c_str());
        environment.push_back(nullptr);
        return environment;
    }
};

// Left, once the system has handled the visitor's end (a reset on the loopback usually at once).
bool LeftSoon(ksml::VisitorWatch& watch) {
    return tessaro::test::WaitUntil([&] { return watch.Left(); });
}

// The web server's part: the interim answer goes to the visitor, as lighttpd sends it.
std::function<bool()> Notice(Visit& visit, int& sent) {
    return [&visit, &sent] {
        ++sent;
        return ::send(visit.connection.server, "HTTP/1.1 102 Processing\r\n\r\n", 27, MSG_NOSIGNAL) == 27;
    };
}

TEST(VisitorWatchTest, AVisitorWhoOnlyFinishedSendingIsStillThere) {
    Visit visit;
    int sent = 0;
    ksml::VisitorWatch watch(visit.Environment().data(), Notice(visit, sent));
    ASSERT_TRUE(watch.Watching());
    EXPECT_FALSE(watch.Left());
    EXPECT_EQ(sent, 0);
    ASSERT_EQ(::shutdown(visit.connection.client, SHUT_WR), 0);
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(watch.Left());
    // One interim answer, which the visitor reads past.
    EXPECT_EQ(sent, 1);
    char answer[64];
    EXPECT_EQ(::recv(visit.connection.client, answer, sizeof answer, 0), 27);
    // Then the web server answers and closes: the connection is gone.
    visit.connection.CloseServer();
    EXPECT_TRUE(LeftSoon(watch));
}

TEST(VisitorWatchTest, AVisitorWhoClosedOrResetHasLeft) {
    for (const bool reset : {false, true}) {
        Visit visit;
        int sent = 0;
        ksml::VisitorWatch watch(visit.Environment().data(), Notice(visit, sent));
        ASSERT_TRUE(watch.Watching());
        if (reset) {
            const linger now{1, 0};
            ASSERT_EQ(::setsockopt(visit.connection.client, SOL_SOCKET, SO_LINGER, &now, sizeof now), 0);
        }
        visit.connection.CloseClient();
        // A closed visitor's host answers the interim answer with a reset.
        EXPECT_TRUE(LeftSoon(watch)) << reset;
        EXPECT_TRUE(watch.Left());
        EXPECT_EQ(sent, reset ? 0 : 1) << reset;
    }
}

// Only a web server known to pass an interim answer on, to an HTTP/1.1 visitor, is asked for
// one; elsewhere a visitor done sending stays until its page ends.
TEST(VisitorWatchTest, NoInterimAnswerWhereTheWebServerOrTheVisitorWouldNotTakeIt) {
    for (const char* replaced : {"SERVER_PROTOCOL=HTTP/1.0", "SERVER_PROTOCOL=", "SERVER_SOFTWARE=Other/2.4",
                                 "SERVER_SOFTWARE=", "SERVER_SOFTWARE=Apache2"}) {
        Visit visit;
        int sent = 0;
        ksml::VisitorWatch watch(visit.Environment(replaced).data(), Notice(visit, sent));
        ASSERT_TRUE(watch.Watching()) << replaced;
        visit.connection.CloseClient();
        for (int i = 0; i < 5; ++i) EXPECT_FALSE(watch.Left()) << replaced;
        EXPECT_EQ(sent, 0) << replaced;
    }
}

// Apache passes no interim answer on and keeps a half-closed connection: an HTTP/1.1 visitor
// done sending has given up (browsers close both ways); an HTTP/1.0 one may still wait.
TEST(VisitorWatchTest, UnderApacheAnHttp11VisitorDoneSendingHasLeft) {
    // Its name as ServerTokens gives it: with the version and system, or alone.
    for (const char* software : {"SERVER_SOFTWARE=Apache/2.4.72 (Debian)", "SERVER_SOFTWARE=Apache"}) {
        for (const char* protocol : {"SERVER_PROTOCOL=HTTP/1.1", "SERVER_PROTOCOL=HTTP/1.0"}) {
            SCOPED_TRACE(std::string(software) + " " + protocol);
            Visit visit;
            visit.variables[0] = software;
            int sent = 0;
            ksml::VisitorWatch watch(visit.Environment(protocol).data(), Notice(visit, sent));
            ASSERT_TRUE(watch.Watching());
            EXPECT_FALSE(watch.Left());
            ASSERT_EQ(::shutdown(visit.connection.client, SHUT_WR), 0);
            if (std::string(protocol) == "SERVER_PROTOCOL=HTTP/1.1") {
                EXPECT_TRUE(LeftSoon(watch));
            } else {
                for (int i = 0; i < 5; ++i) EXPECT_FALSE(watch.Left());
            }
            EXPECT_EQ(sent, 0);
        }
    }
}

TEST(VisitorWatchTest, WithoutAConnectionToWatchTheVisitorNeverLeaves) {
    Visit visit;
    for (const char* replaced : {"REMOTE_PORT=", "SERVER_PORT=", "REMOTE_PORT=port", "REMOTE_PORT=123456",
                                 "REMOTE_ADDR=10.1.2.3", "SERVER_ADDR=", "REMOTE_ADDR=::1"}) {
        ksml::VisitorWatch watch(visit.Environment(replaced).data(), {});
        EXPECT_FALSE(watch.Watching()) << replaced;
        EXPECT_FALSE(watch.Left()) << replaced;
    }
    ksml::VisitorWatch none(nullptr, {});
    EXPECT_FALSE(none.Watching());
}

}  // namespace
