// The value type: conversions in their fixed order, caching, and the conversion errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/expressions/date_value.h"
#include "engine/expressions/expression_value.h"
#include "engine/expressions/numeric_text.h"
#include "tests/expressions/expression_test_support.h"

namespace {

using exprtest::Catch;
using exprtest::LogCapture;
using namespace expr_type;

// Closing sentence that the tests expect at the end of every text-to-type conversion error. The
// date-to-boolean error and the internal errors checked further down carry no such suffix.
const char kManual[] =
    ".<P>Please, check the Tessaro manual for the allowed conversions between data types (see docs/templates.md, "
    "section \"Operators\")";

// Booleans are written as YES or NO and reals with at most twelve significant digits, so 1/3
// becomes "0.333333333333". The date 35000.75 has a fraction of 0.75 of a day, which is 18:00:00.
TEST(ExpressionValue, StringForms) {
    ExprYaccStackElement b, i, r, third, d;
    b.SetBoolean(true);
    i.SetInteger(-15);
    r.SetReal(0.1);
    third.SetReal(1.0 / 3.0);
    d.SetDate(35000.75);
    EXPECT_STREQ(b.AsString(), "YES");
    EXPECT_STREQ(i.AsString(), "-15");
    EXPECT_STREQ(r.AsString(), "0.1");
    EXPECT_STREQ(third.AsString(), "0.333333333333");
    EXPECT_STREQ(d.AsString(), "{ts '1995-10-28 18:00:00'}");
    // Asking for the string form of a date caches it: the string flag joins the date flag in
    // outType.
    EXPECT_EQ(d.outType, kDate | kString);
    ExprYaccStackElement no;
    no.SetBoolean(false);
    EXPECT_STREQ(no.AsString(), "NO");
}

// One text and the AsBool result expected from it.
struct BoolCase {
    const char* text;
    int expected;  // -1: conversion error
};

TEST(ExpressionValue, TextToBoolean) {
    // The words yes, true, no and false match in any letter case. Number texts give true when
    // nonzero, so "-2" gives 1 and "0.0" gives 0. A leading space is accepted but a trailing one
    // is refused, and so are the empty text and unknown words.
    const BoolCase cases[] = {{"yes", 1}, {"True", 1}, {"NO", 0},  {"false", 0}, {" 1", 1},
                              {"0.0", 0}, {"-2", 1},   {"1 ", -1}, {"", -1},     {"maybe", -1}};
    for (const BoolCase& c : cases) {
        ExprYaccStackElement e;
        e.SetText(c.text);
        std::int16_t value = 0;
        const auto f = Catch([&] { value = e.AsBool(); });
        if (c.expected < 0) {
            EXPECT_TRUE(f.thrown) << c.text;
            EXPECT_EQ(f.code, 0x4002u) << c.text;
            // The message quotes the text as given, including an empty one, which yields "Cannot
            // convert  to boolean" plus the manual note.
            EXPECT_EQ(f.text, std::string("Cannot convert ") + c.text + " to boolean" + kManual);
        } else {
            EXPECT_FALSE(f.thrown) << c.text;
            EXPECT_EQ(value, c.expected) << c.text;
            // A successful conversion leaves the boolean flag set in outType, so the result is
            // cached.
            EXPECT_TRUE(e.outType & kBoolean);
        }
    }
}

TEST(ExpressionValue, ToInteger) {
    struct Case {
        const char* text;
        std::int32_t expected;
    };
    // Reals are truncated toward zero, so "2.9" gives 2 and "-2.9" gives -2. Boolean words give 1
    // or 0, and a date literal gives its day number, 36525 for 1999-12-31.
    const Case cases[] = {{"2.9", 2}, {"-2.9", -2}, {"TRUE", 1}, {"no", 0}, {"{d '1999-12-31'}", 36525}};
    for (const Case& c : cases) {
        ExprYaccStackElement e;
        e.SetText(c.text);
        EXPECT_EQ(e.AsInt(), c.expected) << c.text;
        // Converting never rewrites the held text: AsString still returns the original characters,
        // such as "2.9" rather than "2".
        EXPECT_STREQ(e.AsString(), c.text) << "the text stays as it was";
    }
    // Out-of-range reals are not clamped. In-range values wrap modulo 2^32, so 3000000000 -
    // 4294967296 gives -1294967296. Values as large as 1e20, and NaN, give 0.
    ExprYaccStackElement big, huge, nan;
    big.SetReal(3000000000.0);
    huge.SetReal(1e20);
    nan.SetReal(std::nan(""));
    EXPECT_EQ(big.AsInt(), -1294967296);
    EXPECT_EQ(huge.AsInt(), 0);
    EXPECT_EQ(nan.AsInt(), 0);
    ExprYaccStackElement bad;
    bad.SetText("abc");
    const auto f = Catch([&] { bad.AsInt(); });
    // The integer conversion error has its own code and the same message pattern as the other
    // conversions.
    EXPECT_EQ(f.code, 0x4001u);
    EXPECT_EQ(f.text, std::string("Cannot convert abc to integer") + kManual);
}

TEST(ExpressionValue, ToRealRefusesEmptyOverflowingAndNonDecimalTexts) {
    // Refused texts are empty, overflowing ("1e999"), the words inf and nan, hex ("0x10"), a 'd'
    // exponent, or a trailing space. Each gets the same code and the text quoted in the message.
    for (const char* text : {"", "1e999", "inf", "nan", "0x10", "1d2", "1 "}) {
        ExprYaccStackElement e;
        e.SetText(text);
        const auto f = Catch([&] { e.AsReal(); });
        EXPECT_EQ(f.code, 0x4003u) << text;
        EXPECT_EQ(f.text, std::string("Cannot convert ") + text + " to real" + kManual);
    }
    struct Case {
        const char* text;
        double expected;
    };
    // Accepted forms include a leading space, an explicit sign, a missing digit on either side of
    // the point, boolean words (read as 1.0) and date literals (read as their day number).
    const Case good[] = {{" -1.5e2", -150.0}, {".5", 0.5},  {"5.", 5.0},
                         {"+3", 3.0},         {"yes", 1.0}, {"{d '1999-12-31'}", 36525.0}};
    for (const Case& c : good) {
        ExprYaccStackElement e;
        e.SetText(c.text);
        EXPECT_DOUBLE_EQ(e.AsReal(), c.expected) << c.text;
    }
}

// A date literal read as a date caches both the date and the real flags, as the mask check below
// shows.
TEST(ExpressionValue, ToDate) {
    ExprYaccStackElement literal, word, truth;
    literal.SetText("{d '1999-12-31'}");
    EXPECT_DOUBLE_EQ(literal.AsDate(), 36525.0);
    EXPECT_EQ(literal.outType & (kDate | kReal), kDate | kReal);
    word.SetText("abc");
    auto f = Catch([&] { word.AsDate(); });
    EXPECT_EQ(f.code, 0x4011u);
    EXPECT_EQ(f.text, std::string("Cannot convert abc to date") + kManual);
    // A boolean cannot become a date. Unlike the text case, the message names the type "boolean"
    // instead of quoting a value.
    truth.SetBoolean(true);
    f = Catch([&] { truth.AsDate(); });
    EXPECT_EQ(f.code, 0x4011u);
    EXPECT_EQ(f.text, std::string("Cannot convert boolean to date") + kManual);
    ExprYaccStackElement days;
    // A plain number text is taken as a day count, including its fraction.
    days.SetText("2.5");
    EXPECT_DOUBLE_EQ(days.AsDate(), 2.5);
}

// A date alone refuses to become a boolean, with a message that has no manual note. Once AsReal
// has cached the real form, AsBool succeeds and gives 1 for the nonzero day 36525.
TEST(ExpressionValue, DateToBooleanFailsUntilTheRealFormIsCached) {
    ExprYaccStackElement d;
    d.SetDate(36525.0);
    const auto f = Catch([&] { d.AsBool(); });
    EXPECT_EQ(f.code, 0x4002u);
    EXPECT_EQ(f.text, "Cannot convert a date to a boolean");
    EXPECT_DOUBLE_EQ(d.AsReal(), 36525.0);
    EXPECT_EQ(d.AsBool(), 1);
}

// A default-constructed element has no inType. Each of the five conversions then fails with the
// same code and text, and the first captured log line comes from the type check.
TEST(ExpressionValue, ElementWithoutTypeFailsEveryConversion) {
    LogCapture log;
    ExprYaccStackElement e;
    for (int which = 0; which < 5; ++which) {
        const auto f = Catch([&] {
            switch (which) {
                case 0:
                    e.AsString();
                    break;
                case 1:
                    e.AsInt();
                    break;
                case 2:
                    e.AsBool();
                    break;
                case 3:
                    e.AsReal();
                    break;
                default:
                    e.AsDate();
                    break;
            }
        });
        EXPECT_EQ(f.code, 0x8001u);
        EXPECT_EQ(f.text, "Stack element has no in type");
    }
    ASSERT_FALSE(LogCapture::Lines().empty());
    EXPECT_EQ(LogCapture::Lines()[0].first, "ExprYaccStackElement::CheckTypes");
    EXPECT_EQ(LogCapture::Lines()[0].second, "no inType in stack element");
}

// The input type is valid, but outType holds a value the conversion cannot use. This is treated as
// internal: it is logged under AsReal with the offending number in the text.
TEST(ExpressionValue, UnusableOutTypeIsAnInternalError) {
    LogCapture log;
    ExprYaccStackElement e;
    e.inType = kString;
    e.outType = 64;
    const auto f = Catch([&] { e.AsReal(); });
    EXPECT_EQ(f.code, 0x8002u);
    EXPECT_EQ(f.text, "Invalid out type");
    ASSERT_EQ(LogCapture::Lines().size(), 1u);
    EXPECT_EQ(LogCapture::Lines()[0].first, "ExprYaccStackElement::AsReal");
    EXPECT_EQ(LogCapture::Lines()[0].second, "Invalid outType detected: 64");
}

// After AsReal and AsInt, the source holds its text, real and integer forms together. CopyValue
// must carry all three, and the truncated integer 2 must arrive along with the real 2.5.
TEST(ExpressionValue, CopyValueCarriesEveryHeldForm) {
    ExprYaccStackElement source, target;
    source.SetText("2.5");
    source.AsReal();
    source.AsInt();
    CopyValue(source, target);
    EXPECT_EQ(target.inType, source.inType);
    EXPECT_EQ(target.outType, source.outType);
    EXPECT_STREQ(target.AsString(), "2.5");
    EXPECT_DOUBLE_EQ(target.real, 2.5);
    EXPECT_EQ(target.integer, 2);
    // A copied date keeps inType kDate and yields the same string form as the original.
    ExprYaccStackElement date, copy;
    date.SetDate(35000.75);
    CopyValue(date, copy);
    EXPECT_EQ(copy.inType, kDate);
    EXPECT_STREQ(copy.AsString(), "{ts '1995-10-28 18:00:00'}");
}

// A reduction whose value is one element's passes that element on instead of a copy, and
// the whole text's value is moved into the result: either must hold exactly what a copy
// holds, stale text and origin included, whatever forms the value has.
TEST(ExpressionValue, PassingOnOrMovingAValueLeavesWhatACopyHolds) {
    using Make = void (*)(ExprYaccStackElement&);
    // Each entry builds one element state. Together they cover a new element, text, cached
    // conversions, a real over stale text, a date, a boolean from a value, a string flag with no
    // text, text of mixed origin, and an element marked as decided by a value.
    const std::pair<const char*, Make> states[] = {
        {"new", [](ExprYaccStackElement&) {}},
        {"text", [](ExprYaccStackElement& e) { e.SetText("abc"); }},
        {"number text read as real",
         [](ExprYaccStackElement& e) {
             e.SetText("12");
             e.AsReal();
         }},
        {"real", [](ExprYaccStackElement& e) { e.SetReal(2.5); }},
        {"real written",
         [](ExprYaccStackElement& e) {
             e.SetReal(2.5);
             e.AsStdString();
         }},
        {"real over an earlier text",
         [](ExprYaccStackElement& e) {
             e.SetText("TRUE");
             e.SetReal(0.0);
         }},
        {"date", [](ExprYaccStackElement& e) { e.SetDate(35000.75); }},
        {"boolean from a value",
         [](ExprYaccStackElement& e) {
             e.SetBoolean(true);
             e.SetUniformOrigin(true);
         }},
        {"string form without its text",
         [](ExprYaccStackElement& e) {
             e.SetInteger(7);
             // The string flag is set by hand while no text is held, so the copy must deal with an
             // outType that claims a form the element lacks.
             e.outType |= kString;
         }},
        {"mixed origin",
         [](ExprYaccStackElement& e) {
             // The first part of the text comes from a literal and the second from a value, so the
             // element's origin is mixed.
             CTracedText text = CTracedText::Literal("a'");
             text.Append(CTracedText::Value("b'"));
             e.SetTracedText(std::move(text));
         }},
        {"decided by a value",
         [](ExprYaccStackElement& e) {
             e.SetText("x");
             e.MarkDecidedByValue();
         }},
    };
    // Everything a later reader can see of a value: its fields, the test of its text, and
    // then its text form with the origin of each character.
    const auto seen = [](ExprYaccStackElement& e) {
        // Joins the type fields, the three value fields, the text presence and the three origin
        // tests into one string, so a single comparison covers all of them.
        std::string view = std::to_string(e.inType) + "/" + std::to_string(e.outType) + "/" +
                           std::to_string(e.boolean) + "/" + std::to_string(e.integer) + "/" + std::to_string(e.real) +
                           "/" + std::to_string(e.HasText()) + "/" + std::to_string(e.Origin().FromValue()) +
                           std::to_string(e.Origin().IsMixed()) + std::to_string(e.Origin().AllValue()) + "/";
        std::int32_t word = -1;
        // IsBooleanString writes its word only on some paths, so the output starts at -1 to make
        // an untouched value visible.
        view += std::to_string(e.IsBooleanString(word)) + std::to_string(word) + "/";
        // An element with no inType stops here, because its conversions fail, as the test of new
        // elements shows.
        if (e.inType == 0) return view;
        // Adds one letter per character, 'v' for value and 'L' for literal, so the origin of each
        // character is compared.
        const CTracedView traced = e.Traced();
        view += std::string(traced.text()) + " ";
        for (std::size_t i = 0; i < traced.size(); ++i) view += traced.IsValueAt(i) ? 'v' : 'L';
        return view;
    };
    for (const auto& [name, make] : states) {
        ExprYaccStackElement source, copy, passed, moveSource, moved;
        make(source);
        make(passed);
        make(moveSource);
        // CopyValue is the reference. PassOn and MoveValue must fail, or not, with the same code,
        // and each works on its own identically made element.
        const auto failure = Catch([&] { CopyValue(source, copy); });
        EXPECT_EQ(Catch([&] { passed.PassOn(); }).code, failure.code) << name;
        EXPECT_EQ(Catch([&] { MoveValue(moveSource, moved); }).code, failure.code) << name;
        // When the copy itself fails there is no copied state to compare.
        if (failure.thrown) continue;
        const std::string expected = seen(copy);
        EXPECT_EQ(seen(passed), expected) << name;
        EXPECT_EQ(seen(moved), expected) << name;
    }
}

// TakeString returns the text form, which for 0.25 is "0.25", and resets the element.
TEST(ExpressionValue, TakeStringGivesTheTextFormAndEmptiesTheElement) {
    LogCapture log;
    ExprYaccStackElement text, real;
    text.SetText("abc");
    real.SetReal(0.25);
    EXPECT_EQ(text.TakeString(), "abc");
    EXPECT_EQ(real.TakeString(), "0.25");
    // Nothing stale may be read afterwards: the element is as if new.
    EXPECT_EQ(Catch([&] { text.AsString(); }).code, 0x8001u);
    EXPECT_EQ(Catch([&] { real.AsReal(); }).code, 0x8001u);
}

// A value without a text form is taken as text without holding it first: the text must be
// the one its text form is, for every form, and the element as new afterwards.
TEST(ExpressionValue, TakenTextOfEveryFormIsItsTextForm) {
    // Each maker runs twice, on one element that is taken and on one that is converted with
    // AsStdString, and the two texts must be equal.
    LogCapture log;
    // The cases include INT32_MIN, negative zero, and 9007199254740993.0, which as a double is
    // 2^53 = 9007199254740992. They also include 1/3, 1e300, a date, both booleans, text with
    // leading zeros, cached real text, and a real over stale text.
    std::vector<std::function<void(ExprYaccStackElement&)>> makers = {
        [](ExprYaccStackElement& e) { e.SetInteger(-2147483647 - 1); },
        [](ExprYaccStackElement& e) { e.SetInteger(0); },
        [](ExprYaccStackElement& e) { e.SetReal(-0.0); },
        [](ExprYaccStackElement& e) { e.SetReal(84); },
        [](ExprYaccStackElement& e) { e.SetReal(9007199254740993.0); },
        [](ExprYaccStackElement& e) { e.SetReal(1.0 / 3); },
        [](ExprYaccStackElement& e) { e.SetReal(1e300); },
        [](ExprYaccStackElement& e) { e.SetDate(45000.5); },
        [](ExprYaccStackElement& e) { e.SetBoolean(true); },
        [](ExprYaccStackElement& e) { e.SetBoolean(false); },
        [](ExprYaccStackElement& e) { e.SetText("0042"); },
        [](ExprYaccStackElement& e) {
            e.SetText("12");
            e.AsReal();
        },
        [](ExprYaccStackElement& e) {
            e.SetText("stale text of an earlier value");
            e.SetReal(2.5);
        },
    };
    for (std::size_t i = 0; i < makers.size(); ++i) {
        ExprYaccStackElement taken, held;
        makers[i](taken);
        makers[i](held);
        EXPECT_EQ(taken.TakeString(), held.AsStdString()) << i;
        // The taken element must look new: no inType, no text and no value origin.
        EXPECT_EQ(taken.inType, 0u) << i;
        EXPECT_FALSE(taken.HasText()) << i;
        EXPECT_FALSE(taken.FromValue()) << i;
    }
}

TEST(NumericText, FormatsAndTruncation) {
    // Whole reals drop the point ("2"), large ones use an uppercase exponent ("1E+20"), and
    // INT32_MIN keeps all its digits.
    EXPECT_EQ(FormatReal(2.0), "2");
    EXPECT_EQ(FormatReal(1e20), "1E+20");
    EXPECT_EQ(FormatReal(-0.5), "-0.5");
    EXPECT_EQ(FormatInteger(-2147483647 - 1), "-2147483648");
    // Truncation goes toward zero and wraps modulo 2^32, so 4294967297 gives 1. A value as far out
    // as 9.3e18 gives 0.
    EXPECT_EQ(TruncateToInt32(-2.9), -2);
    EXPECT_EQ(TruncateToInt32(9.3e18), 0);
    EXPECT_EQ(TruncateToInt32(4294967297.0), 1);
}

// Whole numbers are written by a shorter way: every value must still read exactly as
// "%.12G" writes it, on both sides of each bound of that shorter way.
TEST(NumericText, RealsAreWrittenAsPrintfWritesThem) {
    // The fixed values sit on both sides of the 12-digit bound, such as 999999999999.4 and .5, and
    // 1e12 ± 1. They also include powers near 2^52 and 2^53, the int32 edges, denormals, the
    // extremes, infinities and NaN.
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1.0,
                                  -1.0,
                                  28.0,
                                  0.5,
                                  -0.5,
                                  2.5,
                                  1e-5,
                                  1e-4,
                                  123456789012.5,
                                  999999999999.0,
                                  -999999999999.0,
                                  999999999999.4,
                                  999999999999.5,
                                  999999999999.9,
                                  1e12,
                                  -1e12,
                                  1e12 + 1,
                                  1e15,
                                  1e16,
                                  1e21,
                                  1e22,
                                  4503599627370496.0,
                                  9007199254740993.0,
                                  2147483648.0,
                                  -2147483649.0,
                                  1e300,
                                  -1e300,
                                  std::numeric_limits<double>::denorm_min(),
                                  std::numeric_limits<double>::min(),
                                  std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN()};
    // The seed is fixed, so every run checks the same values.
    std::mt19937_64 random(20261212);
    for (int i = 0; i < 20000; ++i) {
        // Whole numbers are drawn from [-1e12, 1e12). Dividing by 8 adds short binary fractions,
        // and multiplying by 1024 moves them beyond twelve digits.
        const auto whole = static_cast<std::int64_t>(random() % 2000000000000ULL) - 1000000000000LL;
        values.push_back(static_cast<double>(whole));
        values.push_back(static_cast<double>(whole) / 8);
        values.push_back(static_cast<double>(whole) * 1024);
        // A random 53-bit mantissa is scaled by 2^-60 to 2^59, which gives arbitrary doubles of
        // moderate size.
        values.push_back(std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 120) - 60));
    }
    for (const double value : values) {
        char expected[64];
        // snprintf with "%.12G" is the reference text for each value.
        std::snprintf(expected, sizeof expected, "%.12G", value);
        // INF and NAN included, as printf spells them.
        ASSERT_EQ(FormatReal(value), expected) << value;
    }
}

// Short numbers are read by a shorter way: each must still be the double from_chars reads.
TEST(NumericText, DecimalTextsReadAsFromCharsReadsThem) {
    // The texts cover signed zeros, leading zeros, bare points, a dangling exponent, overflow
    // ("9e999"), 15 to 16 digit numbers around 2^53, and tiny fractions.
    std::vector<std::string> texts = {"0",     "-0",   "+0",   "000123", "0.0",    ".5",   "5.",    "-.5",
                                      " 12.5", "0.1",  "0.3",  "3.14159", "1e5",   "12.5e", "2.5E-3", "9e999",
                                      "123456789012345",   "999999999999999",   "1234567890123456",
                                      "9007199254740993",  "0.00000000000001",  "0.000000000000001",
                                      "12345678.9012345",  "1234567.89012345",  "0.999999999999999"};
    std::mt19937_64 random(1212);
    for (int i = 0; i < 20000; ++i) {
        std::string digits = std::to_string(random());
        // Each random number is cut to between 1 and 17 digits, and a point is inserted anywhere,
        // including first or last, giving forms like ".123" or "123.".
        digits.resize(1 + random() % std::min<std::size_t>(digits.size(), 17));
        digits.insert(random() % (digits.size() + 1), ".");
        texts.push_back(digits);
    }
    for (const std::string& text : texts) {
        // from_chars takes neither leading spaces nor a '+', so both are stripped along with '-'.
        // The sign is applied after reading, so "-0" must give a negative zero.
        const char* start = text.c_str();
        while (*start == ' ') ++start;
        const bool negative = *start == '-';
        if (*start == '+' || *start == '-') ++start;
        const char* end = text.c_str() + text.size();
        // An exponent letter without digits is left unread.
        if (text.back() == 'e') --end;
        double expected = 0;
        const auto read = std::from_chars(start, end, expected);
        double value = -1;
        const char* stop = ScanDecimalPrefix(text.c_str(), value);
        // ScanDecimalPrefix must refuse a text when from_chars fails, stops early, or reads an
        // infinite value.
        if (read.ec != std::errc() || read.ptr != end || !std::isfinite(expected)) {
            EXPECT_EQ(stop, nullptr) << text;
            continue;
        }
        if (negative) expected = -expected;
        // On success the scan must stop exactly where from_chars stopped, which is before any
        // dangling 'e'.
        ASSERT_EQ(stop, end) << text;
        EXPECT_EQ(std::signbit(value), std::signbit(expected)) << text;
        ASSERT_EQ(value, expected) << text;
    }
}

// Whole texts of plain digits take a shorter way than other numbers: each must read as the
// general scan reads it, and a text the scan refuses stays refused.
TEST(NumericText, PlainDigitTextsReadAsTheScanReadsThem) {
    // The texts cover 2^53 and 2^53+1, 2^64-1 and 2^64, twenty-digit numbers, long leading zeros,
    // and near misses: spaces, signs, points, exponents, a tab, hex and the empty text.
    std::vector<std::string> texts = {"0", "7", "00", "007", "42", "123456789012345", "999999999999999",
                                      "1000000000000000", "9007199254740992", "9007199254740993",
                                      "18446744073709551615", "18446744073709551616", "99999999999999999999",
                                      "000000000000000000001", "12 ", " 12", "12x", "1.5", "15.", "1e3", "1e",
                                      "-12", "+12", "", "x1", "12\t", "0x10"};
    std::string digits;
    // Builds "1", "12", and so on up to 22 digits with the cycle 1 to 9, each also with a leading
    // zero. This crosses every length at which the shortcut could stop being exact.
    for (int i = 0; i < 22; ++i) {
        digits += static_cast<char>('1' + i % 9);
        texts.push_back(digits);
        texts.push_back("0" + digits);
    }
    for (const std::string& text : texts) {
        double scanned = -1;
        const char* end = ScanDecimalPrefix(text.c_str(), scanned);
        // ParseDecimalText must accept exactly when the scan consumes the whole text. Its value,
        // sign included, must then equal the scan's.
        const bool expected = end != nullptr && *end == '\0';
        double value = -1;
        ASSERT_EQ(ParseDecimalText(text.c_str(), value), expected) << text;
        if (!expected) continue;
        EXPECT_EQ(std::signbit(value), std::signbit(scanned)) << text;
        ASSERT_EQ(value, scanned) << text;
    }
}

}  // namespace
