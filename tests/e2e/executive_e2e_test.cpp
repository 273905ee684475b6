// The executive service beside the engine: it starts a killed engine again on its own, and
// it installs, starts and stops like the engine service.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sys/stat.h>
#include <csignal>

#include "child_process.h"
#include "platform/service/runtime_root_owner.h"
#include "platform/event_log.h"
#include "platform/registry_store.h"
#include "platform/service_account.h"
#include "platform/service/service_manager.h"
#include "site_test.h"
#include "tests/common/file_text.h"
#include "tests/common/service_account_home.h"
#include "tests/common/text_matchers.h"
#include "tests/common/wait_until.h"

namespace {

namespace plat = tessaro::platform;
using e2e::RunProgram;

constexpr const char* kExecutive = "Tessaro Executive";

using tessaro::test::ContainsText;
using ::testing::HasSubstr;
using tessaro::test::WaitUntil;
using ::testing::Not;

std::uint32_t ServiceState(const std::string& name) {
    std::uint32_t state = 0;
    if (plat::SC_HANDLE manager = plat::OpenSCManager(plat::GENERIC_READ_ACCESS)) {
        if (plat::SC_HANDLE service = plat::OpenService(manager, name, plat::GENERIC_READ_ACCESS)) {
            plat::SERVICE_STATUS status;
            if (plat::QueryServiceStatus(service, &status)) state = status.dwCurrentState;
            plat::CloseServiceHandle(service);
        }
        plat::CloseServiceHandle(manager);
    }
    return state;
}

std::string Setting(const std::string& section, const std::string& name) {
    plat::HKEY key = nullptr;
    std::string value;
    if (plat::RegOpenKey(plat::HKEY_LOCAL_MACHINE, "SOFTWARE\\Brendlow\\Tessaro\\CurrentVersion\\" + section,
                         plat::KEY_READ, &key) == 0) {
        plat::RegQueryValue(key, name, nullptr, &value);
        plat::RegCloseKey(key);
    }
    return value;
}

bool EventLogged(const std::string& type, const std::string& text) {
    for (const auto& e : plat::ReadEventLogFile())
        if (e.source == kExecutive && e.type == type && !e.strings.empty() && ContainsText(e.strings[0], text))
            return true;
    return false;
}

uid_t OwnerOf(const std::string& root) {
    uid_t owner = 0;
    return plat::RuntimeRootOwner(root, &owner) ? owner : 0;
}

// The process id a service last reported.
pid_t ServicePid(const std::string& name) {
    std::ifstream status(plat::ScmServiceDirectory(name) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Pid=", 0) == 0) return static_cast<pid_t>(std::atol(line.c_str() + 4));
    return -1;
}

class ExecutiveThroughWebServer : public e2e::RoadSiteTest {
protected:
    void TearDown() override {
        RunProgram({Program("tsscm"), "stop", kExecutive, "--wait", "15"});
        RunProgram({Program("tsexec"), "-REMOVE"});
    }
    // Root's commands on this road: the root's own copies on the production road.
    std::string Program(const std::string& name) const { return site.Program(name); }
    // The runtime root as an administrator has it before the executive comes: on the production
    // road placed by scripts/install (its programs in bin/, the engine installed and stopped);
    // the test's own on the desktop road, where the engine is not installed. Whether it is.
    bool PlaceRoot() {
        if (GetParam() == e2e::Road::Desktop) return false;
        EXPECT_TRUE(site.InstallEngine()) << site.InstallWords();
        return true;
    }
    std::string ExecutiveLog() const { return site.ReadHomeFile("log/TSEXEC.LOG"); }
};
INSTANTIATE_ON_ROADS(ExecutiveThroughWebServer);

TEST_P(ExecutiveThroughWebServer, StartsAKilledEngineAgainWithoutTheGateway) {
    ASSERT_TRUE(site.InstallEngine());
    ASSERT_TRUE(site.StartWebServer()) << site.WebServerLog();
    ASSERT_TRUE(e2e::Site::SetSetting("Server", "CheckInterval", "200"));
    auto first = site.Get("/x.tsm");
    ASSERT_EQ(first.status, 200) << first.error << site.WebServerLog();
    ASSERT_EQ(Setting("Server", "ServiceRunning"), "1");

    // Lower case works: the switch is matched after upper-casing.
    ASSERT_EQ(RunProgram({Program("tsexec"), "-install"}), 0);
    ASSERT_EQ(ServiceState(kExecutive), plat::SERVICE_STOPPED) << ExecutiveLog();
    ASSERT_EQ(RunProgram({Program("tsscm"), "start", kExecutive, "--wait", "15"}), 0) << ExecutiveLog();

    pid_t killed = site.EnginePid();
    ASSERT_GT(killed, 0);
    ASSERT_EQ(::kill(killed, SIGKILL), 0);
    ASSERT_TRUE(WaitUntil([&] { return !e2e::ProcessRunning(killed); }));
    // No request reaches the gateway before the engine runs again, so only the executive
    // can have started it.
    ASSERT_TRUE(WaitUntil([&] { return site.EnginePid() != killed && site.EngineState() == plat::SERVICE_RUNNING; }))
        << ExecutiveLog();
    EXPECT_TRUE(e2e::ProcessRunning(site.EnginePid()));
    // The executive and the engine it started run as the account the runtime root belongs to
    // (the tests' own user, or the service account when they run as root).
    const std::string owner = plat::AccountName(OwnerOf(site.home()));
    EXPECT_EQ(tessaro::test::ProcessAccount(site.EnginePid()), owner);
    EXPECT_EQ(tessaro::test::ProcessAccount(ServicePid(kExecutive)), owner);
    EXPECT_NE(owner, "root");
    EXPECT_EQ(owner, site.account());

    auto again = site.Get("/x.tsm");
    EXPECT_EQ(again.status, 200) << again.error << site.WebServerLog() << site.GatewayLog();
    EXPECT_EQ(again.body, "<P>template x.tsm\n");
    EXPECT_THAT(ExecutiveLog(), HasSubstr("The service 'Brendlow Tessaro 2.0' was started again."));
    EXPECT_THAT(ExecutiveLog(), Not(HasSubstr("Unexpected")));
}

TEST_P(ExecutiveThroughWebServer, RunsAsAServiceThatStopsPromptlyAndReportsToTheEventLog) {
    const bool engineInstalled = PlaceRoot();
    ASSERT_TRUE(e2e::Site::SetSetting("Server", "ServiceRunning", "0"));
    // Both switches: install wins.
    ASSERT_EQ(RunProgram({Program("tsexec"), "-Remove", "-Install"}), 0);
    ASSERT_EQ(ServiceState(kExecutive), plat::SERVICE_STOPPED);
    ASSERT_EQ(RunProgram({Program("tsexec"), "-INSTALL"}), 0);
    EXPECT_THAT(ExecutiveLog(),
                HasSubstr("Windows NT error number 1073 occurred while attempting to install the service."));

    ASSERT_EQ(RunProgram({Program("tsscm"), "start", kExecutive, "--wait", "15"}), 0) << ExecutiveLog();
    EXPECT_TRUE(WaitUntil([] { return EventLogged("Information", "The service 'Tessaro Executive' started."); }));

    ASSERT_EQ(RunProgram({Program("tsscm"), "stop", kExecutive, "--wait", "5"}), 0) << ExecutiveLog();
    EXPECT_EQ(ServiceState(kExecutive), plat::SERVICE_STOPPED);
    EXPECT_TRUE(EventLogged("Information", "The service 'Tessaro Executive' stopped."));
    // The engine should not run (installed and stopped, or not installed): through the
    // executive's whole life its watchdog left it alone.
    EXPECT_EQ(site.EngineState(), engineInstalled ? plat::SERVICE_STOPPED : 0u);
    EXPECT_THAT(ExecutiveLog(), Not(HasSubstr("was started again")));

    ASSERT_EQ(RunProgram({Program("tsexec"), "-remove"}), 0);
    EXPECT_EQ(ServiceState(kExecutive), 0u);
}

// The purge's first pass runs as the service starts: every client key, whatever its name,
// goes once its last visit is older than the time-out, and each deletion is in the engine's log.
TEST_P(ExecutiveThroughWebServer, PurgesExpiredClientsWhateverTheirKeysAreNamed) {
    PlaceRoot();
    ASSERT_TRUE(e2e::Site::SetSetting("Server", "ServiceRunning", "0"));
    ASSERT_TRUE(e2e::Site::SetSetting("Clients", "Timeout", "30"));
    ASSERT_TRUE(e2e::Site::SetSetting("Clients\\17", "LASTVISIT", "{ts '2001-01-01 00:00:00'}"));
    ASSERT_TRUE(e2e::Site::SetSetting("Clients\\imported ann", "LASTVISIT", "{ts '2001-01-02 00:00:00'}"));
    ASSERT_TRUE(e2e::Site::SetSetting("Clients\\kept", "LASTVISIT", "{ts '2999-12-31 00:00:00'}"));
    ASSERT_EQ(RunProgram({Program("tsexec"), "-INSTALL"}), 0);
    ASSERT_EQ(RunProgram({Program("tsscm"), "start", kExecutive, "--wait", "15"}), 0) << ExecutiveLog();
    const auto serverLog = [&] { return site.ReadHomeFile("log/SERVER.LOG"); };
    ASSERT_TRUE(WaitUntil([&] { return ContainsText(serverLog(), "Purged client ID 'imported ann'"); }))
        << serverLog() << ExecutiveLog();
    EXPECT_THAT(serverLog(), HasSubstr("Purged client ID '17'; Last visited '{ts '2001-01-01 00:00:00'}'"));
    EXPECT_THAT(serverLog(), HasSubstr("Purged client ID 'imported ann'; Last visited '{ts '2001-01-02 00:00:00'}'"));
    EXPECT_EQ(Setting("Clients\\17", "LASTVISIT"), "");
    EXPECT_EQ(Setting("Clients\\kept", "LASTVISIT"), "{ts '2999-12-31 00:00:00'}");
}

TEST_P(ExecutiveThroughWebServer, OutsideTheServiceManagerItReportsWhyItCannotRun) {
    // Run by root, tsexec works only from a root that belongs to its account.
    if (!PlaceRoot()) tessaro::test::GiveHomeToServiceAccount(site.home());
    EXPECT_EQ(RunProgram({Program("tsexec")}), 0);
    EXPECT_THAT(ExecutiveLog(), HasSubstr("Windows NT error number 1063 occurred while attempting to Initialize the "
                                          "Tessaro Executive service."));
    EXPECT_TRUE(EventLogged("Error", "Initialize the Tessaro Executive service"));
}

// --help and its short forms print the usage and end, whoever runs it and wherever the runtime
// root lies: root in a root that is still root's was refused before, and nothing is touched.
TEST_P(ExecutiveThroughWebServer, HelpPrintsTheUsageWhoeverRunsIt) {
    PlaceRoot();
    const std::string out = site.home() + "/help.out";
    for (const char* help : {"--help", "-h", "-?", "-HELP"}) {
        SCOPED_TRACE(help);
        std::remove(out.c_str());
        EXPECT_EQ(RunProgram({Program("tsexec"), help}, {}, out), 0);
        const std::string printed = tessaro::test::ReadFileText(out);
        EXPECT_THAT(printed, ::testing::StartsWith(
                                 "usage: tsexec [-INSTALL [-ACCOUNT NAME] [-WEBGROUP GROUP] | -REMOVE | --help]\n"));
        for (const char* line : {"  -INSTALL ", "  -REMOVE ", "tsscm start 'Tessaro Executive'", "TESSARO_HOME"})
            EXPECT_THAT(printed, HasSubstr(line));
        EXPECT_THAT(printed, Not(HasSubstr("does not run as root")));
    }
    EXPECT_EQ(ServiceState(kExecutive), 0u);
    EXPECT_EQ(ExecutiveLog(), "");
}

}  // namespace
