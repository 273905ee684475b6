// scripts/install as root, on the roads that end before anything is installed.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "child_process.h"
#include "tests/common/ci_require.h"
#include "tests/common/file_text.h"
#include "tests/common/temp_home.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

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
                                        std::string(TESSARO_BINARY_DIR) + "/bin"},
                                       {{"TESSARO_HOME", home}}, out);
    const std::string said = tessaro::test::ReadFileText(out);
    EXPECT_NE(status, 0);
    EXPECT_THAT(said, HasSubstr("lies inside " + closed.path() + ", which the service account 'tessaro' may not pass"));
    EXPECT_THAT(said, HasSubstr("chmod o+x " + closed.path()));
    EXPECT_FALSE(fs::exists(home)) << said;
}

}  // namespace
