// What a page's database server does decides nothing beyond that page, and what the data source
// names is what the next page reaches. Through lighttpd, ksml and the engine:
// - a data source edited in odbc/odbc.ini (another SQLite file, then a PostgreSQL server) is
//   what the next page reads, without a restart;
// - a server that accepts and never answers ends the page at its time limit with the limit's
//   error, and the page's permit comes back;
// - a server that falls silent once the statement is sent does the same, and the connection it
//   held is closed, never handed to the next page.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e_odbc.h"
#include "site_test.h"
#include "tests/common/ci_require.h"
#include "tests/common/odbc_drivers.h"
#include "tests/common/odbc_test_config.h"
#include "tests/common/pg_test_server.h"
#include "tests/common/wait_until.h"

namespace {

using namespace std::chrono_literals;
using e2e::Since;
using tessaro::database::PgTestServer;
using ::testing::HasSubstr;

constexpr int kLimitSeconds = 3;
constexpr int kPermits = 2;

// A listener on 127.0.0.1 with a port of its own; -1 on failure.
int ListenOnLoopback(int* port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

// Takes every connection offered to a listener and hands each to serve, on a thread of its own,
// until destroyed; serve's waits end when wake (an eventfd) becomes readable.
class Acceptor {
public:
    using Serve = std::function<void(int connection, int wake)>;
    explicit Acceptor(Serve serve) : serve_(std::move(serve)) {
        listener_ = ListenOnLoopback(&port_);
        wake_ = ::eventfd(0, EFD_CLOEXEC);
        if (listener_ >= 0 && wake_ >= 0) thread_ = std::thread([this] { Run(); });
    }
    ~Acceptor() {
        const std::uint64_t one = 1;
        if (wake_ >= 0) {
            EXPECT_EQ(::write(wake_, &one, sizeof one), 8);
        }
        if (thread_.joinable()) thread_.join();
        for (std::thread& server : servers_) server.join();
        for (int fd : {listener_, wake_})
            if (fd >= 0) ::close(fd);
    }
    Acceptor(const Acceptor&) = delete;
    Acceptor& operator=(const Acceptor&) = delete;

    bool Ready() const { return thread_.joinable(); }
    int port() const { return port_; }
    int Accepted() const { return accepted_.load(); }

private:
    void Run() {
        for (;;) {
            pollfd looks[2] = {{listener_, POLLIN, 0}, {wake_, POLLIN, 0}};
            if (::poll(looks, 2, -1) < 0 || looks[1].revents != 0) return;
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) continue;
            ++accepted_;
            servers_.emplace_back([this, connection] {
                serve_(connection, wake_);
                ::close(connection);
            });
        }
    }

    Serve serve_;
    int listener_ = -1;
    int port_ = 0;
    int wake_ = -1;
    std::atomic<int> accepted_{0};
    std::thread thread_;
    std::vector<std::thread> servers_;  // the accepting thread's alone until it is joined
};

// Waits until wake, or until the peer has shut its end down (the engine closed the link):
// what a connection of a silent server does; true when the peer went.
bool SitSilently(int connection, int wake) {
    pollfd looks[2] = {{connection, POLLRDHUP, 0}, {wake, POLLIN, 0}};
    while (::poll(looks, 2, -1) >= 0 || errno == EINTR)
        if (looks[0].revents != 0 || looks[1].revents != 0) return looks[0].revents != 0;
    return false;
}

// In front of the test PostgreSQL server's socket: passes bytes both ways until Silence(); a
// connection that has anything to pass after that passes nothing more, ever, and answers
// nothing. Connections made after Speak() pass bytes again.
class SilenceableProxy {
public:
    explicit SilenceableProxy(std::string serverSocket)
        : server_(std::move(serverSocket)), acceptor_([this](int client, int wake) { Pass(client, wake); }) {}

    bool Ready() const { return acceptor_.Ready(); }
    int port() const { return acceptor_.port(); }
    int Accepted() const { return acceptor_.Accepted(); }
    // Connections the engine closed while they were silent.
    int ClosedWhileSilent() const { return closedWhileSilent_.load(); }
    void Silence() { silent_ = true; }
    void Speak() { silent_ = false; }

private:
    void Pass(int client, int wake) {
        const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        server_.copy(address.sun_path, sizeof address.sun_path - 1);
        if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            if (server >= 0) ::close(server);
            return;
        }
        char buffer[16384];
        for (;;) {
            pollfd looks[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {wake, POLLIN, 0}};
            if (::poll(looks, 3, -1) < 0 && errno != EINTR) break;
            if (looks[2].revents != 0) break;
            if (silent_.load()) {
                if (SitSilently(client, wake)) ++closedWhileSilent_;
                break;
            }
            bool open = true;
            for (int from = 0; from < 2 && open; ++from) {
                if (looks[from].revents == 0) continue;
                const ssize_t n = ::read(looks[from].fd, buffer, sizeof buffer);
                open = n > 0 && ::send(looks[1 - from].fd, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) == n;
            }
            if (!open) break;
        }
        ::close(server);
    }

    std::string server_;
    std::atomic<bool> silent_{false};
    std::atomic<int> closedWhileSilent_{0};
    Acceptor acceptor_;  // last: its threads use the members above
};

class DatabaseServers : public e2e::RoadSiteTest {
protected:
    static void SetUpTestSuite() {
        // The process's own ODBC configuration and server are made before any site names its
        // ODBC files: a site's files, put back when it ends, would take the configuration's
        // variables with them.
        tessaro::database::OdbcTestConfig::Instance();
        PgTestServer::Instance();
    }
    void SetUp() override {
        REQUIRE_OR_SKIP(e2e::SQLiteOdbcDriverInstalled(), "SQLite ODBC driver not installed");
        REQUIRE_OR_SKIP(!tessaro::test::PostgresOdbcDriverPath().empty(), "PostgreSQL ODBC driver not installed");
    }
    void Start(const std::string& entries) {
        odbc_.emplace(site.home(), entries);
        ASSERT_TRUE(e2e::Site::SetSetting("Server", "MaxSeconds", std::to_string(kLimitSeconds)));
        ASSERT_TRUE(e2e::Site::SetSetting("Server", "MaxRequests", std::to_string(kPermits)));
        ASSERT_TRUE(site.InstallEngine());
        ASSERT_TRUE(site.StartWebServer()) << site.WebServerLog();
        site.WriteDocument("plain.tsm", "plain");
        ASSERT_EQ(site.Get("/plain.tsm").body, "plain");
    }
    static std::string PostgresEntry(const std::string& dsn, const std::string& server, int port) {
        return "[" + dsn + "]\nDriver=Tessaro PostgreSQL\nServername=" + server + "\nPort=" + std::to_string(port) +
               "\nDatabase=postgres\nUsername=" + PgTestServer::kUser + "\n";
    }
    static std::string SQLiteEntry(const std::string& dsn, const std::string& file) {
        return "[" + dsn + "]\nDriver=Tessaro SQLite3\nDatabase=" + file + "\n";
    }
    // A page whose one query names dsn, writing its one value.
    void WriteQueryPage(const std::string& name, const std::string& dsn, const std::string& sql) {
        site.WriteDocument(name, "<TSQUERY NAME=\"q\" DATASOURCE=\"" + dsn + "\" USERNAME=\"" + PgTestServer::kUser +
                                     "\">" + sql + "</TSQUERY><TSOUTPUT QUERY=\"q\">#q.v#</TSOUTPUT>");
    }
    // The page at its limit with the limit's error, soon after the limit.
    static void ExpectTimedOut(const e2e::HttpResponse& page, std::chrono::milliseconds took) {
        EXPECT_EQ(page.status, 500) << page.error << page.body.substr(0, 500);
        EXPECT_THAT(page.body, HasSubstr("Request timed out"));
        EXPECT_THAT(page.body, HasSubstr("allowable limit of " + std::to_string(kLimitSeconds) + " seconds."));
        EXPECT_GE(took.count(), kLimitSeconds * 1000);
        // The limit, and the time a loaded machine or a sanitizer build takes to answer.
        EXPECT_LT(took.count(), kLimitSeconds * 1000 + 3000);
    }
    // Every permit's page at once, each ending at its limit; then a page without a query
    // answers at once, while the server is still silent: the permits came back.
    void ExpectEveryPermitsPageTimedOut(const std::string& target) {
        std::vector<std::future<std::pair<e2e::HttpResponse, std::chrono::milliseconds>>> asked;
        for (int i = 0; i < kPermits; ++i)
            asked.push_back(std::async(std::launch::async, [this, target] {
                const auto start = std::chrono::steady_clock::now();
                e2e::HttpResponse page = site.Get(target);
                return std::make_pair(page, Since(start));
            }));
        for (auto& page : asked) {
            auto [answer, took] = page.get();
            ExpectTimedOut(answer, took);
        }
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(site.Get("/plain.tsm").body, "plain");
        EXPECT_LT(Since(start).count(), 3000);
    }

    std::optional<e2e::DataSourceFiles> odbc_;
};

TEST_P(DatabaseServers, AnEditedDataSourceIsWhatTheNextPageReads) {
    const std::string first = site.home() + "/data/first.db", second = site.home() + "/data/second.db";
    Start(SQLiteEntry("lib", first));
    site.WriteDocument("mark.tsm", "<TSQUERY DATASOURCE=\"lib\">CREATE TABLE IF NOT EXISTS marks (v TEXT)</TSQUERY>"
                                   "<TSQUERY DATASOURCE=\"lib\">INSERT INTO marks VALUES ('#URL.v#')</TSQUERY>marked");
    site.WriteDocument("marks.tsm", "<TSQUERY NAME=\"m\" DATASOURCE=\"lib\">SELECT group_concat(v) AS v FROM marks"
                                    "</TSQUERY><TSOUTPUT QUERY=\"m\">#m.v#</TSOUTPUT>");
    ASSERT_EQ(site.Get("/mark.tsm?v=first").body, "marked");
    ASSERT_EQ(site.Get("/marks.tsm").body, "first");

    odbc_->Write(SQLiteEntry("lib", second));
    EXPECT_EQ(site.Get("/mark.tsm?v=second").body, "marked");
    EXPECT_EQ(site.Get("/marks.tsm").body, "second") << "the page read the database the data source no longer names";

    odbc_->Write(SQLiteEntry("lib", first));
    EXPECT_EQ(site.Get("/marks.tsm").body, "first");

    // From SQLite to a PostgreSQL server.
    PgTestServer& pg = PgTestServer::Instance();
    REQUIRE_OR_SKIP(pg.Available(), "PostgreSQL not available: " << pg.Reason());
    // The same login as the pages before, whose connection the pool keeps.
    site.WriteDocument("which.tsm", "<TSQUERY NAME=\"m\" DATASOURCE=\"lib\">SELECT current_database() AS v"
                                    "</TSQUERY><TSOUTPUT QUERY=\"m\">#m.v#</TSOUTPUT>");
    odbc_->Write(PostgresEntry("lib", pg.SocketDir(), pg.Port()));
    auto which = site.Get("/which.tsm");
    EXPECT_EQ(which.body, "postgres") << which.body.substr(0, 500);
}

TEST_P(DatabaseServers, AServerThatNeverAnswersEndsThePageAtItsLimitAndGivesThePermitBack) {
    Acceptor silent([](int connection, int wake) { SitSilently(connection, wake); });
    ASSERT_TRUE(silent.Ready());
    Start(PostgresEntry("silent", "127.0.0.1", silent.port()));
    WriteQueryPage("silent.tsm", "silent", "SELECT 1 AS v");
    ExpectEveryPermitsPageTimedOut("/silent.tsm");
    EXPECT_EQ(silent.Accepted(), kPermits);
    // The next page logs on afresh, and ends the same way.
    const auto start = std::chrono::steady_clock::now();
    const e2e::HttpResponse again = site.Get("/silent.tsm");
    ExpectTimedOut(again, Since(start));
    EXPECT_EQ(silent.Accepted(), kPermits + 1);
}

TEST_P(DatabaseServers, AServerSilentOnceTheStatementIsSentEndsThePageAndItsConnectionIsClosed) {
    PgTestServer& pg = PgTestServer::Instance();
    REQUIRE_OR_SKIP(pg.Available(), "PostgreSQL not available: " << pg.Reason());
    SilenceableProxy proxy(pg.SocketDir() + "/.s.PGSQL." + std::to_string(pg.Port()));
    ASSERT_TRUE(proxy.Ready());
    Start(PostgresEntry("proxied", "127.0.0.1", proxy.port()));
    WriteQueryPage("one.tsm", "proxied", "SELECT 1 AS v");
    ASSERT_EQ(site.Get("/one.tsm").body, "1");
    ASSERT_EQ(site.Get("/one.tsm").body, "1");
    ASSERT_EQ(proxy.Accepted(), 1) << "the connection was not pooled";

    proxy.Silence();
    const auto start = std::chrono::steady_clock::now();
    const e2e::HttpResponse silenced = site.Get("/one.tsm");
    ExpectTimedOut(silenced, Since(start));
    EXPECT_EQ(site.Get("/plain.tsm").body, "plain");
    // The engine closed the silent connection rather than keep it.
    EXPECT_TRUE(tessaro::test::WaitUntil([&] { return proxy.ClosedWhileSilent() == 1; }));

    proxy.Speak();
    EXPECT_EQ(site.Get("/one.tsm").body, "1");
    EXPECT_EQ(proxy.Accepted(), 2) << "the silent connection was handed out again";

    // Every permit's page meets silence at once; the permits come back.
    proxy.Silence();
    ExpectEveryPermitsPageTimedOut("/one.tsm");
}

INSTANTIATE_ON_ROADS(DatabaseServers);

}  // namespace
