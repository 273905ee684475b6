// Case folding of the text functions: only what is a letter in the text's encoding is
// folded. Different UTF-8 letters stay different even in a text that also holds a byte of
// no UTF-8 character (which once made the whole text fold as Windows-1252 bytes). The list
// searches fold A-Z alone.
#include <gtest/gtest.h>

#include <string>

#include "engine/expressions/functions/text_case.h"
#include "tests/expressions/function_test_support.h"

namespace {

using exprtest::CallText;

// Pairs of different two-byte UTF-8 letters whose second bytes are a Windows-1252 case pair
// (8A/9A S caron, 8C/9C OE, 8E/9E Z caron) under the same first byte.
struct LetterPair {
    const char* name;
    std::string first;
    std::string second;
};

const LetterPair kPairs[] = {
    {"C dot above / E caron", "\xC4\x8A", "\xC4\x9A"},    {"C caron / G circumflex", "\xC4\x8C", "\xC4\x9C"},
    {"D caron / G breve", "\xC4\x8E", "\xC4\x9E"},        {"Eng / S acute", "\xC5\x8A", "\xC5\x9A"},
    {"O macron / S circumflex", "\xC5\x8C", "\xC5\x9C"},  {"O breve / S cedilla", "\xC5\x8E", "\xC5\x9E"},
    {"Cyrillic NJE / KA", "\xD0\x8A", "\xD0\x9A"},        {"Cyrillic KJE / EM", "\xD0\x8C", "\xD0\x9C"},
    {"Cyrillic short U / O", "\xD0\x8E", "\xD0\x9E"},     {"Greek IOTA tonos / KAPPA", "\xCE\x8A", "\xCE\x9A"},
    {"Greek OMICRON tonos / MU", "\xCE\x8C", "\xCE\x9C"}, {"Greek UPSILON tonos / XI", "\xCE\x8E", "\xCE\x9E"},
};

// A byte that is part of no UTF-8 character (a Windows-1252 u diaeresis, say).
const std::string kStray = "\xFC";

TEST(TextCase, DifferentUtf8LettersNeverFoldAlike) {
    for (const LetterPair& p : kPairs) {
        for (const std::string& tail : {std::string(), kStray}) {
            const std::string a = p.first + tail, b = p.second + tail;
            SCOPED_TRACE(std::string(p.name) + (tail.empty() ? "" : " beside a stray byte"));
            EXPECT_NE(CallText("CompareNoCase", {a, b}), "0");
            EXPECT_EQ(CallText("FindNoCase", {a, b}), "0");
            EXPECT_EQ(CallText("FindNoCase", {p.first, "x" + b}), "0");
            EXPECT_EQ(CallText("ListFindNoCase", {"x," + b, a}), "0");
            EXPECT_EQ(CallText("ListContainsNoCase", {"x,y" + b + "z", a}), "0");
            // The letters are not in the table: both mappings leave them as they are.
            EXPECT_EQ(CallText("UCase", {a}), a);
            EXPECT_EQ(CallText("LCase", {b}), b);
        }
    }
}

TEST(TextCase, Utf8LettersFoldBesideBytesOfNoCharacter) {
    const std::string upper = "\xC3\x84RGER" + kStray, lower = "\xC3\xA4rger" + kStray;  // "Ärger", "ärger"
    EXPECT_EQ(CallText("LCase", {upper}), lower) << "the UTF-8 letter is folded whole, the stray byte kept";
    EXPECT_EQ(CallText("UCase", {lower}), upper);
    EXPECT_NE(CallText("CompareNoCase", {upper, lower}), "0") << "CompareNoCase takes only A-Z as a-z";
    EXPECT_EQ(CallText("FindNoCase", {"RGER", lower}), "3");
}

TEST(TextCase, Windows1252TextsFoldByteByByte) {
    // No UTF-8 character of two or more bytes: the text is Windows-1252.
    EXPECT_EQ(EncodingOf("M\xDCNCHEN"), TextEncoding::kWindows1252);
    EXPECT_EQ(CallText("LCase", {"M\xDCNCHEN"}), "m\xFCnchen");
    EXPECT_EQ(CallText("CompareNoCase", {"M\xDCNCHEN", "m\xDCnchen"}), "0");
    EXPECT_EQ(CallText("CompareNoCase", {"M\xDCNCHEN", "m\xFCnchen"}), "-1");
    EXPECT_EQ(EncodingOf("M\xC3\x9CNCHEN\xFC"), TextEncoding::kUtf8);
    EXPECT_EQ(EncodingOf("plain"), TextEncoding::kWindows1252);
    // A character cut short, an overlong form and a surrogate are no UTF-8 characters.
    EXPECT_EQ(EncodingOf("\xC3"), TextEncoding::kWindows1252);
    EXPECT_EQ(EncodingOf("\xC0\x80"), TextEncoding::kWindows1252);
    EXPECT_EQ(EncodingOf("\xED\xA0\x80"), TextEncoding::kWindows1252);
}

// ListFindNoCase and ListContainsNoCase take A-Z as a-z and every other byte as it is, in
// UTF-8 and in Windows-1252 texts alike, as the comparison operators do.
TEST(TextCase, ListSearchesFoldOnlyAToZ) {
    const struct {
        const char* function;
        std::string list;
        std::string value;
        const char* expected;
    } cases[] = {
        {"ListFindNoCase", "\xC3\x89,\xC3\xA9", "\xC3\xA9", "2"},  // "É,é": "é" is the second
        {"ListFindNoCase", "\xC9,\xE9", "\xE9", "2"},              // the same in Windows-1252
        {"ListFindNoCase", "Z\xC3\xBCrich,\xC3\xA4rger", "\xC3\x84RGER", "0"},
        {"ListFindNoCase", "Z\xC3\xBCrich,\xC3\xA4rger", "\xC3\xA4RGER", "2"},
        {"ListFindNoCase", "a,m\xFCnchen", "M\xDCNCHEN", "0"},
        {"ListFindNoCase", "a,m\xFCnchen", "M\xFCNCHEN", "2"},
        {"ListContainsNoCase", "\u00C9COLE", "\xC3\xA9", "0"},  // "ÉCOLE" holds no "é"
        {"ListContainsNoCase", "\u00C9COLE", "\u00C9co", "1"},
        {"ListContainsNoCase", "a,\xC3\xA4rger", "\xC3\x84R", "0"},
        {"ListContainsNoCase", "a,\xE4rger" + kStray, "\xE4R", "2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.function) + "(" + c.list + ", " + c.value + ")");
        EXPECT_EQ(CallText(c.function, {c.list, c.value}), c.expected);
    }
    // The operators agree: the same letters are the same, the others are not.
    EXPECT_EQ(exprtest::Eval("'\xC3\x89' IS '\xC3\xA9'"), "NO");
    EXPECT_EQ(exprtest::Eval("'\u00C9COLE' CONTAINS 'co'"), "YES");
}

}  // namespace
