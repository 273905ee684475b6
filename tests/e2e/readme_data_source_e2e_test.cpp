// The README's PostgreSQL data source, copied as written (but for where the test's server
// listens) into a runtime root placed by the README's scripts/install: the driver it names is
// the one the install registered in the root's odbcinst.ini, and a page reaches the server.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "child_process.h"
#include "own_service_account.h"
#include "readme_lighttpd_lines.h"
#include "tests/common/ci_require.h"
#include "tests/common/file_text.h"
#include "tests/common/pg_test_server.h"
#include "tests/common/temp_home.h"

namespace {

namespace fs = std::filesystem;
using tessaro::database::PgTestServer;
using tessaro::test::ReadFileText;
using ::testing::HasSubstr;

TEST(ReadmeDataSource, ThePostgresEntryRunsOnTheDriverTheInstallRegistered) {
    REQUIRE_OR_SKIP(::geteuid() == 0, "scripts/install places a root for a service account only as root");
    REQUIRE_OR_SKIP(fs::exists("/usr/sbin/runuser"), "runuser is missing");
    PgTestServer& pg = PgTestServer::Instance();
    ASSERT_TRUE(pg.Available()) << "PostgreSQL not available: " << pg.Reason();
    std::string entry;
    for (const std::string& line : e2e::ReadmeRecipe("postgresql")) entry += line + "\n";
    ASSERT_THAT(entry, HasSubstr("Driver=PostgreSQL Unicode\n")) << "the README's entry names another driver";
    // Where the test's server listens, and its database and login (it trusts its local users).
    for (const auto& [from, to] :
         std::map<std::string, std::string>{{"Servername=127.0.0.1", "Servername=" + pg.SocketDir()},
                                            {"Port=5432", "Port=" + std::to_string(pg.Port())},
                                            {"Database=shop", "Database=postgres"},
                                            {"UserName=shop", std::string("UserName=") + PgTestServer::kUser}}) {
        ASSERT_THAT(entry, HasSubstr(from + "\n"));
        entry = e2e::Replaced(entry, from + "\n", to + "\n");
    }

    // An account of the test's own, removed with what still runs as it (the engine too, should
    // the test stop early) and with its list of roots.
    const e2e::OwnServiceAccount account;
    tessaro::test::TempFolder base{"tspgentry"};
    ASSERT_EQ(::chmod(base.path().c_str(), 0711), 0);
    const std::string home = base.path() + "/root", docs = base.path() + "/docs";
    fs::create_directories(docs);
    ASSERT_EQ(::chmod(docs.c_str(), 0755), 0);
    tessaro::test::WriteFileText(docs + "/shop.tsm",
                                 "<TSQUERY NAME=\"q\" DATASOURCE=\"Shop\">SELECT current_user AS who</TSQUERY>"
                                 "<TSOUTPUT QUERY=\"q\">[#who#]</TSOUTPUT>");
    ASSERT_EQ(::chmod((docs + "/shop.tsm").c_str(), 0644), 0);
    const std::string out = base.path() + "/install.out";
    ASSERT_EQ(e2e::RunProgram({std::string(TESSARO_SOURCE_DIR) + "/scripts/install", "--bin",
                               std::string(TESSARO_BINARY_DIR) + "/bin", "--account", account.name(), "--site", docs},
                              {{"TESSARO_HOME", home}, {"ODBCSYSINI", ""}, {"ODBCINI", ""}}, out),
              0)
        << ReadFileText(out);
    EXPECT_THAT(ReadFileText(home + "/odbc/odbcinst.ini"), HasSubstr("[PostgreSQL Unicode]\n"));
    std::ofstream(home + "/odbc/odbc.ini", std::ios::app) << "\n" << entry;

    const std::map<std::string, std::string> env{{"TESSARO_HOME", home}};
    ASSERT_EQ(e2e::RunProgram({home + "/bin/tsscm", "start", "Brendlow Tessaro 2.0", "--wait", "30"}, env), 0);
    const std::string page = base.path() + "/page.out";
    e2e::RunProgram({"/usr/sbin/runuser", "-u", "www-data", "--", home + "/bin/ksml"},
                    {{"TESSARO_HOME", home}, {"REQUEST_METHOD", "GET"}, {"SCRIPT_NAME", "/shop.tsm"}}, page);
    EXPECT_THAT(ReadFileText(page), HasSubstr(std::string("[") + PgTestServer::kUser + "]")) << ReadFileText(page);
    e2e::RunProgram({home + "/bin/tsengine", "-REMOVE"}, env);
}

}  // namespace
