/*
 * Tests the engine watchdog: WatchdogInterval clamps the configured check interval, and
 * CEngineWatchdog::Check reads the Server settings, calls a start function while ServiceRunning is
 * 1, and returns the wait before the next check. The fixture's start function counts calls and
 * returns a chosen result, so a test can play a start, an engine already running, a shutdown in
 * progress, or a failing start. Failures double the wait up to kLongestBackOff and are written to
 * the TSEXEC log and the event log; a good start brings the wait back to the configured interval.
 */
#include "executive/engine_watchdog.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "executive_test_home.h"
#include "platform/event_log.h"
#include "platform/win32_error.h"

namespace {

// Zero or a negative value falls to the 500 cap; a positive value is clamped into 100..500, so 99
// becomes 100 and 10000 becomes 500.
TEST(WatchdogInterval, KeepsBetweenAFloorAndTheCap) {
    struct Case {
        long configured;
        std::uint32_t expected;
    } cases[] = {{100, 100}, {250, 250}, {500, 500}, {10000, 500}, {2000, 500},
                 {0, 500},   {-7, 500},  {1, 100},   {99, 100}};
    for (const Case& c : cases) EXPECT_EQ(WatchdogInterval(c.configured), c.expected) << c.configured;
}

class WatchdogTest : public ExecutiveHomeTest {
protected:
    CEngineWatchdog Make() {
        // This is the function the watchdog calls to start the engine; it counts calls in starts
        // and returns nextResult, which tests change between checks.
        return CEngineWatchdog(*settings, [this] {
            ++starts;
            return nextResult;
        });
    }
    int starts = 0;
    long nextResult = 0;
};

TEST_F(WatchdogTest, LeavesTheEngineAloneWhileItShouldNotRun) {
    settings->Set("Server", "CheckInterval", "100");
    CEngineWatchdog watchdog = Make();
    // GetInterval gives the configured 100, and Check returns the same while ServiceRunning is
    // unset or 0, without calling the start function.
    EXPECT_EQ(watchdog.GetInterval(), 100u);
    EXPECT_EQ(watchdog.Check(), 100u);
    settings->Set("Server", "ServiceRunning", "0");
    EXPECT_EQ(watchdog.Check(), 100u);
    EXPECT_EQ(starts, 0);
}

TEST_F(WatchdogTest, StartsTheEngineWhileItShouldRunAndLogsOnlyRealFailures) {
    settings->Set("Server", "ServiceRunning", "1");
    CEngineWatchdog watchdog = Make();
    // Result 0 counts as a start: the default wait of 500 and a line saying the service was
    // started again.
    EXPECT_EQ(watchdog.Check(), 500u);
    EXPECT_NE(Log("TSEXEC").find("The service 'Brendlow Tessaro 2.0' was started again."), std::string::npos);
    // An engine already running and a shutdown in progress are not failures: the wait stays 500
    // and no Unexpected line is written, though the start function is still called each time.
    nextResult = kEngineAlreadyRunning;
    EXPECT_EQ(watchdog.Check(), 500u);
    nextResult = kShutdownInProgress;
    EXPECT_EQ(watchdog.Check(), 500u);
    EXPECT_EQ(starts, 3);
    EXPECT_EQ(Log("TSEXEC").find("Unexpected"), std::string::npos);
}

TEST_F(WatchdogTest, AStartThatKeepsFailingBacksOffAndLogsEachTime) {
    settings->Set("Server", "ServiceRunning", "1");
    settings->Set("Server", "CheckInterval", "200");
    CEngineWatchdog watchdog = Make();
    // Each failing start doubles the wait from the configured 200: 400, then 800.
    nextResult = 1060;
    EXPECT_EQ(watchdog.Check(), 400u);
    EXPECT_EQ(watchdog.Check(), 800u);
    // Twenty more failures let the doubling reach kLongestBackOff, where it stays.
    for (int i = 0; i < 20; ++i) watchdog.Check();
    EXPECT_EQ(watchdog.Check(), CEngineWatchdog::kLongestBackOff);
    std::string log = Log("TSEXEC");
    EXPECT_NE(log.find("\"Error\""), std::string::npos);
    EXPECT_NE(log.find("Unexpected Windows NT error number 1060 occurred while attempting to start the service."),
              std::string::npos);
    // An errno no Windows number describes is told in the system's words.
    nextResult = tessaro::platform::kSystemErrorFlag | EUCLEAN;
    watchdog.Check();
    EXPECT_NE(Log("TSEXEC").find("Unexpected System error number " + std::to_string(EUCLEAN) +
                                 " (Structure needs cleaning) occurred while attempting to start the service."),
              std::string::npos);
    // One good start returns the wait to the configured 200, and an engine already running keeps
    // it there.
    nextResult = 0;
    EXPECT_EQ(watchdog.Check(), 200u);
    nextResult = kEngineAlreadyRunning;
    EXPECT_EQ(watchdog.Check(), 200u);
}

TEST_F(WatchdogTest, ReportsGoToTheEventLogToo) {
    settings->Set("Server", "ServiceRunning", "1");
    CEngineWatchdog watchdog = Make();
    nextResult = 5;
    watchdog.Check();
    bool found = false;
    // The blank after error number 5 keeps a number such as 50 from matching.
    for (const auto& e : tessaro::platform::ReadEventLogFile())
        if (e.source == "Tessaro Executive" && e.type == "Error" && !e.strings.empty() &&
            e.strings[0].find("error number 5 ") != std::string::npos)
            found = true;
    EXPECT_TRUE(found);
}

}  // namespace
