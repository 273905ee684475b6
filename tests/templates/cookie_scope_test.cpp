/*
 * Tests the template engine's cookie scope: CCookieScope parses a request's Cookie header into
 * names looked up without regard to case, with URL-decoded values, keeps variables, and collects
 * CCookie objects whose Set-Cookie lines BuildSetCookieHeaders joins. A CCookie writes its own
 * line with a percent-encoded value, and its CheckName refuses names, paths and domains that would
 * break the header. Refusals throw a CWebException pointer that the catcher must Delete.
 * ParseCookieExpires turns an EXPIRES text into a time, and FormatCookieExpiry writes times in GMT
 * whatever TZ is.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "support/web_exception.h"
#include "engine/templates/scopes/cookie_scope.h"

namespace {

TEST(CookieScope, ParsesTheCookieHeader) {
    const struct {
        const char* header;
        std::vector<std::pair<const char*, const char*>> expected;
    } cases[] = {
        {"a=1; b=2", {{"A", "1"}, {"b", "2"}}},
        {" b =x;c= 3", {{"B", "x"}, {"C", " 3"}}},
        {"x=a%20b+c", {{"X", "a b c"}}},
        {"x=1; x=2", {{"X", "2"}}},
        {"noequals; y=%41%4a", {{"Y", "AJ"}}},
        {"t=50%; u=%4", {{"T", "50%"}, {"U", "%4"}}},
        {"e=", {{"E", ""}}},
    };
    // Blanks around a name are dropped, but a value keeps its leading blank. + and %xx decode, a
    // later duplicate wins, and a part without = is skipped. A % not followed by two hex digits
    // stays as written.
    for (const auto& c : cases) {
        CCookieScope scope(nullptr);
        scope.ParseCookieHeader(c.header);
        for (const auto& [name, value] : c.expected) {
            std::string got;
            ASSERT_TRUE(scope.GetCookie(name, got)) << c.header << " " << name;
            EXPECT_EQ(got, value) << c.header;
        }
    }
    CCookieScope scope(nullptr);
    scope.ParseCookieHeader("noequals");
    std::string got;
    // A part without = makes no cookie at all, not even one with an empty value.
    EXPECT_FALSE(scope.GetCookie("noequals", got));
}

TEST(CookieScope, VariablesAreCaseInsensitive) {
    CCookieScope scope(nullptr);
    scope.SetVariable("Name", "1");
    // NAME overwrites Name because variable names are matched without regard to case.
    scope.SetVariable("NAME", "2");
    std::string value;
    ASSERT_TRUE(scope.GetVariable("name", value));
    EXPECT_EQ(value, "2");
    EXPECT_FALSE(scope.GetVariable("other", value));
}

TEST(CookieScope, SetCookieLines) {
    CCookie plain;
    plain.name = "ID";
    plain.value = "a b&c";
    // The value is form-encoded, so a blank becomes + and & becomes %26. The path defaults to /,
    // and the line keeps a trailing '; '.
    EXPECT_EQ(plain.GetSetCookieLine(), "Set-Cookie: ID=a+b%26c; path=/; ");

    CCookie full;
    full.name = "S";
    // Each byte outside ASCII is percent-encoded on its own, / in the value becomes %2F, and time
    // 0 gives the 1970 epoch date.
    full.value = "\xC3\xA9/x";
    full.path = "/app";
    full.domain = "example.com";
    full.secure = true;
    full.SetExpires(std::time_t{0});
    EXPECT_EQ(full.GetSetCookieLine(),
              "Set-Cookie: S=%C3%A9%2Fx; expires=Thu, 01-Jan-1970 00:00:00 GMT; path=/app; domain=example.com; secure");
}

TEST(CookieScope, ExpiryIsWrittenInGmtWhateverTheLocalZone) {
    const char* saved = std::getenv("TZ");
    std::string old = saved ? saved : "";
    // A zone away from GMT makes any slip into local time show, and TZ is restored afterwards so
    // later tests keep their zone.
    setenv("TZ", "America/New_York", 1);
    tzset();
    // 1000000000 seconds after the epoch is 2001-09-09 01:46:40 GMT, not the New York local time.
    EXPECT_EQ(FormatCookieExpiry(1000000000), "Sun, 09-Sep-2001 01:46:40 GMT");
    // Four digits: a two-digit year from 70 on is read as 19xx.
    EXPECT_EQ(FormatCookieExpiry(3155760000), "Wed, 01-Jan-2070 00:00:00 GMT");
    if (saved)
        setenv("TZ", old.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(CookieScope, AddCookieReplacesAndUpdatesTheRequestValue) {
    CCookieScope scope(nullptr);
    // SetCookieValue sets only the request value. The later AddCookie with the same name replaces
    // the earlier one in the headers and also changes what GetCookie returns.
    scope.SetCookieValue("ID", "old");
    auto first = std::make_unique<CCookie>();
    first->name = "ID";
    first->value = "1";
    scope.AddCookie(std::move(first));
    auto second = std::make_unique<CCookie>();
    second->name = "ID";
    second->value = "2";
    scope.AddCookie(std::move(second));
    EXPECT_EQ(scope.BuildSetCookieHeaders(), "Set-Cookie: ID=2; path=/; \n");
    std::string value;
    ASSERT_TRUE(scope.GetCookie("id", value));
    EXPECT_EQ(value, "2");
}

TEST(CookieScope, ExpiresValues) {
    const std::time_t now = 1000000000;
    bool special = false;
    int kind = -1;
    // The keywords match without regard to case, as now and Never show, and they set special and
    // kind.
    ParseCookieExpires("now", now, special, kind);
    EXPECT_TRUE(special);
    EXPECT_EQ(kind, CCookie::kExpireNow);
    ParseCookieExpires("Never", now, special, kind);
    EXPECT_TRUE(special);
    EXPECT_EQ(kind, CCookie::kExpireNever);
    // A number counts days from now, with blanks around it allowed: 5 gives now + 432000 seconds.
    EXPECT_EQ(ParseCookieExpires(" 5 ", now, special, kind), now + 5 * 86400);
    EXPECT_FALSE(special);
    // -2.9 is cut toward zero to -2 days.
    EXPECT_EQ(ParseCookieExpires("-2.9", now, special, kind), now - 2 * 86400);
    // A month/day/two-digit-year date is read in local time; 95 gives tm_year 95, and April is
    // tm_mon 3.
    std::time_t date = ParseCookieExpires("4/22/95", now, special, kind);
    std::tm local{};
    localtime_r(&date, &local);
    EXPECT_EQ(local.tm_year, 95);
    EXPECT_EQ(local.tm_mon, 3);
    EXPECT_EQ(local.tm_mday, 22);
    // A date the language wrote (every date it turns into text is an ODBC literal) is a date.
    for (const char* literal : {"{ts '2070-01-01 12:30:00'}", "{d '2070-01-01'}"}) {
        const std::time_t when = ParseCookieExpires(literal, now, special, kind);
        EXPECT_FALSE(special) << literal;
        localtime_r(&when, &local);
        // tm_year 170 is 2070; the ts literal keeps its 12 o'clock hour, while the d literal
        // starts at midnight.
        EXPECT_EQ(local.tm_year, 170) << literal;
        EXPECT_EQ(local.tm_mon, 0) << literal;
        EXPECT_EQ(local.tm_mday, 1) << literal;
        EXPECT_EQ(local.tm_hour, literal[1] == 't' ? 12 : 0) << literal;
    }
    // Beyond 100 years either way a count stays at 100 years.
    EXPECT_EQ(ParseCookieExpires("99999999999", now, special, kind), now + 36525L * 86400);
    EXPECT_EQ(ParseCookieExpires("1e300", now, special, kind), now + 36525L * 86400);
    EXPECT_EQ(ParseCookieExpires("-1e300", now, special, kind), now - 36525L * 86400);
    // 36525 days is 100 years of 365.25 days, so a count of exactly that size is left unchanged.
    EXPECT_EQ(ParseCookieExpires("36525", now, special, kind), now + 36525L * 86400);
    // Empty text, words, a number with trailing text, nan and a date literal without a date all
    // throw, and each caught object is deleted.
    for (const char* bad : {"", "soon", "5 days", "nan", "{d 'soon'}"}) {
        try {
            ParseCookieExpires(bad, now, special, kind);
            ADD_FAILURE() << bad;
        } catch (CWebException* e) {
            EXPECT_EQ(e->GetMessage(), "Invalid EXPIRES attribute<P>");
            e->Delete();
        }
    }
}

TEST(CookieScope, SpecialExpiries) {
    CCookie cookie;
    std::time_t before = std::time(nullptr);
    cookie.SetExpiresSpecial(CCookie::kExpireNow);
    ASSERT_TRUE(cookie.GetExpires());
    // The now kind puts the expiry about 30 days in the past, and the few-second window allows for
    // the clock moving between the two reads.
    EXPECT_LE(*cookie.GetExpires(), before - 30 * 86400 + 1);
    EXPECT_GE(*cookie.GetExpires(), before - 30 * 86400 - 5);
    cookie.SetExpiresSpecial(CCookie::kExpireNever);
    std::tm local{};
    std::time_t never = *cookie.GetExpires();
    localtime_r(&never, &local);
    // The never kind is a fixed local date: tm_year 137, tm_mon 8 and tm_mday 27, which is
    // 2037-09-27.
    EXPECT_EQ(local.tm_year, 137);
    EXPECT_EQ(local.tm_mon, 8);
    EXPECT_EQ(local.tm_mday, 27);
    // A kind that is neither now nor never leaves the same time that never gave.
    cookie.SetExpiresSpecial(7);
    EXPECT_EQ(*cookie.GetExpires(), never);
}

TEST(CookieScope, UnsafeNamesPathsAndDomainsAreRefused) {
    const struct {
        const char* name;
        const char* path;
        const char* domain;
        const char* title;
    } cases[] = {
        {"", "", "", "NAME attribute not specified<P>"},
        {"A\r\nB", "", "", "Invalid TSCOOKIE NAME attribute<P>"},
        {"A;B", "", "", "Invalid TSCOOKIE NAME attribute<P>"},
        {"A B", "", "", "Invalid TSCOOKIE NAME attribute<P>"},
        {"A", "/x\nSet-Cookie: y=1", "", "Invalid TSCOOKIE PATH attribute<P>"},
        {"A", "/", "a.com; secure", "Invalid TSCOOKIE DOMAIN attribute<P>"},
        {"A\vB", "", "", "Invalid TSCOOKIE NAME attribute<P>"},
        {"A", "/x\f", "", "Invalid TSCOOKIE PATH attribute<P>"},
        {"A", "/x\xc2\x85", "", "Invalid TSCOOKIE PATH attribute<P>"},
        {"A", "/", "a.com\x85", "Invalid TSCOOKIE DOMAIN attribute<P>"},
        {"A", "/", "a.com\x01", "Invalid TSCOOKIE DOMAIN attribute<P>"},
        {"A", "/", "a.com\t", "Invalid TSCOOKIE DOMAIN attribute<P>"},
        {"C\"X", "", "", "Invalid TSCOOKIE NAME attribute<P>"},
        {"C:X", "", "", "Invalid TSCOOKIE NAME attribute<P>"},
        {"C(X", "", "", "Invalid TSCOOKIE NAME attribute<P>"},
        {"C/X", "", "", "Invalid TSCOOKIE NAME attribute<P>"},
        {"C=X", "", "", "Invalid TSCOOKIE NAME attribute<P>"},
        {"C\xC3\xA9", "", "", "Invalid TSCOOKIE NAME attribute<P>"},
        {"A", "/\xC3\x85", "", "Invalid TSCOOKIE PATH attribute<P>"},
        {"A", "/", "\xC3\xA9.example", "Invalid TSCOOKIE DOMAIN attribute<P>"},
    };
    // Names are refused when empty, when they contain control characters, blanks or separators
    // such as ; " : ( / =, or when they contain bytes outside ASCII. Paths and domains are refused
    // for line breaks, control characters, bytes outside ASCII and, in the domain, a semicolon.
    // The message names the attribute refused.
    for (const auto& c : cases) {
        CCookie cookie;
        cookie.name = c.name;
        cookie.path = c.path;
        cookie.domain = c.domain;
        try {
            cookie.CheckName();
            ADD_FAILURE() << c.name;
        } catch (CWebException* e) {
            EXPECT_EQ(e->GetMessage(), c.title);
            e->Delete();
        }
    }
    CCookie nul;
    nul.name = "A";
    // The string is built with an explicit length of 4 so the NUL byte stays inside it instead of
    // ending the text.
    nul.path = std::string("/x\0y", 4);
    try {
        nul.CheckName();
        ADD_FAILURE() << "a NUL in the path";
    } catch (CWebException* e) {
        EXPECT_EQ(e->GetMessage(), "Invalid TSCOOKIE PATH attribute<P>");
        e->Delete();
    }
    CCookie good;
    // Letters, digits and this run of punctuation are all accepted in a name, and /x passes as a
    // path.
    good.name = "A_1!#$%&'*+-.^_`|~";
    good.path = "/x";
    EXPECT_NO_THROW(good.CheckName());
}

}  // namespace
