// A lock that another program, or another account, holds on a file or a database a page uses
// costs that page at most its own time, and the site nothing: a page that writes a file another
// program or account holds a lock or a lease on (anyone who may read a file may lock it), by any
// road (APPEND, WRITE, a COPY, MOVE, RENAME or UPLOAD onto it), fails at once with a sharing
// violation and leaves the file as it was; a template under a lease is in use, not missing; the
// engine's own pages that append to a file and copy onto it take turns and lose no line; a page whose statement waits for a database's lock another program holds (a
// SQLite file, with its rollback journal or its write-ahead log, whatever the data source's
// Timeout; a PostgreSQL table) ends at its time limit. While the lock is still held, the pages
// have given their permits back and a page without a query answers; once it goes, the same
// pages work again. Through lighttpd, ksml and the engine running as its service account.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "database/odbc/odbc_connect.h"
#include "database/odbc/odbc_env.h"
#include "database/odbc/odbc_stmt.h"
#include "e2e_site.h"
#include "platform/service_account.h"
#include "site_test.h"
#include "tests/common/ci_require.h"
#include "tests/common/file_lock_kinds.h"
#include "tests/common/file_text.h"
#include "tests/common/lock_holding_process.h"
#include "tests/common/odbc_test_config.h"
#include "tests/common/pg_test_server.h"
#include "tests/common/service_account_home.h"
#include "tests/common/temp_home.h"

namespace {

namespace fs = std::filesystem;
namespace plat = tessaro::platform;
using namespace std::chrono_literals;
using tessaro::database::OdbcTestConfig;
using tessaro::database::PgTestServer;
using tessaro::test::FileLockKind;
using tessaro::test::LockHoldingProcess;
using tessaro::test::ReadFileText;
using ::testing::HasSubstr;
using ::testing::Not;

// Far beyond a page's own limit of a few seconds, and far below the waits the locks would make
// otherwise (a flock without end, the data sources' Timeout of ten minutes): a page that has not
// answered by then waits for the lock.
constexpr auto kAnswerBound = 60s;
// The pages asked for at once: every permit of the engine.
constexpr int kPermits = 2;

// Runs SQL on a SQLite database opened with flags, in the holder's process; the connection is
// left open (and its locks held) on success.
bool SqliteHolds(const std::string& file, int flags, const std::string& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, flags, nullptr) != SQLITE_OK) return false;
    sqlite3_busy_timeout(db, 10000);
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

class LocksHeldByOthers : public e2e::RoadSiteTest {
protected:
    static void SetUpTestSuite() {
        // Before any site's private TMPDIR, which another account cannot reach.
        OdbcTestConfig::Instance();
    }

    void SetUp() override {
        REQUIRE_OR_SKIP(::geteuid() == 0, "other accounts are taken on by root only");
        plat::AccountIdentity nobody;
        REQUIRE_OR_SKIP(plat::LookUpAccount("nobody", nobody), "there is no nobody account");
        // A folder every account may enter and list, the engine's to write in.
        ASSERT_FALSE(shared_.path().empty());
        fs::permissions(shared_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                            fs::perms::others_read | fs::perms::others_exec);
        site.GiveToEngineAccount(shared_.path());
    }

    // Settings first: the engine reads some of them when it starts.
    void Start(const std::string& maxSeconds) {
        ASSERT_TRUE(e2e::Site::SetSetting("Server", "MaxSeconds", maxSeconds));
        ASSERT_TRUE(e2e::Site::SetSetting("Server", "MaxRequests", std::to_string(kPermits)));
        ASSERT_TRUE(site.InstallEngine());
        ASSERT_TRUE(site.StartWebServer()) << site.WebServerLog();
        ASSERT_EQ(site.Get("/x.tsm").status, 200);
    }

    // The page asked for by every permit at once, while another holds the lock it needs: the
    // answers, which must all come while the lock is still held. A page that has not answered
    // within the bound waits for the lock (the test fails): the lock is let go then, and the
    // answers that came after are returned.
    std::vector<e2e::HttpResponse> AskedAtOnce(const std::string& target, const std::function<void()>& letGo) {
        return AskedAtOnce([this, target] { return site.Get(target); }, letGo);
    }
    std::vector<e2e::HttpResponse> AskedAtOnce(const std::function<e2e::HttpResponse()>& ask,
                                               const std::function<void()>& letGo) {
        std::vector<std::future<e2e::HttpResponse>> asked;
        for (int i = 0; i < kPermits; ++i) asked.push_back(std::async(std::launch::async, ask));
        const auto until = std::chrono::steady_clock::now() + kAnswerBound;
        bool answered = true;
        for (auto& page : asked) answered = answered && page.wait_until(until) == std::future_status::ready;
        EXPECT_TRUE(answered) << "a page waited for the lock another process holds";
        if (!answered) letGo();
        std::vector<e2e::HttpResponse> pages;
        for (auto& page : asked) pages.push_back(page.get());
        return pages;
    }

    // While the lock is held, a page that needs none answers: no permit is kept by a waiting page.
    void ExpectAPageWithoutTheLockAnswers() {
        auto plain = site.Get("/x.tsm");
        EXPECT_EQ(plain.status, 200) << plain.body.substr(0, 300);
        EXPECT_THAT(plain.body, HasSubstr("template x.tsm"));
    }

    tessaro::test::TempFolder shared_{"tslocks"};
};

// The identity of what path names now (0 when nothing).
ino_t InodeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST_P(LocksHeldByOthers, EveryWritingRoadOntoAFileAnotherProgramLocksFailsAtOnceAndLeavesTheFileAsItWas) {
    // A limit no page comes near: a page that waited for the lock would not answer in time.
    Start("120");
    const std::string file = shared_.path() + "/journal.txt", source = shared_.path() + "/source.txt";
    site.WriteDocument("write.tsm",
                       "<TSFILE ACTION=\"#URL.a#\" FILE=\"#URL.f#\" OUTPUT=\"#URL.t#\"><TSOUTPUT>written</TSOUTPUT>");
    site.WriteDocument("onto.tsm", "<TSFILE ACTION=\"#URL.a#\" SOURCE=\"" + source +
                                       "\" DESTINATION=\"#URL.d#\"><TSOUTPUT>done</TSOUTPUT>");
    site.WriteDocument("upload.tsm", "<TSFILE ACTION=\"UPLOAD\" FILEFIELD=\"f\" DESTINATION=\"" + file +
                                         "\" NAMECONFLICT=\"OVERWRITE\"><TSOUTPUT>saved</TSOUTPUT>");
    std::string uploadType;
    const std::string uploadBody = e2e::MultipartFileBody("f", "journal.txt", "uploaded\n", &uploadType);
    auto write = [&](const std::string& action, const std::string& path, const std::string& text) {
        auto page = site.Get("/write.tsm?a=" + action + "&f=" + e2e::FormEncode(path) + "&t=" + text);
        EXPECT_EQ(page.status, 200) << page.body.substr(0, 500);
    };
    struct Road {
        const char* name;
        std::function<e2e::HttpResponse()> ask;
    } const roads[] = {
        {"APPEND", [&] { return site.Get("/write.tsm?a=APPEND&t=lost&f=" + e2e::FormEncode(file)); }},
        {"WRITE", [&] { return site.Get("/write.tsm?a=WRITE&t=lost&f=" + e2e::FormEncode(file)); }},
        {"COPY", [&] { return site.Get("/onto.tsm?a=COPY&d=" + e2e::FormEncode(file)); }},
        {"MOVE", [&] { return site.Get("/onto.tsm?a=MOVE&d=" + e2e::FormEncode(file)); }},
        // Within the source's folder, by the file's name alone.
        {"RENAME", [&] { return site.Get("/onto.tsm?a=RENAME&d=journal.txt"); }},
        {"UPLOAD", [&] {
             return e2e::HttpRequest(site.port(), "POST", "/upload.tsm", {"Content-Type: " + uploadType}, uploadBody);
         }},
    };
    std::vector<FileLockKind> kinds = tessaro::test::FileLockKinds();
    kinds.push_back(FileLockKind::ReadLease);
    for (FileLockKind kind : kinds) {
        SCOPED_TRACE(tessaro::test::FileLockKindName(kind));
        write("WRITE", file, "kept");
        write("WRITE", source, "copied");
        ASSERT_EQ(ReadFileText(file), "kept\n");
        // The file takes its folder's rights: anyone may read it, and so lock it.
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        ASSERT_NE(st.st_mode & S_IROTH, 0u);
        const ino_t inode = st.st_ino;
        // The kinds a reader may take, nobody takes; the others another program of root's.
        LockHoldingProcess holder(tessaro::test::TakeFileLock(file, kind),
                                  tessaro::test::FileLockKindNeedsWriter(kind) ? "" : "nobody");
        ASSERT_TRUE(holder.Holding());
        for (const Road& road : roads) {
            SCOPED_TRACE(road.name);
            for (const e2e::HttpResponse& page : AskedAtOnce(road.ask, [&] { holder.LetGo(); })) {
                EXPECT_EQ(page.status, 500) << page.error;
                EXPECT_THAT(page.body, HasSubstr("Windows NT error number 32 occurred")) << page.body.substr(0, 800);
                EXPECT_THAT(page.body, HasSubstr("There was a sharing violation. Another process holds a lock on the file."));
            }
            EXPECT_EQ(ReadFileText(file), "kept\n");
            EXPECT_EQ(InodeOf(file), inode);
            EXPECT_EQ(ReadFileText(source), "copied\n");
            ExpectAPageWithoutTheLockAnswers();
        }
        holder.LetGo();
        auto after = site.Get("/write.tsm?a=APPEND&t=second&f=" + e2e::FormEncode(file));
        EXPECT_EQ(after.status, 200) << after.body.substr(0, 500);
        EXPECT_EQ(ReadFileText(file), "kept\nsecond\n");
        auto moved = site.Get("/onto.tsm?a=MOVE&d=" + e2e::FormEncode(file));
        EXPECT_EQ(moved.status, 200) << moved.body.substr(0, 500);
        EXPECT_EQ(ReadFileText(file), "copied\n");
    }
}

TEST_P(LocksHeldByOthers, ATemplateAnotherProgramHoldsALeaseOnIsInUseNotMissing) {
    Start("120");
    site.WriteDocument("leased.tsm", "<TSOUTPUT>leased page</TSOUTPUT>");
    const std::string path = site.document_root() + "/leased.tsm";
    LockHoldingProcess holder(tessaro::test::TakeFileLock(path, FileLockKind::WriteLease));
    ASSERT_TRUE(holder.Holding());
    for (const e2e::HttpResponse& page : AskedAtOnce([&] { return site.Get("/leased.tsm"); }, [&] { holder.LetGo(); })) {
        EXPECT_EQ(page.status, 500) << page.body.substr(0, 800);
        EXPECT_THAT(page.body, HasSubstr("is in use."));
        EXPECT_THAT(page.body, HasSubstr("Windows NT error number 32 occurred while attempting to read the template file"));
        EXPECT_THAT(page.body, HasSubstr("There was a sharing violation. Another process holds a lock on the file."));
        EXPECT_THAT(page.body, Not(HasSubstr("does not exist")));
    }
    ExpectAPageWithoutTheLockAnswers();
    holder.LetGo();
    auto after = site.Get("/leased.tsm");
    EXPECT_EQ(after.status, 200) << after.body.substr(0, 500);
    EXPECT_EQ(after.body, "leased page");
}

TEST_P(LocksHeldByOthers, AppendPagesAndCopyPagesMeetingOnOneFileLoseNoLineWithoutTheirPageSayingSo) {
    Start("120");
    const std::string file = shared_.path() + "/journal.txt";
    // Lines long enough that an append and a copy meet often.
    constexpr int kPadding = 4000;
    site.WriteDocument("append.tsm", "<TSFILE ACTION=\"APPEND\" FILE=\"" + file + "\" OUTPUT=\"#URL.t##RepeatString('x', " +
                                         std::to_string(kPadding) + ")#\"><TSOUTPUT>appended</TSOUTPUT>");
    // A copy of the file onto itself keeps every line that was in it.
    site.WriteDocument("copy.tsm", "<TSFILE ACTION=\"COPY\" SOURCE=\"" + file + "\" DESTINATION=\"" + file +
                                       "\"><TSOUTPUT>copied</TSOUTPUT>");
    ASSERT_EQ(site.Get("/append.tsm?t=first").status, 200);
    constexpr int kAppenders = 4, kLines = 40, kCopiers = 2;
    std::atomic<bool> appending{true};
    std::vector<std::future<std::vector<std::string>>> appenders;
    for (int a = 0; a < kAppenders; ++a)
        appenders.push_back(std::async(std::launch::async, [&, a] {
            std::vector<std::string> kept;
            for (int i = 0; i < kLines; ++i) {
                const std::string line = "a" + std::to_string(a) + "n" + std::to_string(i) + "_";
                auto page = site.Get("/append.tsm?t=" + line);
                // A page that failed says so; one that answered "appended" kept its line.
                if (page.status == 200 && page.body == "appended")
                    kept.push_back(line);
                else
                    EXPECT_EQ(page.status, 500) << page.body.substr(0, 500);
            }
            return kept;
        }));
    std::vector<std::future<int>> copiers;
    for (int c = 0; c < kCopiers; ++c)
        copiers.push_back(std::async(std::launch::async, [&] {
            int copied = 0;
            while (appending.load()) {
                auto page = site.Get("/copy.tsm");
                if (page.status == 200 && page.body == "copied") ++copied;
                else EXPECT_EQ(page.status, 500) << page.body.substr(0, 500);
            }
            return copied;
        }));
    std::vector<std::string> kept;
    for (auto& appender : appenders) {
        std::vector<std::string> lines = appender.get();
        kept.insert(kept.end(), lines.begin(), lines.end());
    }
    appending = false;
    int copies = 0;
    for (auto& copier : copiers) copies += copier.get();
    EXPECT_GT(copies, 0);
    EXPECT_EQ(kept.size(), static_cast<std::size_t>(kAppenders * kLines)) << "pages failed while they took turns";
    const std::string text = ReadFileText(file), padding(kPadding, 'x');
    EXPECT_EQ(text.rfind("first" + padding + "\n", 0), 0u);
    int lost = 0;
    for (const std::string& line : kept) lost += text.find(line + padding + "\n") == std::string::npos;
    EXPECT_EQ(lost, 0) << "lines of pages that answered \"appended\" lost, with " << copies << " copies";
}

TEST_P(LocksHeldByOthers, ASqliteLockAnotherProgramHoldsEndsThePageAtItsTimeLimit) {
    struct Case {
        const char* name;
        const char* journal;  // the database's journal mode
        const char* account;  // the holder's ("": another program of root's)
        int flags;            // how the holder opens the database
        const char* holds;    // what the holder runs, its transaction left open
        const char* page;     // the page's statement, which waits for the holder
    } const cases[] = {
        {"another program holds BEGIN EXCLUSIVE", "DELETE", "", SQLITE_OPEN_READWRITE, "BEGIN EXCLUSIVE",
         "SELECT count(*) AS n FROM t"},
        {"an account that may only read the file keeps a read transaction", "DELETE", "nobody", SQLITE_OPEN_READONLY,
         "BEGIN; SELECT count(*) FROM t", "INSERT INTO t VALUES (2)"},
        {"another program writes to the write-ahead log", "WAL", "", SQLITE_OPEN_READWRITE,
         "BEGIN IMMEDIATE; INSERT INTO t VALUES (3)", "INSERT INTO t VALUES (2)"},
    };
    int number = 0;
    for (const Case& c : cases) {
        const std::string dsn = "e2e_locks_" + std::to_string(++number);
        const std::string database = shared_.path() + "/" + dsn + ".db";
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               (std::string("PRAGMA journal_mode=") + c.journal +
                                "; CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (1)")
                                   .c_str(),
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
        ::chmod(database.c_str(), 0644);
        // Whatever the data source's own bound: ten minutes.
        OdbcTestConfig::Instance().AddDsn(dsn, {{"Driver", tessaro::database::kSQLiteDriverName},
                                                {"Database", database},
                                                {"StepAPI", "1"},
                                                {"Timeout", "600000"}});
        site.WriteDocument(dsn + ".tsm",
                           "<TSQUERY NAME=\"q\" DATASOURCE=\"" + dsn + "\">" + c.page + "</TSQUERY>done");
    }
    site.GiveToEngineAccount(shared_.path());
    Start("3");

    number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dsn = "e2e_locks_" + std::to_string(++number);
        const std::string database = shared_.path() + "/" + dsn + ".db";
        // A site in use: the engine has its connection (and the log's files) before the lock.
        auto warm = site.Get("/" + dsn + ".tsm");
        ASSERT_EQ(warm.status, 200) << warm.body.substr(0, 800);
        LockHoldingProcess holder([&] { return SqliteHolds(database, c.flags, c.holds); }, c.account);
        ASSERT_TRUE(holder.Holding());
        for (const e2e::HttpResponse& page : AskedAtOnce("/" + dsn + ".tsm", [&] { holder.LetGo(); })) {
            EXPECT_EQ(page.status, 500) << page.error;
            EXPECT_THAT(page.body, HasSubstr("has exceeded the allowable limit of 3 seconds")) << page.body.substr(0, 800);
        }
        ExpectAPageWithoutTheLockAnswers();
        holder.LetGo();
        auto after = site.Get("/" + dsn + ".tsm");
        EXPECT_EQ(after.status, 200) << after.body.substr(0, 800);
        EXPECT_EQ(after.body, "done");
    }
}

class LocksHeldByOthersOnPostgres : public LocksHeldByOthers {
protected:
    static void SetUpTestSuite() {
        OdbcTestConfig::Instance();
        PgTestServer::Instance();
    }
};

TEST_P(LocksHeldByOthersOnPostgres, ATableAnotherSessionLocksEndsThePageAtItsTimeLimit) {
    auto& pg = PgTestServer::Instance();
    ASSERT_TRUE(pg.Available()) << "PostgreSQL not available: " << pg.Reason();
    Start("3");
    const std::string table = "e2e_locked_" + std::to_string(::getpid());
    auto env = std::make_unique<odbcENV>();
    char* none = const_cast<char*>("");
    odbcCONNECT* session = env->AllocConnect(const_cast<char*>(PgTestServer::kDsn),
                                             const_cast<char*>(PgTestServer::kUser), none, 0);
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(session->Connected()) << session->ErrMsg();
    auto exec = [&](const std::string& sql) {
        odbcSTMT statement(session, sql.c_str(), 0, 1, nullptr, 0, nullptr);
        EXPECT_FALSE(statement.ErrorFlag()) << sql << ": " << statement.ErrMsg();
    };
    exec("DROP TABLE IF EXISTS " + table);
    exec("CREATE TABLE " + table + " (a INTEGER)");
    exec("INSERT INTO " + table + " VALUES (1)");
    site.WriteDocument("locked.tsm", std::string("<TSQUERY NAME=\"q\" DATASOURCE=\"") + PgTestServer::kDsn +
                                         "\" USERNAME=\"" + PgTestServer::kUser + "\">SELECT count(*) AS n FROM " +
                                         table + "</TSQUERY><TSOUTPUT>#q.n#</TSOUTPUT>");
    ASSERT_EQ(site.Get("/locked.tsm").body, "1");

    // Another session locks the table in a transaction it keeps open; the transaction, and its
    // lock, end with the session.
    session->SetConnectOption(SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF);
    exec("LOCK TABLE " + table + " IN ACCESS EXCLUSIVE MODE");
    auto letGo = [&] {
        if (session != nullptr) env->DeAllocConnect(session);
        session = nullptr;
    };
    for (const e2e::HttpResponse& page : AskedAtOnce("/locked.tsm", letGo)) {
        EXPECT_EQ(page.status, 500) << page.error;
        EXPECT_THAT(page.body, HasSubstr("has exceeded the allowable limit of 3 seconds")) << page.body.substr(0, 800);
    }
    ExpectAPageWithoutTheLockAnswers();

    letGo();
    EXPECT_EQ(site.Get("/locked.tsm").body, "1");
    site.WriteDocument("drop.tsm", std::string("<TSQUERY NAME=\"q\" DATASOURCE=\"") + PgTestServer::kDsn +
                                       "\" USERNAME=\"" + PgTestServer::kUser + "\">DROP TABLE " + table +
                                       "</TSQUERY>dropped");
    EXPECT_EQ(site.Get("/drop.tsm").body, "dropped");
}

INSTANTIATE_ON_ROADS(LocksHeldByOthers);
INSTANTIATE_ON_ROADS(LocksHeldByOthersOnPostgres);

}  // namespace
