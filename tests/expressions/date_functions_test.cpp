// The date family: fields, names, calendar facts, arithmetic by part (also before
// 30 December 1899), the constructors and their exact messages. Serial numbers were
// checked with Python's datetime (days since 1899-12-30).
#include <gtest/gtest.h>

#include <limits>

#include "tests/expressions/function_test_support.h"

namespace {

using exprtest::Eval;
using exprtest::ExpectFunctionError;
using exprtest::ExpectNonFiniteRefused;
using exprtest::FunctionErrorCase;
using exprtest::NonFiniteCase;
using exprtest::ValueRow;

// Each row is an expression and the exact text its value prints as: numbers without trailing zeros
// (0.5, 35489.4375), dates as {ts 'YYYY-MM-DD HH:MM:SS'} with a four-digit year such as 0100, and
// booleans as YES or NO. The three instantiations below share this fixture, so gtest prefixes the
// test names with Fields, Arithmetic and Constructors. DateCompare works to the second:
// CreateDate(2000,1,1) and the serial 36526 compare equal, while one second later compares as 1.
class DateValues : public ::testing::TestWithParam<ValueRow> {};

// Compares Eval's printed result with the row's text as strings, so the form counts as much as the
// value; the expression is streamed with a failure so the failing row can be found among the
// instances.
TEST_P(DateValues, Text) {
    EXPECT_EQ(Eval(GetParam().expression), GetParam().text) << GetParam().expression;
}

// Weekdays count from Sunday as 1, so 4 July 2005, a Monday, gives 2, and DatePart('w') of 7
// January 1996, a Sunday, gives 1. Day of year adds whole months: 15 March 1996 is 31 + 29 + 15 =
// 75, and FirstDayOfMonth of that March is 61 but 60 in 1997, which has no 29 February. 1900 has
// 365 days and a 28-day February while 2000 is a leap year; IsLeapYear(96) answers YES as well.
// 9999 has no 29 February, so its December starts on day 335.
INSTANTIATE_TEST_SUITE_P(
    Fields, DateValues,
    ::testing::Values(
        ValueRow{"Year(CreateDateTime(2005,7,4,9,3,7))", "2005"},
        ValueRow{"Month(CreateDateTime(2005,7,4,9,3,7))", "7"}, ValueRow{"Day(CreateDateTime(2005,7,4,9,3,7))", "4"},
        ValueRow{"Hour(CreateDateTime(2005,7,4,9,3,7))", "9"}, ValueRow{"Minute(CreateDateTime(2005,7,4,9,3,7))", "3"},
        ValueRow{"Second(CreateDateTime(2005,7,4,9,3,7))", "7"}, ValueRow{"DayOfWeek(CreateDate(2005,7,4))", "2"},
        ValueRow{"DayOfYear(CreateDate(2005,7,4))", "185"}, ValueRow{"Quarter(CreateDate(2005,10,1))", "4"},
        ValueRow{"Quarter(CreateDate(2005,10,31))", "4"}, ValueRow{"Quarter(CreateDate(2005,3,31))", "1"},
        ValueRow{"Week(CreateDate(1996,1,1))", "1"}, ValueRow{"Week(CreateDate(1996,1,8))", "2"},
        ValueRow{"Week(CreateDate(1996,12,31))", "53"}, ValueRow{"Week(CreateDate(1996,3,15))", "11"},
        ValueRow{"DatePart('ww', CreateDate(1996,3,15))", "3"}, ValueRow{"DatePart('w', CreateDate(1996,1,7))", "1"},
        ValueRow{"DatePart('yyyy', CreateDate(1996,3,15))", "1996"},
        ValueRow{"DatePart('q', CreateDate(1996,3,15))", "1"}, ValueRow{"DatePart('y', CreateDate(1996,3,15))", "75"},
        ValueRow{"DatePart('n', CreateDateTime(2005,7,4,9,3,7))", "3"},
        ValueRow{"DatePart('S', CreateDateTime(2005,7,4,9,3,7))", "7"}, ValueRow{"DayOfWeekAsString(1)", "Sunday"},
        ValueRow{"DayOfWeekAsString(7)", "Saturday"}, ValueRow{"MonthAsString(12)", "December"},
        ValueRow{"MonthAsString(1)", "January"}, ValueRow{"DaysInYear(CreateDate(1996,5,1))", "366"},
        ValueRow{"DaysInYear(CreateDate(1900,5,1))", "365"}, ValueRow{"DaysInMonth(CreateDate(1900,2,10))", "28"},
        ValueRow{"DaysInMonth(CreateDate(2000,2,10))", "29"}, ValueRow{"FirstDayOfMonth(CreateDate(1996,3,15))", "61"},
        ValueRow{"FirstDayOfMonth(CreateDate(1997,3,15))", "60"},
        ValueRow{"FirstDayOfMonth(CreateDate(1997,1,15))", "1"}, ValueRow{"IsLeapYear(96)", "YES"},
        ValueRow{"IsLeapYear(1900)", "NO"}, ValueRow{"IsLeapYear(2000)", "YES"},
        // Out of the valid range every field reader answers -1.
        ValueRow{"Year(10000000)", "-1"}, ValueRow{"Month(10000000)", "-1"}, ValueRow{"Quarter(10000000)", "-1"},
        ValueRow{"Week(10000000)", "-1"}, ValueRow{"DaysInMonth(10000000)", "-1"},
        ValueRow{"DatePart('m', 10000000)", "-1"},
        // Also where the value is computed from the fields (the formulas would give 1 or
        // read a month -1 as the calendar's): no field of an out-of-range date is made up.
        ValueRow{"DaysInYear(-700000)", "-1"}, ValueRow{"FirstDayOfMonth(10000000)", "-1"},
        ValueRow{"DatePart('q', 10000000)", "-1"}, ValueRow{"DatePart('ww', -700000)", "-1"},
        ValueRow{"DateCompare(CreateDate(2000,1,1), CreateDateTime(2000,1,1,0,0,1))", "-1"},
        ValueRow{"DateCompare(CreateDateTime(2000,1,1,0,0,1), CreateDate(2000,1,1))", "1"},
        ValueRow{"DateCompare(CreateDate(2000,1,1), 36526)", "0"},
        // Before 1900 the order within a day is the clock's (-1.25 is 06:00, -1.5 is 12:00).
        ValueRow{"DateCompare(CreateDateTime(1899,12,29,6,0,0), CreateDateTime(1899,12,29,12,0,0))", "-1"},
        ValueRow{"DateCompare(-1.25, -1.5)", "-1"}, ValueRow{"Year(Now()) GT 2000", "YES"},
        // Both end days of the calendar are whole, to 31 December 9999 23:59:59.
        ValueRow{"Year(CreateDateTime(9999,12,31,23,59,59))", "9999"},
        ValueRow{"Month(CreateDateTime(9999,12,31,23,59,59))", "12"},
        ValueRow{"Day(CreateDateTime(9999,12,31,23,59,59))", "31"},
        ValueRow{"Hour(CreateDateTime(9999,12,31,23,59,59))", "23"},
        ValueRow{"Minute(CreateDateTime(9999,12,31,23,59,59))", "59"},
        ValueRow{"Second(CreateDateTime(9999,12,31,23,59,59))", "59"},
        ValueRow{"DayOfWeek(CreateDateTime(9999,12,31,23,59,59))", "6"},
        ValueRow{"DayOfYear(CreateDateTime(9999,12,31,23,59,59))", "365"},
        ValueRow{"Quarter(CreateDateTime(9999,12,31,23,59,59))", "4"},
        ValueRow{"Week(CreateDateTime(9999,12,31,23,59,59))", "53"},
        ValueRow{"DaysInMonth(CreateDateTime(9999,12,31,23,59,59))", "31"},
        ValueRow{"DaysInYear(CreateDateTime(9999,12,31,23,59,59))", "365"},
        ValueRow{"FirstDayOfMonth(CreateDateTime(9999,12,31,23,59,59))", "335"},
        ValueRow{"DatePart('s', '9999-12-31 23:59:59')", "59"},
        ValueRow{"Year(CreateDateTime(100,1,1,23,59,59))", "100"},
        ValueRow{"Hour(CreateDateTime(100,1,1,23,59,59))", "23"},
        ValueRow{"Second(CreateDateTime(100,1,1,23,59,59))", "59"},
        ValueRow{"DayOfWeek(CreateDateTime(100,1,1,0,0,0))", "6"},
        ValueRow{"DayOfYear(CreateDateTime(100,1,1,23,59,59))", "1"},
        ValueRow{"DateCompare(CreateDateTime(9999,12,31,23,59,59), CreateDate(9999,12,31))", "1"},
        ValueRow{"DateCompare(CreateDateTime(100,1,1,23,59,59), CreateDateTime(100,1,1,12,0,0))", "1"}));

// Month, quarter and year steps keep the day where the target month has it and otherwise take that
// month's last day: 31 January plus a month is 28 February 1997, and 29 February 1996 plus a year
// is 28 February 1997. DateDiff counts whole units toward zero, so 18 hours is 0 days in either
// direction but 18 or -18 hours; 31 January to 30 March counts 2 months though the 31st is not
// reached. From 23:00 on 28 December to 01:00 on 30 December 1899 is 26 hours, 1560 minutes.
// Across the whole calendar the day count is 2958465 - (-657434) = 3615899.
INSTANTIATE_TEST_SUITE_P(
    Arithmetic, DateValues,
    ::testing::Values(
        ValueRow{"DateAdd('m', 1, CreateDateTime(1997,1,31,10,30,0))", "{ts '1997-02-28 10:30:00'}"},
        ValueRow{"DateAdd('yyyy', 1, CreateDate(1996,2,29))", "{ts '1997-02-28 00:00:00'}"},
        ValueRow{"DateAdd('q', -1, CreateDate(1996,5,31))", "{ts '1996-02-29 00:00:00'}"},
        ValueRow{"DateAdd('h', 25, CreateDateTime(2000,1,1,8,0,0))", "{ts '2000-01-02 09:00:00'}"},
        ValueRow{"DateAdd('w', 1, CreateDate(2000,1,1))", "{ts '2000-01-02 00:00:00'}"},
        ValueRow{"DateAdd('y', 1, CreateDate(2000,1,1))", "{ts '2000-01-02 00:00:00'}"},
        ValueRow{"DateAdd('ww', -1, CreateDate(2000,1,1))", "{ts '1999-12-25 00:00:00'}"},
        ValueRow{"DateAdd('n', -90, CreateDate(2000,1,1))", "{ts '1999-12-31 22:30:00'}"},
        ValueRow{"DateAdd('s', 59, CreateDate(2000,1,1))", "{ts '2000-01-01 00:00:59'}"},
        // Before 30 December 1899 the arithmetic runs on the linear time line.
        ValueRow{"DateAdd('h', 1, CreateDateTime(1899,12,29,6,0,0))", "{ts '1899-12-29 07:00:00'}"},
        ValueRow{"DateAdd('h', 20, CreateDateTime(1899,12,29,6,0,0))", "{ts '1899-12-30 02:00:00'}"},
        ValueRow{"DateAdd('d', -1, CreateDateTime(1899,12,30,6,0,0))", "{ts '1899-12-29 06:00:00'}"},
        ValueRow{"DateDiff('h', CreateDateTime(1899,12,29,6,0,0), CreateDateTime(1899,12,29,12,0,0))", "6"},
        ValueRow{"DateDiff('n', CreateDateTime(1899,12,28,23,0,0), CreateDateTime(1899,12,30,1,0,0))", "1560"},
        ValueRow{"DateDiff('d', CreateDate(1800,1,1), CreateDate(1800,3,1))", "59"},
        ValueRow{"DateDiff('d', CreateDate(2024,1,1), CreateDate(2024,3,1))", "60"},
        ValueRow{"DateDiff('d', CreateDateTime(1996,1,1,12,0,0), CreateDateTime(1996,1,2,6,0,0))", "0"},
        ValueRow{"DateDiff('h', CreateDateTime(1996,1,1,12,0,0), CreateDateTime(1996,1,2,6,0,0))", "18"},
        ValueRow{"DateDiff('d', CreateDateTime(1996,1,2,6,0,0), CreateDateTime(1996,1,1,12,0,0))", "0"},
        ValueRow{"DateDiff('h', CreateDateTime(1996,1,2,6,0,0), CreateDateTime(1996,1,1,12,0,0))", "-18"},
        ValueRow{"DateDiff('m', CreateDate(1996,1,31), CreateDate(1996,3,30))", "2"},
        ValueRow{"DateDiff('yyyy', CreateDate(1996,1,1), CreateDate(1996,12,31))", "0"},
        ValueRow{"DateDiff('ww', CreateDate(1996,1,6), CreateDate(1996,1,13))", "0"},
        ValueRow{"DateDiff('w', CreateDate(1996,1,6), CreateDate(1996,1,13))", "1"},
        // Days and weeks are counted, like hours, on the span rounded to the second, which is
        // how both dates read: 0.26 s before midnight is that midnight, 0.86 s before it is not.
        ValueRow{"DateDiff('d', CreateDate(1996,1,1), CreateDate(1996,1,2) - 0.000003)", "1"},
        ValueRow{"DateDiff('d', CreateDate(1996,1,1), CreateDate(1996,1,2) - 0.00001)", "0"},
        ValueRow{"DateDiff('w', CreateDate(1996,1,1), CreateDate(1996,1,8) - 0.000003)", "1"},
        ValueRow{"DateDiff('ww', CreateDate(1996,1,7), CreateDate(1996,1,14) - 0.000003)", "1"},
        // At both ends of the calendar, to the last second of 31 December 9999.
        ValueRow{"DateAdd('s', 86399, CreateDate(9999,12,31))", "{ts '9999-12-31 23:59:59'}"},
        ValueRow{"DateAdd('m', 1, CreateDateTime(9999,11,30,23,59,59))", "{ts '9999-12-30 23:59:59'}"},
        ValueRow{"DateAdd('yyyy', -9899, CreateDateTime(9999,12,31,23,59,59))", "{ts '0100-12-31 23:59:59'}"},
        ValueRow{"DateAdd('s', -1, CreateDate(100,1,2))", "{ts '0100-01-01 23:59:59'}"},
        ValueRow{"DateAdd('h', 23, CreateDate(100,1,1))", "{ts '0100-01-01 23:00:00'}"},
        ValueRow{"DateAdd('d', -1, CreateDateTime(100,1,2,12,0,0))", "{ts '0100-01-01 12:00:00'}"},
        ValueRow{"DateDiff('d', CreateDate(100,1,1), CreateDateTime(9999,12,31,23,59,59))", "3615899"},
        ValueRow{"DateDiff('yyyy', CreateDate(100,1,1), CreateDateTime(9999,12,31,23,59,59))", "9899"},
        ValueRow{"DateDiff('n', CreateDate(9999,12,31), CreateDateTime(9999,12,31,23,59,59))", "1439"},
        ValueRow{"DateDiff('s', CreateDate(100,1,1), CreateDateTime(100,1,1,23,59,59))", "86399"},
        ValueRow{"DateDiff('ww', CreateDate(9999,12,1), CreateDateTime(9999,12,31,23,59,59))", "3"}));

// Adding 0 prints a date as its serial instead of the {ts} form, with the time of day as the
// fraction: 12:00 is 0.5 and 10:30 is 10.5 / 24 = 0.4375, so 28 February 1997 at 10:30 is
// 35489.4375. A year of 96 is read as 1996, giving 35124. The calendar's ends are 1 January 100 at
// -657434 and 31 December 9999 at 2958465, and noon of that last day is 2958465.5. ParseDateTime
// takes the plain YYYY-MM-DD form with or without seconds, and the {ts} and {d} forms, the latter
// at midnight.
INSTANTIATE_TEST_SUITE_P(
    Constructors, DateValues,
    ::testing::Values(ValueRow{"CreateDate(96, 2, 29) + 0", "35124"},
                      ValueRow{"CreateDate(96, 2, 29)", "{ts '1996-02-29 00:00:00'}"},
                      ValueRow{"CreateDate(2026, 12, 8) + 0", "46364"},
                      ValueRow{"CreateDate(100, 1, 1) + 0", "-657434"},
                      ValueRow{"CreateDate(9999, 12, 31) + 0", "2958465"}, ValueRow{"CreateTime(12, 0, 0) + 0", "0.5"},
                      ValueRow{"CreateDateTime(9999, 12, 31, 23, 59, 59)", "{ts '9999-12-31 23:59:59'}"},
                      ValueRow{"CreateDateTime(100, 1, 1, 23, 59, 59)", "{ts '0100-01-01 23:59:59'}"},
                      ValueRow{"CreateDateTime(9999, 12, 31, 12, 0, 0) + 0", "2958465.5"},
                      ValueRow{"ParseDateTime('9999-12-31 23:59:59')", "{ts '9999-12-31 23:59:59'}"},
                      ValueRow{"ParseDateTime(\"{ts '0100-01-01 00:00:00'}\") + 0", "-657434"},
                      ValueRow{"CreateTime(10, 30, 0) + 0", "0.4375"},
                      ValueRow{"CreateDateTime(1997, 2, 28, 10, 30, 0) + 0", "35489.4375"},
                      ValueRow{"ParseDateTime(\"{d '1996-02-29'}\") + 0", "35124"},
                      ValueRow{"ParseDateTime('1996-02-29 10:30')", "{ts '1996-02-29 10:30:00'}"},
                      ValueRow{"ParseDateTime(\"{ts '1997-02-28 10:30:00'}\") + 0", "35489.4375"}));

// Each case names a function, its argument texts, the code it must fail with and the whole message
// text.
class DateErrors : public ::testing::TestWithParam<FunctionErrorCase> {};

// One test per table row, so each failing row is reported under its own index.
TEST_P(DateErrors, CodeAndText) {
    // Both the code and the message must match; a row with the right message but another code
    // fails.
    ExpectFunctionError(GetParam());
}

// DateAdd prints its date argument with six significant digits, so 31 December 9999 shows as
// 2.95846e+06 and its last second, about 2958465.99999, as 2.95847e+06, while -657434 and 36526
// print whole. A DateAdd result off the calendar, even from 2147483647 quarters, gets the long
// range message; an input date already off it gets the short invalid-operation text. CreateDate
// and CreateDateTime pad their fields to two places, as 1997- 2-29 and 0:60: 0. The quotes in
// ParseDateTime's argument come back as &#39; in its message.
INSTANTIATE_TEST_SUITE_P(
    Table, DateErrors,
    ::testing::Values(
        FunctionErrorCase{"DayOfWeekAsString",
                          {"8"},
                          0x400A,
                          "Parameter 1 of function DayOfWeekAsString which is now \"8\" must be a day of the week (an "
                          "integer in the range 1 to 7 inclusive)"},
        FunctionErrorCase{"MonthAsString",
                          {"0"},
                          0x400A,
                          "Parameter 1 of function MonthAsString which is now \"0\" must be a month number (an integer "
                          "in the range 1 to 12 inclusive)"},
        FunctionErrorCase{
            "DatePart",
            {"'x'", "1"},
            0x400A,
            "Parameter 1 of function DatePart which is now \"x\" must be a valid date/time part specifier"},
        FunctionErrorCase{"DateAdd",
                          {"'d'", "1", "CreateDate(9999,12,31)"},
                          0x400A,
                          "In the function DateAdd(part, period, date) the combination of the part specifier, which is "
                          "d, and the period specifier, which is 1, when added to date, which is 2.95846e+06, have "
                          "resulted in an invalid date value. The valid range of dates approximately covers the period "
                          "between 100 AD and 9999 AD"},
        // A step by months past the year 9999 answers DateAdd's own range message.
        FunctionErrorCase{"DateAdd",
                          {"'yyyy'", "9000", "CreateDate(2000,1,1)"},
                          0x400A,
                          "In the function DateAdd(part, period, date) the combination of the part specifier, which is "
                          "yyyy, and the period specifier, which is 9000, when added to date, which is 36526, have "
                          "resulted in an invalid date value. The valid range of dates approximately covers the period "
                          "between 100 AD and 9999 AD"},
        // A second past either end of the calendar.
        FunctionErrorCase{"DateAdd",
                          {"'s'", "1", "CreateDateTime(9999,12,31,23,59,59)"},
                          0x400A,
                          "In the function DateAdd(part, period, date) the combination of the part specifier, which is "
                          "s, and the period specifier, which is 1, when added to date, which is 2.95847e+06, have "
                          "resulted in an invalid date value. The valid range of dates approximately covers the period "
                          "between 100 AD and 9999 AD"},
        FunctionErrorCase{"DateAdd",
                          {"'s'", "-1", "CreateDate(100,1,1)"},
                          0x400A,
                          "In the function DateAdd(part, period, date) the combination of the part specifier, which is "
                          "s, and the period specifier, which is -1, when added to date, which is -657434, have "
                          "resulted in an invalid date value. The valid range of dates approximately covers the period "
                          "between 100 AD and 9999 AD"},
        FunctionErrorCase{"DateAdd",
                          {"'yyyy'", "1", "CreateDate(9999,12,31)"},
                          0x400A,
                          "In the function DateAdd(part, period, date) the combination of the part specifier, which is "
                          "yyyy, and the period specifier, which is 1, when added to date, which is 2.95846e+06, have "
                          "resulted in an invalid date value. The valid range of dates approximately covers the period "
                          "between 100 AD and 9999 AD"},
        FunctionErrorCase{"DateAdd",
                          {"'m'", "-1", "CreateDate(100,1,15)"},
                          0x400A,
                          "In the function DateAdd(part, period, date) the combination of the part specifier, which is "
                          "m, and the period specifier, which is -1, when added to date, which is -657420, have "
                          "resulted in an invalid date value. The valid range of dates approximately covers the period "
                          "between 100 AD and 9999 AD"},
        FunctionErrorCase{"DateAdd",
                          {"'q'", "2147483647", "CreateDate(2000,1,1)"},
                          0x400A,
                          "In the function DateAdd(part, period, date) the combination of the part specifier, which is "
                          "q, and the period specifier, which is 2147483647, when added to date, which is 36526, have "
                          "resulted in an invalid date value. The valid range of dates approximately covers the period "
                          "between 100 AD and 9999 AD"},
        // A count between dates needs two dates: every part refuses a value out of range
        // (the weeks would hunt for a Sunday that such a value has not).
        FunctionErrorCase{"DateDiff",
                          {"'d'", "CreateDate(2000,1,1)", "3000000"},
                          0x4012,
                          "Attempt to perform an invalid date operation"},
        FunctionErrorCase{"DateDiff",
                          {"'ww'", "-700000", "CreateDate(2000,1,1)"},
                          0x4012,
                          "Attempt to perform an invalid date operation"},
        FunctionErrorCase{"DateDiff",
                          {"'m'", "CreateDate(2000,1,1)", "3000000"},
                          0x4012,
                          "Attempt to perform an invalid date operation"},
        // Only a date that is itself out of range has no month step.
        FunctionErrorCase{"DateAdd", {"'m'", "1", "3000000"}, 0x4012, "Attempt to perform an invalid date operation"},
        FunctionErrorCase{"CreateDate",
                          {"1997", "2", "29"},
                          0x4012,
                          "In the function CreateDate(year, month, day) the combination of the arguments, which are "
                          "1997- 2-29, have resulted in an invalid date value. The valid range of dates approximately "
                          "covers the period between 100 AD and 9999 AD"},
        FunctionErrorCase{"CreateDate",
                          {"10000", "1", "1"},
                          0x4012,
                          "In the function CreateDate(year, month, day) the combination of the arguments, which are "
                          "10000- 1- 1, have resulted in an invalid date value. The valid range of dates approximately "
                          "covers the period between 100 AD and 9999 AD"},
        FunctionErrorCase{"CreateDate",
                          {"-1", "1", "1"},
                          0x400A,
                          "Parameter 1 of function CreateDate which is now \"-1\" must be a non-negative integer"},
        FunctionErrorCase{"CreateTime",
                          {"24", "0", "0"},
                          0x4012,
                          "In the function CreateTime(hour, minute, second) the combination of the arguments, which "
                          "are 24: 0: 0, have resulted in an invalid time value"},
        FunctionErrorCase{"CreateDateTime",
                          {"2000", "1", "1", "0", "0"},
                          0x4009,
                          "The function CreateDateTime(year, month, day, hour, minute, second) takes exactly 6 "
                          "arguments. You have called it with 5 arguments"},
        FunctionErrorCase{"CreateDateTime",
                          {"2000", "1", "1", "0", "0", "'x'"},
                          0x400A,
                          "Parameter 6 of function CreateDateTime which is now \"x\" must be a non-negative integer"},
        FunctionErrorCase{"CreateDateTime",
                          {"2000", "1", "1", "0", "60", "0"},
                          0x4012,
                          "In the function CreateDateTime(year, month, day, hour, minute, second) the combination of "
                          "the arguments, which are 2000- 1- 1  0:60: 0, have resulted in an invalid date value. The "
                          "valid range of dates approximately covers the period between 100 AD and 9999 AD"},
        FunctionErrorCase{"ParseDateTime",
                          {"'nodate'"},
                          0x400A,
                          "The date parameter of function ParseDateTime(date), which is nodate, does not represent a "
                          "valid date"},
        FunctionErrorCase{
            "ParseDateTime",
            {"\"{d '1997-02-29'}\""},
            0x400A,
            "The date parameter of function ParseDateTime(date), which is {d &#39;1997-02-29&#39;}, does not "
            "represent a valid date"}));

// No expression can make a real that is not finite (every operator refuses such a result),
// so the refusal of one as an argument is checked with the value itself.
TEST(DateFunctions, NonFiniteArgumentsAreRefused) {
    // Infinity is the value handed in as the argument; the expected messages show it as INF.
    const double inf = std::numeric_limits<double>::infinity();
    // Each case names the function, its argument texts with an empty entry at the position the
    // following number gives, the value put there, and the expected message.
    const NonFiniteCase cases[] = {
        {"CreateDate",
         {"", "1", "1"},
         1,
         inf,
         "Parameter 1 of function CreateDate which is now \"INF\" must be a finite number"},
        {"DateAdd",
         {"d", "", "1"},
         2,
         inf,
         "Parameter 2 of function DateAdd which is now \"INF\" must be a finite number"},
    };
    // Both messages name the parameter at the empty entry's position, 1 for CreateDate and 2 for
    // DateAdd, and ask for a finite number.
    for (const NonFiniteCase& c : cases) ExpectNonFiniteRefused(c);
}

}  // namespace
