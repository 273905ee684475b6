// The production road of a test's site is the one the README sends users down, and it leaves
// the machine as it found it: the root is placed by scripts/install for an account of its own
// (made by the install, listed among the roots of that account alone), lighttpd serves as
// www-data, the first visitor's request starts the engine as the root's account, and once the
// site has gone, so have its account, its group, its list of roots and its processes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "e2e_site.h"
#include "own_service_account.h"
#include "platform/service/runtime_root_registry.h"
#include "platform/service/service_manager.h"
#include "platform/service_account.h"
#include "tests/common/ci_require.h"
#include "tests/common/file_text.h"
#include "tests/common/service_account_home.h"

namespace {

namespace plat = tessaro::platform;
using ::testing::HasSubstr;

TEST(ProductionRoad, ASiteServesFromARootOfItsOwnAccountAndLeavesNothingBehind) {
    REQUIRE_OR_SKIP(::geteuid() == 0, "only root places a runtime root for an account of its own");
    std::string account;
    uid_t uid = 0;
    {
        e2e::Site site(e2e::Road::Production);
        account = site.account();
        EXPECT_NE(account, plat::kDefaultServiceAccount);
        ASSERT_TRUE(site.InstallEngine());
        EXPECT_THAT(site.InstallWords(), HasSubstr("as the account '" + account + "' (made now"));
        plat::AccountIdentity identity;
        ASSERT_TRUE(plat::LookUpAccount(account, identity));
        uid = identity.uid;
        EXPECT_THAT(tessaro::test::ReadFileText(plat::AccountRootsList(account)), HasSubstr(site.home()));

        ASSERT_TRUE(site.StartWebServer()) << site.WebServerLog();
        EXPECT_EQ(tessaro::test::ProcessAccount(site.WebServerPid()), "www-data");
        EXPECT_EQ(site.EngineState(), plat::SERVICE_STOPPED);
        const e2e::HttpResponse page = site.Get("/x.tsm");
        EXPECT_EQ(page.status, 200) << page.body << site.WebServerLog();
        EXPECT_EQ(site.EngineState(), plat::SERVICE_RUNNING);
        EXPECT_EQ(tessaro::test::ProcessAccount(site.EnginePid()), account);
        EXPECT_EQ(site.Program("tsscm"), site.home() + "/bin/tsscm");
    }
    plat::AccountIdentity identity;
    gid_t group = 0;
    EXPECT_FALSE(plat::LookUpAccount(account, identity));
    EXPECT_FALSE(plat::LookUpGroup(account, group));
    EXPECT_FALSE(std::filesystem::exists(plat::AccountRootsList(account)));
    EXPECT_EQ(e2e::ProcessesOfUser(uid), 0u);
}

// A test process killed at its time limit leaves its account: the next site of the production
// road removes it.
TEST(ProductionRoad, AnAccountLeftByATestProcessThatEndedGoesWithTheNextSite) {
    REQUIRE_OR_SKIP(::geteuid() == 0, "only root makes accounts");
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ASSERT_GT(ended, 0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    const std::string left = "tsroad-" + std::to_string(ended) + "-0";
    std::string why;
    ASSERT_TRUE(plat::EnsureSystemAccount(left, "/nonexistent", nullptr, &why)) << why;
    std::filesystem::create_directories(plat::kRuntimeRootLists);
    tessaro::test::WriteFileText(plat::AccountRootsList(left), "/tmp/tshome-gone\n");

    const e2e::OwnServiceAccount next;
    plat::AccountIdentity identity;
    gid_t group = 0;
    EXPECT_FALSE(plat::LookUpAccount(left, identity));
    EXPECT_FALSE(plat::LookUpGroup(left, group));
    EXPECT_FALSE(std::filesystem::exists(plat::AccountRootsList(left)));
    EXPECT_NE(next.name(), left);
}

}  // namespace
