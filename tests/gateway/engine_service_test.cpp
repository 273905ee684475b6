/*
 * Tests ServiceManagerEngine against the platform's service manager inside a temporary home.
 * Starting fails with one reported error when the service is not installed, when the service
 * manager's root folder is gone, or when the installed service runs /bin/false and so never comes
 * up. Setting the termination event fails with number 2 when nobody holds the named event, and it
 * succeeds, signalling that event, when one exists. Each case builds the engine from FastSettings
 * and reads the single failure its ErrorReport kept.
 */
#include "gateway/engine_service.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "gateway_fixtures.h"
#include "platform/named_event.h"
#include "platform/service/service_manager.h"
#include "platform/win32_error.h"

namespace {

using gateway_test::FastSettings;
using tessaro::test::TempHome;

TEST(ServiceManagerEngine, EngineThatIsNotInstalledCannotBeStarted) {
    TempHome home;
    auto settings = FastSettings();
    ksml::ServiceManagerEngine engine(settings);
    // A null log callback: failures are only collected, and the test reads them back through
    // errors().
    ksml::ErrorReport errors(nullptr);
    EXPECT_FALSE(engine.StartServerService(errors));
    ASSERT_EQ(errors.errors().size(), 1u);
    EXPECT_EQ(errors.errors()[0].message, "Error occurred while attempt to open service.");
    // 1060 is the number the error page explains as "the service does not exist".
    EXPECT_EQ(errors.errors()[0].number, 1060);
}

// A root with no service manager's folder has no engine service: the gateway says where the
// folder would be and makes none.
TEST(ServiceManagerEngine, ARootWithoutAServiceManagerIsReportedAndLeftAsItIs) {
    TempHome home;
    const std::string scm = tessaro::platform::ScmRootDirectory();
    // rmdir succeeds only on an existing, empty directory, so this also checks that TempHome made
    // the folder and left it empty.
    ASSERT_EQ(::rmdir(scm.c_str()), 0);
    auto settings = FastSettings();
    ksml::ServiceManagerEngine engine(settings);
    ksml::ErrorReport errors(nullptr);
    EXPECT_FALSE(engine.StartServerService(errors));
    ASSERT_EQ(errors.errors().size(), 1u);
    EXPECT_EQ(errors.errors()[0].message, "Error occurred while attempting to open service control manager.");
    EXPECT_EQ(errors.errors()[0].number, tessaro::platform::ERROR_DATABASE_DOES_NOT_EXIST);
    EXPECT_NE(errors.errors()[0].detail.find(scm), std::string::npos) << errors.errors()[0].detail;
    // The folder is still missing after the failed start, so StartServerService did not recreate
    // it.
    EXPECT_NE(::access(scm.c_str(), F_OK), 0);
}

TEST(ServiceManagerEngine, ServiceThatEndsDuringItsStartIsReported) {
    TempHome home;
    namespace scm = tessaro::platform;
    // Create rights on the manager are needed to install the service before the engine tries to
    // start it.
    scm::SC_HANDLE manager = scm::OpenSCManager(scm::SC_MANAGER_CREATE_SERVICE);
    ASSERT_NE(manager, nullptr);
    scm::SC_HANDLE service = scm::CreateService(manager, ksml::kEngineServiceName, ksml::kEngineServiceName,
                                                scm::SERVICE_ALL_ACCESS, scm::SERVICE_WIN32_OWN_PROCESS,
                                                scm::SERVICE_DEMAND_START, scm::SERVICE_ERROR_NORMAL, "/bin/false");
    ASSERT_NE(service, nullptr);
    // Both handles are closed, so the engine opens the service with its own.
    scm::CloseServiceHandle(service);
    scm::CloseServiceHandle(manager);

    auto settings = FastSettings();
    ksml::ServiceManagerEngine engine(settings);
    ksml::ErrorReport errors(nullptr);
    EXPECT_FALSE(engine.StartServerService(errors));
    ASSERT_EQ(errors.errors().size(), 1u);
    EXPECT_EQ(errors.errors()[0].message,
              "Error occurred while attempting to start service (timed out waiting for service to start).");
}

TEST(ServiceManagerEngine, TerminationEventWithoutAnEngine) {
    TempHome home;
    auto settings = FastSettings();
    ksml::ServiceManagerEngine engine(settings);
    ksml::ErrorReport errors(nullptr);
    // No named event exists, because no engine created one, so the failure carries number 2.
    EXPECT_FALSE(engine.SetServerTerminationEvent(errors));
    ASSERT_EQ(errors.errors().size(), 1u);
    EXPECT_EQ(errors.errors()[0].message, "Failed to set server termination event.");
    EXPECT_EQ(errors.errors()[0].number, 2);
}

TEST(ServiceManagerEngine, TerminationEventReachesTheEngineThatHoldsIt) {
    TempHome home;
    // The test plays the engine by creating and holding the termination event.
    auto held = tessaro::platform::NamedEvent::Create(ksml::kTerminationEventName);
    ASSERT_TRUE(held);
    auto settings = FastSettings();
    ksml::ServiceManagerEngine engine(settings);
    ksml::ErrorReport errors(nullptr);
    EXPECT_TRUE(engine.SetServerTerminationEvent(errors));
    EXPECT_TRUE(errors.empty());
    // Wait(0) returns at once; it is true only because SetServerTerminationEvent already signalled
    // the event.
    EXPECT_TRUE(held->Wait(0));
}

}  // namespace
