// What strangers can make the engine write, along the whole road: junk connections of the web
// server's account on the engine's request socket, and a visitor's error pages with long query
// strings and browser names. Each adds a bounded amount to the logs, whatever it sends.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include "child_process.h"
#include "e2e_site.h"
#include "platform/service_account.h"
#include "tests/common/ci_require.h"
#include "tests/common/wait_until.h"

namespace {

namespace fs = std::filesystem;
namespace plat = tessaro::platform;
using ::testing::HasSubstr;

// Every byte of the runtime root's log folder, set-aside copies included.
std::uintmax_t LogBytes(const std::string& home) {
    std::uintmax_t total = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(home + "/log", ec))
        if (entry.is_regular_file(ec)) total += entry.file_size(ec);
    return total;
}

// A process of account that connects to socket, sends a few bytes of junk (or nothing) and
// hangs up, again and again for the given time; the number of connections it made, or -1.
int JunkConnections(const std::string& socket, const plat::AccountIdentity& account, std::chrono::milliseconds during) {
    int counter[2];
    if (::pipe(counter) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(counter[0]);
        if (::setgroups(account.groups.size(), account.groups.data()) != 0 || ::setgid(account.gid) != 0 ||
            ::setuid(account.uid) != 0)
            ::_exit(2);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
        const auto end = std::chrono::steady_clock::now() + during;
        int made = 0;
        for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) ::_exit(3);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                ++made;
                static const char kJunk[] = "GET / HTTP/1.0\r\n\r\n\xff\xfe junk";
                if (i % 2 == 0) (void)!::write(fd, kJunk, sizeof kJunk - 1);
            }
            ::close(fd);
        }
        (void)!::write(counter[1], &made, sizeof made);
        ::_exit(0);
    }
    ::close(counter[1]);
    int made = -1;
    if (child < 0 || ::read(counter[0], &made, sizeof made) != static_cast<ssize_t>(sizeof made)) made = -1;
    ::close(counter[0]);
    int status = 0;
    if (child > 0) ::waitpid(child, &status, 0);
    return made;
}

class LogBounds : public ::testing::Test {
protected:
    void Start() {
        ASSERT_TRUE(site.InstallEngine());
        ASSERT_TRUE(site.StartWebServer()) << site.WebServerLog();
        ASSERT_EQ(site.Get("/x.tsm?action=Echo").status, 200);  // the engine is up
    }
    e2e::Site site;
};

// Five seconds of connections that hang up at once (half of them after a little junk) from
// the web server's account add at most a megabyte to the logs: each complaint is written once
// while it repeats, with its count.
TEST_F(LogBounds, JunkConnectionsOfTheWebServersAccountAddAtMostAMegabyte) {
    REQUIRE_OR_SKIP(::geteuid() == 0, "the web server's account is taken on by root only");
    plat::AccountIdentity web;
    REQUIRE_OR_SKIP(plat::LookUpAccount("www-data", web), "there is no www-data account");
    ASSERT_TRUE(e2e::Site::SetSetting("Debug", "EchoPage", "1"));
    Start();
    const std::uintmax_t before = LogBytes(site.home());
    const int made = JunkConnections(site.home() + "/run/PIPE/Tessaro/StubToServer20", web, std::chrono::seconds(5));
    ASSERT_GT(made, 100) << "the web server's account could not reach the engine's socket";
    // The engine has taken up with the visitors again, past the junk.
    EXPECT_TRUE(tessaro::test::WaitUntil([&] { return site.Get("/x.tsm?action=Echo").status == 200; }));
    const std::uintmax_t added = LogBytes(site.home()) - before;
    EXPECT_LE(added, 1000000u) << made << " connections added " << added << " bytes";
    RecordProperty("connections", made);
    RecordProperty("added_bytes", std::to_string(added));
}

// An error page with an 8 KB query string (and an 8 KB browser name) adds at most 4 KB to the
// engine's log: the visitor's values are quoted by a short excerpt. The gateway is run as the
// web server runs it, since a web server's own bound on a request's header may refuse such a
// request before the gateway sees it, and another web server's may not.
TEST_F(LogBounds, AnErrorPageWithALongQueryStringAddsAtMostFourKilobytes) {
    ASSERT_TRUE(site.InstallEngine());
    site.WriteDocument("loop.tsm", "<TSLOOP INDEX=\"i\" FROM=\"1\" TO=\"#URL.x#\"></TSLOOP>");
    const std::string log = site.home() + "/log/TSENGINE.LOG";
    for (const char letter : {'a', 'b', 'c'}) {
        const std::string value(8192, letter);
        for (const char* script : {"/loop.tsm", "/missing.tsm"}) {
            const std::uintmax_t before = fs::exists(log) ? fs::file_size(log) : 0;
            const std::string out = site.home() + "/ksml.out";
            EXPECT_EQ(e2e::RunProgram({e2e::BuiltProgram("ksml")},
                                      {{"REQUEST_METHOD", "GET"},
                                       {"SCRIPT_NAME", script},
                                       {"QUERY_STRING", "x=" + value},
                                       {"HTTP_USER_AGENT", value},
                                       {"REMOTE_ADDR", "127.0.0.1"}},
                                      out),
                      0);
            ASSERT_TRUE(tessaro::test::WaitUntil([&] { return fs::exists(log) && fs::file_size(log) > before; }))
                << script << site.ReadHomeFile("ksml.out").substr(0, 2000);
            EXPECT_LE(fs::file_size(log) - before, 4096u) << script;
        }
    }
    EXPECT_THAT(site.ReadHomeFile("log/TSENGINE.LOG"), HasSubstr(std::string(256, 'c') + "..."));
}

}  // namespace
