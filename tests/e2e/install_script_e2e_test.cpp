// scripts/install as root, on the roads that end before anything is installed.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "child_process.h"
#include "platform/service_account.h"
#include "readme_lighttpd_lines.h"
#include "tests/common/ci_require.h"
#include "tests/common/file_text.h"
#include "tests/common/service_account_home.h"
#include "tests/common/temp_home.h"

namespace {

namespace fs = std::filesystem;
namespace plat = tessaro::platform;
using ::testing::HasSubstr;
using ::testing::Not;

// A runtime root inside a folder of root's that the service account may not pass (as a clone
// under /root is): said at once, with the folder, the account and what to do, and nothing is
// installed.
TEST(InstallScript, ARootTheAccountCannotReachIsSaidBeforeAnythingIsInstalled) {
    REQUIRE_OR_SKIP(::geteuid() == 0, "scripts/install places a root for a service account only as root");
    tessaro::test::TempFolder closed{"tsclosed"};
    ASSERT_EQ(::chmod(closed.path().c_str(), 0700), 0);
    const std::string home = closed.path() + "/root";
    const std::string out = closed.path() + "/install.out";
    const int status = e2e::RunProgram({std::string(TESSARO_SOURCE_DIR) + "/scripts/install", "--bin",
                                        std::string(TESSARO_BINARY_DIR) + "/bin", "--account", "tessaro"},
                                       {{"TESSARO_HOME", home}}, out);
    const std::string said = tessaro::test::ReadFileText(out);
    EXPECT_NE(status, 0);
    EXPECT_THAT(said, HasSubstr("lies inside " + closed.path() + ", which the service account 'tessaro' may not pass"));
    EXPECT_THAT(said, HasSubstr("chmod o+x " + closed.path()));
    EXPECT_FALSE(fs::exists(home)) << said;
}

// The lines of the README's recipe for moving a runtime root (the indented block after its
// heading), as they stand.
std::vector<std::string> ReadmeMoveRecipe() {
    std::istringstream readme(tessaro::test::ReadSourceText("README.md"));
    std::vector<std::string> lines;
    bool found = false;
    for (std::string line; std::getline(readme, line);) {
        if (!found) {
            found = line == "### Moving the runtime root";
            continue;
        }
        if (line.rfind("    ", 0) == 0) {
            lines.push_back(line.substr(4));
        } else if (!lines.empty()) {
            break;
        }
    }
    return lines;
}

// The README's recipe moves an installed runtime root, from a shell that still names the old
// root's ODBC files (as one that sourced scripts/env does): the settings and the service's ODBC
// files come along, the logs go to the new root's log/ (the install says what the setting named
// before), nothing names the old root any more, and the gateway gets its page from the new one.
TEST(InstallScript, TheReadmesRecipeMovesARuntimeRoot) {
    REQUIRE_OR_SKIP(::geteuid() == 0, "scripts/install places a root for a service account only as root");
    REQUIRE_OR_SKIP(fs::exists("/usr/sbin/runuser"), "runuser is missing");
    const std::vector<std::string> recipe = ReadmeMoveRecipe();
    ASSERT_FALSE(recipe.empty()) << "the README has no recipe for moving the runtime root";
    tessaro::test::TempFolder base{"tsmove"};
    ASSERT_EQ(::chmod(base.path().c_str(), 0711), 0);
    const std::string from = base.path() + "/old-root", to = base.path() + "/new-root", docs = base.path() + "/docs";
    fs::create_directories(docs);
    ASSERT_EQ(::chmod(docs.c_str(), 0755), 0);
    tessaro::test::WriteFileText(docs + "/x.tsm", "<TSOUTPUT>#UCase('moved')#</TSOUTPUT>");
    ASSERT_EQ(::chmod((docs + "/x.tsm").c_str(), 0644), 0);
    const std::string bin = std::string(TESSARO_BINARY_DIR) + "/bin";
    const std::string script = std::string(TESSARO_SOURCE_DIR) + "/scripts/install";
    const std::string root = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Brendlow\\Tessaro\\CurrentVersion";
    const std::string installed = base.path() + "/install.out";
    // A root of an account of its own, which the move keeps as the recipe stands.
    const std::string account = "tsmove" + std::to_string(::getpid());
    struct Removed {
        std::string name;
        ~Removed() { std::system(("userdel " + name + " 2>/dev/null; groupdel " + name + " 2>/dev/null").c_str()); }
    } removed{account};
    ASSERT_EQ(e2e::RunProgram({script, "--bin", bin, "--account", account, "--site", docs},
                              {{"TESSARO_HOME", from}, {"ODBCSYSINI", ""}, {"ODBCINI", ""}}, installed),
              0)
        << tessaro::test::ReadFileText(installed);
    ASSERT_EQ(e2e::RunProgram({from + "/bin/tsreg", "set", root + "\\Logging", "AdminEMail", "admin@example.com"},
                              {{"TESSARO_HOME", from}}),
              0);

    std::string commands = "set -e\ncd '" + std::string(TESSARO_SOURCE_DIR) + "'\n";
    for (std::string line : recipe) {
        line = e2e::Replaced(e2e::Replaced(line, "/var/lib/tessaro", from), "/srv/tessaro", to);
        line = e2e::Replaced(e2e::Replaced(line, "/var/www/html", docs), "scripts/install ", "scripts/install --bin " + bin + " ");
        commands += line + "\n";
    }
    const std::string moved = base.path() + "/move.out";
    const int status = e2e::RunProgram({"/bin/bash", "-c", commands},
                                       {{"ODBCSYSINI", from + "/odbc"}, {"ODBCINI", from + "/odbc/odbc.ini"}}, moved);
    const std::string said = tessaro::test::ReadFileText(moved);
    ASSERT_EQ(status, 0) << commands << said;
    EXPECT_FALSE(fs::exists(from));
    EXPECT_THAT(said, HasSubstr("Logging\\LogFilePath named " + from + "/log; it now names " + to + "/log"));
    EXPECT_THAT(said, HasSubstr("The service will use ODBCSYSINI=" + to + "/odbc and ODBCINI=" + to + "/odbc/odbc.ini."));
    EXPECT_THAT(said, Not(HasSubstr("Warning")));

    const std::map<std::string, std::string> env{{"TESSARO_HOME", to}};
    const std::string got = base.path() + "/get.out";
    EXPECT_EQ(e2e::RunProgram({to + "/bin/tsreg", "get", root + "\\Logging", "AdminEMail"}, env, got), 0);
    EXPECT_THAT(tessaro::test::ReadFileText(got), HasSubstr("admin@example.com"));
    const std::string export_ = base.path() + "/export.out";
    EXPECT_EQ(e2e::RunProgram({to + "/bin/tsreg", "export", root}, env, export_), 0);
    EXPECT_THAT(tessaro::test::ReadFileText(export_), Not(HasSubstr(from))) << tessaro::test::ReadFileText(export_);

    ASSERT_EQ(e2e::RunProgram({to + "/bin/tsscm", "start", "Brendlow Tessaro 2.0", "--wait", "30"}, env), 0);
    const std::string page = base.path() + "/page.out";
    EXPECT_EQ(e2e::RunProgram({"/usr/sbin/runuser", "-u", "www-data", "--", to + "/bin/ksml"},
                              {{"TESSARO_HOME", to}, {"REQUEST_METHOD", "GET"}, {"SCRIPT_NAME", "/x.tsm"}}, page),
              0);
    EXPECT_THAT(tessaro::test::ReadFileText(page), HasSubstr("MOVED"));
    struct stat state {};
    ASSERT_EQ(::stat((to + "/state").c_str(), &state), 0);
    EXPECT_EQ(plat::AccountName(state.st_uid), account) << "the moved root keeps its account";
    EXPECT_FALSE(fs::exists(to + "/earlier")) << said;
    e2e::RunProgram({to + "/bin/tsengine", "-REMOVE"}, env);
}

// On the production road no visitor, this machine's included, sees the statement a failing
// query sent; the engine's log names it for the administrator, cut when it is long.
TEST(InstallScript, AFailingQuerysStatementIsShownToNoVisitorAndLogged) {
    REQUIRE_OR_SKIP(::geteuid() == 0, "scripts/install places a root for a service account only as root");
    REQUIRE_OR_SKIP(fs::exists("/usr/sbin/runuser"), "runuser is missing");
    tessaro::test::TempFolder base{"tsnostatement"};
    ASSERT_EQ(::chmod(base.path().c_str(), 0711), 0);
    const std::string home = base.path() + "/root", docs = base.path() + "/docs";
    fs::create_directories(docs);
    ASSERT_EQ(::chmod(docs.c_str(), 0755), 0);
    // The page shows the template's lines, so the statement is made of values the lines do not
    // hold: a name put together and a long text.
    tessaro::test::WriteFileText(docs + "/fails.tsm",
                                 "<TSSET column = \"marker_col\" & \"umn_4711\">\n"
                                 "<TSSET tail = RepeatString(\"x\", 5000)>\n"
                                 "<TSQUERY NAME=\"q\" DATASOURCE=\"NoSuchSource\">SELECT #column# FROM t WHERE s = "
                                 "'#tail#'</TSQUERY>\n");
    ASSERT_EQ(::chmod((docs + "/fails.tsm").c_str(), 0644), 0);
    const std::string bin = std::string(TESSARO_BINARY_DIR) + "/bin";
    const std::string out = base.path() + "/install.out";
    ASSERT_EQ(e2e::RunProgram({std::string(TESSARO_SOURCE_DIR) + "/scripts/install", "--bin", bin, "--account",
                               "tessaro", "--site", docs},
                              {{"TESSARO_HOME", home}, {"ODBCSYSINI", ""}, {"ODBCINI", ""}}, out),
              0)
        << tessaro::test::ReadFileText(out);
    EXPECT_THAT(tessaro::test::ReadFileText(out), HasSubstr("no visitor sees the statement"));
    const std::map<std::string, std::string> env{{"TESSARO_HOME", home}};
    ASSERT_EQ(e2e::RunProgram({home + "/bin/tsscm", "start", "Brendlow Tessaro 2.0", "--wait", "30"}, env), 0);
    const std::string page = base.path() + "/page.out";
    e2e::RunProgram({"/usr/sbin/runuser", "-u", "www-data", "--", home + "/bin/ksml"},
                    {{"TESSARO_HOME", home},
                     {"REQUEST_METHOD", "GET"},
                     {"SCRIPT_NAME", "/fails.tsm"},
                     {"REMOTE_ADDR", "127.0.0.1"}},
                    page);
    const std::string shown = tessaro::test::ReadFileText(page);
    EXPECT_THAT(shown, HasSubstr("Error Occurred While Processing Request"));
    EXPECT_THAT(shown, HasSubstr("NoSuchSource"));
    EXPECT_THAT(shown, Not(HasSubstr("marker_column_4711"))) << shown;
    std::string logged;
    for (const auto& entry : fs::directory_iterator(home + "/log"))
        if (entry.path().filename() == "TSENGINE.LOG") logged = tessaro::test::ReadFileText(entry.path());
    // (The log's fields are quoted, a quote inside doubled.)
    EXPECT_THAT(logged, HasSubstr("SQL = \"\"SELECT marker_column_4711 FROM t WHERE s = 'xxx")) << logged;
    EXPECT_THAT(logged, HasSubstr("xxx...\"\"")) << "the statement is cut and marked";
    EXPECT_THAT(logged, Not(HasSubstr(std::string(2100, 'x')))) << logged;
    e2e::RunProgram({home + "/bin/tsengine", "-REMOVE"}, env);
}

// The settings of an export, each as "[key] name=value", without the keys that hold none (an
// empty key reads as a missing one).
std::set<std::string> ExportedValues(const std::string& exported) {
    std::set<std::string> values;
    std::istringstream lines(exported);
    std::string key;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("[", 0) == 0) {
            key = line;
        } else if (!line.empty()) {
            values.insert(key + " " + line);
        }
    }
    return values;
}

// The README's upgrade over a root an earlier version left (the logs in windows/, no debug
// client list, another folder of templates, clients, data sources, logs and data): everything
// of the root stays, every setting the install changes is said in words with the command that
// puts it back, and those commands, run as written, give back every setting as it was.
TEST(InstallScript, AnUpgradeKeepsTheRootAndSaysEverySettingItChangesWithItsUndo) {
    REQUIRE_OR_SKIP(::geteuid() == 0, "scripts/install places a root for a service account only as root");
    const std::vector<std::string> upgrade = e2e::ReadmeRecipe("upgrade");
    ASSERT_FALSE(upgrade.empty()) << "the README says nothing of upgrading";
    tessaro::test::TempFolder base{"tsupgrade"};
    ASSERT_EQ(::chmod(base.path().c_str(), 0711), 0);
    const std::string home = base.path() + "/root", docs = base.path() + "/docs", old = base.path() + "/old-docs";
    for (const std::string& folder : {docs, old}) {
        fs::create_directories(folder);
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    }
    const std::string bin = std::string(TESSARO_BINARY_DIR) + "/bin";
    const std::string script = std::string(TESSARO_SOURCE_DIR) + "/scripts/install";
    const std::string root = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Brendlow\\Tessaro\\CurrentVersion";
    const std::map<std::string, std::string> env{{"TESSARO_HOME", home}, {"ODBCSYSINI", ""}, {"ODBCINI", ""}};
    auto run = [&](const std::vector<std::string>& words, const std::string& name) {
        const std::string out = base.path() + "/" + name + ".out";
        fs::remove(out);
        const int status = e2e::RunProgram(words, env, out);
        return std::make_pair(status, tessaro::test::ReadFileText(out));
    };
    auto tsreg = [&](const std::vector<std::string>& words) {
        std::vector<std::string> command{home + "/bin/tsreg"};
        command.insert(command.end(), words.begin(), words.end());
        const auto [status, said] = run(command, "tsreg");
        EXPECT_EQ(status, 0) << said;
        return said;
    };
    auto recipe = [&](const std::vector<std::string>& lines) {
        std::string commands = "set -e\ncd " + std::string(TESSARO_SOURCE_DIR) + "\n";
        for (const std::string& line : lines)
            commands += e2e::Replaced(e2e::Replaced(line, "/var/www/html", docs), "scripts/install ",
                                      "scripts/install --bin " + bin + " --account tessaro ") +
                        "\n";
        return std::vector<std::string>{"/bin/bash", "-c", commands};
    };
    const auto [installed, installSaid] = run(recipe({"scripts/install --site /var/www/html"}), "install");
    ASSERT_EQ(installed, 0) << installSaid;

    // What an earlier version left: its settings, a client, a data source, a log and data.
    tsreg({"delkey", root + "\\Debug\\DebugIPList"});
    tsreg({"set", root + "\\Logging", "LogFilePath", home + "/windows"});
    tsreg({"set", root + "\\Templates", "/", old});
    tsreg({"set", root + "\\Clients\\4711", "NAME", "Ada"});
    tsreg({"set", root + "\\Logging", "AdminEMail", "admin@example.com"});
    std::ofstream(home + "/odbc/odbc.ini", std::ios::app) << "\n[Rooms]\nDriver=SQLite3\nDatabase=" << home
                                                          << "/data/rooms.db\n";
    tessaro::test::WriteFileText(home + "/log/KEPT.LOG", "an earlier line\n");
    tessaro::test::WriteFileText(home + "/data/rooms.db", "rooms");
    const std::set<std::string> before = ExportedValues(tsreg({"export", root}));
    ASSERT_TRUE(before.count("[" + root + "\\Clients\\4711] \"NAME\"=\"Ada\"")) << tsreg({"export", root});

    const auto [upgraded, said] = run(recipe(upgrade), "upgrade");
    ASSERT_EQ(upgraded, 0) << said;
    EXPECT_THAT(said, HasSubstr("Logging\\LogFilePath named " + home + "/windows; it now names " + home + "/log"));
    EXPECT_THAT(said, HasSubstr("Debug\\DebugIPList was not set, which made this machine (a loopback address) a debug "
                                "client; it now lists only \"none\""));
    EXPECT_THAT(said, HasSubstr("Templates / named " + old + "; it now names " + docs));
    // The two steps of the README's upgrade that are the administrator's, with their commands.
    EXPECT_THAT(said, HasSubstr("Two steps are yours"));
    EXPECT_THAT(said, HasSubstr("TESSARO_HOME=" + home + " " + home + "/bin/tsscm stop 'Tessaro Executive' --wait 15"));
    EXPECT_THAT(said, HasSubstr("and the web server's lines:"));
    EXPECT_THAT(installSaid, Not(HasSubstr("Two steps are yours"))) << "a first install is no upgrade";
    // Kept: the client, the other settings, the data source, the log and the data.
    EXPECT_EQ(tsreg({"get", root + "\\Clients\\4711", "NAME"}), "Ada\n");
    EXPECT_EQ(tsreg({"get", root + "\\Logging", "AdminEMail"}), "admin@example.com\n");
    EXPECT_THAT(tessaro::test::ReadFileText(home + "/odbc/odbc.ini"), HasSubstr("[Rooms]"));
    EXPECT_EQ(tessaro::test::ReadFileText(home + "/log/KEPT.LOG"), "an earlier line\n");
    EXPECT_EQ(tessaro::test::ReadFileText(home + "/data/rooms.db"), "rooms");
    EXPECT_FALSE(fs::exists(home + "/earlier")) << "nothing of a root root placed is set aside";

    // Every change said comes with its undo; run as written, they give every setting back.
    std::vector<std::string> undos;
    std::istringstream lines(said);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find("To undo");
        if (at == std::string::npos) continue;
        std::string undo = line.substr(line.find(": ", at) + 2);
        undo = undo.substr(0, undo.find("; to name one"));
        undos.push_back(undo);
    }
    EXPECT_EQ(undos.size(), 3u) << said;
    for (const std::string& undo : undos) {
        const auto [status, undone] = run({"/bin/bash", "-c", undo}, "undo");
        EXPECT_EQ(status, 0) << undo << "\n" << undone;
    }
    EXPECT_EQ(ExportedValues(tsreg({"export", root})), before) << said;
    EXPECT_EQ(tsreg({"list", root + "\\Debug\\DebugIPList"}), "") << "the local machine is the debug client again";
    e2e::RunProgram({home + "/bin/tsengine", "-REMOVE"}, env);
}


// A root placed by scripts/install for an account of its own, as the README's recipe places
// one, and what an administrator does to it afterwards.
class InstallRoad : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_OR_SKIP(::geteuid() == 0, "scripts/install places a root for a service account only as root");
        REQUIRE_OR_SKIP(fs::exists(kRunuser), kRunuser << " is missing");
        ASSERT_EQ(::chmod(base_.path().c_str(), 0711), 0);
        fs::create_directories(docs_);
        ASSERT_EQ(::chmod(docs_.c_str(), 0755), 0);
        Write("x.tsm", "<TSOUTPUT>#UCase('served')#</TSOUTPUT>");
    }

    void TearDown() override {
        for (const std::string& home : homes_) {
            e2e::RunProgram({home + "/bin/tsexec", "-REMOVE"}, {{"TESSARO_HOME", home}});
            e2e::RunProgram({home + "/bin/tsengine", "-REMOVE"}, {{"TESSARO_HOME", home}});
        }
        for (const std::string& name : accounts_)
            std::system(("userdel " + name + " 2>/dev/null; groupdel " + name + " 2>/dev/null").c_str());
    }

    // An account name of this test's own, made by the install.
    std::string Account(const std::string& which) {
        accounts_.push_back("ts" + which + std::to_string(::getpid()));
        return accounts_.back();
    }

    void Write(const std::string& name, const std::string& text, mode_t mode = 0644) {
        tessaro::test::WriteFileText(docs_ + "/" + name, text);
        ::chmod((docs_ + "/" + name).c_str(), mode);
    }

    // A command's exit status and what it said, with this root for TESSARO_HOME.
    std::pair<int, std::string> Run(const std::vector<std::string>& argv, const std::string& home,
                                    std::map<std::string, std::string> env = {}) {
        const std::string out = base_.path() + "/run-" + std::to_string(runs_++) + ".out";
        env.emplace("TESSARO_HOME", home);
        const int status = e2e::RunProgram(argv, env, out);
        return {status, tessaro::test::ReadFileText(out)};
    }

    // scripts/install with these words, for the root at home.
    std::pair<int, std::string> Install(const std::string& home, std::vector<std::string> words) {
        words.insert(words.begin(), {std::string(TESSARO_SOURCE_DIR) + "/scripts/install", "--bin", Bin()});
        const auto result = Run(words, home, {{"ODBCSYSINI", ""}, {"ODBCINI", ""}});
        if (result.first == 0 && std::find(homes_.begin(), homes_.end(), home) == homes_.end()) homes_.push_back(home);
        return result;
    }

    // A shell's lines, run as root in the checkout with this root's programs first on PATH.
    std::pair<int, std::string> Shell(const std::string& home, const std::vector<std::string>& lines) {
        std::string commands = "set -e\ncd '" + std::string(TESSARO_SOURCE_DIR) + "'\nexport PATH='" + home +
                               "/bin':\"$PATH\"\n";
        for (const std::string& line : lines) commands += e2e::Replaced(line, "/var/lib/tessaro", home) + "\n";
        return Run({"/bin/bash", "-c", commands}, home);
    }

    // A visitor's request, as the web server's account runs the gateway.
    std::string Visit(const std::string& home, const std::string& script = "x.tsm") {
        return Run({kRunuser, "-u", "www-data", "--", home + "/bin/ksml"}, home,
                   {{"REQUEST_METHOD", "GET"}, {"SCRIPT_NAME", "/" + script}})
            .second;
    }

    std::string Tsreg(const std::string& home, const std::vector<std::string>& words) {
        std::vector<std::string> argv{home + "/bin/tsreg"};
        argv.insert(argv.end(), words.begin(), words.end());
        return Run(argv, home).second;
    }

    // The account of a file, by the system's own look.
    static std::string Owner(const std::string& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 ? plat::AccountName(st.st_uid) : std::string();
    }

    // The account the service's process runs as, from its status in the root's scm/ (its
    // folder the service's name in lower case, blanks as '_').
    static std::string ServiceAccount(const std::string& home, std::string service) {
        for (char& c : service) c = c == ' ' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::ifstream status(home + "/scm/" + service + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("Pid=", 0) == 0) return tessaro::test::ProcessAccount(std::atol(line.c_str() + 4));
        return {};
    }

    static std::string Bin() { return std::string(TESSARO_BINARY_DIR) + "/bin"; }

    static constexpr const char* kRunuser = "/usr/sbin/runuser";
    static constexpr const char* kService = "Brendlow Tessaro 2.0";
    static constexpr const char* kKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Brendlow\\Tessaro\\CurrentVersion";
    tessaro::test::TempFolder base_{"tsroad"};
    std::string docs_ = base_.path() + "/docs";
    std::vector<std::string> homes_, accounts_;
    int runs_ = 0;
};

// The README's lines for down, up again and the executive service, run as written on a root of
// an account of its own: the services run as that account, nothing of the root goes aside,
// every setting stays and the pages are served. Up again holds when a visitor's request started
// the engine between its two commands. Another account named to -INSTALL that serves
// something else is refused, naming -ACCOUNT, with nothing changed.
TEST_F(InstallRoad, EveryRootStepKeepsTheRootsAccountAndItsSettings) {
    const std::string home = base_.path() + "/root", account = Account("desk");
    const auto [installed, said] = Install(home, {"--account", account, "--site", docs_});
    ASSERT_EQ(installed, 0) << said;
    Tsreg(home, {"set", std::string(kKey) + "\\Logging", "AdminEMail", "desk@example.com"});
    Tsreg(home, {"set", std::string(kKey) + "\\Clients\\4711", "NAME", "Ada"});
    std::string down, upAgain;
    {
        std::istringstream readme(tessaro::test::ReadSourceText("README.md"));
        for (std::string line; std::getline(readme, line);) {
            if (line.find("# down") != std::string::npos) down = line.substr(0, line.find('#'));
            if (line.find("# up again") != std::string::npos) upAgain = line.substr(0, line.find('#'));
        }
    }
    ASSERT_FALSE(down.empty());
    ASSERT_FALSE(upAgain.empty());
    const std::vector<std::string> purge = e2e::ReadmeRecipe("purge");
    ASSERT_FALSE(purge.empty());

    auto kept = [&](const std::string& step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(Owner(home + "/state"), account);
        EXPECT_FALSE(fs::exists(home + "/earlier")) << "nothing of the root is set aside";
        EXPECT_EQ(Tsreg(home, {"get", std::string(kKey) + "\\Logging", "AdminEMail"}), "desk@example.com\n");
        EXPECT_EQ(Tsreg(home, {"get", std::string(kKey) + "\\Clients\\4711", "NAME"}), "Ada\n");
        EXPECT_EQ(Tsreg(home, {"get", std::string(kKey) + "\\Templates", "/"}), docs_ + "\n");
        EXPECT_THAT(Visit(home), HasSubstr("SERVED"));
        EXPECT_EQ(ServiceAccount(home, kService), account);
    };
    for (const std::string& line : {down, upAgain}) {
        const auto [status, out] = Shell(home, {line});
        ASSERT_EQ(status, 0) << line << "\n" << out;
        EXPECT_THAT(out, Not(HasSubstr("set aside"))) << out;
    }
    kept("down and up again");

    const auto [purged, purgeSaid] = Shell(home, purge);
    ASSERT_EQ(purged, 0) << purgeSaid;
    EXPECT_THAT(purgeSaid, HasSubstr("as the account '" + account + "'"));
    EXPECT_EQ(ServiceAccount(home, "Tessaro Executive"), account);
    kept("the executive service's recipe");

    // Up again, a visitor's request starting the engine between the two commands.
    const std::size_t both = upAgain.find("&&");
    ASSERT_NE(both, std::string::npos);
    ASSERT_EQ(Shell(home, {down, upAgain.substr(0, both)}).first, 0);
    EXPECT_THAT(Visit(home), HasSubstr("SERVED"));
    const auto [started, startSaid] = Shell(home, {upAgain.substr(both + 2)});
    EXPECT_EQ(started, 0) << startSaid;
    EXPECT_THAT(startSaid, HasSubstr("was running already"));
    kept("up again after a visitor's request");

    // An account that serves something else is no root's, named or not.
    const auto [refused, refusal] = Run({home + "/bin/tsengine", "-INSTALL", "-ACCOUNT", "www-data"}, home);
    EXPECT_THAT(refusal, HasSubstr("the account 'www-data' exists and serves no runtime root"));
    EXPECT_THAT(refusal, HasSubstr("-ACCOUNT NAME"));
    kept("a refused -INSTALL");
}

// Whatever the install was given that it could not finish is refused in words before anything
// changes: a new root is not made, a placed one keeps its service, account and settings.
TEST_F(InstallRoad, EverythingGivenIsLookedAtBeforeAnythingChanges) {
    const std::string home = base_.path() + "/root", account = Account("look");
    ASSERT_EQ(Install(home, {"--account", account, "--site", docs_}).first, 0);
    const std::string groupOnly = "tsgrp" + std::to_string(::getpid());
    struct GroupRemoved {
        std::string name;
        ~GroupRemoved() { std::system(("groupdel " + name + " 2>/dev/null").c_str()); }
    } groupRemoved{groupOnly};
    ASSERT_EQ(std::system(("groupadd " + groupOnly).c_str()), 0);
    const std::string empty = base_.path() + "/empty-bin";
    fs::create_directories(empty);
    struct Case {
        std::vector<std::string> words;
        std::string said;
    } const cases[] = {
        {{"--site", base_.path() + "/no-such-site"}, "names no folder"},
        {{"--web-group", "tsnogroup" + std::to_string(::getpid())}, "there is no group"},
        {{"--account", "www-data"}, "the account 'www-data' exists and serves no runtime root"},
        {{"--account", "nobody"}, "the account 'nobody' exists and serves no runtime root"},
        {{"--account", "daemon"}, "the account 'daemon' exists and serves no runtime root"},
        {{"--account", groupOnly}, "a group of that name exists"},
        {{"--account", "root"}, "never installed to run as root"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words[0] + " " + c.words[1]);
        std::vector<std::string> words = c.words;
        if (c.words[0] != "--site") words.insert(words.end(), {"--site", docs_});
        const std::string fresh = base_.path() + "/fresh";
        const auto [status, said] = Install(fresh, words);
        EXPECT_NE(status, 0);
        EXPECT_THAT(said, HasSubstr(c.said));
        EXPECT_THAT(said, HasSubstr("othing was changed"));
        EXPECT_FALSE(fs::exists(fresh)) << said;
        const auto [again, againSaid] = Install(home, words);
        EXPECT_NE(again, 0);
        EXPECT_THAT(againSaid, HasSubstr(c.said));
        EXPECT_EQ(Run({home + "/bin/tsscm", "query", kService}, home).first, 0) << "the service stays installed";
        EXPECT_EQ(Owner(home + "/state"), account);
        EXPECT_FALSE(fs::exists(home + "/earlier"));
        EXPECT_EQ(Tsreg(home, {"get", std::string(kKey) + "\\Templates", "/"}), docs_ + "\n");
    }
    const auto [status, said] = Install(base_.path() + "/fresh", {"--bin", empty});
    EXPECT_NE(status, 0);
    EXPECT_THAT(said, HasSubstr(empty + "/ksml is missing"));
    EXPECT_FALSE(fs::exists(base_.path() + "/fresh"));
}

// A link or FIFO beside the registry store (the account's to make in its state/) is said at
// once by the install, naming the file, before the service is touched; the programs that open
// the store refuse it in words too rather than wait on it or follow it.
TEST_F(InstallRoad, TheStoresCompanionsAreLookedAtBeforeAnythingChanges) {
    const std::string home = base_.path() + "/root", account = Account("store");
    ASSERT_EQ(Install(home, {"--account", account, "--site", docs_}).first, 0);
    plat::AccountIdentity identity;
    ASSERT_TRUE(plat::LookUpAccount(account, identity));
    struct Case {
        const char* suffix;
        bool fifo;
        const char* kind;
    } const cases[] = {{"-wal", true, "a fifo"}, {"-shm", false, "a link"}, {"-journal", true, "a fifo"},
                       {"-journal", false, "a link"}};
    for (const Case& c : cases) {
        const std::string companion = home + "/state/registry.db" + c.suffix;
        SCOPED_TRACE(companion + " as " + c.kind);
        Run({home + "/bin/tsscm", "stop", kService, "--wait", "15"}, home);
        const std::string make = c.fifo ? "rm -f '" + companion + "' && mkfifo '" + companion + "'"
                                        : "rm -f '" + companion + "' && ln -s /etc/passwd '" + companion + "'";
        ASSERT_EQ(Run({kRunuser, "-u", account, "--", "/bin/sh", "-c", make}, home).first, 0);
        const auto [status, said] = Install(home, {"--site", docs_});
        EXPECT_NE(status, 0);
        EXPECT_THAT(said, HasSubstr(std::string("registry.db") + c.suffix + ", " + c.kind)) << said;
        EXPECT_THAT(said, HasSubstr("Nothing was changed"));
        EXPECT_EQ(Run({home + "/bin/tsscm", "query", kService}, home).first, 0) << "the service stays installed";
        EXPECT_FALSE(fs::exists(home + "/earlier"));
        const auto [read, readSaid] =
            Run({home + "/bin/tsreg", "get", std::string(kKey) + "\\Templates", "/"}, home);
        EXPECT_NE(read, 0);
        EXPECT_THAT(readSaid, HasSubstr("1920")) << readSaid;
        ASSERT_EQ(Run({kRunuser, "-u", account, "--", "/bin/rm", "-f", companion}, home).first, 0);
        EXPECT_EQ(Tsreg(home, {"get", std::string(kKey) + "\\Templates", "/"}), docs_ + "\n");
    }
    EXPECT_EQ(Install(home, {"--site", docs_}).first, 0);
    EXPECT_THAT(Visit(home), HasSubstr("SERVED"));
}

// The copy of a site the account cannot read is root's, readable by the account, and by
// nobody else where the original was not: a report definition only root could read stays out
// of the web server's reach, while what everyone could read is served. Root's steps afterwards
// keep it so.
TEST_F(InstallRoad, ThePrivateSitesCopyIsNoWiderThanTheOriginal) {
    const std::string home = base_.path() + "/root", account = Account("copy");
    // Passable by all, readable by root alone: the account cannot list it.
    ASSERT_EQ(::chmod(docs_.c_str(), 0711), 0);
    Write("report.rpt", "[Report]\nPassword=only-root-reads-this\n", 0600);
    fs::create_directories(docs_ + "/sub");
    ASSERT_EQ(::chmod((docs_ + "/sub").c_str(), 0700), 0);
    Write("sub/page.tsm", "<TSOUTPUT>#UCase('below')#</TSOUTPUT>", 0644);
    const auto [installed, said] = Install(home, {"--account", account, "--site", docs_});
    ASSERT_EQ(installed, 0) << said;
    ASSERT_THAT(said, HasSubstr("installed a copy into " + home + "/site"));
    auto readable = [&](const std::string& who, const std::string& path) {
        return Run({kRunuser, "-u", who, "--", "/bin/cat", path}, home).first == 0;
    };
    for (const char* step : {"installed", "reinstalled by tsengine -INSTALL"}) {
        SCOPED_TRACE(step);
        const std::string report = home + "/site/report.rpt";
        EXPECT_TRUE(readable(account, report));
        EXPECT_FALSE(readable("www-data", report));
        EXPECT_FALSE(readable("nobody", report));
        struct stat st {};
        ASSERT_EQ(::stat(report.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_TRUE(readable(account, home + "/site/sub/page.tsm"));
        EXPECT_FALSE(readable("www-data", home + "/site/sub/page.tsm")) << "its folder was root's alone";
        EXPECT_TRUE(readable("www-data", home + "/site/x.tsm"));
        EXPECT_THAT(Visit(home), HasSubstr("SERVED"));
        EXPECT_THAT(Visit(home, "sub/page.tsm"), HasSubstr("BELOW"));
        ASSERT_EQ(Run({home + "/bin/tsengine", "-REMOVE"}, home).first, 0);
        ASSERT_EQ(Run({home + "/bin/tsengine", "-INSTALL"}, home).first, 0);
    }
}

// An upgrade names each line of the web server's recipe that changed since the root's last
// install, with what it does; without that record it names the lines that protect.
TEST_F(InstallRoad, TheUpgradeNamesTheWebServerLinesThatChangedAndWhatTheyDo) {
    const std::string home = base_.path() + "/root", account = Account("web");
    ASSERT_EQ(Install(home, {"--account", account, "--site", docs_}).first, 0);
    const std::string record = home + "/web/lighttpd-recipe";
    ASSERT_TRUE(fs::exists(record));
    // The lines an earlier version gave: the recipe without its .rpt refusal.
    std::istringstream lines(tessaro::test::ReadFileText(record));
    std::string earlier;
    for (std::string line; std::getline(lines, line);)
        if (line.find(".rpt") == std::string::npos) earlier += line + "\n";
    tessaro::test::WriteFileText(record, earlier);
    const std::string rpt = "$HTTP[\"url\"] =~ \"(?i)\\.rpt($|/)\" {";
    const auto [upgraded, said] = Install(home, {"--site", docs_});
    ASSERT_EQ(upgraded, 0) << said;
    EXPECT_THAT(said, HasSubstr("changed since this root's last install"));
    EXPECT_THAT(said, HasSubstr(rpt + "\n      (refuses report definitions (.rpt), which may hold a database password"));
    EXPECT_THAT(said, Not(HasSubstr("cgi.assign +="))) << "an unchanged line is not named";
    const auto [again, againSaid] = Install(home, {"--site", docs_});
    EXPECT_THAT(againSaid, HasSubstr("those this root's last install gave: nothing to change there"));
    fs::remove(record);
    const auto [unknown, unknownSaid] = Install(home, {"--site", docs_});
    EXPECT_THAT(unknownSaid, HasSubstr("Compare your web server's lines with the README's"));
    EXPECT_THAT(unknownSaid, HasSubstr(rpt));
    EXPECT_THAT(unknownSaid, HasSubstr("keeps lighttpd from sending a template as a file"));
}

// scripts/serve's road (--trial) says one thing of debug clients, this machine, and gives no
// production steps; the production road lists none and names them at an upgrade.
TEST_F(InstallRoad, TheTrialSaysOneThingOfDebugClientsAndNoProductionSteps) {
    const std::string trial = base_.path() + "/trial", account = Account("trial");
    const auto [first, firstSaid] = Install(trial, {"--trial", "--account", account, "--site", docs_});
    ASSERT_EQ(first, 0) << firstSaid;
    EXPECT_THAT(firstSaid, HasSubstr("Debug\\DebugIPList lists 127.0.0.1"));
    EXPECT_THAT(firstSaid, Not(HasSubstr("\"none\", which is no address")));
    const std::string listed = Tsreg(trial, {"list", std::string(kKey) + "\\Debug\\DebugIPList"});
    EXPECT_THAT(listed, HasSubstr("127.0.0.1"));
    EXPECT_THAT(listed, Not(HasSubstr("none")));
    const auto [again, againSaid] = Install(trial, {"--trial", "--site", docs_});
    ASSERT_EQ(again, 0) << againSaid;
    EXPECT_THAT(againSaid, Not(HasSubstr("Two steps are yours")));
    EXPECT_THAT(againSaid, Not(HasSubstr("DebugIPList")));
    const auto [upgrade, upgradeSaid] = Install(trial, {"--site", docs_});
    EXPECT_THAT(upgradeSaid, HasSubstr("Two steps are yours"));
}


// The README's recipe brings a set-aside registry store back whole (with the companions that
// hold what was written last), into the root as it is now, run as written with the folder the
// install named.
TEST_F(InstallRoad, TheReadmesRecipeBringsASetAsideStoreBack) {
    const std::vector<std::string> recipe = e2e::ReadmeRecipe("store back");
    ASSERT_FALSE(recipe.empty()) << "the README does not say how to bring a store back";
    const std::string home = base_.path() + "/root", first = Account("was"), then = Account("now");
    ASSERT_EQ(Install(home, {"--account", first, "--site", docs_}).first, 0);
    ASSERT_EQ(Run({home + "/bin/tsscm", "start", kService, "--wait", "30"}, home).first, 0);
    Tsreg(home, {"set", std::string(kKey) + "\\Logging", "AdminEMail", "kept@example.com"});
    Tsreg(home, {"set", std::string(kKey) + "\\Clients\\4711", "NAME", "Ada"});
    // Another account named on purpose: the state of the one the root had goes aside.
    ASSERT_EQ(Run({home + "/bin/tsengine", "-REMOVE"}, home).first, 0);
    const auto [moved, movedSaid] = Run({home + "/bin/tsengine", "-INSTALL", "-ACCOUNT", then}, home);
    ASSERT_EQ(moved, 0) << movedSaid;
    ASSERT_THAT(movedSaid, HasSubstr("state"));
    std::string aside;
    for (const auto& entry : fs::directory_iterator(home + "/earlier")) aside = entry.path().filename();
    ASSERT_TRUE(fs::exists(home + "/earlier/" + aside + "/state/registry.db")) << movedSaid;
    EXPECT_NE(Tsreg(home, {"get", std::string(kKey) + "\\Logging", "AdminEMail"}), "kept@example.com\n");

    std::vector<std::string> lines;
    for (const std::string& line : recipe) lines.push_back(e2e::Replaced(line, "earlier/20250101-120000", "earlier/" + aside));
    const auto [status, said] = Shell(home, lines);
    ASSERT_EQ(status, 0) << said;
    EXPECT_EQ(Tsreg(home, {"get", std::string(kKey) + "\\Logging", "AdminEMail"}), "kept@example.com\n");
    EXPECT_EQ(Tsreg(home, {"get", std::string(kKey) + "\\Clients\\4711", "NAME"}), "Ada\n");
    EXPECT_EQ(Owner(home + "/state/registry.db"), then);
    EXPECT_THAT(Visit(home), HasSubstr("SERVED"));
    EXPECT_EQ(ServiceAccount(home, kService), then);
}
}  // namespace
