// Predicates and the date and time pictures: the English conventions decided for this
// system (y, yyy, long runs, gg, '' inside quotes), masks longer than any fixed buffer,
// and refusals instead of invented digits.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/expressions/date_picture.h"
#include "tests/expressions/function_test_support.h"

namespace {

using exprtest::Eval;
using exprtest::ExpectFunctionError;
using exprtest::FakeRuntime;
using exprtest::FunctionErrorCase;
using exprtest::ValueRow;

// Each ValueRow pairs an expression with the exact text Eval must return. The Predicates and
// Pictures suites share this fixture, and their rows run under separate instance names.
class PredicateValues : public ::testing::TestWithParam<ValueRow> {};

// Results are compared as text, so a boolean comes back as YES or NO and a date as its formatted
// string. Streaming the expression after the check makes a failing row name itself.
TEST_P(PredicateValues, Text) {
    EXPECT_EQ(Eval(GetParam().expression), GetParam().text) << GetParam().expression;
}

// IsBoolean takes the yes/no, true/false and numeric forms, 2.5 included, and refuses 'maybe', ''
// and a date. IsNumeric allows leading blanks but not trailing ones ('  12' is YES, '12 ' is NO).
// It refuses grouped digits, hex, nan, inf and '1e999', which is past the largest double.
// FileExists('/') is NO because a folder never counts as existing.
INSTANTIATE_TEST_SUITE_P(Predicates, PredicateValues,
                         ::testing::Values(ValueRow{"IsBoolean('YES')", "YES"}, ValueRow{"IsBoolean('no')", "YES"},
                                           ValueRow{"IsBoolean('True')", "YES"}, ValueRow{"IsBoolean('0')", "YES"},
                                           ValueRow{"IsBoolean(2.5)", "YES"}, ValueRow{"IsBoolean('maybe')", "NO"},
                                           ValueRow{"IsBoolean('')", "NO"}, ValueRow{"IsBoolean(Now())", "NO"},
                                           ValueRow{"IsNumeric('12')", "YES"}, ValueRow{"IsNumeric('-1.5e3')", "YES"},
                                           ValueRow{"IsNumeric('  12')", "YES"}, ValueRow{"IsNumeric(1.5)", "YES"},
                                           ValueRow{"IsNumeric('12 ')", "NO"}, ValueRow{"IsNumeric('1,000')", "NO"},
                                           ValueRow{"IsNumeric('')", "NO"}, ValueRow{"IsNumeric(TRUE)", "NO"},
                                           ValueRow{"IsNumeric('nan')", "NO"}, ValueRow{"IsNumeric('inf')", "NO"},
                                           ValueRow{"IsNumeric('0x10')", "NO"}, ValueRow{"IsNumeric('1e999')", "NO"},
                                           ValueRow{"FileExists('')", "NO"},
                                           ValueRow{"FileExists('/no/such/file.txt')", "NO"},
                                           ValueRow{"FileExists('/')", "NO"}));

// 8 December 2026 was a Tuesday; 4 July 2005 a Monday.
INSTANTIATE_TEST_SUITE_P(
    Pictures, PredicateValues,
    ::testing::Values(
        ValueRow{"DateFormat(CreateDate(2026,12,8))", "08-Dec-26"},
        ValueRow{"DateFormat(CreateDate(2026,12,8), 'mm/dd/yyyy')", "12/08/2026"},
        ValueRow{"DateFormat(CreateDate(2026,12,8), 'mmmm d, yyyy')", "December 8, 2026"},
        ValueRow{"DateFormat(CreateDate(2024,2,29), 'mmm d, yyyy')", "Feb 29, 2024"},
        ValueRow{"DateFormat(CreateDate(2026,12,8), 'ddd dddd DDDD')", "Tue Tuesday Tuesday"},
        ValueRow{"DateFormat(CreateDate(2005,7,4), 'y')", "5"},
        ValueRow{"DateFormat(CreateDate(2005,7,4), 'yy')", "05"},
        ValueRow{"DateFormat(CreateDate(2005,7,4), 'yyy')", "2005"},
        ValueRow{"DateFormat(CreateDate(2005,7,4), 'yyyyyy')", "2005"},
        ValueRow{"DateFormat(CreateDate(150,7,4), 'yyyy y yy')", "0150 50 50"},
        // Both end days of the calendar are whole, also as the text of a query column.
        ValueRow{"DateFormat('9999-12-31 23:59:59', 'yyyy-mm-dd')", "9999-12-31"},
        ValueRow{"TimeFormat('9999-12-31 23:59:59', 'HH:mm:ss')", "23:59:59"},
        ValueRow{"DateFormat(\"{ts '9999-12-31 23:59:59'}\", 'dddd, mmmm d, yyyy')", "Friday, December 31, 9999"},
        ValueRow{"DateFormat(CreateDateTime(100,1,1,23,59,59), 'yyyy-mm-dd')", "0100-01-01"},
        ValueRow{"TimeFormat(CreateDateTime(100,1,1,23,59,59), 'HH:mm:ss')", "23:59:59"},
        ValueRow{"DateFormat(CreateDate(2005,7,4), 'ddddd mmmmm')", "Monday July"},
        ValueRow{"DateFormat(CreateDate(2005,7,4), 'm/d/yy')", "7/4/05"},
        ValueRow{"DateFormat(CreateDate(2005,7,4), 'gg yyyy')", "A.D. 2005"},
        ValueRow{"DateFormat(CreateDate(2005,7,4), 'g')", "A.D."},
        ValueRow{"DateFormat(CreateDate(2005,7,4), \"d 'o''clock'\")", "4 o'clock"},
        ValueRow{"DateFormat(CreateDate(2005,7,4), \"yyyy''mm\")", "2005'07"},
        ValueRow{"DateFormat(CreateDateTime(2005,7,4,9,3,7), 'yyyy-mm-dd hh:nn')", "2005-07-04 hh:nn"},
        // Literal characters side by side share one quoted run: no quote shows between them.
        ValueRow{"DateFormat(CreateDate(2005,7,4), 'dd/-mm(yy)')", "04/-07(05)"},
        // No quote appears but those the mask doubles, however its literals lie side by side.
        ValueRow{"DateFormat(CreateDate(2005,7,4), \"dd':'-mm-':'yy\")", "04:-07-:05"},
        ValueRow{"DateFormat(CreateDate(2005,7,4), \"h'x'w''\")", "hxw'"},
        ValueRow{"DateFormat(CreateDate(2005,7,4), \"''h''dd\")", "'h'04"},
        ValueRow{"TimeFormat(CreateTime(9,3,7), 'HH:-mm')", "09:-03"}, ValueRow{"DateFormat('')", ""},
        ValueRow{"DateFormat('', \"'open\")", ""},
        ValueRow{"DateFormat(\"{d '2005-07-04'}\", 'dd.mm.yyyy')", "04.07.2005"},
        ValueRow{"DateFormat('2005-07-04', 'dd.mm.yyyy') & '|'", "04.07.2005|"},
        ValueRow{"DateFormat(CreateDate(2005,7,4), 'dddd, mmmm dd, yyyy; dddd, mmmm dd, yyyy; dddd, mmmm dd, yyyy')",
                 "Monday, July 04, 2005; Monday, July 04, 2005; Monday, July 04, 2005"},
        ValueRow{"TimeFormat(CreateTime(14,5,0))", "02:05 PM"},
        ValueRow{"TimeFormat(CreateTime(14,5,0), 'HH:mm:ss')", "14:05:00"},
        ValueRow{"TimeFormat(CreateTime(14,5,0), 'HH:MM')", "14:05"},
        ValueRow{"TimeFormat(CreateTime(14,5,9), 'h:m:s t')", "2:5:9 P"},
        ValueRow{"TimeFormat(CreateTime(0,30,0), 'hh:mm tt')", "12:30 AM"},
        ValueRow{"TimeFormat(CreateTime(12,0,0), 'h tt')", "12 PM"},
        ValueRow{"TimeFormat(CreateTime(9,7,0), 'hhh:mmm ttt')", "09:07 AM"},
        ValueRow{"TimeFormat(CreateTime(9,7,0), 'HH\"x\"mm')", "09\"x\"07"},
        ValueRow{"TimeFormat(CreateDateTime(2005,7,4,9,3,7), 'HH:mm yyyy')", "09:03 yyyy"}));

// Builds a real file and folder under the directory named by the environment variable, so that
// variable must be set before the suite runs.
TEST(Predicates, FileExistsOnlyForFiles) {
    const std::filesystem::path dir = std::filesystem::path(std::getenv("TESSARO_HOME")) / "fileexists";
    // create_directories succeeds when the folder is already there, so the test can be run again
    // in the same home.
    std::filesystem::create_directories(dir);
    // The unnamed ofstream is destroyed at the end of this statement, which flushes and closes it,
    // so the file holds "x" before FileExists looks for it.
    std::ofstream(dir / "a.txt") << "x";
    FakeRuntime runtime;
    // FakeRuntime's variables bind the names used inside the expressions to the absolute paths.
    runtime.variables = {{"file", (dir / "a.txt").string()}, {"dir", dir.string()}};
    EXPECT_EQ(Eval("FileExists(file)", &runtime), "YES");
    EXPECT_EQ(Eval("FileExists(dir)", &runtime), "NO");
}

// Any entry but a folder exists, a named pipe too (it is only looked at, never opened for
// reading, so no writer is awaited); and the engine's upper-cased names find their files.
TEST(Predicates, FileExistsForEveryEntryButAFolderInAnyCase) {
    // This folder is separate from the one above, so the two tests' entries never meet.
    const std::filesystem::path dir = std::filesystem::path(std::getenv("TESSARO_HOME")) / "fileexists-kinds";
    std::filesystem::create_directories(dir / "Sub");
    std::ofstream(dir / "Mixed.txt") << "x";
    // Removes a pipe left from an earlier run, since mkfifo fails with EEXIST when the name is
    // taken. Removing a missing entry is not an error.
    std::filesystem::remove(dir / "pipe");
    // ASSERT ends the test if the pipe cannot be made, because every expectation after it would be
    // meaningless.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    FakeRuntime runtime;
    // On disk there are only Mixed.txt, the folder Sub and the pipe. The upper and lower paths
    // each differ from Mixed.txt only in case. sub names the folder in another case, and missing
    // adds a suffix that no entry has.
    runtime.variables = {{"pipe", (dir / "pipe").string()},
                         {"upper", (dir / "MIXED.TXT").string()},
                         {"lower", (dir / "mixed.txt").string()},
                         {"sub", (dir / "SUB").string()},
                         {"missing", (dir / "MIXED.TXT.OLD").string()}};
    EXPECT_EQ(Eval("FileExists(pipe)", &runtime), "YES");
    EXPECT_EQ(Eval("FileExists(upper)", &runtime), "YES");
    EXPECT_EQ(Eval("FileExists(lower)", &runtime), "YES");
    // SUB matches the folder Sub without regard to case and is still NO, so matching by case never
    // turns a folder into a file.
    EXPECT_EQ(Eval("FileExists(sub)", &runtime), "NO");
    EXPECT_EQ(Eval("FileExists(missing)", &runtime), "NO");
}

// Calls the picture formatter directly, with no evaluator. It follows the same rules the Pictures
// rows show through DateFormat: a quoted run is literal, and a doubled quote prints one quote.
TEST(DatePicture, QuotesAndLiteralCharacters) {
    DateFields f;
    // SplitDateValue fills f from a day serial. The fraction 0.37716435185 of a day is 32587
    // seconds, which is 9 h 3 min 7 s (32400 + 180 + 7).
    ASSERT_TRUE(SplitDateValue(38537.37716435185, f));  // 2005-07-04 09:03:07
    // The quoted 'd' is literal, the bare d is day 4 unpadded, and '' prints one quote, giving
    // d4'.
    EXPECT_EQ(FormatDatePicture(f, "'d'd''"), "d4'");
    // H is the unpadded hour 9, and mm after an hour means minutes (03), not the month (07).
    EXPECT_EQ(FormatDatePicture(f, "H.mm.ss"), "9.03.07");
    EXPECT_EQ(FormatDatePicture(f, ""), "");
    // Called directly, an unclosed quote keeps the rest as literal text. DateFormat refuses the
    // same mask with Invalid format mask, as the error table shows.
    EXPECT_EQ(FormatDatePicture(f, "'unclosed d"), "unclosed d");
}

// Each case holds a function name, its argument expressions, the expected code and the exact
// message. The check itself is left to ExpectFunctionError.
class PredicateErrors : public ::testing::TestWithParam<FunctionErrorCase> {};

TEST_P(PredicateErrors, CodeAndText) {
    ExpectFunctionError(GetParam());
}

// Both formatters take at most two arguments. An unclosed quote in the mask is refused through the
// function, although DateFormat('') returns "" before its mask is looked at. Serials far outside
// the calendar, and the day after 9999-12-31, fail with 0x4012. Text that is no date fails with
// 0x4011, and the message quotes that text.
INSTANTIATE_TEST_SUITE_P(
    Table, PredicateErrors,
    ::testing::Values(
        FunctionErrorCase{"DateFormat",
                          {"1", "'d'", "3"},
                          0x4009,
                          "The function DateFormat takes at most 2 arguments; You have called it with 3 arguments"},
        FunctionErrorCase{"TimeFormat",
                          {"1", "'h'", "3"},
                          0x4009,
                          "The function TimeFormat takes at most 2 arguments; You have called it with 3 arguments"},
        FunctionErrorCase{"DateFormat", {"CreateDate(2026,12,8)", "\"'open\""}, 0x400F, "Invalid format mask"},
        FunctionErrorCase{"TimeFormat", {"0.5", "\"h 'x\""}, 0x400F, "Invalid format mask"},
        // A value outside the calendar's years is refused, never printed as garbage.
        FunctionErrorCase{"DateFormat", {"10000000"}, 0x4012, "Attempt to perform an invalid date operation"},
        FunctionErrorCase{"TimeFormat", {"-10000000", "'HH'"}, 0x4012, "Attempt to perform an invalid date operation"},
        FunctionErrorCase{
            "DateFormat", {"CreateDate(9999,12,31) + 1"}, 0x4012, "Attempt to perform an invalid date operation"},
        FunctionErrorCase{"DateFormat",
                          {"'nodate'"},
                          0x4011,
                          "Cannot convert nodate to date.<P>Please, check the Tessaro manual for the allowed "
                          "conversions between data types (see docs/templates.md, section \"Operators\")"}));

}  // namespace
