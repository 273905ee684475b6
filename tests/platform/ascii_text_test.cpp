// ASCII case and blanks: A-Z and a-z fold, every other byte (UTF-8 text, Latin-1 letters)
// stays as it is whatever locale the process runs in.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <string_view>

#include "platform/ascii_text.h"

namespace {

using namespace tessaro::platform;

// Sets a locale whose toupper folds the Latin-1 letters, when the machine has one.
class AnyLocale : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = std::setlocale(LC_CTYPE, nullptr);
        for (const char* name : {"en_US.ISO-8859-1", "de_DE.ISO-8859-1", "C.UTF-8", "en_US.UTF-8"})
            if (std::setlocale(LC_CTYPE, name) != nullptr) break;
    }
    void TearDown() override { std::setlocale(LC_CTYPE, saved_.c_str()); }
    std::string saved_;
};

TEST_F(AnyLocale, CaseFoldsOnlyTheAsciiLetters) {
    struct Case {
        std::string text, upper, lower;
    } const cases[] = {
        {"Server\\MaxBodyBytes", "SERVER\\MAXBODYBYTES", "server\\maxbodybytes"},
        {"caf\xc3\xa9 \xe9\xe0", "CAF\xc3\xa9 \xe9\xe0", "caf\xc3\xa9 \xe9\xe0"},
        {"@[`{09", "@[`{09", "@[`{09"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UpperAscii(c.text), c.upper) << c.text;
        EXPECT_EQ(LowerAscii(c.text), c.lower) << c.text;
        EXPECT_TRUE(EqualsNoCase(c.upper, c.lower)) << c.text;
    }
    EXPECT_FALSE(EqualsNoCase("\xe9", "\xc9"));  // Latin-1 e-acute and E-acute are different bytes
    EXPECT_FALSE(EqualsNoCase("Server", "Servers"));
    EXPECT_FALSE(EqualsNoCase("[", "{"));
    // Every pair of bytes, against the rule itself: equal when both fold to the same byte.
    for (int x = 0; x < 256; ++x)
        for (int y = 0; y < 256; ++y) {
            const char a[] = {'k', static_cast<char>(x)}, b[] = {'K', static_cast<char>(y)};
            const bool equal = AsciiLower(a[1]) == AsciiLower(b[1]);
            ASSERT_EQ(EqualsNoCase(std::string_view(a, 2), std::string_view(b, 2)), equal) << x << " " << y;
            // What compares equal hashes alike, so an unordered map finds it.
            if (equal) ASSERT_EQ(HashNoCase{}(std::string_view(a, 2)), HashNoCase{}(std::string_view(b, 2)));
        }
}

TEST(AsciiText, StartsAndEndsWithInAnyCaseOfTheAsciiLetters) {
    struct Case {
        std::string_view text, part;
        bool starts, ends;
    } const cases[] = {
        {"Report.RPT", ".rpt", false, true},
        {"/Srv/Site/page.tsm", "/srv/site", true, false},
        {"DESC", "desc", true, true},
        {"rpt", ".rpt", false, false},             // shorter than the part
        {"x.rptÃ©", "Ã", false, false},  // UTF-8 e-acute is not E-acute
        {"anything", "", true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StartsWithNoCase(c.text, c.part), c.starts) << c.text << " / " << c.part;
        EXPECT_EQ(EndsWithNoCase(c.text, c.part), c.ends) << c.text << " / " << c.part;
    }
}

TEST(AsciiText, ContainsInAnyCaseOfTheAsciiLetters) {
    struct Case {
        std::string_view text, part;
        bool contains;
    } const cases[] = {
        {"Hello", "ELL", true},
        {"Hello", "lo", true},
        {"Hello", "Hello!", false},         // longer than the text
        {"\u00C9COLE", "\xc3\xa9", false},  // UTF-8 E-acute holds no e-acute
        {"\u00C9COLE", "\u00C9co", true},
        {"caf\xe9", "\xc9", false},  // Latin-1 bytes stay as they are
        {"", "", true},              // the empty part stands everywhere
        {"abc", "", true},
        {"", "a", false},
    };
    for (const Case& c : cases) EXPECT_EQ(ContainsNoCase(c.text, c.part), c.contains) << c.text << " / " << c.part;
}

TEST(AsciiText, TrimTakesOnlyTheNamedBlanksAtTheEnds) {
    EXPECT_EQ(TrimAscii(" \t\r\n\v\fa b\f\v\n\r\t "), "a b");
    EXPECT_EQ(TrimAscii(" \r\n \v", " \r\n"), "\v");
    EXPECT_EQ(TrimAscii("   "), "");
    EXPECT_EQ(TrimAscii(""), "");
    EXPECT_EQ(TrimAscii("\xa0x\xa0"), "\xa0x\xa0");  // a no-break space is not a blank
    EXPECT_EQ(TrimAsciiRight("  a  "), "  a");
    EXPECT_EQ(TrimAsciiRight("a \t", " "), "a \t");
    EXPECT_EQ(TrimAsciiRight("    ", " "), "");
}

}  // namespace
