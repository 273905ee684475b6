#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "support/registry.h"
#include "engine/server/request_limiter.h"
#include "platform/win32_error.h"
#include "tests/common/text_matchers.h"
#include "tests/common/server_test_home.h"

class RequestLimiterTest : public ServerTestHome {};

// Requests taking turns at one limiter, and the most of them in work at once.
class Turns {
public:
    explicit Turns(RequestLimiter& limiter) : limiter_(limiter) {}
    // One request's turn, in work for hold once it has its permit; false when it had none.
    bool Take(const std::function<bool()>& givenUp = {}, std::chrono::microseconds hold = {}) {
        RequestLimiterGuard guard(&limiter_, givenUp);
        if (!guard.Acquired()) return false;
        const long count = ++now_;
        for (long seen = most_.load(); count > seen && !most_.compare_exchange_weak(seen, count);) {
        }
        if (hold.count() > 0) std::this_thread::sleep_for(hold);
        --now_;
        return true;
    }
    long Most() const { return most_.load(); }

private:
    RequestLimiter& limiter_;
    std::atomic<long> now_{0}, most_{0};
};

TEST_F(RequestLimiterTest, ReadsItsSettingsWithDefaults) {
    auto root = OpenTessaroRootKey();
    CRegistrySettings settings(root.get());
    RequestLimiter defaults(&settings);
    EXPECT_TRUE(defaults.IsEnabled());
    EXPECT_EQ(defaults.GetMaxRequests(), 15);
    EXPECT_EQ(defaults.GetWaitMilliseconds(), 60000);

    SetValue("Server", "LimitRequests", "0");
    RequestLimiter off(&settings);
    EXPECT_FALSE(off.IsEnabled());
    EXPECT_FALSE(off.HasSemaphore());
    for (int i = 0; i < 50; ++i) EXPECT_TRUE(off.Acquire());

    SetValue("Server", "LimitRequests", "1");
    SetValue("Server", "MaxRequests", "-4");
    SetValue("Server", "MaxSeconds", "abc");
    RequestLimiter bounded(&settings);
    EXPECT_EQ(bounded.GetMaxRequests(), 15);
    EXPECT_EQ(bounded.GetWaitMilliseconds(), 0);
    // A maximum no semaphore can have is said, and the default maximum goes on limiting.
    EXPECT_NE(ReadLog().find("Unexpected Windows NT error number 87 occured while attempting to create request "
                             "semaphore. 0 requests were active when the error occurred."),
              std::string::npos)
        << ReadLog();
    EXPECT_TRUE(bounded.IsEnabled());
}

// Every value the settings can hold is taken as it is, but a maximum of no requests and a
// negative wait: those keep the default, each with its line in the server log.
TEST_F(RequestLimiterTest, SettingsOutOfTheUsualRangeAreTakenOrReplacedWithTheirLine) {
    const std::string kSemaphoreLine =
        "\"Unexpected Windows NT error number 87 occured while attempting to create request semaphore. 0 requests were "
        "active when the error occurred.\"\n";
    const std::string kWaitLine =
        "\"The setting Server\\MaxSeconds (-5) is negative: requests wait at most 60 seconds for their turn and a page "
        "runs at most 60 seconds.\"\n";
    struct Case {
        const char* maxRequests;
        const char* maxSeconds;
        long requests;
        long waitMs;
        const char* severity;  // of the one line the limiter writes, when it writes one
        std::string text;
    } const cases[] = {
        {"200000", "100000", 200000, 100000000L, "", ""},
        {"2147483647", "2147483647", 2147483647L, 2147483647000L, "", ""},
        {"99999999999", "0", 2147483647L, 0, "", ""},  // settings are 32-bit numbers
        {"1", "86401", 1, 86401000L, "", ""},
        {"0", "1", 15, 1000, "Error", kSemaphoreLine},
        {"-4", "1", 15, 1000, "Error", kSemaphoreLine},
        {"3", "-5", 3, 60000, "Warning", kWaitLine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.maxRequests) + " / " + c.maxSeconds);
        std::filesystem::remove(home() + "/log/SERVER.LOG");
        SetValue("Server", "MaxRequests", c.maxRequests);
        SetValue("Server", "MaxSeconds", c.maxSeconds);
        auto root = OpenTessaroRootKey();
        CRegistrySettings settings(root.get());
        RequestLimiter limiter(&settings);
        EXPECT_TRUE(limiter.IsEnabled());
        EXPECT_EQ(limiter.GetMaxRequests(), c.requests);
        EXPECT_EQ(limiter.GetWaitMilliseconds(), c.waitMs);
        const std::string log = ReadLog();
        if (c.text.empty()) {
            EXPECT_EQ(log, "");
            continue;
        }
        // One line; its thread, date and time are the log's own.
        EXPECT_EQ(log.rfind("\"" + std::string(c.severity) + "\",\"TID=", 0), 0u) << log;
        EXPECT_TRUE(log.size() > c.text.size() && log.compare(log.size() - c.text.size(), c.text.size(), c.text) == 0)
            << log;
        EXPECT_EQ(tessaro::test::CountOf(log, "\n"), 1u) << log;
    }
}

TEST_F(RequestLimiterTest, TimesOutWithTheWarningAndCountsActiveRequests) {
    RequestLimiter limiter(true, 1, 0);
    {
        RequestLimiterGuard first(&limiter);
        ASSERT_TRUE(first.Acquired());
        EXPECT_EQ(limiter.GetActiveCount(), 1);
        RequestLimiterGuard second(&limiter);
        EXPECT_FALSE(second.Acquired());
    }
    EXPECT_EQ(limiter.GetActiveCount(), 0);
    EXPECT_NE(ReadLog().find("\"Warning\",\"TID="), std::string::npos);
    EXPECT_NE(ReadLog().find("Timed out while waiting for thread semaphore (1 requests are active)"),
              std::string::npos);
    RequestLimiterGuard again(&limiter);
    EXPECT_TRUE(again.Acquired());
}

TEST_F(RequestLimiterTest, ErrorReportKeepsTheLimit) {
    RequestLimiter limiter(true, 2, 1);
    limiter.ReportLimiterError("waiting for request semaphore (WAIT_FAILED)", 6);
    EXPECT_NE(ReadLog().find("Unexpected Windows NT error number 6 occured while waiting for request semaphore "
                             "(WAIT_FAILED). 0 requests were active when the error occurred."),
              std::string::npos);
    // An errno no Windows number describes is told in the system's words.
    limiter.ReportLimiterError("attempting to access registry settings", tessaro::platform::kSystemErrorFlag | EUCLEAN);
    EXPECT_NE(ReadLog().find("Unexpected System error number " + std::to_string(EUCLEAN) +
                             " (Structure needs cleaning) occured while attempting to access registry settings. 0 "
                             "requests were active when the error occurred."),
              std::string::npos);
    EXPECT_TRUE(limiter.IsEnabled());
}

TEST_F(RequestLimiterTest, AWaitGivenUpEndsWithoutAPermitOrTheWarning) {
    RequestLimiter limiter(true, 1, 30);
    ASSERT_TRUE(limiter.Acquire());
    int asked = 0;
    const auto start = std::chrono::steady_clock::now();
    RequestLimiterGuard waiting(&limiter, [&asked] { return ++asked >= 3; });
    EXPECT_FALSE(waiting.Acquired());
    EXPECT_EQ(asked, 3);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(limiter.GetActiveCount(), 1);
    EXPECT_EQ(ReadLog().find("Timed out while waiting"), std::string::npos);
    // A wait that is not given up gets the permit as soon as it is free.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        limiter.Release();
    });
    RequestLimiterGuard next(&limiter, [] { return false; });
    release.join();
    EXPECT_TRUE(next.Acquired());
}

// Permits are taken and given back without the lock while others wait for one under it: never
// more in work than the limit, and every release reaches a waiter (a lost wake-up would leave a
// wait to run out its whole time and fail).
TEST_F(RequestLimiterTest, ManyThreadsTakingAndGivingPermitsNeverPassTheLimitNorMissAWake) {
    constexpr long kLimit = 2;
    RequestLimiter limiter(true, kLimit, 120);
    Turns turns(limiter);
    std::atomic<long> refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i)
                if (!turns.Take()) ++refused;
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(refused.load(), 0);
    EXPECT_LE(turns.Most(), kLimit);
    EXPECT_EQ(limiter.GetActiveCount(), 0);
    EXPECT_EQ(ReadLog().find("Timed out while waiting"), std::string::npos);
}

// A permit given back while a request waits goes to that request, not to one that comes after
// it (which would leave the waiter woken for nothing, or waiting its whole time while later
// requests pass it).
TEST_F(RequestLimiterTest, AReleasedPermitGoesToTheRequestThatWaitedNotToALaterOne) {
    RequestLimiter limiter(true, 1, 30);
    ASSERT_TRUE(limiter.Acquire());
    std::atomic<bool> queued{false}, firstGotIt{false};
    std::thread first([&] {
        bool waited = false;
        firstGotIt = limiter.Acquire([&] { queued = true; return false; }, &waited);
        EXPECT_TRUE(waited);
    });
    // Queued once its first slice has ended and it was asked whether it gives up.
    while (!queued) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    limiter.Release();
    // The later request finds no permit and gives up at its first look; the waiter has it.
    int asked = 0;
    EXPECT_FALSE(limiter.Acquire([&asked] { return ++asked >= 1; }));
    first.join();
    EXPECT_TRUE(firstGotIt);
    EXPECT_EQ(limiter.GetActiveCount(), 1);
    limiter.Release();
    EXPECT_TRUE(limiter.Acquire());
}

// Requests that gave up or ran out their time while queued leave the queue: what they were
// handed as they left goes to the next in line, and no permit is lost or made.
TEST_F(RequestLimiterTest, WaitersLeavingTheQueueLoseNoPermit) {
    constexpr long kLimit = 3;
    RequestLimiter limiter(true, kLimit, 20);
    Turns turns(limiter);
    std::atomic<long> refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 12; ++t)
        threads.emplace_back([&, t] {
            // Every fourth thread gives its wait up at the first look (after a slice of waiting).
            const bool impatient = t % 4 == 0;
            for (int i = 0; i < (impatient ? 10 : 300); ++i)
                if (!turns.Take([impatient] { return impatient; }, std::chrono::microseconds(200)) && !impatient)
                    ++refused;
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_LE(turns.Most(), kLimit);
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(limiter.GetActiveCount(), 0);
    // Every permit is free again: as many as the limit are taken at once without a wait.
    for (long i = 0; i < kLimit; ++i) {
        bool waited = false;
        EXPECT_TRUE(limiter.Acquire({}, &waited));
        EXPECT_FALSE(waited);
    }
    EXPECT_FALSE(limiter.Acquire([] { return true; }));
}
