/*
 * Tests the executive service: Init logs its start, OnShutdown writes ServiceRunning 0 so the
 * engine is not started again, LogServerError and ReportWindowsError build error lines, and
 * ExecutiveMainThread runs the workers until its stop event is set. Each test works on the
 * fixture's settings and reads the TSEXEC log.
 */
#include "executive/executive_service.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "executive_test_home.h"
#include "executive/executive_log.h"
#include "platform/win32_error.h"
#include "platform/service/manual_reset_event.h"
#include "tests/common/wait_until.h"

namespace {

class ExecutiveServiceTest : public ExecutiveHomeTest {};

TEST_F(ExecutiveServiceTest, ShutdownOfTheMachineKeepsTheEngineFromBeingStartedAgain) {
    settings->Set("Server", "ServiceRunning", "1");
    CTSExecutiveService service;
    long number = 0;
    std::string text;
    // Init reports a failure through its number and text, which are streamed here when it returns
    // false.
    ASSERT_TRUE(service.Init(&number, text)) << text;
    // ServiceRunning was 1 before; after OnShutdown it reads 0.
    service.OnShutdown();
    EXPECT_EQ(settings->GetString("Server", "ServiceRunning", ""), "0");
    EXPECT_NE(Log("TSEXEC").find("The service 'Tessaro Executive' started."), std::string::npos);
}

TEST_F(ExecutiveServiceTest, ErrorLinesCarryTheirNumber) {
    // An errno no Windows number describes is told in the system's words.
    const long damaged = tessaro::platform::kSystemErrorFlag | EUCLEAN;
    const std::string damagedText = "System error number " + std::to_string(EUCLEAN) + " (Structure needs cleaning)";
    CTSExecutiveService service;
    // A number of 0 adds nothing to the text; a Windows number or a flagged errno adds an occurred
    // sentence, and ReportWindowsError builds its line around the action it is given. Each line is
    // logged in double quotes.
    service.LogServerError("Error attempting to start the service.", 0);
    service.LogServerError("Timed out.", 5);
    service.LogServerError("Stopped.", damaged);
    ReportWindowsError(1073, "install the service");
    ReportWindowsError(damaged, "remove the service");
    std::string log = Log("TSEXEC");
    for (const std::string& line : {
             std::string("\"Error attempting to start the service.\""),
             std::string("\"Timed out. Windows NT error number 5 occurred.\""),
             "\"Stopped. " + damagedText + " occurred.\"",
             std::string("\"Windows NT error number 1073 occurred while attempting to install the service.\""),
             "\"" + damagedText + " occurred while attempting to remove the service.\"",
         })
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

TEST_F(ExecutiveServiceTest, TheMainThreadEndsItsWorkersWhenStopped) {
    // ServiceRunning 0 keeps the watchdog from starting the engine, and a time-out of one day
    // makes client 3, last seen in 2001, expired.
    settings->Set("Server", "ServiceRunning", "0");
    settings->Set("Clients", "Timeout", "1");
    settings->Set("Clients\\3", "LASTVISIT", "{ts '2001-01-01 00:00:00'}");
    tessaro::platform::ManualResetEvent stop;
    std::thread main([&] { ExecutiveMainThread(&stop); });
    // The purge's first pass runs at once.
    EXPECT_TRUE(tessaro::test::WaitUntil([&] { return !CRegistryKey::OpenReadOnly(*root, "Clients\\3"); }));
    // Setting the event only once the client is gone shows the purge ran; the join then shows the
    // thread ends its workers and logs its stop.
    stop.Set();
    main.join();
    EXPECT_NE(Log("TSEXEC").find("The service 'Tessaro Executive' stopped."), std::string::npos);
}

}  // namespace
