#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "support/log_repeats.h"

namespace {

// A complaint is written the first few times within the window, only counted after that, and
// written with the count of its repeats the first time after the window; each log and each
// complaint keeps its own count.
TEST(LogRepeats, RepeatsPastAFewWithinTheWindowAreCountedAndTheCountWrittenAfter) {
    std::int64_t now = 1000;
    CLogRepeats repeats([&] { return now; });
    for (unsigned i = 0; i < kLogRepeatsWritten; ++i) EXPECT_EQ(repeats.Pass("A.LOG", "dropped"), 0u) << i;
    for (int i = 0; i < 41; ++i) {
        now += 200;
        EXPECT_EQ(repeats.Pass("A.LOG", "dropped"), std::nullopt) << i;
    }
    EXPECT_EQ(repeats.Pass("B.LOG", "dropped"), 0u);
    EXPECT_EQ(repeats.Pass("A.LOG", "other"), 0u);
    now = 1000 + kLogRepeatWindowMs;
    EXPECT_EQ(repeats.Pass("A.LOG", "dropped"), 41u);
    for (unsigned i = 1; i < kLogRepeatsWritten; ++i) EXPECT_EQ(repeats.Pass("A.LOG", "dropped"), 0u) << i;
    EXPECT_EQ(repeats.Pass("A.LOG", "dropped"), std::nullopt);
    now += kLogRepeatWindowMs;
    EXPECT_EQ(repeats.Pass("A.LOG", "dropped"), 1u);
    now += kLogRepeatWindowMs;
    EXPECT_EQ(repeats.Pass("A.LOG", "dropped"), 0u);

    EXPECT_EQ(WithRepeatCount("x", 0), "x");
    EXPECT_EQ(WithRepeatCount("x", 1), "x (repeated 1 time)");
    EXPECT_EQ(WithRepeatCount("x", 41), "x (repeated 41 times)");
}

// Complaints that all differ (each with a stranger's value) are remembered up to a bound: the
// table stays small, and a complaint forgotten is written again.
TEST(LogRepeats, TheTableKeepsABoundedNumberOfComplaints) {
    std::int64_t now = 0;
    CLogRepeats repeats([&] { return now; });
    for (unsigned i = 0; i <= kLogRepeatsWritten; ++i) repeats.Pass("A.LOG", "first");
    EXPECT_EQ(repeats.Pass("A.LOG", "first"), std::nullopt);
    for (std::size_t i = 0; i < kLogRepeatsKept; ++i) {
        ++now;
        EXPECT_EQ(repeats.Pass("A.LOG", "value " + std::to_string(i)), 0u);
    }
    EXPECT_EQ(repeats.Pass("A.LOG", "first"), 0u);  // forgotten: written again, its count lost
    const std::string last = "value " + std::to_string(kLogRepeatsKept - 1);
    for (unsigned i = 1; i < kLogRepeatsWritten; ++i) EXPECT_EQ(repeats.Pass("A.LOG", last), 0u);
    EXPECT_EQ(repeats.Pass("A.LOG", last), std::nullopt);
}

}  // namespace
