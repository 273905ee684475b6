// The small texts that have one home in support/: the engine's time stamp literal, HTML
// escaping and the detail of a query used before it ran.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "support/html_escape.h"
#include "support/query_not_executed.h"
#include "support/timestamp_literal.h"

TEST(TimestampLiteral, WritesEveryFieldZeroPadded) {
    // Each field is zero-padded to its width, so month 1 becomes 01 and hour 9 becomes 09, and the
    // literal keeps one fixed shape.
    EXPECT_EQ(FormatTimestampLiteral(2024, 1, 31, 9, 5, 7), "{ts '2024-01-31 09:05:07'}");
    std::tm time{};
    // std::tm counts years from 1900 and months from 0, so tm_year 101 and tm_mon 8 give 2001-09,
    // as the expected text shows.
    time.tm_year = 101;
    time.tm_mon = 8;
    time.tm_mday = 9;
    time.tm_hour = 1;
    time.tm_min = 46;
    time.tm_sec = 40;
    EXPECT_EQ(FormatTimestampLiteral(time), "{ts '2001-09-09 01:46:40'}");
    // The literal written for the current local time must pass the recogniser, which ties the
    // writer and the checker to the same shape.
    EXPECT_TRUE(IsTimestampLiteral(LocalTimestampLiteral(std::time(nullptr))));
}

// Year 100 comes out as 0100, so dates always keep four year digits, and times pad each part to
// two.
TEST(TimestampLiteral, DateAndTimeLiteralsAreTheSameFamily) {
    struct Case {
        std::string written;
        const char* expected;
    } cases[] = {
        {FormatDateLiteral(2024, 1, 31), "{d '2024-01-31'}"},
        {FormatDateLiteral(100, 12, 9), "{d '0100-12-09'}"},
        {FormatTimeLiteral(9, 5, 7), "{t '09:05:07'}"},
        {FormatTimeLiteral(23, 59, 59), "{t '23:59:59'}"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.written, c.expected);
}

TEST(TimestampLiteral, RecognisesOnlyTheEnginesOwnShape) {
    EXPECT_TRUE(IsTimestampLiteral("{ts '2020-01-01 10:00:00'}"));
    // Refused, in order: empty text, missing seconds, an upper-case tag, fractional seconds, a
    // letter where a digit belongs, a date literal and a leading blank.
    for (const char* other : {"", "{ts '2020-01-01 10:00'}", "{TS '2020-01-01 10:00:00'}", "{ts '2020-01-01 10:00:00.5'}",
                              "{ts '2020-0a-01 10:00:00'}", "{d '2020-01-01'}", " {ts '2020-01-01 10:00:00'}"})
        EXPECT_FALSE(IsTimestampLiteral(other)) << other;
}

TEST(HtmlEscape, ReferencesMarkupAndQuotesOptionallyKeepingApostrophes) {
    EXPECT_EQ(HtmlEscape("<a href=\"x\">Tom & Jerry's</a>"),
              "&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&#39;s&lt;/a&gt;");
    // With Keep, only the apostrophe stays raw; <, >, & and the double quote are still turned into
    // references.
    EXPECT_EQ(HtmlEscape("<a href=\"x\">Tom & Jerry's</a>", HtmlApostrophe::Keep),
              "&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry's&lt;/a&gt;");
}

TEST(QueryNotYetExecutedText, NamesTheQueryEscaped) {
    EXPECT_EQ(QueryNotYetExecutedText("ORDERS").Html(),
              "The query named 'ORDERS' has not yet executed. Please define this query in your template file above "
              "the places where you use it");
    // rfind from position 0 returns 0 only when the text starts with the prefix, and the query
    // name's angle brackets must come out escaped there.
    EXPECT_EQ(QueryNotYetExecutedText("<script>").Html().rfind("The query named '&lt;script&gt;' has not", 0), 0u);
}
