// ODBC literals, time spans and the date tests.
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

// Each ValueRow pairs an expression with the text it must evaluate to.
class DateLiteralValues : public ::testing::TestWithParam<ValueRow> {};

TEST_P(DateLiteralValues, Text) {
    // The expression is printed on failure so that the failing row can be found.
    EXPECT_EQ(Eval(GetParam().expression), GetParam().text) << GetParam().expression;
}

// Literals are built from a literal, a date, a serial and text. A time span adds its fields as
// fractions of a day, so (1,12,0,0) is 1 + 12/24 = 1.5, and a negative hour subtracts, so
// (2,-12,0,0) is also 1.5. IsDate refuses impossible days such as 31 February and years outside
// 100 to 9999, while IsNumericDate takes any real, even 123456789 or the text '12.5'.
INSTANTIATE_TEST_SUITE_P(
    Table, DateLiteralValues,
    ::testing::Values(
        ValueRow{"CreateODBCDate(\"{ts '2000-01-31 10:00:00'}\")", "{d '2000-01-31'}"},
        ValueRow{"CreateODBCTime(\"{ts '2000-01-31 10:00:00'}\")", "{t '10:00:00'}"},
        ValueRow{"CreateODBCTime(CreateDate(2000,1,31))", "{t '00:00:00'}"},
        ValueRow{"CreateODBCDateTime(CreateDate(2000,1,31))", "{ts '2000-01-31 00:00:00'}"},
        ValueRow{"CreateODBCDateTime(36556.5)", "{ts '2000-01-31 12:00:00'}"},
        ValueRow{"CreateODBCDate('2000-01-31 08:15')", "{d '2000-01-31'}"},
        ValueRow{"CreateODBCDate(-1.25)", "{d '1899-12-29'}"}, ValueRow{"CreateTimeSpan(0,0,0,0)", "0"},
        ValueRow{"CreateTimeSpan(1,12,0,0)", "1.5"},
        // Python: ((30 * (1/60) + 0) * (1/60) + 0) * (1/24) + 0
        ValueRow{"CreateTimeSpan(0,0,0,30)", "0.000347222222222"}, ValueRow{"CreateTimeSpan(2,-12,0,0)", "1.5"},
        ValueRow{"CreateODBCDateTime(CreateDate(2000,1,1) + CreateTimeSpan(0,6,30,0))", "{ts '2000-01-01 06:30:00'}"},
        ValueRow{"IsDate('abc')", "NO"}, ValueRow{"IsDate(\"{d '2000-01-31'}\")", "YES"},
        ValueRow{"IsDate(\"{ts '2000-01-31 10:00:00'}\")", "YES"}, ValueRow{"IsDate(\"{d '2000-02-31'}\")", "NO"},
        ValueRow{"IsDate('')", "NO"}, ValueRow{"IsDate(Now())", "YES"}, ValueRow{"IsNumericDate(-5)", "YES"},
        ValueRow{"IsNumericDate(123456789)", "YES"}, ValueRow{"IsNumericDate('12.5')", "YES"},
        // Both end days of the calendar are whole.
        ValueRow{"IsDate(\"{ts '9999-12-31 23:59:59'}\")", "YES"}, ValueRow{"IsDate('9999-12-31 23:59:59')", "YES"},
        ValueRow{"IsDate(\"{ts '0100-01-01 00:00:00'}\")", "YES"},
        ValueRow{"IsDate(\"{ts '0100-01-01 23:59:59'}\")", "YES"},
        ValueRow{"IsDate(\"{ts '0099-12-31 23:59:59'}\")", "NO"}, ValueRow{"IsDate(\"{d '10000-01-01'}\")", "NO"},
        ValueRow{"CreateODBCDateTime(2958465.5)", "{ts '9999-12-31 12:00:00'}"},
        ValueRow{"CreateODBCDateTime(\"{ts '9999-12-31 23:59:59'}\")", "{ts '9999-12-31 23:59:59'}"},
        ValueRow{"CreateODBCDate(CreateDateTime(9999,12,31,23,59,59))", "{d '9999-12-31'}"},
        ValueRow{"CreateODBCTime(CreateDateTime(9999,12,31,23,59,59))", "{t '23:59:59'}"},
        ValueRow{"CreateODBCDateTime(-657434.5)", "{ts '0100-01-01 12:00:00'}"},
        ValueRow{"CreateODBCDateTime(CreateDateTime(100,1,1,23,59,59))", "{ts '0100-01-01 23:59:59'}"}));

// Each FunctionErrorCase names the function, its argument texts, the code and the whole message
// expected.
class DateLiteralErrors : public ::testing::TestWithParam<FunctionErrorCase> {};

TEST_P(DateLiteralErrors, CodeAndText) {
    // ExpectFunctionError builds the call from the row and checks both code and text.
    ExpectFunctionError(GetParam());
}

// Text that is no date gives 0x400A, naming the parameter. A serial outside the calendar gives
// 0x4011: 2958466 and -657435 are each one whole day past an end. For the spans, 1.0E308 hours is
// about 4.17e306 days, and adding 1.79e308 days gives about 1.83e308, past the largest double of
// about 1.797e308.
INSTANTIATE_TEST_SUITE_P(
    Table, DateLiteralErrors,
    ::testing::Values(
        FunctionErrorCase{"IsNumericDate",
                          {"'x'"},
                          0x400A,
                          "Parameter 1 of function IsNumericDate which is now \"x\" must be a real number"},
        FunctionErrorCase{"CreateODBCDate",
                          {"'abc'"},
                          0x400A,
                          "Parameter 1 of function CreateODBCDate which is now \"abc\" must be a date/time value"},
        // A serial outside the calendar's years has no literal.
        FunctionErrorCase{"CreateODBCDate",
                          {"1.0E300"},
                          0x4011,
                          "Cannot convert 1E+300 to date.<P>Please, check the Tessaro manual for the allowed "
                          "conversions between data types (see docs/templates.md, section \"Operators\")"},
        FunctionErrorCase{"CreateODBCDateTime",
                          {"-1.0E300"},
                          0x4011,
                          "Cannot convert -1E+300 to date.<P>Please, check the Tessaro manual for the allowed "
                          "conversions between data types (see docs/templates.md, section \"Operators\")"},
        FunctionErrorCase{"CreateODBCDateTime",
                          {"2958466"},
                          0x4011,
                          "Cannot convert 2958466 to date.<P>Please, check the Tessaro manual for the allowed "
                          "conversions between data types (see docs/templates.md, section \"Operators\")"},
        FunctionErrorCase{"CreateODBCDate",
                          {"-657435"},
                          0x4011,
                          "Cannot convert -657435 to date.<P>Please, check the Tessaro manual for the allowed "
                          "conversions between data types (see docs/templates.md, section \"Operators\")"},
        FunctionErrorCase{"CreateODBCTime",
                          {"3000000"},
                          0x4011,
                          "Cannot convert 3000000 to date.<P>Please, check the Tessaro manual for the allowed "
                          "conversions between data types (see docs/templates.md, section \"Operators\")"},
        // A span as large as no real can hold fails with the code and words of an operator's
        // result past that range, from either end.
        FunctionErrorCase{"CreateTimeSpan",
                          {"1.79E308", "1.0E308", "0", "0"},
                          0x4005,
                          "The result of the function CreateTimeSpan(days, hours, minutes, seconds) is too large "
                          "for a real number"},
        FunctionErrorCase{"CreateTimeSpan",
                          {"-1.79E308", "-1.0E308", "0", "0"},
                          0x4005,
                          "The result of the function CreateTimeSpan(days, hours, minutes, seconds) is too large "
                          "for a real number"}));

// An infinite value for parameter 1 is refused, and the message prints it as INF.
TEST(DateLiteralFunctions, NonFiniteArgumentsAreRefused) {
    ExpectNonFiniteRefused({"CreateTimeSpan",
                            {"", "0", "0", "0"},
                            1,
                            std::numeric_limits<double>::infinity(),
                            "Parameter 1 of function CreateTimeSpan which is now \"INF\" must be a finite number"});
}

}  // namespace
