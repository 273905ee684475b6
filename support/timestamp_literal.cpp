/*
 * Builds the ODBC time, date and timestamp literals from numeric fields, broken-down times or
 * local times, and checks text against the timestamp's single shape position by position.
 */
#include "support/timestamp_literal.h"

#include <cstdio>

#include "platform/clock.h"

std::string FormatTimestampLiteral(int year, int month, int day, int hour, int minute, int second) {
    char text[96];
    // A field wider than its padding, such as year 12345, is written in full, so the literal no
    // longer matches IsTimestampLiteral; the buffer has room for six full ints.
    std::snprintf(text, sizeof text, "{ts '%04d-%02d-%02d %02d:%02d:%02d'}", year, month, day, hour, minute, second);
    return text;
}

std::string FormatDateLiteral(int year, int month, int day) {
    char text[64];
    std::snprintf(text, sizeof text, "{d '%04d-%02d-%02d'}", year, month, day);
    return text;
}

std::string FormatTimeLiteral(int hour, int minute, int second) {
    char text[64];
    std::snprintf(text, sizeof text, "{t '%02d:%02d:%02d'}", hour, minute, second);
    return text;
}

std::string FormatTimestampLiteral(const std::tm& time) {
    // Example: tm_year 125 and tm_mon 11 give the year 2025 and the month 12.
    return FormatTimestampLiteral(time.tm_year + 1900, time.tm_mon + 1, time.tm_mday, time.tm_hour, time.tm_min,
                                  time.tm_sec);
}

std::string LocalTimestampLiteral(std::time_t when) {
    std::tm local{};
    tessaro::platform::ToLocalTime(when, local);
    return FormatTimestampLiteral(local);
}

bool IsTimestampLiteral(std::string_view text) {
    static constexpr std::string_view kPattern = "{ts 'dddd-dd-dd dd:dd:dd'}";
    if (text.size() != kPattern.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        // A 'd' in the pattern accepts any ASCII digit and every other position must match
        // exactly; no value range is checked, so a month of 99 passes.
        if (kPattern[i] == 'd' ? !digit : text[i] != kPattern[i]) return false;
    }
    return true;
}
