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

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>
#include <cstring>
#include <filesystem>
#include <string>

#include "child_process.h"
#include "e2e_site.h"
#include "platform/service/runtime_root_owner.h"
#include "platform/service_account.h"
#include "platform/shared_file.h"
#include "tests/common/ci_require.h"
#include "tests/common/file_text.h"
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

// A process that writes lines into the engine's log as the engine writes them (never creating
// it), from several threads at once: "<tag>-t<thread>-<n>" padded to 100 bytes. Run by root,
// it is the runtime root's account, as the engine is. Its process id, or -1.
pid_t LogWriterProcess(const std::string& home, const std::string& log, const std::string& tag, int threads,
                       int lines) {
    plat::AccountIdentity account;
    uid_t owner = 0;
    const bool become = ::geteuid() == 0 && plat::RuntimeRootOwner(home, &owner) && owner != 0 &&
                        plat::LookUpAccountById(owner, account);
    const pid_t child = ::fork();
    if (child != 0) return child;
    if (become && (::setgroups(0, nullptr) != 0 || ::setgid(account.gid) != 0 || ::setuid(account.uid) != 0))
        ::_exit(2);
    std::atomic<int> failed{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < lines; ++i) {
                std::string line = tag + "-t" + std::to_string(t) + "-" + std::to_string(i) + " ";
                line.resize(99, '.');
                if (!plat::AppendToLog(log, line + "\n", plat::kLogSetAsideBytes, false)) ++failed;
            }
        });
    for (std::thread& writer : writers) writer.join();
    ::_exit(failed == 0 ? 0 : 1);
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

// Visitors' failed pages while the engine's log passes its bound: sixteen at once, each page
// an error of its own, so that the engine's workers write their lines while the log is set
// aside, and processes of the engine's account write theirs beside them as the engine does.
// Every line is there once, in the log or in its set-aside copy.
TEST_F(LogBounds, NoLineIsLostWhenTheLogIsSetAsideAmongWriters) {
    ASSERT_TRUE(site.InstallEngine());
    site.WriteDocument("loop.tsm", "<TSLOOP INDEX=\"i\" FROM=\"1\" TO=\"#URL.x#\"></TSLOOP>");
    ASSERT_TRUE(site.StartWebServer()) << site.WebServerLog();
    const std::string log = site.home() + "/log/TSENGINE.LOG";
    const std::string aside = plat::SetAsideLogName(log);
    ASSERT_EQ(site.Get("/loop.tsm?x=first").status, 500);
    ASSERT_TRUE(tessaro::test::WaitUntil([&] { return fs::exists(log) && fs::file_size(log) > 0; }));
    // The log stands a little below its bound: the lines take it past it once.
    constexpr std::uintmax_t kRoom = 40000;
    {
        std::ofstream filler(log, std::ios::app);
        for (std::uintmax_t size = fs::file_size(log); size + 100 < plat::kLogSetAsideBytes - kRoom; size += 100)
            filler << std::string(99, 'f') << '\n';
    }
    ASSERT_FALSE(fs::exists(aside));
    constexpr int kProcesses = 4, kThreads = 4, kLines = 300;  // 480 KB
    constexpr int kVisitors = 16, kPages = 19;
    std::vector<pid_t> processes;
    for (int p = 0; p < kProcesses; ++p) {
        processes.push_back(LogWriterProcess(site.home(), log, "process" + std::to_string(p), kThreads, kLines));
        ASSERT_GT(processes.back(), 0);
    }
    std::vector<std::thread> visitors;
    for (int v = 0; v < kVisitors; ++v)
        visitors.emplace_back([&, v] {
            for (int p = 0; p < kPages; ++p)
                EXPECT_EQ(site.Get("/loop.tsm?x=page" + std::to_string(v) + "-" + std::to_string(p)).status, 500);
        });
    for (std::thread& visitor : visitors) visitor.join();
    for (pid_t process : processes) {
        int status = 0;
        ASSERT_EQ(::waitpid(process, &status, 0), process);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a line found no log";
    }
    // Lines per writer's line, from the log and its copy.
    auto count = [&] {
        std::map<std::string, int> lines;
        const std::regex mark("(page[0-9]+-[0-9]+|process[0-9]+-t[0-9]+-[0-9]+) ");
        for (const std::string& file : {aside, log}) {
            std::istringstream text(tessaro::test::ReadFileText(file));
            for (std::string line; std::getline(text, line);) {
                std::smatch found;
                if (std::regex_search(line, found, mark)) ++lines[found.str(1)];
            }
        }
        return lines;
    };
    constexpr std::size_t kAll = kVisitors * kPages + kProcesses * kThreads * kLines;
    tessaro::test::WaitUntil([&] { return count().size() == kAll; });
    const std::map<std::string, int> lines = count();
    auto once = [&](const std::string& mark) {
        const auto found = lines.find(mark);
        EXPECT_EQ(found == lines.end() ? 0 : found->second, 1) << mark;
    };
    for (int v = 0; v < kVisitors; ++v)
        for (int p = 0; p < kPages; ++p) once("page" + std::to_string(v) + "-" + std::to_string(p));
    for (int p = 0; p < kProcesses; ++p)
        for (int t = 0; t < kThreads; ++t)
            for (int i = 0; i < kLines; ++i)
                once("process" + std::to_string(p) + "-t" + std::to_string(t) + "-" + std::to_string(i));
    ASSERT_TRUE(fs::exists(aside)) << "the log was not set aside";
    EXPECT_GE(fs::file_size(aside), plat::kLogSetAsideBytes);
    EXPECT_LT(fs::file_size(log), plat::kLogSetAsideBytes);
}

}  // namespace
