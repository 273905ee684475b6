/*
 * Converts date values to and from calendar fields, ODBC literal text and the local clock. Every
 * reading of a value passes through LinearSecond, which puts it on the linear line as a whole
 * second and checks the range, then through CivilFromDays relative to kEpochDays. Building a value
 * goes the other way through DaysFromCivil, subtracting the time fraction below zero to keep the
 * stored form. Text is stripped of an ODBC literal's wrapper, read by the shared date text parser,
 * and its fields are checked by MakeDateValue.
 */
#include "engine/expressions/date_value.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "engine/expressions/expression_exception.h"
#include "foundation/date_text_parser.h"
#include "platform/clock.h"
#include "support/timestamp_literal.h"

// Counts from a year that starts in March, so the leap day is the last of its year, in 400-year
// eras of 146097 days. For (1970, 1, 1): y becomes 1969, era 4, yoe 369, doy 306, doe 135080, and
// 4 × 146097 + 135080 − 719468 = 0.
long DaysFromCivil(long y, int m, int d) {
    y -= m <= 2;
    // Floors the division for negative years so that yoe stays within 0 to 399.
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

int CivilMonthLength(long year, int month) {
    static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return kMonthDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

namespace {

constexpr long kSecondsPerDay = 86400;

// Inverse of DaysFromCivil: z is days from 1 January 1970, and the last step moves the March-based
// year back to January.
void CivilFromDays(long z, long& y, int& m, int& d) {
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = yoe + era * 400;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y += m <= 2;
}

const long kEpochDays = DaysFromCivil(1899, 12, 30);

constexpr long long kFirstSecond = static_cast<long long>(kFirstDateDay) * kSecondsPerDay;
constexpr long long kLastSecond = static_cast<long long>(kLastDateDay) * kSecondsPerDay + kSecondsPerDay - 1;

// The nearest whole second on the linear time line, counted from 30 December 1899; false
// outside the calendar's years or for no number. Rounding on the linear line carries 23:59:59.6
// into the next day also before 1900, where the date's fraction runs against its sign.
bool LinearSecond(double value, long long& second) {
    if (!std::isfinite(value)) return false;
    // Rounds half up on the linear line: -1.25 is -0.75 there, which is -64800 seconds.
    const double seconds = std::floor(DateToLinear(value) * kSecondsPerDay + 0.5);
    if (seconds < static_cast<double>(kFirstSecond) || seconds > static_cast<double>(kLastSecond)) return false;
    second = static_cast<long long>(seconds);
    return true;
}

}  // namespace

bool IsDateInRange(double value) {
    long long second = 0;
    return LinearSecond(value, second);
}

bool SplitDateValue(double value, DateFields& fields) {
    fields = DateFields();
    long long second = 0;
    if (!LinearSecond(value, second)) return false;
    long long days = second / kSecondsPerDay;
    long long secondOfDay = second % kSecondsPerDay;
    // The division truncates toward zero, so a negative time of day is moved into the day before.
    // -64800 gives days 0 and -64800, then -1 and 21600, which is 29 December 1899 06:00.
    if (secondOfDay < 0) {
        secondOfDay += kSecondsPerDay;
        --days;
    }
    const long dayNumber = static_cast<long>(days) + kEpochDays;
    long year;
    int month, day;
    CivilFromDays(dayNumber, year, month, day);
    fields.year = static_cast<int>(year);
    fields.month = month;
    fields.day = day;
    fields.hour = static_cast<int>(secondOfDay / 3600);
    fields.minute = static_cast<int>(secondOfDay / 60 % 60);
    fields.second = static_cast<int>(secondOfDay % 60);
    // 1970-01-01 was a Thursday (5 with Sunday = 1).
    long weekday = (dayNumber + 4) % 7;
    // The remainder of a negative day number is negative; adding 7 keeps it within 0 to 6.
    if (weekday < 0) weekday += 7;
    fields.dayOfWeek = static_cast<int>(weekday) + 1;
    fields.dayOfYear = static_cast<int>(dayNumber - DaysFromCivil(year, 1, 1)) + 1;
    return true;
}

bool MakeDateValue(int year, int month, int day, int hour, int minute, int second, double& value) {
    // A month outside 1 to 12 has length 0, so every day fails this check.
    if (year < 100 || year > 9999 || day < 1 || day > CivilMonthLength(year, month)) return false;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return false;
    const long days = DaysFromCivil(year, month, day) - kEpochDays;
    const double fraction = (hour * 3600.0 + minute * 60.0 + second) / kSecondsPerDay;
    // Below zero the fraction is subtracted to keep the stored form: 29 December 1899 06:00 has
    // days -1 and fraction 0.25, giving -1.25.
    const double result = days >= 0 ? days + fraction : days - fraction;
    if (!IsDateInRange(result)) return false;
    value = result;
    return true;
}

double DateToLinear(double value) {
    // Keeps the integer part and adds the time of day as a positive fraction. -1.25 becomes -0.75,
    // so a later hour of a day before the epoch lies further right.
    const double whole = std::trunc(value);
    return whole + std::fabs(value - whole);
}

double LinearToDate(double linear) {
    // Uses floor, not truncation: -0.75 gives whole -1 and fraction 0.25, which becomes -1.25
    // again.
    const double whole = std::floor(linear);
    const double fraction = linear - whole;
    return whole >= 0 ? whole + fraction : whole - fraction;
}

bool AddDateSpan(double date, double span, double& result) {
    const double sum = LinearToDate(DateToLinear(date) + span);
    if (!IsDateInRange(sum)) return false;
    result = sum;
    return true;
}

double MakeDateSpan(long days, long hours, long minutes, long seconds) {
    // Each part is weighted by its share of one day.
    return seconds * 1.1574074074074073e-5 + minutes * 0.0006944444444444445 + hours * 0.041666666666666664 +
           static_cast<double>(days);
}

std::string FormatODBCTimestamp(double value) {
    DateFields f;
    if (!SplitDateValue(value, f)) return std::string();
    return FormatTimestampLiteral(f.year, f.month, f.day, f.hour, f.minute, f.second);
}

std::string FormatODBCDate(double value) {
    DateFields f;
    if (!SplitDateValue(value, f)) return std::string();
    return FormatDateLiteral(f.year, f.month, f.day);
}

std::string FormatODBCTime(double value) {
    DateFields f;
    if (!SplitDateValue(value, f)) return std::string();
    return FormatTimeLiteral(f.hour, f.minute, f.second);
}

bool ParseDateValue(const char* text, double& value, bool* yearFromClock) {
    // Every date or time has a number in it; plain words are answered without the parser.
    if (text == nullptr || std::strpbrk(text, "0123456789") == nullptr) return false;
    tessaro::foundation::ParsedDateTime parsed;
    double result = 0;
    if (!tessaro::foundation::TryParseDateText(text, parsed) ||
        !MakeDateValue(parsed.year, parsed.month, parsed.day, parsed.hour, parsed.minute, parsed.second, result))
        return false;
    value = result;
    // yearFromClock is written only on success.
    if (yearFromClock != nullptr) *yearFromClock = parsed.yearFromClock;
    return true;
}

namespace {

// What stands inside an ODBC literal, found by its keyword's first letters; the closing quote
// and brace are not looked at. Any other text is taken whole.
std::string OdbcLiteralInner(const std::string& text) {
    const std::size_t n = text.size();
    // For "{d '2020-01-02'}" (16 characters) the inner text starts at 4 and runs 10 characters,
    // dropping "{d '" and "'}"; "{ts" takes one more character at the front. OR-ing 0x20
    // lower-cases the letter, and ts is tested before t.
    if (n == 0 || text[0] != '{') return text;
    const char kind = n > 1 ? static_cast<char>(text[1] | 0x20) : '\0';
    const char next = n > 2 ? static_cast<char>(text[2] | 0x20) : '\0';
    if (kind == 'd' && n >= 6) return text.substr(4, n - 6);
    if (kind == 't' && next == 's' && n >= 7) return text.substr(5, n - 7);
    if (kind == 't' && n >= 6) return text.substr(4, n - 6);
    // Any other brace form yields an empty text, which has no digit and so reads as no date.
    return std::string();
}

}  // namespace

bool ParseLanguageDate(const std::string& text, double& value, bool* yearFromClock) {
    return ParseDateValue(OdbcLiteralInner(text).c_str(), value, yearFromClock);
}

bool TextToDate(const char* text, double& value) {
    if (ParseDateValue(text, value)) return true;
    // Reached only on failure; a null text shows as empty in the message.
    ThrowExpressionError(expr_code::kToDate,
                         CWebMessage("Cannot convert ") + std::string(text ? text : "") + " to a date");
}

bool TryParseDate(const char* text, double& value) {
    return text != nullptr && ParseLanguageDate(text, value);
}

void DateToSystemTime(double value, CSystemTime& time) {
    time = CSystemTime();
    DateFields f;
    if (!SplitDateValue(value, f)) return;
    time.wYear = static_cast<std::uint16_t>(f.year);
    time.wMonth = static_cast<std::uint16_t>(f.month);
    // The system record counts Sunday as 0, DateFields as 1.
    time.wDayOfWeek = static_cast<std::uint16_t>(f.dayOfWeek - 1);
    time.wDay = static_cast<std::uint16_t>(f.day);
    time.wHour = static_cast<std::uint16_t>(f.hour);
    time.wMinute = static_cast<std::uint16_t>(f.minute);
    time.wSecond = static_cast<std::uint16_t>(f.second);
}

double CurrentDateValue() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    tessaro::platform::ToLocalTime(now, local);
    double value = 0;
    MakeDateValue(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                  local.tm_sec > 59 ? 59 : local.tm_sec, value);
    return value;
}
