// The request limiter's settings as the engine takes them when it starts behind lighttpd:
// pages held at once show how many requests it lets work, its server log what it said.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "site_test.h"
#include "tests/common/text_matchers.h"

namespace {

using tessaro::test::ContainsText;
using tessaro::test::WaitUntil;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char kBusy[] = "Server busy or unable to fulfill request";
constexpr const char kSemaphoreLine[] =
    "\"Unexpected Windows NT error number 87 occured while attempting to create request semaphore. 0 requests were "
    "active when the error occurred.\"";

class LimiterSettingsThroughWebServer : public e2e::SiteTest {
protected:
    // Starts the engine with these settings (it reads them once, when it starts).
    void Start(const std::string& maxRequests, const std::string& maxSeconds) {
        ASSERT_TRUE(e2e::Site::SetSetting("Server", "MaxRequests", maxRequests));
        ASSERT_TRUE(e2e::Site::SetSetting("Server", "MaxSeconds", maxSeconds));
        ASSERT_TRUE(site.InstallEngine());
        ASSERT_TRUE(site.StartWebServer()) << site.WebServerLog();
        // Held pages say they have begun, then run until the test lets them go (their own
        // time limit ends them should it never come).
        site.WriteDocument("hold.tsm", begun_.Tag() + "<TSLOOP CONDITION=\"NOT FileExists('" + site.document_root() +
                                           "/go')\"></TSLOOP>released");
        // The first request starts the engine; with the way open, its page ends at once.
        site.WriteDocument("go", "");
        auto first = site.Get("/hold.tsm");
        ASSERT_EQ(first.status, 200) << first.error << site.WebServerLog();
        ASSERT_EQ(first.body, "released");
        site.WriteDocument("begun.txt", "");
        std::remove((site.document_root() + "/go").c_str());
    }

    // `count` held pages asked for at once.
    void Hold(int count) {
        for (int i = 0; i < count; ++i)
            pages_.push_back(std::async(std::launch::async, [this] { return site.Get("/hold.tsm?RequestTimeout=120"); }));
    }
    // Lets the held pages go; their answers.
    std::vector<e2e::HttpResponse> Release() {
        site.WriteDocument("go", "");
        std::vector<e2e::HttpResponse> answers;
        for (auto& page : pages_) answers.push_back(page.get());
        pages_.clear();
        return answers;
    }
    static int CountBusy(const std::vector<e2e::HttpResponse>& answers) {
        int busy = 0;
        for (const auto& answer : answers) busy += ContainsText(answer.body, kBusy);
        return busy;
    }
    std::string ServerLog() const { return site.ReadHomeFile("log/SERVER.LOG"); }

    e2e::BegunPages begun_{site};
    std::vector<std::future<e2e::HttpResponse>> pages_;
};

// Any maximum the settings can hold is taken: sixteen pages work at once, and nothing is said.
TEST_F(LimiterSettingsThroughWebServer, AMaximumAboveAHundredThousandLetsThatManyWork) {
    Start("200000", "0");
    Hold(16);
    EXPECT_TRUE(begun_.WaitFor(16)) << begun_.Count() << "\n" << ServerLog();
    auto answers = Release();
    EXPECT_EQ(CountBusy(answers), 0);
    for (const auto& answer : answers) EXPECT_EQ(answer.body, "released");
    EXPECT_THAT(ServerLog(), Not(HasSubstr("error number 87")));
    EXPECT_THAT(ServerLog(), Not(HasSubstr("Timed out while waiting for thread semaphore")));
}

// A maximum of no requests is said with the semaphore's error line, and the default of 15
// goes on limiting: with no time to wait, the sixteenth page is turned away at once.
TEST_F(LimiterSettingsThroughWebServer, AMaximumOfNoRequestsIsSaidAndFifteenWork) {
    Start("0", "0");
    EXPECT_THAT(ServerLog(), HasSubstr(kSemaphoreLine));
    Hold(16);
    EXPECT_TRUE(begun_.WaitFor(15)) << begun_.Count();
    EXPECT_TRUE(WaitUntil([&] { return ContainsText(ServerLog(), "Timed out while waiting for thread semaphore"); }))
        << ServerLog();
    EXPECT_THAT(ServerLog(), HasSubstr("Timed out while waiting for thread semaphore (15 requests are active)"));
    auto answers = Release();
    EXPECT_EQ(CountBusy(answers), 1);
    EXPECT_EQ(begun_.Count(), 15u);
    EXPECT_EQ(tessaro::test::CountOf(ServerLog(), "error number 87"), 1u) << ServerLog();
}

// A negative wait is said, and the default stands in for it: a page runs (it does not time
// out at once), and a request that finds the one permit taken waits its turn.
TEST_F(LimiterSettingsThroughWebServer, ANegativeWaitIsSaidAndTheDefaultWaitStandsIn) {
    Start("1", "-5");
    const std::string log = ServerLog();
    EXPECT_EQ(log.rfind("\"Warning\",\"TID=", 0), 0u) << log;
    EXPECT_THAT(log, HasSubstr("\"The setting Server\\MaxSeconds (-5) is negative: requests wait at most 60 seconds "
                               "for their turn and a page runs at most 60 seconds.\""));
    EXPECT_EQ(tessaro::test::CountOf(log, "\n"), 1u) << log;
    Hold(1);
    ASSERT_TRUE(begun_.WaitFor(1));
    Hold(1);
    auto answers = Release();
    EXPECT_EQ(CountBusy(answers), 0);
    for (const auto& answer : answers) EXPECT_EQ(answer.body, "released") << answer.body;
    EXPECT_EQ(begun_.Count(), 2u);
    EXPECT_THAT(ServerLog(), Not(HasSubstr("Timed out while waiting for thread semaphore")));
}

}  // namespace
