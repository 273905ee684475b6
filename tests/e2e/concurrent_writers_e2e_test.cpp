// Visitors who write one database at the same moment: a lending library whose loan page is the
// template guide's transaction (it reads whether the copy is out, then lends it when it is not).
// On the README's SQLite data source, the writers take turns: no page is an error page, none
// waits for long, every "lent" page shows exactly the one loan it made, no copy is ever lent
// twice at once, and the loans kept are exactly the loans the pages told of. On PostgreSQL the
// same load, with the read that takes the copy's row (FOR UPDATE), gives the same.
// Through lighttpd, ksml and the engine.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "e2e_odbc.h"
#include "platform/service/runtime_root_owner.h"
#include "platform/service_account.h"
#include "readme_lighttpd_lines.h"
#include "site_test.h"
#include "tests/common/ci_require.h"
#include "tests/common/file_text.h"
#include "tests/common/odbc_test_config.h"
#include "tests/common/pg_test_server.h"

namespace {

using namespace std::chrono_literals;
namespace plat = tessaro::platform;
using tessaro::database::PgTestServer;
using tessaro::test::ReadSourceText;

constexpr int kCopies = 4;
// Loans enough that pages meet on one copy again and again.
constexpr int kLoansWanted = 120;
// Each visitor gives up after this many tries, so that a site that lends nothing still ends.
constexpr int kTriesPerVisitor = 400;
constexpr auto kSlowestPage = 5s;

// The lines of the README's SQLite data source other than its driver and database.
std::string ReadmeSqliteOptions() {
    std::istringstream readme(ReadSourceText("README.md"));
    std::string options;
    bool inSection = false;
    for (std::string line; std::getline(readme, line);) {
        if (line == "    [Guestbook]") {
            inSection = true;
            continue;
        }
        if (!inSection) continue;
        if (line.empty()) break;
        std::string entry = line.substr(4);
        if (entry.rfind("Driver=", 0) == 0 || entry.rfind("Database=", 0) == 0) continue;
        options += entry + "\n";
    }
    return options;
}

struct Load {
    int visitors = 0;
    std::string login;      // the TSQUERY attributes that name the data source
    std::string takeCopy;   // the transaction's first statement, or ""
    std::string isolation;  // for every other visitor's transaction, or ""
};

struct Tally {
    std::atomic<int> loans{0};
    std::atomic<int> taken{0};
    std::atomic<int> pages{0};
};

class ConcurrentWriters : public e2e::RoadSiteTest {
protected:
    std::string Query(const std::string& name, const std::string& sql) const {
        return "<TSQUERY" + (name.empty() ? std::string() : " NAME=\"" + name + "\"") + " " + load_.login + ">" +
               sql + "</TSQUERY>";
    }

    void WritePages() {
        const std::string openLoans = "SELECT visitor FROM " + table_ + " WHERE copy = #URL.copy# AND open = 1";
        for (const bool isolated : {false, true}) {
            const std::string attribute =
                isolated && !load_.isolation.empty() ? " ISOLATION=\"" + load_.isolation + "\"" : "";
            site.WriteDocument(
                isolated ? "lend-isolated.tsm" : "lend.tsm",
                "<TSTRANSACTION" + attribute + ">" + (load_.takeCopy.empty() ? "" : Query("", load_.takeCopy)) +
                    Query("held", openLoans) + "<TSIF held.RecordCount IS 0>" +
                    Query("", "INSERT INTO " + table_ + " (copy, visitor, open) VALUES (#URL.copy#, '#URL.visitor#', 1)") +
                    Query("lent", openLoans) +
                    "</TSIF></TSTRANSACTION><TSIF held.RecordCount IS 0>lent:<TSOUTPUT "
                    "QUERY=\"lent\">[#visitor#]</TSOUTPUT><TSELSE>taken</TSIF>");
        }
        site.WriteDocument("return.tsm", "<TSTRANSACTION>" +
                                             Query("", "UPDATE " + table_ +
                                                           " SET open = 0 WHERE copy = #URL.copy# AND visitor = "
                                                           "'#URL.visitor#' AND open = 1") +
                                             "</TSTRANSACTION>returned");
        site.WriteDocument("count.tsm", Query("n", "SELECT count(*) AS n FROM " + table_ + " #URL.where#") +
                                            "<TSOUTPUT QUERY=\"n\">#n#</TSOUTPUT>");
    }

    void MakeTables() {
        std::string copies = "INSERT INTO " + copies_ + " (id) VALUES (1)";
        for (int copy = 2; copy <= kCopies; ++copy) copies += ", (" + std::to_string(copy) + ")";
        auto made = Page("setup.tsm", Query("", "DROP TABLE IF EXISTS " + table_) +
                                          Query("", "DROP TABLE IF EXISTS " + copies_) +
                                          Query("", "CREATE TABLE " + copies_ + " (id INTEGER PRIMARY KEY)") +
                                          Query("", copies) +
                                          Query("", "CREATE TABLE " + table_ +
                                                        " (copy INTEGER, visitor VARCHAR(40), open INTEGER)") +
                                          "ready");
        ASSERT_EQ(made.body, "ready") << made.error << made.body.substr(0, 2000);
    }

    int Count(const std::string& where) {
        auto page = site.Get("/count.tsm?where=" + where);
        EXPECT_EQ(page.status, 200) << page.body.substr(0, 2000);
        return std::atoi(page.body.c_str());
    }

    // One visitor lends a copy, and gives it back when the page says it was lent, until the
    // visitors together have made the loans wanted.
    void Visit(int visitor, Tally& tally) {
        for (int attempt = 0; attempt < kTriesPerVisitor && tally.loans < kLoansWanted; ++attempt) {
            const std::string copy = std::to_string((visitor + attempt) % kCopies + 1);
            const std::string who = "v" + std::to_string(visitor) + "-" + std::to_string(attempt);
            const std::string page = visitor % 2 == 0 ? "/lend.tsm" : "/lend-isolated.tsm";
            auto lent = Timed(page + "?copy=" + copy + "&visitor=" + who, tally);
            if (lent.body == "taken") {
                ++tally.taken;
                continue;
            }
            // Exactly one open loan of the copy, the visitor's own.
            EXPECT_EQ(lent.body, "lent:[" + who + "]") << "copy " << copy;
            if (lent.body.rfind("lent:", 0) != 0) return;
            ++tally.loans;
            auto back = Timed("/return.tsm?copy=" + copy + "&visitor=" + who, tally);
            EXPECT_EQ(back.body, "returned") << back.body.substr(0, 2000);
        }
    }

    e2e::HttpResponse Timed(const std::string& target, Tally& tally) {
        const auto start = std::chrono::steady_clock::now();
        auto page = site.Get(target);
        const auto took = e2e::Since(start);
        ++tally.pages;
        EXPECT_EQ(page.status, 200) << target << ": " << page.error << page.body.substr(0, 3000);
        EXPECT_LE(took, kSlowestPage) << target;
        return page;
    }

    // The engine and the web server, the pages and the tables for load_.
    void StartSite() {
        ASSERT_TRUE(site.InstallEngine());
        ASSERT_TRUE(site.StartWebServer()) << site.WebServerLog();
        WritePages();
    }

    void RunLoad() {
        Tally tally;
        std::vector<std::future<void>> visitors;
        for (int visitor = 0; visitor < load_.visitors; ++visitor)
            visitors.push_back(std::async(std::launch::async, [this, visitor, &tally] { Visit(visitor, tally); }));
        for (auto& visitor : visitors) visitor.get();

        EXPECT_GE(tally.loans.load(), kLoansWanted) << tally.pages << " pages, " << tally.taken << " taken";
        // The pages met: some visitors found their copy out.
        EXPECT_GT(tally.taken.load(), 0);
        // What the pages said is what was kept: one row for each "lent", all given back.
        EXPECT_EQ(Count(""), tally.loans.load());
        EXPECT_EQ(Count("WHERE%20open%20%3D%201"), 0);
    }

    Load load_;
    const std::string table_ = "loans_" + std::to_string(::getpid());
    const std::string copies_ = "copies_" + std::to_string(::getpid());
};

class ConcurrentWritersOnSqlite : public ConcurrentWriters {
protected:
    void SetUp() override {
        REQUIRE_OR_SKIP(e2e::SQLiteOdbcDriverInstalled(), "SQLite ODBC driver not installed");
        odbc_.emplace(site.home(), "Library", odbcFile(), ReadmeSqliteOptions());
        load_ = {8, "DATASOURCE=\"Library\"", "", "SERIALIZABLE"};
        StartSite();
        MakeTheDatabasesFolderAsTheReadmeSays();
        MakeTables();
    }

    // Run by root, the README's command with the engine's account (the runtime root's owner)
    // and the test's folder; the journal and the log are then written beside the database.
    void MakeTheDatabasesFolderAsTheReadmeSays() {
        const std::string folder = site.home() + "/data/library";
        std::vector<std::string> command = e2e::ReadmeFolderCommand("/srv/guestbook");
        ASSERT_FALSE(command.empty()) << "the README has no install -d line for the database's folder";
        uid_t owner = 0;
        if (::geteuid() != 0 || !plat::RuntimeRootOwner(site.home(), &owner) || owner == 0) {
            std::filesystem::create_directories(folder);
            return;
        }
        plat::AccountIdentity account;
        ASSERT_TRUE(plat::LookUpAccountById(owner, account));
        std::string line = "/usr/bin/" + command.front();
        for (std::size_t i = 1; i < command.size(); ++i) {
            std::string word = command[i];
            if (command[i - 1] == "-o") word = account.name;
            if (i + 1 == command.size()) word = folder;
            line += " '" + word + "'";
        }
        ASSERT_EQ(std::system(line.c_str()), 0) << line;
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, owner);
    }
    std::string odbcFile() const { return site.home() + "/data/library/library.db"; }

    std::optional<e2e::SQLiteDataSource> odbc_;
};

TEST_P(ConcurrentWritersOnSqlite, EightVisitorsLendingFourCopiesTakeTurnsAndEveryReplyTellsWhatWasKept) {
    ASSERT_THAT(ReadmeSqliteOptions(), ::testing::HasSubstr("JournalMode=WAL"));
    RunLoad();
    // The journal is the write-ahead log, beside the database.
    EXPECT_TRUE(std::filesystem::exists(site.home() + "/data/library/library.db-wal"));
}

// Another program holds the database's write lock and keeps it: the page's transaction waits
// at its begin for half of the page's time, then the page says the data source was busy and
// that nothing was written; it never runs into its time limit.
TEST_P(ConcurrentWritersOnSqlite, ABeginThatCannotGetItsTurnEndsHalfwayWithNothingWritten) {
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(odbcFile().c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const auto start = std::chrono::steady_clock::now();
    auto page = site.Get("/lend.tsm?copy=1&visitor=late&RequestTimeout=6");
    const auto took = e2e::Since(start);
    EXPECT_EQ(page.status, 503) << page.body.substr(0, 2000);
    EXPECT_THAT(page.body, ::testing::HasSubstr("Data source busy"));
    EXPECT_THAT(page.body, ::testing::HasSubstr("nothing of it was written"));
    EXPECT_THAT(page.body, ::testing::Not(::testing::HasSubstr("Request timed out")));
    EXPECT_GE(took, 2500ms);
    EXPECT_LT(took, 6s);
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_EQ(Count(""), 0);
    EXPECT_EQ(site.Get("/lend.tsm?copy=1&visitor=next").body, "lent:[next]");
}

// A page whose transaction committed and which then fails says so, on its page and in the log.
TEST_P(ConcurrentWritersOnSqlite, APageThatFailsAfterItsCommitSaysItsChangesWereKept) {
    auto page = Page("kept.tsm", "<TSTRANSACTION>" +
                                     Query("", "INSERT INTO " + table_ + " (copy, visitor, open) VALUES (1, 'k', 0)") +
                                     "</TSTRANSACTION><TSOUTPUT>#no_such_variable#</TSOUTPUT>");
    EXPECT_EQ(page.status, 500);
    EXPECT_THAT(page.body, ::testing::HasSubstr("its changes were kept"));
    EXPECT_THAT(page.body, ::testing::Not(::testing::HasSubstr("rolled back")));
    EXPECT_TRUE(tessaro::test::WaitUntil(
        [&] { return site.ReadHomeFile("log/TSENGINE.LOG").find("its changes were kept") != std::string::npos; }))
        << site.ReadHomeFile("log/TSENGINE.LOG");
    EXPECT_EQ(Count(""), 1);
}

class ConcurrentWritersOnPostgres : public ConcurrentWriters {
protected:
    static void SetUpTestSuite() {
        tessaro::database::OdbcTestConfig::Instance();
        PgTestServer::Instance();
    }
    void SetUp() override {
        auto& pg = PgTestServer::Instance();
        ASSERT_TRUE(pg.Available()) << "PostgreSQL not available: " << pg.Reason();
        load_ = {16, std::string("DATASOURCE=\"") + PgTestServer::kDsn + "\" USERNAME=\"" + PgTestServer::kUser + "\"",
                 "SELECT id FROM " + copies_ + " WHERE id = #URL.copy# FOR UPDATE", "READ_COMMITTED"};
        StartSite();
        MakeTables();
    }
    void TearDown() override {
        if (site.port() != 0)
            Page("drop.tsm", Query("", "DROP TABLE IF EXISTS " + table_) + Query("", "DROP TABLE IF EXISTS " + copies_));
    }
};

TEST_P(ConcurrentWritersOnPostgres, SixteenVisitorsLendingFourCopiesGetOneLoanEach) {
    RunLoad();
}

// A commit the database refuses (a unique rule checked at the commit): the page says its
// transaction was rolled back, and nothing of it is kept.
TEST_P(ConcurrentWritersOnPostgres, APageWhoseCommitIsRefusedSaysNothingWasKept) {
    auto made = Page("setup.tsm", Query("", "DROP TABLE IF EXISTS " + table_) +
                                      Query("", "CREATE TABLE " + table_ +
                                                    " (copy INTEGER UNIQUE DEFERRABLE INITIALLY DEFERRED, visitor "
                                                    "VARCHAR(40), open INTEGER)") +
                                      "ready");
    ASSERT_EQ(made.body, "ready") << made.body.substr(0, 2000);
    const std::string insert = "INSERT INTO " + table_ + " (copy, visitor, open) VALUES (1, 'twice', 1)";
    auto page = Page("twice.tsm", "<TSTRANSACTION>" + Query("", insert) + Query("", insert) + "</TSTRANSACTION>");
    EXPECT_EQ(page.status, 500);
    EXPECT_THAT(page.body, ::testing::HasSubstr("was rolled back: none of its changes were kept"));
    EXPECT_THAT(page.body, ::testing::Not(::testing::HasSubstr("was committed before the error")));
    EXPECT_EQ(Count(""), 0);
}

INSTANTIATE_ON_ROADS(ConcurrentWritersOnSqlite);
INSTANTIATE_ON_ROADS(ConcurrentWritersOnPostgres);

}  // namespace
