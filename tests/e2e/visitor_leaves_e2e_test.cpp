// A visitor leaves a long page. lighttpd (as the README configures it) tells its CGI program
// nothing: it keeps the program's pipes open, sends no signal and holds the reply until the
// program ends. The gateway sees the visitor's connection close and gives the request up; its
// closed connection makes the engine stop the page ("Request abandoned") and free its permit.
// Real visitors are HTTP clients that time out in front of the real lighttpd. Other web
// servers close the program's output or signal it: those roads are driven by hand, with the
// real gateway run as such a web server runs it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "leaving_visitor.h"
#include "site_test.h"
#include "tests/common/file_text.h"
#include "tests/common/text_matchers.h"
#include "tests/common/wait_until.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

using tessaro::test::CountOf;

// ksml run as a CGI program for target, its standard output a pipe whose read end the test
// holds (the web server's end).
struct Gateway {
    pid_t pid = -1;
    int output = -1;

    Gateway(const e2e::Site& site, const std::string& script) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        output = fds[0];
        std::vector<std::string> variables = {"TESSARO_HOME=" + site.home(), "REQUEST_METHOD=GET",
                                              "SCRIPT_NAME=" + script, "QUERY_STRING=", "REMOTE_ADDR=127.0.0.1",
                                              "GATEWAY_INTERFACE=CGI/1.1"};
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "TESSARO_HOME=", 13) != 0) variables.push_back(*e);
        std::vector<char*> envp;
        for (std::string& v : variables) envp.push_back(v.data());
        envp.push_back(nullptr);
        std::vector<std::string> command = site.GatewayCommand();
        std::vector<char*> argv;
        for (std::string& word : command) argv.push_back(word.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, site.GatewayErrorFile().c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
    }
    ~Gateway() {
        if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (output >= 0) ::close(output);
    }
    // True when the gateway has ended (reaped).
    bool Ended() {
        return tessaro::test::WaitUntil([this] {
            if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == pid) pid = -1;
            return pid < 0;
        });
    }
};

class VisitorLeaves : public e2e::RoadSiteTest {};

// The sockets process holds: a gateway holds two once it has looked at its visitor's
// connection (the socket-table query's) and reached the engine (its connection).
int SocketsOf(const std::filesystem::path& process) {
    int count = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator fd(process / "fd", error), end; !error && fd != end; fd.increment(error))
        if (std::filesystem::read_symlink(fd->path(), error).string().rfind("socket:", 0) == 0) ++count;
    return count;
}

// The CGI programs the web server runs now: its children. With minSockets, only the gateways
// (a child the web server has forked but not yet made ksml still holds the web server's own
// sockets) that hold at least that many.
int ChildrenOf(pid_t parent, int minSockets = 0) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        std::getline(stat, text);
        // pid (comm) state ppid ...: the name may hold blanks, the last ')' ends it.
        std::size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        long ppid = 0;
        const std::size_t open = text.find('(');
        const bool gateway = open != std::string::npos && text.compare(open, close - open, "(ksml") == 0;
        if (std::sscanf(text.c_str() + close + 1, " %c %ld", &state, &ppid) == 2 && ppid == parent && state != 'Z' &&
            (minSockets == 0 || (gateway && SocketsOf(entry.path()) >= minSockets)))
            ++count;
    }
    return count;
}

TEST_P(VisitorLeaves, VisitorsWhoseBrowsersGiveUpFreeTheirWorkersAtOnce) {
    // Four pages run at a time; the other visitors wait for their turn.
    ASSERT_TRUE(e2e::Site::SetSetting("Server", "MaxSeconds", "30"));
    ASSERT_TRUE(e2e::Site::SetSetting("Server", "MaxRequests", "4"));
    ASSERT_TRUE(site.InstallEngine());
    ASSERT_TRUE(site.StartWebServer()) << site.WebServerLog();
    ASSERT_EQ(site.Get("/x.tsm").status, 200);
    const e2e::BegunPages begun(site);
    site.WriteDocument("spin.tsm", begun.Tag() + "<TSLOOP CONDITION=\"TRUE\"></TSLOOP>");
    // Most close their connections; a few reset them, which lighttpd sees itself and answers by
    // ending their gateways with SIGTERM (then the gateway writes no line).
    constexpr int kClosing = 16;
    constexpr int kVisitors = kClosing + 4;
    std::atomic<bool> impatient{false};
    const std::function<bool()> givingUp = [&] { return impatient.load(); };
    std::atomic<int> silent{0};
    std::vector<std::thread> visitors;
    for (int i = 0; i < kVisitors; ++i)
        visitors.emplace_back([&, i] {
            if (e2e::VisitAndGiveUp(site.port(), "/spin.tsm", givingUp, i >= kClosing)) ++silent;
        });
    // They give up once every one has its gateway at the engine and four pages run. A gateway
    // watches the connection it found at its first look, made before it reaches the engine: a
    // visitor gone before that look is one it never knew (a proxy's visitors look the same).
    const pid_t webServer = site.WebServerPid();
    constexpr int kSocketsAtTheEngine = 2;
    EXPECT_TRUE(tessaro::test::WaitUntil(
        [&] { return ChildrenOf(webServer, kSocketsAtTheEngine) == kVisitors && begun.Count() >= 4; },
        tessaro::test::kGenerousWait, 20ms))
        << ChildrenOf(webServer) << " gateways, " << ChildrenOf(webServer, kSocketsAtTheEngine)
        << " at the engine, " << begun.Count() << " pages begun";
    impatient = true;
    for (std::thread& visitor : visitors) visitor.join();
    const auto left = std::chrono::steady_clock::now();
    EXPECT_EQ(silent.load(), kVisitors);

    // Every gateway ends within a moment of its visitor (long before the pages' time limit of
    // 30 s), and the four pages that ran stop.
    EXPECT_TRUE(
        tessaro::test::WaitUntil([&] { return ChildrenOf(webServer) == 0; }, tessaro::test::kGenerousWait, 20ms));
    EXPECT_LT(std::chrono::steady_clock::now() - left, 10s);
    EXPECT_TRUE(tessaro::test::WaitUntil(
        [&] { return CountOf(site.ReadHomeFile("log/TSENGINE.LOG"), "Request abandoned") >= 4; },
        tessaro::test::kGenerousWait, 20ms));

    // The next visitor is served at once, not once the pages reach their limit.
    const auto asked = std::chrono::steady_clock::now();
    auto next = site.Get("/x.tsm");
    EXPECT_EQ(next.status, 200) << next.body;
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s);
    const std::string log = site.ReadHomeFile("log/TSENGINE.LOG");
    // The four that ran; a waiting one whose turn came just before its gateway went may have
    // begun too.
    EXPECT_GE(CountOf(log, "Request abandoned"), 4u) << log;
    EXPECT_EQ(CountOf(log, "Request timed out"), 0u) << log;
    const std::size_t leftLines = CountOf(site.GatewayLog(), "The visitor left before the reply was complete");
    EXPECT_GE(leftLines, static_cast<std::size_t>(kClosing)) << site.GatewayLog();
    EXPECT_LE(leftLines, static_cast<std::size_t>(kVisitors)) << site.GatewayLog();
}

// A client that sends its request and then closes its sending side (as HTTP/1.0 scripts do)
// still waits for the page; lighttpd keeps the connection and answers it. An HTTP/1.1 one gets
// an interim "102 Processing" first.
TEST_P(VisitorLeaves, AVisitorWhoOnlyFinishedSendingGetsItsPage) {
    ASSERT_TRUE(site.InstallEngine());
    ASSERT_TRUE(site.StartWebServer()) << site.WebServerLog();
    // A page that takes more than a second, long past the gateway's first looks at the visitor.
    site.WriteDocument("slow.tsm",
                       "<TSSET end=DateAdd(\"s\", 2, Now())><TSLOOP CONDITION=\"DateCompare(Now(), end) LT 0\">"
                       "</TSLOOP>slow page done");
    for (const std::string version : {"1.0", "1.1"}) {
        const int fd = e2e::ConnectToLoopback(site.port());
        ASSERT_GE(fd, 0);
        timeval wait{30, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        const std::string request = "GET /slow.tsm HTTP/" + version + "\r\nHost: 127.0.0.1\r\n\r\n";
        ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
        ASSERT_EQ(::shutdown(fd, SHUT_WR), 0);
        std::string answer;
        char buffer[4096];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<size_t>(n));
        ::close(fd);
        const std::string interim = "HTTP/1.1 102 Processing\r\n\r\n";
        const bool withInterim = answer.rfind(interim, 0) == 0;
        EXPECT_EQ(withInterim, version == "1.1") << answer;
        EXPECT_EQ(answer.rfind("HTTP/" + version + " 200 OK\r\n", withInterim ? interim.size() : 0),
                  withInterim ? interim.size() : 0)
            << answer;
        EXPECT_THAT(answer, ::testing::EndsWith("\r\n\r\nslow page done")) << answer;
    }
    const std::string log = site.ReadHomeFile("log/TSENGINE.LOG");
    EXPECT_EQ(CountOf(log, "Request abandoned"), 0u) << log;
    EXPECT_EQ(CountOf(site.GatewayLog(), "The visitor left"), 0u) << site.GatewayLog();
}

TEST_P(VisitorLeaves, AWebServerThatClosesTheOutputOrSignalsEndsTheGatewayAndThePage) {
    ASSERT_TRUE(e2e::Site::SetSetting("Server", "MaxSeconds", "120"));
    ASSERT_TRUE(e2e::Site::SetSetting("Server", "MaxRequests", "2"));
    ASSERT_TRUE(site.InstallEngine());
    ASSERT_TRUE(site.StartWebServer()) << site.WebServerLog();
    ASSERT_EQ(site.Get("/x.tsm").status, 200);
    // Each page says it has begun before it spins: a gateway is let go only once its page runs
    // (one that had not yet reached the engine would leave nothing to abandon).
    const e2e::BegunPages begun(site);
    site.WriteDocument("spin.tsm", begun.Tag() + "<TSLOOP CONDITION=\"TRUE\"></TSLOOP>");
    struct Road {
        const char* name;
        int signal;  // 0: the output is closed
    } const roads[] = {{"closed output", 0}, {"SIGHUP", SIGHUP}, {"SIGPIPE", SIGPIPE}, {"SIGTERM", SIGTERM}};
    std::size_t abandoned = 0;
    for (const Road& road : roads) {
        // Two at a time hold both permits: only their end lets the next page run.
        std::vector<std::unique_ptr<Gateway>> gateways;
        for (int i = 0; i < 2; ++i) gateways.push_back(std::make_unique<Gateway>(site, "/spin.tsm"));
        for (const auto& gateway : gateways) ASSERT_GT(gateway->pid, 0) << road.name;
        ASSERT_TRUE(begun.WaitFor(abandoned + 2)) << road.name << ": " << begun.Count();  // both pages run
        for (const auto& gateway : gateways) {
            if (road.signal == 0) {
                ::close(gateway->output);
                gateway->output = -1;
            } else {
                ::kill(gateway->pid, road.signal);
            }
        }
        for (const auto& gateway : gateways) EXPECT_TRUE(gateway->Ended()) << road.name;
        abandoned += 2;
        tessaro::test::WaitUntil(
            [&] { return CountOf(site.ReadHomeFile("log/TSENGINE.LOG"), "Request abandoned") >= abandoned; },
            tessaro::test::kGenerousWait, 50ms);
        EXPECT_EQ(CountOf(site.ReadHomeFile("log/TSENGINE.LOG"), "Request abandoned"), abandoned)
            << road.name << "\n"
            << site.ReadHomeFile("log/TSENGINE.LOG");
        auto next = site.Get("/x.tsm");
        EXPECT_EQ(next.status, 200) << road.name << "\n" << next.body;
    }
    EXPECT_NE(site.GatewayLog().find("The visitor left"), std::string::npos) << site.GatewayLog();
}

INSTANTIATE_ON_ROADS(VisitorLeaves);

}  // namespace
