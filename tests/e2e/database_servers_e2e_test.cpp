// What a page's database server does decides nothing beyond that page, and what the data source
// names is what the next page reaches. Through lighttpd, ksml and the engine:
// - a data source edited in odbc/odbc.ini (another SQLite file, then a PostgreSQL server) is
//   what the next page reads, without a restart;
// - a server that accepts and never answers ends the page at its time limit with the limit's
//   error, and the page's permit comes back;
// - a server that falls silent once the statement is sent does the same (the engine's cancel
//   going unanswered too), and the connection it held is closed, never handed to the next page;
// - a statement stopped at the page's limit, or when its visitor leaves, is stopped at the server:
//   an UPDATE waiting for another session's lock is never applied once that lock goes, inside a
//   TSTRANSACTION or not, and no backend is left working (a pg_sleep neither);
// - a page whose own statements began a transaction leaves none open for the next page, on
//   SQLite and on PostgreSQL: the next pages' writes are there for other programs.
// - the page asked right after an edit of odbc.ini (in place, or a new file renamed over it)
//   reads the database the edit names, on a busy machine too;
// - a data source taken out of odbc.ini fails as one never defined does (IM002, with the hint
//   that names the file), with another connection of its driver open: nothing is written.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include "child_process.h"
#include "e2e_odbc.h"
#include "leaving_visitor.h"
#include "site_test.h"
#include "tests/common/ci_require.h"
#include "tests/common/odbc_drivers.h"
#include "tests/common/odbc_test_config.h"
#include "tests/common/pg_test_server.h"
#include "tests/common/text_matchers.h"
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
// nothing. Connections made after Speak() pass bytes again. Once DropCancels(), a cancel request
// is taken and never passed on, as one that reaches the server too late.
class SilenceableProxy {
public:
    explicit SilenceableProxy(std::string serverSocket)
        : server_(std::move(serverSocket)), acceptor_([this](int client, int wake) { Pass(client, wake); }) {}

    bool Ready() const { return acceptor_.Ready(); }
    int port() const { return acceptor_.port(); }
    // Connections that logged on (a cancel request comes over a connection of its own).
    int Accepted() const { return acceptor_.Accepted() - cancelRequests_.load(); }
    int CancelRequests() const { return cancelRequests_.load(); }
    // Connections the engine closed while they were silent (its cancel requests apart).
    int ClosedWhileSilent() const { return closedWhileSilent_.load(); }
    void Silence() { silent_ = true; }
    void DropCancels() { dropCancels_ = true; }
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
        bool cancel = false, looked = false;
        for (;;) {
            pollfd looks[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {wake, POLLIN, 0}};
            if (::poll(looks, 3, -1) < 0 && errno != EINTR) break;
            if (looks[2].revents != 0) break;
            if (!looked && looks[0].revents != 0) {
                looked = true;
                cancel = IsCancelRequest(client);
                if (cancel) ++cancelRequests_;
                if (cancel && dropCancels_.load()) break;
            }
            if (silent_.load()) {
                if (SitSilently(client, wake) && !cancel) ++closedWhileSilent_;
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

    // A client's first message: a cancel request is 16 bytes, its code 80877102.
    static bool IsCancelRequest(int client) {
        unsigned char start[8];
        if (::recv(client, start, sizeof start, MSG_PEEK | MSG_DONTWAIT) != sizeof start) return false;
        auto word = [&](int at) {
            return (std::uint32_t{start[at]} << 24) | (std::uint32_t{start[at + 1]} << 16) |
                   (std::uint32_t{start[at + 2]} << 8) | std::uint32_t{start[at + 3]};
        };
        return word(0) == 16 && word(4) == 80877102;
    }

    std::string server_;
    std::atomic<bool> silent_{false};
    std::atomic<bool> dropCancels_{false};
    std::atomic<int> cancelRequests_{0};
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
    // The engine asked the server to stop the statement before it gave the link up.
    EXPECT_EQ(proxy.CancelRequests(), 1);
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

// A session of another program (psql) that takes what its statements take and keeps it until
// it ends.
class PsqlSession {
public:
    explicit PsqlSession(const PgTestServer& pg) : pipe_(::popen(pg.PsqlCommand().c_str(), "w")) {}
    ~PsqlSession() { End(); }
    PsqlSession(const PsqlSession&) = delete;
    PsqlSession& operator=(const PsqlSession&) = delete;

    bool Send(const std::string& sql) {
        return pipe_ != nullptr && std::fputs((sql + "\n").c_str(), pipe_) >= 0 && std::fflush(pipe_) == 0;
    }
    // Ends the session (what it holds goes with it) and waits for psql to end.
    void End() {
        if (pipe_ != nullptr) ::pclose(pipe_);
        pipe_ = nullptr;
    }

private:
    FILE* pipe_;
};

// Another session holds a lock on the table; pages that update it time out at their limit (one
// inside a TSTRANSACTION), a visitor leaves one, and a page sleeps in pg_sleep past its limit.
// Each statement is stopped at the server: no backend goes on working, and once the lock goes,
// not one of the updates the pages said had failed is applied.
TEST_P(DatabaseServers, AStatementStoppedAtItsLimitOrWhenItsVisitorLeavesIsStoppedAtTheServer) {
    PgTestServer& pg = PgTestServer::Instance();
    REQUIRE_OR_SKIP(pg.Available(), "PostgreSQL not available: " << pg.Reason());
    const std::string table = "stopped_" + std::to_string(::getpid());
    ASSERT_TRUE(pg.Sql("DROP TABLE IF EXISTS " + table + "; CREATE TABLE " + table +
                       " (id INTEGER PRIMARY KEY, v INTEGER); INSERT INTO " + table + " VALUES (1, 0)"));
    Start(PostgresEntry("pg", pg.SocketDir(), pg.Port()));
    const std::string update = "UPDATE " + table + " SET v = v + 1 WHERE id = 1";
    const std::string query = "<TSQUERY DATASOURCE=\"pg\" USERNAME=\"" + std::string(PgTestServer::kUser) + "\">";
    site.WriteDocument("update.tsm", query + update + "</TSQUERY>updated");
    site.WriteDocument("update_tx.tsm", "<TSTRANSACTION>" + query + update + "</TSQUERY></TSTRANSACTION>updated");
    WriteQueryPage("sleep.tsm", "pg", "SELECT pg_sleep(600) AS v");
    // The backends at work on this test's statements (the look itself apart).
    const std::string working = "SELECT count(*) FROM pg_stat_activity WHERE pid <> pg_backend_pid() AND state = "
                                "'active' AND (query LIKE 'UPDATE " + table + "%' OR query LIKE '%pg_sleep(600)%')";

    PsqlSession holder(pg);
    ASSERT_TRUE(holder.Send("BEGIN; LOCK TABLE " + table + " IN EXCLUSIVE MODE;"));
    ASSERT_TRUE(tessaro::test::WaitUntil([&] {
        return pg.SqlValue("SELECT count(*) FROM pg_locks l JOIN pg_class c ON c.oid = l.relation WHERE c.relname = '" +
                           table + "' AND l.mode = 'ExclusiveLock' AND l.granted") == "1";
    }));
    ExpectEveryPermitsPageTimedOut("/update.tsm");
    ExpectEveryPermitsPageTimedOut("/update_tx.tsm");
    // A visitor who leaves once the page's update waits for the lock.
    EXPECT_TRUE(e2e::VisitAndGiveUp(
        site.port(), "/update.tsm?RequestTimeout=600", [&] { return pg.SqlValue(working) == "1"; }, false));
    ExpectEveryPermitsPageTimedOut("/sleep.tsm");

    EXPECT_TRUE(tessaro::test::WaitUntil([&] { return pg.SqlValue(working) == "0"; }))
        << pg.SqlValue("SELECT string_agg(state || ': ' || query, ' | ') FROM pg_stat_activity");
    holder.End();
    EXPECT_EQ(pg.SqlValue("SELECT v FROM " + table), "0") << "an update the page said had failed was applied";
    // The data source serves the next page as before.
    EXPECT_EQ(site.Get("/update.tsm").body, "updated");
    EXPECT_EQ(pg.SqlValue("SELECT v FROM " + table), "1");

    // The engine stopped while a page's update waits for the lock: the update is stopped too.
    PsqlSession again(pg);
    ASSERT_TRUE(again.Send("BEGIN; LOCK TABLE " + table + " IN EXCLUSIVE MODE;"));
    ASSERT_TRUE(tessaro::test::WaitUntil([&] {
        return pg.SqlValue("SELECT count(*) FROM pg_locks l JOIN pg_class c ON c.oid = l.relation WHERE c.relname = '" +
                           table + "' AND l.mode = 'ExclusiveLock' AND l.granted") == "1";
    }));
    auto waiting = std::async(std::launch::async, [&] { return site.Get("/update.tsm?RequestTimeout=600"); });
    ASSERT_TRUE(tessaro::test::WaitUntil([&] { return pg.SqlValue(working) == "1"; }));
    EXPECT_EQ(e2e::RunProgram({site.Program("tsscm"), "stop", "Brendlow Tessaro 2.0", "--wait", "15"}), 0);
    const e2e::HttpResponse stopped = waiting.get();
    EXPECT_THAT(stopped.body, HasSubstr("Server shutting down"));
    EXPECT_TRUE(tessaro::test::WaitUntil([&] { return pg.SqlValue(working) == "0"; }));
    again.End();
    EXPECT_EQ(pg.SqlValue("SELECT v FROM " + table), "1") << "the update of a page the engine stopped was applied";
    pg.Sql("DROP TABLE " + table);
}

// The cancel of a statement stopped at its limit comes too late: its server has completed the
// statement (here the proxy in front of the server drops the engine's cancel, and the lock the
// statement waits for goes once the cancel was asked). Outside a TSTRANSACTION, the change of a
// TSQUERY and of a TSUPDATE is kept, and the page that ends with "Request timed out" says so, as
// does its line in TSENGINE.LOG; inside one, the change is rolled back with the transaction, and
// the page says that instead.
TEST_P(DatabaseServers, AStatementTheCancelCameTooLateForIsKeptAndItsPageSaysSo) {
    PgTestServer& pg = PgTestServer::Instance();
    REQUIRE_OR_SKIP(pg.Available(), "PostgreSQL not available: " << pg.Reason());
    SilenceableProxy proxy(pg.SocketDir() + "/.s.PGSQL." + std::to_string(pg.Port()));
    ASSERT_TRUE(proxy.Ready());
    proxy.DropCancels();
    const std::string table = "late_" + std::to_string(::getpid());
    ASSERT_TRUE(pg.Sql("DROP TABLE IF EXISTS " + table + "; CREATE TABLE " + table +
                       " (id INTEGER PRIMARY KEY, v INTEGER); INSERT INTO " + table + " VALUES (1, 0)"));
    Start(PostgresEntry("pg", "127.0.0.1", proxy.port()));
    const std::string login = "DATASOURCE=\"pg\" USERNAME=\"" + std::string(PgTestServer::kUser) + "\"";
    // A statement follows the update, which the stopped page does not start: the page ends with
    // the stop. (A page that had nothing left to do after the update would say "updated", and
    // that would be true too.)
    const std::string update = "<TSQUERY " + login + ">UPDATE " + table + " SET v = v + 1 WHERE id = 1</TSQUERY>" +
                               "<TSQUERY " + login + ">SELECT 1</TSQUERY>";
    site.WriteDocument("update.tsm", update + "updated");
    site.WriteDocument("update_tx.tsm", "<TSTRANSACTION>" + update + "</TSTRANSACTION>updated");
    site.WriteDocument("tsupdate.tsm",
                       "<TSUPDATE " + login + " TABLENAME=\"" + table + "\"><TSOUTPUT>updated to #FORM.v#</TSOUTPUT>");
    constexpr const char* kKept =
        "A statement of this page completed at its database before it could be stopped: its changes were kept.";
    struct Case {
        const char* what;
        std::string target;
        std::string form;  // posted when not empty
        const char* v;     // the row's value afterwards
        bool kept;
    } const cases[] = {
        {"TSQUERY", "/update.tsm?RequestTimeout=1", "", "1", true},
        {"TSQUERY in a TSTRANSACTION", "/update_tx.tsm?RequestTimeout=1", "", "1", false},
        {"TSUPDATE", "/tsupdate.tsm?RequestTimeout=1", "id=1&v=7", "7", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PsqlSession holder(pg);
        ASSERT_TRUE(holder.Send("BEGIN; LOCK TABLE " + table + " IN EXCLUSIVE MODE;"));
        ASSERT_TRUE(tessaro::test::WaitUntil([&] {
            return pg.SqlValue("SELECT count(*) FROM pg_locks l JOIN pg_class c ON c.oid = l.relation WHERE "
                               "c.relname = '" + table + "' AND l.mode = 'ExclusiveLock' AND l.granted") == "1";
        }));
        const int cancels = proxy.CancelRequests();
        auto asked = std::async(std::launch::async, [&] {
            return c.form.empty() ? site.Get(c.target)
                                  : e2e::HttpRequest(site.port(), "POST", c.target,
                                                     {"Content-Type: application/x-www-form-urlencoded"}, c.form);
        });
        // The page's limit has passed and the engine asked the server to stop the statement: the
        // lock goes, and the statement completes before the cancel could reach it.
        ASSERT_TRUE(tessaro::test::WaitUntil([&] { return proxy.CancelRequests() == cancels + 1; }));
        holder.End();
        const e2e::HttpResponse page = asked.get();
        EXPECT_EQ(page.status, 500) << page.error << page.body.substr(0, 500);
        EXPECT_THAT(page.body, HasSubstr("Request timed out"));
        EXPECT_EQ(page.body.find(kKept) != std::string::npos, c.kept) << page.body.substr(0, 2000);
        if (!c.kept) {
            EXPECT_THAT(page.body, HasSubstr("was rolled back: none of its changes were kept"));
        }
        EXPECT_EQ(pg.SqlValue("SELECT v FROM " + table), c.v) << "the page does not tell what was kept";
    }
    // The pages' lines in the log say it too.
    EXPECT_TRUE(tessaro::test::WaitUntil(
        [&] { return tessaro::test::CountOf(site.ReadHomeFile("log/TSENGINE.LOG"), kKept) == 2u; }))
        << site.ReadHomeFile("log/TSENGINE.LOG");
    pg.Sql("DROP TABLE " + table);
}

// Page 1 runs an author's own BEGIN and ends; pages 2 to 5 each insert a row and say so. Another
// program sees the four rows, and (on SQLite) can write the database at once: the connection
// went back to the pool as a new one starts.
TEST_P(DatabaseServers, APageThatBeganATransactionLeavesNoneOpenForTheNextPage) {
    PgTestServer& pg = PgTestServer::Instance();
    REQUIRE_OR_SKIP(pg.Available(), "PostgreSQL not available: " << pg.Reason());
    const std::string file = site.home() + "/data/begun.db";
    const std::string table = "begun_" + std::to_string(::getpid());
    Start(SQLiteEntry("lite", file) + PostgresEntry("pg", pg.SocketDir(), pg.Port()));
    struct Case {
        const char* dataSource;
        std::function<std::string(const std::string& sql)> other;  // another program's answer
    };
    auto sqlite = [&](const std::string& sql) {
        sqlite3* db = nullptr;
        std::string answer = "failed";
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
                const int rc = sqlite3_step(statement);
                answer = rc == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))
                                          : rc == SQLITE_DONE ? "done" : sqlite3_errmsg(db);
            }
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        return answer;
    };
    auto postgres = [&](const std::string& sql) {
        std::string output;
        return pg.Sql(sql, &output) ? (output.empty() ? "done" : output.substr(0, output.find('\n'))) : output;
    };
    for (const Case& c : {Case{"lite", sqlite}, Case{"pg", postgres}}) {
        SCOPED_TRACE(c.dataSource);
        const std::string query = "<TSQUERY DATASOURCE=\"" + std::string(c.dataSource) + "\" USERNAME=\"" +
                                  PgTestServer::kUser + "\">";
        const std::string page = std::string(c.dataSource) + "_";
        site.WriteDocument(page + "make.tsm", query + "CREATE TABLE " + table + " (n INTEGER)</TSQUERY>made");
        site.WriteDocument(page + "begin.tsm", query + "BEGIN</TSQUERY>begun");
        site.WriteDocument(page + "write.tsm",
                           query + "INSERT INTO " + table + " VALUES (#URL.n#)</TSQUERY><TSOUTPUT>written n=#URL.n#</TSOUTPUT>");
        ASSERT_EQ(site.Get("/" + page + "make.tsm").body, "made");
        ASSERT_EQ(site.Get("/" + page + "begin.tsm").body, "begun");
        for (int n = 1; n <= 4; ++n) {
            const e2e::HttpResponse written = site.Get("/" + page + "write.tsm?n=" + std::to_string(n));
            EXPECT_EQ(written.status, 200);
            EXPECT_EQ(written.body, "written n=" + std::to_string(n));
        }
        EXPECT_EQ(c.other("SELECT count(*) FROM " + table), "4") << "the pages' writes went into an open transaction";
        EXPECT_EQ(c.other("INSERT INTO " + table + " VALUES (5)"), "done") << "the pool holds the write lock";
        c.other("DROP TABLE " + table);
    }
}

// A SQLite database with the one-row table m (v) holding mark, made by the test and given to
// the engine's account.
void MakeMarkedDatabase(const e2e::Site& site, const std::string& file, const std::string& mark) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, ("CREATE TABLE m (v TEXT); INSERT INTO m VALUES ('" + mark + "')").c_str(), nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    site.GiveToEngineAccount(file);
}

// Each edit of odbc.ini is followed at once by a page of its data source: 60 times, alternately
// in place and by a rename over the file, while every core of the machine is kept busy. Every
// page reads the database the file names now.
TEST_P(DatabaseServers, ThePageAskedRightAfterAnEditOfTheOdbcFileReadsWhatItNames) {
    const std::string first = site.home() + "/data/marked-first.db", second = site.home() + "/data/marked-second.db";
    Start(SQLiteEntry("lib", first));
    MakeMarkedDatabase(site, first, "first");
    MakeMarkedDatabase(site, second, "second");
    WriteQueryPage("mark.tsm", "lib", "SELECT v FROM m");
    ASSERT_EQ(site.Get("/mark.tsm").body, "first");

    std::atomic<bool> busy{true};
    std::vector<std::thread> burners;
    for (unsigned i = 0; i < 2 * std::max(2u, std::thread::hardware_concurrency()); ++i)
        burners.emplace_back([&busy] {
            while (busy.load(std::memory_order_relaxed)) {
            }
        });
    int stale = 0;
    for (int round = 0; round < 60; ++round) {
        const bool toSecond = round % 2 == 0;
        const std::string entries = SQLiteEntry("lib", toSecond ? second : first);
        if (round % 4 < 2)
            odbc_->Write(entries);
        else
            odbc_->Replace(entries);
        const e2e::HttpResponse page = site.Get("/mark.tsm");
        if (page.body != (toSecond ? "second" : "first")) {
            ++stale;
            ADD_FAILURE() << "round " << round << ": " << page.body.substr(0, 300);
        }
    }
    busy = false;
    for (std::thread& burner : burners) burner.join();
    EXPECT_EQ(stale, 0) << "pages read the database the file no longer named";
}

// A data source the pages have used is taken out of odbc.ini while another data source of the
// same driver keeps its connection open in the pool: a page that writes to it fails as a page of
// a data source never defined does, and nothing it asked for is written anywhere.
TEST_P(DatabaseServers, ADataSourceTakenOutOfTheOdbcFileFailsAsOneNeverDefinedDoes) {
    const std::string kept = site.home() + "/data/kept.db", gone = site.home() + "/data/gone.db";
    Start(SQLiteEntry("kept", kept) + SQLiteEntry("gone", gone));
    MakeMarkedDatabase(site, kept, "kept");
    MakeMarkedDatabase(site, gone, "gone");
    for (const char* dsn : {"gone", "never"})
        site.WriteDocument(std::string(dsn) + ".tsm", "<TSQUERY DATASOURCE=\"" + std::string(dsn) +
                                                          "\">INSERT INTO m VALUES ('#URL.n#')</TSQUERY>"
                                                          "<TSOUTPUT>written n=#URL.n#</TSOUTPUT>");
    WriteQueryPage("kept.tsm", "kept", "SELECT v FROM m");
    ASSERT_EQ(site.Get("/gone.tsm?n=1").body, "written n=1");
    ASSERT_EQ(site.Get("/kept.tsm").body, "kept");

    const e2e::HttpResponse never = site.Get("/never.tsm?n=0");
    EXPECT_EQ(never.status, 500);
    EXPECT_THAT(never.body, HasSubstr("ODBC Error Code = IM002 (Data source not found and no default driver specified)"));
    EXPECT_THAT(never.body, HasSubstr("Data source name not found and no default driver specified"));
    EXPECT_THAT(never.body, HasSubstr(odbc_->IniPath()));

    odbc_->Write(SQLiteEntry("kept", kept));
    for (int n = 2; n <= 3; ++n) {
        const e2e::HttpResponse page = site.Get("/gone.tsm?n=" + std::to_string(n));
        EXPECT_EQ(page.status, 500) << page.body.substr(0, 500);
        EXPECT_THAT(page.body, HasSubstr("ODBC Error Code = IM002 (Data source not found and no default driver specified)"));
        EXPECT_THAT(page.body, HasSubstr("Data source name not found and no default driver specified"));
        EXPECT_THAT(page.body, HasSubstr(odbc_->IniPath()));
        EXPECT_THAT(page.body, ::testing::Not(HasSubstr("written n=" + std::to_string(n))));
    }
    EXPECT_EQ(site.Get("/kept.tsm").body, "kept");
    // The database the data source named holds the one row written while it was defined.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(gone.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT group_concat(v) FROM m", -1, &statement, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "gone,1");
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

INSTANTIATE_ON_ROADS(DatabaseServers);

}  // namespace
