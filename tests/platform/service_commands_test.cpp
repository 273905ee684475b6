// The service commands without the command line, and the one owner of service handles.
#include <gtest/gtest.h>

#include "platform/service/service_commands.h"
#include "platform/service/service_handle.h"
#include "tests/common/temp_home.h"

using namespace tessaro::platform;

namespace {

class ServiceCommandsTest : public TempHomeTest {};

TEST_F(ServiceCommandsTest, InstallQueryListAndRemove) {
    ASSERT_TRUE(InstallServiceProgram("Demo", "Demo Service", SERVICE_DEMAND_START, "/bin/true", {"-x"}));
    // The name differs from "Demo" only in case, yet the install fails as existing, so service
    // names are matched without regard to case.
    EXPECT_FALSE(InstallServiceProgram("demo", "Demo Service", SERVICE_DEMAND_START, "/bin/true", {}));
    EXPECT_EQ(ScmGetLastError(), kErrorServiceExists);

    SERVICE_STATUS status;
    ASSERT_TRUE(QueryServiceByName("Demo", status));
    // A freshly installed demand-start service reads as STOPPED (state 1), with zero checkpoint,
    // wait hint and exit codes, and accepts no controls.
    EXPECT_EQ(ServiceStatusText("Demo", status),
              "SERVICE_NAME: Demo\nSTATE: 1 STOPPED\nCHECKPOINT: 0\nWAIT_HINT: 0\nWIN32_EXIT_CODE: 0\n"
              "SERVICE_EXIT_CODE: 0\nCONTROLS_ACCEPTED: 0\n");
    std::vector<ListedService> listed = ListServices();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].service.name, "Demo");
    EXPECT_STREQ(listed[0].state, "STOPPED");

    // Stopping a service that is not running fails with the not-active error.
    EXPECT_FALSE(ControlServiceByName("Demo", SERVICE_CONTROL_STOP));
    EXPECT_EQ(ScmGetLastError(), kErrorServiceNotActive);
    EXPECT_TRUE(StartAutomaticServices().empty());  // a demand-start service is left alone
    ASSERT_TRUE(RemoveServiceByName("Demo"));
    EXPECT_FALSE(QueryServiceByName("Demo", status));
    EXPECT_EQ(ScmGetLastError(), kErrorServiceDoesNotExist);
}

TEST_F(ServiceCommandsTest, ClosingHandlesKeepsTheErrorOfTheFailedCall) {
    OpenedService opened;
    // An unknown service makes the open fail after the manager is already open, so the manager
    // handle stays set and the service handle stays empty.
    EXPECT_FALSE(OpenServiceByName(opened, "Nobody", GENERIC_READ_ACCESS, GENERIC_READ_ACCESS));
    EXPECT_TRUE(opened.manager);
    EXPECT_FALSE(opened.service);
    // The error is checked after Reset, so closing a handle must not overwrite the failed call's
    // error.
    opened.manager.Reset();
    EXPECT_EQ(ScmGetLastError(), kErrorServiceDoesNotExist);
    ServiceHandle moved(OpenSCManager(GENERIC_READ_ACCESS));
    // A move hands the handle over and leaves the source empty, so only one owner closes it.
    ServiceHandle taker(std::move(moved));
    EXPECT_FALSE(moved);
    EXPECT_TRUE(taker);
}

}  // namespace
