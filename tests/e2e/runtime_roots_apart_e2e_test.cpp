// Two runtime roots placed by the README's command on one machine stay apart. A second root is
// given no account silently: scripts/install refuses it until --account names one. With an
// account of its own each, neither account reads the other root's odbc/, state/ or log/, nor
// writes its gateway/, state/ or run/ (the account itself acting, as any program of it may).
// With one account named for both on purpose, a template of one root (through ksml, run as the
// web server's account) reads nothing of the other's private folders, writes nothing there and
// deletes nothing there, as it may not in its own: the other root keeps its data source
// passwords, its settings and its request socket, and still serves its pages.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "child_process.h"
#include "platform/service_account.h"
#include "tests/common/ci_require.h"
#include "tests/common/file_text.h"
#include "tests/common/temp_home.h"
#include "tests/common/wait_until.h"

namespace {

namespace fs = std::filesystem;
namespace plat = tessaro::platform;
using tessaro::test::ReadFileText;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kService = "Brendlow Tessaro 2.0";
constexpr const char* kRunuser = "/usr/sbin/runuser";

// What body returns, run in a process that has become the account.
int AsAccount(const plat::AccountIdentity& account, const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(plat::BecomeAccount(account) == 0 ? body() : 100);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One runtime root placed by scripts/install, with its templates.
struct PlacedRoot {
    std::string home, docs;
    std::string Program(const char* name) const { return home + "/bin/" + name; }
    std::string Socket() const { return home + "/run/PIPE/Tessaro/StubToServer20"; }
};

class RuntimeRootsApart : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_OR_SKIP(::geteuid() == 0, "root places runtime roots for service accounts");
        plat::AccountIdentity web;
        REQUIRE_OR_SKIP(plat::LookUpAccount("www-data", web), "there is no www-data account");
        REQUIRE_OR_SKIP(fs::exists(kRunuser), kRunuser << " is missing");
        ASSERT_EQ(::chmod(base_.path().c_str(), 0711), 0);
    }

    void TearDown() override {
        for (const PlacedRoot& root : roots_)
            e2e::RunProgram({root.Program("tsengine"), "-REMOVE"}, {{"TESSARO_HOME", root.home}});
        for (const std::string& name : accounts_)
            std::system(("userdel " + name + " 2>/dev/null; groupdel " + name + " 2>/dev/null").c_str());
    }

    // An account name of this test's own (made by the install).
    std::string Account(const std::string& which) {
        const std::string name = "ts" + which + std::to_string(::getpid());
        accounts_.push_back(name);
        return name;
    }

    // scripts/install for the root of that name, with the words given (and the ODBC files the
    // environment names, the root's own odbc/ unless odbc says otherwise); its exit status and
    // words.
    int Install(const std::string& name, const std::vector<std::string>& words, std::string* said,
                PlacedRoot* placed = nullptr, const std::map<std::string, std::string>& odbc = {}) {
        PlacedRoot root{base_.path() + "/" + name, base_.path() + "/" + name + "-site"};
        fs::create_directories(root.docs);
        ::chmod(root.docs.c_str(), 0755);
        std::vector<std::string> argv{std::string(TESSARO_SOURCE_DIR) + "/scripts/install", "--bin",
                                      std::string(TESSARO_BINARY_DIR) + "/bin", "--site", root.docs};
        argv.insert(argv.end(), words.begin(), words.end());
        const std::string out = base_.path() + "/install-" + name + ".out";
        std::map<std::string, std::string> environment{{"TESSARO_HOME", root.home}, {"ODBCSYSINI", ""}, {"ODBCINI", ""}};
        for (const auto& [name, value] : odbc) environment[name] = value;
        const int status = e2e::RunProgram(argv, environment, out);
        *said = ReadFileText(out);
        if (status == 0) {
            roots_.push_back(root);
            if (placed) *placed = root;
        }
        return status;
    }

    static void Write(const PlacedRoot& root, const std::string& name, const std::string& text) {
        const std::string path = root.docs + "/" + name;
        tessaro::test::WriteFileText(path, text);
        ::chmod(path.c_str(), 0644);
    }

    // A setting of root's, as its administrator sets it (tsreg started by root works as the
    // root's account).
    static void SetSetting(const PlacedRoot& root, const std::string& section, const std::string& name,
                           const std::string& value) {
        ASSERT_EQ(e2e::RunProgram({root.Program("tsreg"), "set",
                                   "HKEY_LOCAL_MACHINE\\SOFTWARE\\Brendlow\\Tessaro\\CurrentVersion\\" + section, name,
                                   value},
                                  {{"TESSARO_HOME", root.home}}),
                  0)
            << section << "\\" << name;
    }

    // A visitor's request of root's template, as the web server's account runs the gateway.
    std::string Visit(const PlacedRoot& root, const std::string& script, const std::string& query = "") {
        const std::string out = base_.path() + "/visit-" + std::to_string(visits_++) + ".out";
        e2e::RunProgram({kRunuser, "-u", "www-data", "--", root.Program("ksml")},
                        {{"TESSARO_HOME", root.home},
                         {"REQUEST_METHOD", "GET"},
                         {"SCRIPT_NAME", "/" + script},
                         {"QUERY_STRING", query}},
                        out);
        return ReadFileText(out);
    }

    tessaro::test::TempFolder base_{"tsapart"};
    std::vector<PlacedRoot> roots_;
    std::vector<std::string> accounts_;
    int visits_ = 0;
};

// What the account of one root may do to the other's folders: every try is refused by the
// system (EACCES), whatever the names.
TEST_F(RuntimeRootsApart, ASecondRootGetsAnAccountOfItsOwnThatReachesNothingOfTheFirst) {
    std::string said;
    PlacedRoot first, second;
    ASSERT_EQ(Install("first", {"--account", Account("a")}, &said, &first), 0) << said;
    // No account named for a root that is not the README's: refused in words, naming --account.
    EXPECT_NE(Install("second", {}, &said), 0);
    EXPECT_THAT(said, HasSubstr("scripts/install --account NAME")) << said;
    EXPECT_FALSE(fs::exists(base_.path() + "/second/bin")) << said;
    ASSERT_EQ(Install("second", {"--account", Account("b")}, &said, &second), 0) << said;
    EXPECT_THAT(said, HasSubstr("as the account '" + accounts_[1] + "' (made now")) << said;
    ASSERT_EQ(e2e::RunProgram({second.Program("tsscm"), "start", kService, "--wait", "30"},
                              {{"TESSARO_HOME", second.home}}),
              0);
    // Running is reported as the service's thread starts; its request socket follows.
    ASSERT_TRUE(tessaro::test::WaitUntil([&] { return fs::exists(second.Socket()); }));

    plat::AccountIdentity firstAccount;
    ASSERT_TRUE(plat::LookUpAccount(accounts_[0], firstAccount));
    const std::string other = second.home;
    struct Try {
        const char* what;
        std::string path;
        int flags;  // -1: delete it
    };
    const std::vector<Try> tries{
        {"read its data sources", other + "/odbc/odbc.ini", O_RDONLY},
        {"read its drivers", other + "/odbc/odbcinst.ini", O_RDONLY},
        {"read its store", other + "/state/registry.db", O_RDONLY},
        {"list its state", other + "/state", O_RDONLY | O_DIRECTORY},
        {"list its logs", other + "/log", O_RDONLY | O_DIRECTORY},
        {"write the gateway's settings", other + "/gateway/settings.reg", O_WRONLY},
        {"add to its gateway", other + "/gateway/forged.reg", O_WRONLY | O_CREAT},
        {"add to its state", other + "/state/forged", O_WRONLY | O_CREAT},
        {"add to its run", other + "/run/forged", O_WRONLY | O_CREAT},
        {"delete its request socket", second.Socket(), -1},
    };
    for (const Try& attempt : tries) {
        SCOPED_TRACE(attempt.what);
        EXPECT_EQ(AsAccount(firstAccount,
                            [&] {
                                const int result = attempt.flags < 0
                                                       ? ::unlink(attempt.path.c_str())
                                                       : ::open(attempt.path.c_str(), attempt.flags | O_NONBLOCK, 0600);
                                return result < 0 && errno == EACCES ? 0 : 1;
                            }),
                  0)
            << attempt.path;
    }
    EXPECT_TRUE(fs::exists(second.Socket()));
    Write(second, "x.tsm", "<TSOUTPUT>#UCase('served')#</TSOUTPUT>");
    EXPECT_THAT(Visit(second, "x.tsm"), HasSubstr("SERVED"));
}

TEST_F(RuntimeRootsApart, OneAccountNamedForTwoRootsKeepsEachRootsPrivateFoldersFromTheOthersTemplates) {
    const std::string shared = Account("s");
    std::string said;
    PlacedRoot first, second;
    ASSERT_EQ(Install("first", {"--account", shared}, &said, &first), 0) << said;
    ASSERT_EQ(Install("second", {"--account", shared}, &said, &second), 0) << said;
    // The second root's secrets and settings, as its administrator left them.
    const std::string secret = "Password=the second root's own " + std::to_string(::getpid());
    std::ofstream(second.home + "/odbc/odbc.ini", std::ios::app) << "\n[Shop]\nDriver=SQLite3\n" << secret << "\n";
    Write(second, "x.tsm", "<TSOUTPUT>#UCase('second served')#</TSOUTPUT>");
    EXPECT_THAT(Visit(second, "x.tsm"), HasSubstr("SECOND SERVED"));
    const std::string settings = second.home + "/gateway/settings.reg";
    ASSERT_TRUE(fs::exists(settings));
    ASSERT_TRUE(fs::exists(second.Socket()));
    const std::string published = ReadFileText(settings);

    Write(first, "read.tsm", "<TSFILE ACTION=\"READ\" FILE=\"#URL.f#\" VARIABLE=\"v\"><TSOUTPUT>#v#</TSOUTPUT>");
    Write(first, "write.tsm", "<TSFILE ACTION=\"WRITE\" FILE=\"#URL.f#\" OUTPUT=\"forged\">written");
    Write(first, "delete.tsm", "<TSFILE ACTION=\"DELETE\" FILE=\"#URL.f#\">deleted");
    Write(first, "x.tsm", "<TSOUTPUT>#UCase('first served')#</TSOUTPUT>");
    EXPECT_THAT(Visit(first, "x.tsm"), HasSubstr("FIRST SERVED"));
    for (const std::string& file : {second.home + "/odbc/odbc.ini", second.home + "/state/registry.db",
                                    settings, second.home + "/log/SERVER.LOG"}) {
        SCOPED_TRACE(file);
        const std::string page = Visit(first, "read.tsm", "f=" + file);
        EXPECT_THAT(page, HasSubstr("Status: 500")) << page;
        EXPECT_THAT(page, Not(HasSubstr(secret)));
    }
    for (const std::string& file : {settings, second.home + "/state/forged", second.home + "/run/forged"}) {
        SCOPED_TRACE(file);
        EXPECT_THAT(Visit(first, "write.tsm", "f=" + file), HasSubstr("Status: 500"));
    }
    EXPECT_THAT(Visit(first, "delete.tsm", "f=" + second.Socket()), HasSubstr("Status: 500"));
    EXPECT_EQ(ReadFileText(settings), published);
    EXPECT_FALSE(fs::exists(second.home + "/state/forged"));
    EXPECT_FALSE(fs::exists(second.home + "/run/forged"));
    EXPECT_TRUE(fs::exists(second.Socket()));
    EXPECT_THAT(Visit(second, "x.tsm"), HasSubstr("SECOND SERVED"));
    // The first root's own templates' places stay open to them.
    const std::string own = first.home + "/data/own.txt";
    const std::string written = Visit(first, "write.tsm", "f=" + own);
    EXPECT_THAT(written, Not(HasSubstr("Status: 500"))) << written;
    EXPECT_EQ(ReadFileText(own), "forged\n");
}


// With one account named for two roots, a root's files outside it are kept from the other's
// templates wherever its settings put them: the ODBC files its service was installed with, its
// mail folder (Mail\BaseDirectory) and its log folder (Logging\LogFilePath), both set with tsreg
// after the install. Every road a template opens a file by refuses them; a setting changed while
// the other root runs holds from its next request. A root's own log folder outside it is as
// private to its own templates as its log/.
TEST_F(RuntimeRootsApart, OneAccountNamedForTwoRootsKeepsEachRootsFilesWhereverItsSettingsPutThem) {
    const std::string shared = Account("f");
    std::string said;
    PlacedRoot first, second;
    ASSERT_EQ(Install("first", {"--account", shared}, &said, &first), 0) << said;
    plat::AccountIdentity account;
    ASSERT_TRUE(plat::LookUpAccount(shared, account));
    // Folders of the account's outside both roots, each file holding a secret.
    const std::string secret = "kept apart " + std::to_string(::getpid());
    const std::string outside = base_.path() + "/outside";
    const std::string odbc = outside + "/second-odbc", mail = outside + "/second-mail", log = outside + "/second-log",
                      later = outside + "/second-later", firstLog = outside + "/first-log";
    const std::vector<std::string> secrets{odbc + "/odbc.ini",           odbc + "/odbcinst.ini", odbc + "/sources.ini",
                                           mail + "/SPOOL/queued.msg", log + "/notes.log",     later + "/notes.log",
                                           firstLog + "/notes.log"};
    for (const std::string& file : secrets) {
        fs::create_directories(fs::path(file).parent_path());
        tessaro::test::WriteFileText(file, "[Shop]\nPassword=" + secret + "\n");
    }
    for (const auto& entry : fs::recursive_directory_iterator(outside))
        ASSERT_EQ(::lchown(entry.path().c_str(), account.uid, account.gid), 0);
    ASSERT_EQ(::chown(outside.c_str(), account.uid, account.gid), 0);
    ASSERT_EQ(::chmod(outside.c_str(), 0700), 0);
    ASSERT_EQ(Install("second", {"--account", shared}, &said, &second,
                      {{"ODBCSYSINI", odbc}, {"ODBCINI", odbc + "/sources.ini"}}),
              0)
        << said;
    SetSetting(second, "Mail", "BaseDirectory", mail + "/");
    SetSetting(second, "Logging", "LogFilePath", log);
    SetSetting(first, "Logging", "LogFilePath", firstLog);
    // A message is spooled for a server that is never reached.
    SetSetting(first, "Mail", "MailServer", "127.0.0.1");
    Write(second, "x.tsm", "<TSOUTPUT>#UCase('second served')#</TSOUTPUT>");
    EXPECT_THAT(Visit(second, "x.tsm"), HasSubstr("SECOND SERVED"));

    Write(first, "read.tsm", "<TSFILE ACTION=\"READ\" FILE=\"#URL.f#\" VARIABLE=\"v\"><TSOUTPUT>#v#</TSOUTPUT>");
    Write(first, "exists.tsm", "<TSOUTPUT>[#FileExists(URL.f)#]</TSOUTPUT>");
    Write(first, "include.tsm", "<TSINCLUDE TEMPLATE=\"#URL.f#\">");
    Write(first, "mail.tsm",
          "<TSMAIL TO=\"a@example.test\" FROM=\"b@example.test\" SUBJECT=\"s\" MIMEATTACH=\"#URL.f#\">b</TSMAIL><TSOUTPUT>#UCase('mailed')#</TSOUTPUT>");
    Write(first, "write.tsm", "<TSFILE ACTION=\"WRITE\" FILE=\"#URL.f#\" OUTPUT=\"forged\">written");
    // The second root's log folder of later is an ordinary folder yet.
    EXPECT_THAT(Visit(first, "read.tsm", "f=" + later + "/notes.log"), HasSubstr(secret));
    const std::string mailed = Visit(first, "mail.tsm", "f=" + later + "/notes.log");
    EXPECT_THAT(mailed, HasSubstr("MAILED")) << mailed;
    for (const std::string& file : secrets) {
        if (file == later + "/notes.log") continue;
        SCOPED_TRACE(file);
        for (const char* page : {"read.tsm", "include.tsm", "mail.tsm"}) {
            const std::string answer = Visit(first, page, "f=" + file);
            EXPECT_THAT(answer, HasSubstr("Status: 500")) << page << "\n" << answer;
            EXPECT_THAT(answer, Not(HasSubstr(secret))) << page;
        }
        EXPECT_THAT(Visit(first, "exists.tsm", "f=" + file), HasSubstr("[NO]"));
    }
    for (const std::string& file : {mail + "/SPOOL/forged.msg", mail + "/forged.msg", log + "/forged.log"}) {
        SCOPED_TRACE(file);
        EXPECT_THAT(Visit(first, "write.tsm", "f=" + file), HasSubstr("Status: 500"));
        EXPECT_FALSE(fs::exists(file));
    }
    // Changed while both run: the next request knows it.
    SetSetting(second, "Logging", "LogFilePath", later);
    const std::string moved = Visit(first, "read.tsm", "f=" + later + "/notes.log");
    EXPECT_THAT(moved, HasSubstr("Status: 500")) << moved;
    EXPECT_THAT(moved, Not(HasSubstr(secret)));
    EXPECT_THAT(Visit(first, "exists.tsm", "f=" + later + "/notes.log"), HasSubstr("[NO]"));
    EXPECT_THAT(Visit(second, "x.tsm"), HasSubstr("SECOND SERVED"));
}

// A new root of an account that serves another is listed before anything of the account's is
// made in it: from the moment its state/ exists (and is the account's), the account's list,
// which the other root's private-file gate reads, names it. Every install of either root names
// the other, since the account reaches both.
TEST_F(RuntimeRootsApart, ANewRootOfASharedAccountIsListedBeforeItsFoldersExist) {
    const std::string shared = Account("l");
    std::string said;
    PlacedRoot first;
    ASSERT_EQ(Install("first", {"--account", shared}, &said, &first), 0) << said;
    const std::string second = base_.path() + "/second", list = "/etc/tessaro/runtime-roots/" + shared;
    plat::AccountIdentity account;
    ASSERT_TRUE(plat::LookUpAccount(shared, account));
    // The root folder as root makes it, watched before the install begins.
    ASSERT_EQ(::mkdir(second.c_str(), 0711), 0);
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, second.c_str(), IN_CREATE | IN_ATTRIB), 0);
    fs::create_directories(second + "-site");
    ::chmod((second + "-site").c_str(), 0755);
    const std::string out = base_.path() + "/install-second.out";
    e2e::BackgroundProgram install({std::string(TESSARO_SOURCE_DIR) + "/scripts/install", "--bin",
                                    std::string(TESSARO_BINARY_DIR) + "/bin", "--site", second + "-site",
                                    "--account", shared},
                                   {{"TESSARO_HOME", second}, {"ODBCSYSINI", ""}, {"ODBCINI", ""}}, out);
    int seen = 0, unlisted = 0;
    for (bool running = true; running;) {
        running = install.Alive();
        pollfd ready{watch, POLLIN, 0};
        if (::poll(&ready, 1, 100) <= 0) continue;
        alignas(inotify_event) char events[4096];
        const ssize_t got = ::read(watch, events, sizeof events);
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->len == 0 || std::string(event->name) != "state") continue;
            // Root's own folder (made by a program started as root) is no template's to write.
            struct stat state {};
            if (::lstat((second + "/state").c_str(), &state) != 0 || state.st_uid != account.uid) continue;
            ++seen;
            if (ReadFileText(list).find(second + "\n") == std::string::npos) ++unlisted;
        }
    }
    ::close(watch);
    ASSERT_EQ(install.Stop(), 0) << ReadFileText(out);
    roots_.push_back(PlacedRoot{second, second + "-site"});
    EXPECT_GT(seen, 0);
    EXPECT_EQ(unlisted, 0) << "the new root's state/ existed before the account's list named it";
    EXPECT_THAT(ReadFileText(out), HasSubstr("The account '" + shared + "' also serves " + first.home));
    // The upgrade of the first names the second.
    ASSERT_EQ(Install("first", {}, &said), 0) << said;
    EXPECT_THAT(said, HasSubstr("The account '" + shared + "' also serves " + second + ":"));
    EXPECT_THAT(said, HasSubstr("To keep " + first.home + " apart, give it an account of its own"));
}

// A root of the system's account elsewhere than the recipe's root, which that account shares
// with other roots, is not kept silently: the refusal names the roots the account serves (and
// no root that does not exist).
TEST_F(RuntimeRootsApart, TheRefusalNamesTheRootsTheAccountReallyServes) {
    std::string said;
    PlacedRoot first, second;
    ASSERT_EQ(Install("first", {"--account", plat::kDefaultServiceAccount}, &said, &first), 0) << said;
    ASSERT_EQ(Install("second", {"--account", plat::kDefaultServiceAccount}, &said, &second), 0) << said;
    EXPECT_NE(Install("first", {}, &said), 0);
    EXPECT_THAT(said, HasSubstr(first.home + " belongs to 'tessaro' now"));
    EXPECT_THAT(said, HasSubstr(second.home));
    EXPECT_THAT(said, Not(HasSubstr("shared with /var/lib/tessaro")));
    EXPECT_THAT(said, HasSubstr("Nothing was changed"));
}
}  // namespace
