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
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "child_process.h"
#include "platform/service_account.h"
#include "tests/common/ci_require.h"
#include "tests/common/file_text.h"
#include "tests/common/temp_home.h"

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

    // scripts/install for the root of that name, with the words given; its exit status and words.
    int Install(const std::string& name, const std::vector<std::string>& words, std::string* said,
                PlacedRoot* placed = nullptr) {
        PlacedRoot root{base_.path() + "/" + name, base_.path() + "/" + name + "-site"};
        fs::create_directories(root.docs);
        ::chmod(root.docs.c_str(), 0755);
        std::vector<std::string> argv{std::string(TESSARO_SOURCE_DIR) + "/scripts/install", "--bin",
                                      std::string(TESSARO_BINARY_DIR) + "/bin", "--site", root.docs};
        argv.insert(argv.end(), words.begin(), words.end());
        const std::string out = base_.path() + "/install-" + name + ".out";
        const int status = e2e::RunProgram(
            argv, {{"TESSARO_HOME", root.home}, {"ODBCSYSINI", ""}, {"ODBCINI", ""}}, out);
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
    ASSERT_TRUE(fs::exists(second.Socket()));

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

}  // namespace
