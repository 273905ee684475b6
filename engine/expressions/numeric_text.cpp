#include "engine/expressions/numeric_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "foundation/rwcase.h"

namespace {
bool IsDigit(char c) {
    return rwcase::isDigit(static_cast<unsigned char>(c));
}
bool IsBlank(char c) {
    return rwcase::isSpace(static_cast<unsigned char>(c));
}

// Numbers of up to this many digits are below 2^53: each is a double exactly, and so is
// each power of ten up to it.
constexpr std::size_t kExactDigits = 15;
constexpr double kPowersOfTen[kExactDigits + 1] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

std::string WholeNumberText(std::int64_t value) {
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// Integers this far from zero are written by "%.12G" without an exponent.
constexpr double kPlainIntegerBound = 1e12;
}  // namespace

const char* ScanDecimalPrefix(const char* text, double& value) {
    value = 0;
    if (text == nullptr) return nullptr;
    const char* p = text;
    while (IsBlank(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    const char* number = p;
    // The digits as one integer (of use only while it is exact) and how many follow the point.
    std::uint64_t whole = 0;
    std::size_t digits = 0, fraction = 0;
    const auto readDigits = [&] {
        const std::size_t before = digits;
        for (; IsDigit(*p); ++p, ++digits) whole = whole * 10 + static_cast<unsigned>(*p - '0');
        return digits - before;
    };
    readDigits();
    if (*p == '.') {
        ++p;
        fraction = readDigits();
    }
    if (digits == 0) return nullptr;
    const char* digitsEnd = p;
    if (*p == 'e' || *p == 'E') {
        const char* exponent = p + 1;
        if (*exponent == '+' || *exponent == '-') ++exponent;
        if (IsDigit(*exponent)) {
            while (IsDigit(*exponent)) ++exponent;
            p = exponent;
        }
    }
    double parsed = 0;
    if (p == digitsEnd && digits <= kExactDigits) {
        // Without an exponent: the integer and the power of ten are both exact, and one
        // division rounds correctly, so this is the double nearest the decimal value, as
        // std::from_chars gives it.
        parsed = static_cast<double>(whole) / kPowersOfTen[fraction];
    } else {
        const auto result = std::from_chars(number, p, parsed, std::chars_format::general);
        if (result.ec != std::errc() || result.ptr != p || !std::isfinite(parsed)) return nullptr;
    }
    value = negative ? -parsed : parsed;
    return p;
}

bool ParseDecimalText(const char* text, double& value) {
    // Most texts read here are a column's or a literal's few plain digits: the integer they
    // spell is exact and is the value the scan below gives them, without its blanks, sign,
    // point and exponent to look for.
    if (text != nullptr && IsDigit(*text)) {
        std::uint64_t whole = 0;
        const char* p = text;
        for (; IsDigit(*p) && static_cast<std::size_t>(p - text) < kExactDigits; ++p)
            whole = whole * 10 + static_cast<unsigned>(*p - '0');
        if (*p == '\0') {
            value = static_cast<double>(whole);
            return true;
        }
    }
    double parsed = 0;
    const char* end = ScanDecimalPrefix(text, parsed);
    // An exponent letter without digits is part of no number.
    if (end == nullptr || *end != '\0') return false;
    value = parsed;
    return true;
}

// The digits of "%.12G" without the C library: std::to_chars keeps the same significant
// digits and exponent form but never looks at the locale's decimal point.
std::string FormatReal(double value) {
    // A whole number of at most 12 digits is written as the integer it is, which to_chars
    // of an integer writes faster; negative zero ("-0") takes the general way.
    if (std::fabs(value) < kPlainIntegerBound && std::trunc(value) == value && !(value == 0 && std::signbit(value)))
        return WholeNumberText(static_cast<std::int64_t>(value));
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 12);
    if (result.ec != std::errc()) return std::string();
    std::string out(text, result.ptr);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string FormatInteger(std::int32_t value) {
    return WholeNumberText(value);
}

std::int32_t TruncateToInt32(double value) {
    if (std::isnan(value)) return 0;
    const double truncated = std::trunc(value);
    if (truncated < -9223372036854775808.0 || truncated >= 9223372036854775808.0) return 0;
    const auto wide = static_cast<std::int64_t>(truncated);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(wide)));
}
