// scripts/install as root, on the roads that end before anything is installed.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
#include "readme_lighttpd_lines.h"
#include "tests/common/ci_require.h"
#include "tests/common/file_text.h"
#include "tests/common/temp_home.h"

namespace {

namespace fs = std::filesystem;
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
    ASSERT_EQ(e2e::RunProgram({script, "--bin", bin, "--account", "tessaro", "--site", docs},
                              {{"TESSARO_HOME", from}, {"ODBCSYSINI", ""}, {"ODBCINI", ""}}, installed),
              0)
        << tessaro::test::ReadFileText(installed);
    ASSERT_EQ(e2e::RunProgram({from + "/bin/tsreg", "set", root + "\\Logging", "AdminEMail", "admin@example.com"},
                              {{"TESSARO_HOME", from}}),
              0);

    std::string commands = "set -e\ncd '" + std::string(TESSARO_SOURCE_DIR) + "'\n";
    for (std::string line : recipe) {
        line = e2e::Replaced(e2e::Replaced(line, "/var/lib/tessaro", from), "/srv/tessaro", to);
        line = e2e::Replaced(e2e::Replaced(line, "/var/www/html", docs), "scripts/install ", "scripts/install --bin " + bin + " --account tessaro ");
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
    EXPECT_THAT(said, HasSubstr("compare the lines you appended to lighttpd.conf"));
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

}  // namespace
