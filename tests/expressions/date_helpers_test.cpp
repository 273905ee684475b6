// Date values and the date helpers: fields and rounding, the ODBC forms, month steps,
// part counts, masks and the name tests.
#include <gtest/gtest.h>

#include "engine/expressions/date_helpers.h"
#include "engine/expressions/date_value.h"
#include "tests/expressions/expression_test_support.h"

namespace {

using exprtest::Catch;

// Builds a serial date from calendar fields through MakeDateValue. A refused combination fails the
// calling test, with the date in the message, and the function then returns whatever MakeDateValue
// left in v.
double Date(int y, int m, int d, int h = 0, int mi = 0, int s = 0) {
    double v = 0;
    EXPECT_TRUE(MakeDateValue(y, m, d, h, mi, s, v)) << y << "-" << m << "-" << d;
    return v;
}

TEST(DateValue, OdbcForms) {
    // Serial 35000.75 is day 35000 plus three quarters of a day, so the time part reads 18:00:00
    // in all three forms.
    EXPECT_EQ(FormatODBCTimestamp(35000.75), "{ts '1995-10-28 18:00:00'}");
    EXPECT_EQ(FormatODBCDate(35000.75), "{d '1995-10-28'}");
    EXPECT_EQ(FormatODBCTime(35000.75), "{t '18:00:00'}");
    EXPECT_EQ(FormatODBCTimestamp(36556.5), "{ts '2000-01-31 12:00:00'}");
    // Serial 0 is the calendar's origin, 30 December 1899 at midnight.
    EXPECT_EQ(FormatODBCTimestamp(0.0), "{ts '1899-12-30 00:00:00'}");
    // For a negative serial the whole part picks the day and the fraction is read forward from
    // that day's midnight: -1.25 is day -1, 29 December, plus 0.25 of a day, which is 06:00.
    EXPECT_EQ(FormatODBCTimestamp(-1.25), "{ts '1899-12-29 06:00:00'}");
    // 86399.6 seconds into the day is 23:59:59.6, which rounds to the nearest whole second and so
    // carries into 2 January.
    const double almostMidnight = Date(2000, 1, 1) + (86399.6 / 86400.0);
    EXPECT_EQ(FormatODBCTimestamp(almostMidnight), "{ts '2000-01-02 00:00:00'}");
    // Before 1900 the fraction runs against the sign; 23:59:59.6 still rounds into the next day.
    EXPECT_EQ(FormatODBCTimestamp(-1.0 - (86399.6 / 86400.0)), "{ts '1899-12-30 00:00:00'}");
}

// The years 100 to 9999 with both end days whole, to the last second of 31 December 9999.
TEST(DateValue, BothEndDaysAreWhole) {
    // Each row pairs a serial with the stamp it must format to. An empty stamp also means
    // IsDateInRange must report false for that serial.
    const struct {
        double value;
        const char* stamp;  // empty: out of range
    } cases[] = {
        {-657434.0, "{ts '0100-01-01 00:00:00'}"},
        {-657434.5, "{ts '0100-01-01 12:00:00'}"},
        {-657434.0 - 86399.0 / 86400.0, "{ts '0100-01-01 23:59:59'}"},
        {-657435.0, ""},
        {-657434.0 - 86399.6 / 86400.0, "{ts '0100-01-02 00:00:00'}"},
        {2958465.0, "{ts '9999-12-31 00:00:00'}"},
        {2958465.5, "{ts '9999-12-31 12:00:00'}"},
        {2958465.0 + 86399.0 / 86400.0, "{ts '9999-12-31 23:59:59'}"},
        {2958465.0 + 86399.4 / 86400.0, "{ts '9999-12-31 23:59:59'}"},
        {2958465.0 + 86399.6 / 86400.0, ""},  // the nearest second is in the year 10000
        {2958466.0, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatODBCTimestamp(c.value), c.stamp) << c.value;
        // The range test and the formatter must agree: a stamp exists exactly when the value is in
        // range.
        EXPECT_EQ(IsDateInRange(c.value), *c.stamp != '\0') << c.value;
    }
    // The builder lands on the same serials the table uses for the last second of each end day, on
    // either side of the origin.
    EXPECT_DOUBLE_EQ(Date(9999, 12, 31, 23, 59, 59), 2958465.0 + 86399.0 / 86400.0);
    EXPECT_DOUBLE_EQ(Date(100, 1, 1, 23, 59, 59), -657434.0 - 86399.0 / 86400.0);
    DateFields f;
    ASSERT_TRUE(SplitDateValue(Date(9999, 12, 31, 23, 59, 59), f));
    // DateFields numbers weekdays so that Friday is 6, whereas CSystemTime in the last test gives
    // Saturday 6.
    EXPECT_EQ(f.dayOfWeek, 6);  // a Friday
    EXPECT_EQ(f.dayOfYear, 365);
    double v = 0;
    // Years outside 100 to 9999 are refused by the builder, even at the edge second of either end.
    EXPECT_FALSE(MakeDateValue(10000, 1, 1, 0, 0, 0, v));
    EXPECT_FALSE(MakeDateValue(99, 12, 31, 23, 59, 59, v));
    // The parser accepts the end seconds both in ISO form and in the month/day/year form with an
    // AM/PM marker.
    for (const char* text : {"9999-12-31 23:59:59", "0100-01-01 00:00:00", "12/31/9999 11:59:59 PM"})
        EXPECT_TRUE(ParseDateValue(text, v)) << text;
    ASSERT_TRUE(ParseDateValue("9999-12-31 23:59:59", v));
    EXPECT_EQ(FormatODBCTimestamp(v), "{ts '9999-12-31 23:59:59'}");
    // A second past either end leaves the range, on the linear line as everywhere.
    double r = 0;
    // AddDateSpan adds on the linear line and returns false when one second moves past 9999-12-31
    // 23:59:59 or before 0100-01-01 00:00:00.
    EXPECT_FALSE(AddDateSpan(Date(9999, 12, 31, 23, 59, 59), 1.0 / 86400, r));
    EXPECT_FALSE(AddDateSpan(Date(100, 1, 1), -1.0 / 86400, r));
    ASSERT_TRUE(AddDateSpan(Date(9999, 12, 31), 86399.0 / 86400, r));
    EXPECT_EQ(FormatODBCTimestamp(r), "{ts '9999-12-31 23:59:59'}");
    // Date(100,1,2) is -657433. One second back on the linear line is -657434 + 86399/86400 there,
    // which maps back to serial -657434 - 86399/86400, that is 0100-01-01 23:59:59.
    ASSERT_TRUE(AddDateSpan(Date(100, 1, 2), -1.0 / 86400, r));
    EXPECT_EQ(FormatODBCTimestamp(r), "{ts '0100-01-01 23:59:59'}");
}

TEST(DateValue, FieldsAndLinearLine) {
    DateFields f;
    ASSERT_TRUE(SplitDateValue(Date(1996, 2, 29, 13, 5, 9), f));
    EXPECT_EQ(f.year, 1996);
    EXPECT_EQ(f.month, 2);
    EXPECT_EQ(f.day, 29);
    EXPECT_EQ(f.hour, 13);
    EXPECT_EQ(f.minute, 5);
    EXPECT_EQ(f.second, 9);
    EXPECT_EQ(f.dayOfWeek, 5);  // a Thursday
    EXPECT_EQ(f.dayOfYear, 60);
    // 3e6 lies past the 9999 end, so the split fails and marks the fields with year -1.
    EXPECT_FALSE(SplitDateValue(3e6, f));
    EXPECT_EQ(f.year, -1);
    // DateToLinear keeps the day and counts the fraction forward: -1.25 becomes -1 + 0.25 = -0.75,
    // and LinearToDate maps it back.
    EXPECT_DOUBLE_EQ(DateToLinear(-1.25), -0.75);
    EXPECT_DOUBLE_EQ(LinearToDate(-0.75), -1.25);
    double r = 0;
    // Adding one day to -1.25 on the linear line gives -0.75 + 1 = 0.25. That value is positive,
    // so it is also serial 0.25, which is 1899-12-30 06:00.
    ASSERT_TRUE(AddDateSpan(-1.25, 1.0, r));
    EXPECT_DOUBLE_EQ(r, 0.25);
    EXPECT_DOUBLE_EQ(Date(1899, 12, 29, 6), -1.25);
}

TEST(DateValue, TextToDateThroughTheSharedParser) {
    struct Case {
        const char* text;
        const char* stamp;
    };
    const Case cases[] = {{"1995-10-28 18:00:00", "{ts '1995-10-28 18:00:00'}"},
                          {"1995-10-28", "{ts '1995-10-28 00:00:00'}"},
                          {"18:00:00", "{ts '1899-12-30 18:00:00'}"},
                          {"4/22/95", "{ts '1995-04-22 00:00:00'}"},
                          {"March 4, 1997", "{ts '1997-03-04 00:00:00'}"}};
    for (const Case& c : cases) {
        double v = -1;
        // Every general form parses, and a time with no date lands on the origin day.
        ASSERT_TRUE(TryParseDate(c.text, v)) << c.text;
        EXPECT_EQ(FormatODBCTimestamp(v), c.stamp) << c.text;
    }
    // Every date the language turns into text is an ODBC literal: TryParseDate reads them as
    // the language's own date conversion does, while TextToDate takes the general forms only.
    const Case literals[] = {{"{ts '2070-01-01 10:30:00'}", "{ts '2070-01-01 10:30:00'}"},
                             {"{d '2070-01-01'}", "{ts '2070-01-01 00:00:00'}"},
                             {"{t '18:00:00'}", "{ts '1899-12-30 18:00:00'}"},
                             {"{TS '1995-10-28 18:00:00'}", "{ts '1995-10-28 18:00:00'}"}};
    for (const Case& c : literals) {
        double v = -1;
        ASSERT_TRUE(TryParseDate(c.text, v)) << c.text;
        EXPECT_EQ(FormatODBCTimestamp(v), c.stamp) << c.text;
        // ParseDateValue refuses the brace form that TryParseDate has just accepted.
        EXPECT_FALSE(ParseDateValue(c.text, v)) << c.text;
    }
    double untouched = 42;
    // For each refused text (a wrong literal prefix, a literal that holds no date, a bare integer
    // or a word) TryParseDate leaves its output as it was, as the check after these calls
    // confirms.
    EXPECT_FALSE(TryParseDate("{x '2070-01-01'}", untouched));
    EXPECT_FALSE(TryParseDate("{d '5'}", untouched));
    EXPECT_FALSE(TryParseDate("5", untouched)) << "a plain integer is no date";
    EXPECT_FALSE(TryParseDate("xyz", untouched));
    EXPECT_EQ(untouched, 42);
    // Unlike TryParseDate, TextToDate reports failure by throwing, with code 0x4011 and the
    // refused text in the message.
    const auto f = Catch([] {
        double v;
        TextToDate("xyz", v);
    });
    EXPECT_EQ(f.code, 0x4011u);
    EXPECT_EQ(f.text, "Cannot convert xyz to a date");
}

TEST(DateHelpers, PartSpecifiers) {
    // Part names are matched without regard to case.
    for (const char* ok : {"YYYY", "yyyy", "Ww", "d", "h", "M", "n", "q", "s", "W", "y"})
        EXPECT_TRUE(IsDatePartSpecifier(ok)) << ok;
    // IsDatePartSpecifier rejects "yy" and "wk", yet DatePartCode below still maps them, to 0 and
    // 6.
    for (const char* bad : {"yy", "yyy", "", "x", "dd", "wk"}) EXPECT_FALSE(IsDatePartSpecifier(bad)) << bad;
    EXPECT_EQ(DatePartCode("yy"), 0);
    EXPECT_EQ(DatePartCode("wk"), 6);
    EXPECT_EQ(DatePartCode("ww"), 3);
    EXPECT_EQ(DatePartCode("y"), 5);
    EXPECT_EQ(DatePartCode("N"), 8);
    // An unknown name throws from DatePartCode with code 0 and an empty text.
    const auto f = Catch([] { DatePartCode("x"); });
    EXPECT_TRUE(f.thrown);
    EXPECT_EQ(f.code, 0u);
    EXPECT_EQ(f.text, "");
}

TEST(DateHelpers, MonthSteps) {
    // The step clamps to the end of the target month. 31 January 1996 plus one month is 29
    // February, 29 days later; 31 March minus one month is also 29 February, 31 days earlier.
    EXPECT_DOUBLE_EQ(AddMonthsSpan(1, Date(1996, 1, 31)), 29.0);
    EXPECT_DOUBLE_EQ(AddMonthsSpan(-1, Date(1996, 3, 31)), -31.0);
    double r = 0;
    ASSERT_TRUE(AddDateSpan(Date(1996, 1, 15), AddMonthsSpan(-13, Date(1996, 1, 15)), r));
    EXPECT_EQ(FormatODBCDate(r), "{d '1994-12-15'}");
    const double morning = Date(1996, 1, 31, 10);
    ASSERT_TRUE(AddDateSpan(morning, AddMonthsSpan(1, morning), r));
    EXPECT_EQ(FormatODBCTimestamp(r), "{ts '1996-02-29 10:00:00'}");
    // Kind 3, which DatePartCode gives for "ww", steps in 7-day units, so -2 gives -14 days. Kind
    // 7 gives half a day for 12, so it steps in hours.
    EXPECT_DOUBLE_EQ(DateAddSpan(3, -2, Date(2000, 1, 1)), -14.0);
    EXPECT_DOUBLE_EQ(DateAddSpan(2, 0, Date(2000, 1, 1)), 0.0);
    EXPECT_DOUBLE_EQ(DateAddSpan(7, 12, Date(2000, 1, 1)), 0.5);
    // A step past the year 9999 (or before 100) is counted all the same: the sum leaves the
    // valid range, for DateAdd to report in its own words.
    const double far = AddMonthsSpan(12 * 9000, 36526.0);
    // The span is 9000 years of 365 days plus the 2183 leap days they contain. It is counted even
    // though the end lies past 9999.
    EXPECT_DOUBLE_EQ(far, 9000 * 365.0 + 2183);  // 2183 leap days
    EXPECT_FALSE(AddDateSpan(36526.0, far, r));
    EXPECT_FALSE(AddDateSpan(Date(100, 6, 1), AddMonthsSpan(-12, Date(100, 6, 1)), r));
    // The start, 9999-12-31, is in range, so its 31-day step is given even though the sum is not.
    EXPECT_DOUBLE_EQ(AddMonthsSpan(1, Date(9999, 12, 31)), 31.0);
    // Only a date out of range has no step.
    const auto f = Catch([] { AddMonthsSpan(1, 3000000.0); });
    EXPECT_EQ(f.code, 0x4012u);
    EXPECT_EQ(f.text, "Attempt to perform an invalid date operation");
}

TEST(DateHelpers, MonthsBetween) {
    // The count is two months although 30 March is a day short of the 31st. Swapping the ends
    // negates the count.
    EXPECT_EQ(MonthsBetween(Date(1996, 1, 31), Date(1996, 3, 30)), 2);
    EXPECT_EQ(MonthsBetween(Date(1996, 3, 30), Date(1996, 1, 31)), -2);
    EXPECT_EQ(MonthsBetween(Date(1996, 1, 31), Date(1996, 1, 31)), 0);
    EXPECT_EQ(MonthsBetween(Date(1990, 5, 1), Date(2000, 5, 1)), 120);
    EXPECT_EQ(MonthsBetween(Date(1880, 1, 1), Date(1880, 3, 1)), 2) << "dates before 1899 on the linear line";
}

TEST(DateHelpers, DiffCounts) {
    // From a to b is 23 hours 59 minutes: no whole day, 23 whole hours and 1439 whole minutes.
    const double a = Date(1996, 1, 1, 10), b = Date(1996, 1, 2, 9, 59);
    EXPECT_EQ(DateDiffCount(4, a, b), 0);
    EXPECT_EQ(DateDiffCount(7, a, b), 23);
    EXPECT_EQ(DateDiffCount(8, a, b), 1439);
    // Rounded to whole seconds before dividing: 23:00 to 01:00 is two hours.
    const double late = Date(2000, 1, 1, 23), early = Date(2000, 1, 2, 1);
    EXPECT_EQ(DateDiffCount(7, late, early), 2);
    EXPECT_EQ(DateDiffCount(8, late, early), 120);
    EXPECT_EQ(DateDiffCount(9, late, early), 7200);
    EXPECT_EQ(DateDiffCount(7, early, late), -2);
    // Before 30 December 1899 within one day: 29 Dec 06:00 to 29 Dec 12:00.
    EXPECT_EQ(DateDiffCount(7, -1.25, -1.5), 6);
    EXPECT_EQ(DateDiffCount(0, Date(1990, 5, 1), Date(2000, 5, 1)), 10);
    EXPECT_EQ(DateDiffCount(1, Date(1990, 5, 1), Date(1991, 5, 1)), 4);
    const double saturday = Date(2000, 1, 1);  // a Saturday
    // Kind 3 gives 0 from a Saturday to the next Saturday, but 1 once the end reaches the Sunday
    // after it. Kind 6 gives 2 for 15 days.
    EXPECT_EQ(DateDiffCount(3, saturday, saturday + 7), 0);
    EXPECT_EQ(DateDiffCount(3, saturday, saturday + 8), 1);
    EXPECT_EQ(DateDiffCount(3, saturday + 1, saturday + 8), 1);
    EXPECT_EQ(DateDiffCount(3, saturday + 8, saturday), -1);
    EXPECT_EQ(DateDiffCount(6, saturday, saturday + 15), 2);
    // From 0100-01-01 to 9999-12-31 is 3615899 days, about 3.1e11 seconds. That is far above the
    // 2147483647 a 32-bit count can hold.
    const auto f = Catch([] { DateDiffCount(9, -657434.0, 2958465.0); });
    EXPECT_EQ(f.code, 0x4012u) << "seconds across 8000 years do not fit 32 bits";
}

TEST(DateHelpers, Masks) {
    // "mm" becomes month "MM", and characters that are no date part are quoted, so the comma
    // becomes "','".
    EXPECT_EQ(ConvertDateMask("mmm dd, yyyy"), "MMM dd',' yyyy");
    EXPECT_EQ(ConvertDateMask("yyyy-mm-dd"), "yyyy'-'MM'-'dd");
    // In a date mask "h" is no part, so it becomes quoted text, while the mask's own quoted 'at'
    // is kept.
    EXPECT_EQ(ConvertDateMask("'at' h"), "'at' 'h'");
    EXPECT_EQ(ConvertDateMask("DD/YY"), "dd'/'yy");
    EXPECT_EQ(ConvertDateMask(""), "");
    // All of "hh:nn" forms one quoted run, since none of its characters is a date part.
    EXPECT_EQ(ConvertDateMask("hh:nn"), "'hh:nn'");
    EXPECT_EQ(ConvertDateMask("d 'o''clock'"), "d 'o''clock'");
    // A literal the converter quotes next to one the mask quotes joins the same run.
    EXPECT_EQ(ConvertDateMask("dd':'-mm"), "dd':-'MM");
    EXPECT_EQ(ConvertDateMask("h'x'"), "'hx'");
    EXPECT_EQ(ConvertDateMask("''h''"), "'''h'''");
    // In a time mask "MM" becomes minutes "mm" and "SS" becomes seconds "ss", while "d" is not a
    // time part and is quoted.
    EXPECT_EQ(ConvertTimeMask("HH:MM:SS"), "HH':'mm':'ss");
    EXPECT_EQ(ConvertTimeMask("h:mm tt"), "h':'mm tt");
    EXPECT_EQ(ConvertTimeMask("d"), "'d'");
    // A quote that is never closed throws 0x400F.
    const auto f = Catch([] { ConvertDateMask("'open"); });
    EXPECT_EQ(f.code, 0x400Fu);
    EXPECT_EQ(f.text, "Invalid format mask");
}

TEST(DateHelpers, NamesAndBraces) {
    // A name starts with a letter, each dotted segment starts with a letter, and a trailing dot is
    // allowed. An empty segment, a start with a digit or underscore, a hyphen or a space is
    // refused.
    for (const char* ok : {"a", "Form.Name_1", "a.", "x1.y2_"}) EXPECT_TRUE(IsValidVariableName(ok)) << ok;
    for (const char* bad : {"", "1a", "_a", ".a", "a..b", "a.1", "a-b", "a b"})
        EXPECT_FALSE(IsValidVariableName(bad)) << bad;
    // Leading white space, including tab and newline, is skipped before the brace is looked for;
    // any other first character, or empty text, gives false.
    EXPECT_TRUE(BeginsWithBrace("  {d '1998-01-01'}"));
    EXPECT_TRUE(BeginsWithBrace("\t\n{"));
    EXPECT_FALSE(BeginsWithBrace("x{"));
    EXPECT_FALSE(BeginsWithBrace(""));
}

TEST(DateHelpers, SystemTime) {
    CSystemTime t;
    // CSystemTime numbers weekdays so that Saturday 2000-01-01 is 6, and milliseconds stay 0 for a
    // whole-second value.
    DateToSystemTime(Date(2000, 1, 1, 12, 30, 15), t);
    EXPECT_EQ(t.wYear, 2000);
    EXPECT_EQ(t.wMonth, 1);
    EXPECT_EQ(t.wDay, 1);
    EXPECT_EQ(t.wDayOfWeek, 6);  // Saturday
    EXPECT_EQ(t.wHour, 12);
    EXPECT_EQ(t.wMinute, 30);
    EXPECT_EQ(t.wSecond, 15);
    EXPECT_EQ(t.wMilliseconds, 0);
}

}  // namespace
