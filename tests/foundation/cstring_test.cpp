/*
 * Exercises the counted string class through its public calls and a few representation hooks, with
 * each test building its own strings so none depends on another's state. The covered behaviour is
 * storage layout and sharing, in-place editing, comparison, search and hashing, ASCII-only case
 * folding, bounds errors, substrings, capacity and global settings, and stream input and output.
 * The two helpers turn a string into a std::string by data() and length(), and capture the text of
 * a bounds error. The one test that changes the global waste limit puts the old value back.
 */
#include "foundation/cstring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "foundation/rwexcept.h"

namespace {

// Copies exactly length() bytes from data() instead of stopping at a NUL, so embedded NULs and
// trailing blanks take part in every comparison.
std::string str(const RWCString& s) {
    return std::string(s.data(), s.length());
}

// Runs f and returns why() of the RWBoundsErr it throws; other exception types pass through.
// Returning "(no exception)" makes a missing throw show up as a message mismatch rather than a
// crash.
std::string boundsMessage(auto&& f) {
    try {
        f();
    } catch (const RWBoundsErr& e) {
        return e.why();
    }
    return "(no exception)";
}

// The table shows capacity as the smallest of 15, 31, 47, 63 (steps of 16 from 15) that holds n.
// For example, n=16 does not fit in 15, so it gets 31, and n=32 gets 47.
TEST(CStringRep, CapacityRule) {
    struct Case {
        std::size_t n, cap;
    } cases[] = {{0, 15}, {1, 15}, {15, 15}, {16, 31}, {31, 31}, {32, 47}, {47, 47}, {48, 63}};
    for (const auto& c : cases) EXPECT_EQ(RWCString::capacityFor(c.n), c.cap) << c.n;
}

// Default-constructed strings point at one shared empty representation, so their data pointers are
// equal. A string built from "" gets a representation of its own with capacity 0 and still has a
// NUL at data()[0].
TEST(CStringRep, EmptyStringsAndTheSharedRepresentation) {
    RWCString a, b;
    EXPECT_TRUE(a.sharesEmptyRep());
    EXPECT_EQ(a.data(), b.data());
    RWCString lit("");
    EXPECT_FALSE(lit.sharesEmptyRep());
    EXPECT_EQ(lit.capacity(), 0u);
    EXPECT_EQ(lit.length(), 0u);
    EXPECT_EQ(lit.data()[0], '\0');
}

// Reads the 4 bytes just before data() as the length and the 4 before those as the capacity.
// Building from 11 characters of text gives capacity 11, not capacityFor(11)=15.
TEST(CStringRep, LengthWordPrecedesCharacters) {
    RWCString s("hello world");
    std::uint32_t len = 0, cap = 0;
    std::memcpy(&len, s.data() - 4, 4);
    std::memcpy(&cap, s.data() - 8, 4);
    EXPECT_EQ(len, 11u);
    EXPECT_EQ(cap, 11u);
}

// A sole holder assigned "" keeps its buffer and only sets the length to 0. When the
// representation is shared, t moves to the shared empty representation instead, and u keeps "abc".
TEST(CStringRep, AssignEmptyKeepsSoleRepButDropsShared) {
    RWCString s("abc");
    const char* before = s.data();
    s = "";
    EXPECT_EQ(s.data(), before);
    EXPECT_EQ(s.length(), 0u);
    EXPECT_FALSE(s.sharesEmptyRep());

    RWCString t("abc");
    RWCString u(t);
    t = "";
    EXPECT_TRUE(t.sharesEmptyRep());
    EXPECT_EQ(str(u), "abc");
}

TEST(CStringRep, CopyOnWrite) {
    RWCString a("shared");
    RWCString b(a);
    EXPECT_EQ(a.data(), b.data());
    // The write through operator[] makes b take its own copy before changing it, so a still reads
    // "shared".
    b[0] = 'S';
    EXPECT_NE(a.data(), b.data());
    EXPECT_EQ(str(a), "shared");
    EXPECT_EQ(str(b), "Shared");
}

TEST(CStringReplace, ShrinkReallocatesOnlyPastMaxWaste) {
    RWCString s;
    s.append(std::string(40, 'x').c_str());
    ASSERT_EQ(s.capacity(), 47u);
    RWCString t(s.copy());
    t.append("");  // sole holder with capacity 40
    // Removing down to 20 characters leaves 27 spare bytes, more than the default maxWaste of 15,
    // so the buffer shrinks to capacityFor(20)=31.
    s.remove(20);
    EXPECT_EQ(s.capacity(), 31u);
    RWCString v;
    v.append(std::string(40, 'x').c_str());
    // Here only 12 bytes would be spare, which is within maxWaste, so the capacity stays 47.
    v.remove(35);
    EXPECT_EQ(v.capacity(), 47u);
    EXPECT_EQ(v.length(), 35u);
}

// replace() whose source points into the string's own buffer must match replace() from a separate
// copy of those bytes. For example, {0,3,2,4} puts "cdef" over "abc" and gives "cdefdefgh". The
// cases cover growing, shrinking and equal lengths, with the source before, inside and after the
// replaced range.
TEST(CStringReplace, FromOwnBytesMatchesReplaceFromCopy) {
    struct Case {
        std::size_t pos, n1, from, n2;
    } cases[] = {{0, 3, 2, 4}, {2, 1, 0, 6}, {5, 0, 1, 3}, {0, 8, 0, 8}, {3, 5, 3, 2}};
    for (const auto& c : cases) {
        RWCString self("abcdefgh");
        RWCString copy("abcdefgh");
        RWCString source(copy.data() + c.from, c.n2);
        self.replace(c.pos, c.n1, self.data() + c.from, c.n2);
        copy.replace(c.pos, c.n1, source.data(), c.n2);
        EXPECT_EQ(str(self), str(copy)) << c.pos << "," << c.n1 << "," << c.from << "," << c.n2;
    }
}

TEST(CStringReplace, EditsAndBounds) {
    RWCString s("hello");
    // Each edit returns the string, so calls chain. insert(3, "[", 1) adds one byte after ">> ".
    s.append(" world").prepend(">> ").insert(3, "[", 1);
    EXPECT_EQ(str(s), ">> [hello world");
    s.replace(0, 4, "");
    EXPECT_EQ(str(s), "hello world");
    s.remove(5);
    EXPECT_EQ(str(s), "hello");
    // resize() pads with blanks when growing and truncates when shrinking.
    s.resize(8);
    EXPECT_EQ(str(s), "hello   ");
    s.resize(2);
    EXPECT_EQ(str(s), "he");
    s.append('!', 3);
    EXPECT_EQ(str(s), "he!!!");
    s.prepend('-', 2);
    EXPECT_EQ(str(s), "--he!!!");
    // A start position past the end throws, and the string is left as it was.
    EXPECT_THROW(s.replace(99, 1, "x"), RWBoundsErr);
    EXPECT_EQ(str(s), "--he!!!");
}

TEST(CStringReplace, EmbeddedNulsSurvive) {
    // Giving an explicit length keeps the embedded NUL. The terminator is still written at
    // data()[length()] after the append.
    RWCString s("a\0b", 3);
    s.append(RWCString("\0c", 2));
    ASSERT_EQ(s.length(), 5u);
    EXPECT_EQ(std::memcmp(s.data(), "a\0b\0c", 5), 0);
    EXPECT_EQ(s.data()[5], '\0');
}

// compareTo gives -1, 0 or 1. A proper prefix orders first, exact mode puts upper case before
// lower case, and ignoreCase folds only ASCII letters.
TEST(CStringCompare, Table) {
    struct Case {
        const char *a, *b;
        RWCString::caseCompare cmp;
        int expected;
    } cases[] = {
        {"ab", "abc", RWCString::exact, -1},
        {"abcd", "abc", RWCString::exact, 1},
        {"abc", "abc", RWCString::exact, 0},
        {"abd", "abc", RWCString::exact, 1},
        {"ABC", "abc", RWCString::exact, -1},
        {"ABC", "abc", RWCString::ignoreCase, 0},
        {"ABd", "abc", RWCString::ignoreCase, 1},
        {"", "", RWCString::exact, 0},
        {"", "a", RWCString::exact, -1},
        {"\x80", "a", RWCString::exact, -1},
        {"\xC9", "\xE9", RWCString::ignoreCase, -1},  // only A-Z and a-z are one letter
    };
    for (const auto& c : cases) EXPECT_EQ(RWCString(c.a).compareTo(c.b, c.cmp), c.expected) << c.a << " vs " << c.b;
}

TEST(CStringCompare, StringFormUsesUnsignedBytes) {
    // The string-to-string form orders bytes unsigned (memcmp), the text form signed.
    RWCString hi("\x80");
    EXPECT_GT(hi.compareTo(RWCString("a")), 0);
    EXPECT_LT(hi.compareTo("a"), 0);
    EXPECT_LT(RWCString("ab").compareTo(RWCString("abc")), 0);
    // ignoreCase also applies to the string-to-string form.
    EXPECT_EQ(RWCString("Ab").compareTo(RWCString("aB"), RWCString::ignoreCase), 0);
}

// index() searches from start. An empty pattern matches at start only while start ≤ length, so it
// is found at 3 in "abc" but not at 4. A start of RW_NPOS finds nothing. "aab" in "aaab" is found
// at 1 after the attempt at 0 fails on its third byte.
TEST(CStringSearch, IndexTable) {
    struct Case {
        const char* text;
        const char* pat;
        std::size_t start;
        RWCString::caseCompare cmp;
        std::size_t expected;
    } cases[] = {
        {"hello world", "o", 0, RWCString::exact, 4},
        {"hello world", "o", 5, RWCString::exact, 7},
        {"hello world", "WORLD", 0, RWCString::ignoreCase, 6},
        {"hello world", "WORLD", 0, RWCString::exact, RW_NPOS},
        {"abc", "", 3, RWCString::exact, 3},
        {"abc", "", 4, RWCString::exact, RW_NPOS},
        {"abc", "bcd", 1, RWCString::exact, RW_NPOS},
        {"abc", "c", RW_NPOS, RWCString::exact, RW_NPOS},
        {"aaab", "aab", 0, RWCString::exact, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(RWCString(c.text).index(c.pat, c.start, c.cmp), c.expected) << c.text;
}

TEST(CStringSearch, FirstLastAndContains) {
    // The NUL sits at 5, so forms without an explicit length only see "a,b;c".
    RWCString s("a,b;c\0,z", 8);
    EXPECT_EQ(s.first(','), 1u);
    EXPECT_EQ(s.first('z'), RW_NPOS);         // stops at the NUL
    EXPECT_EQ(s.first('z', s.length()), 7u);  // within the length
    // A character-set argument finds the first byte that is any member of the set. Here ',' at 1
    // comes before ';' at 3.
    EXPECT_EQ(s.first(";,"), 1u);
    EXPECT_EQ(s.first("z\0", 2), 5u);  // the NUL byte is in the set
    EXPECT_EQ(s.last(','), 1u);
    // With the full length, last() also sees the ',' at 6, which lies past the NUL.
    EXPECT_EQ(s.last(',', s.length()), 6u);
    EXPECT_TRUE(RWCString("Hello").contains("ELL", RWCString::ignoreCase));
    EXPECT_FALSE(RWCString("Hello").contains("ELL"));
}

TEST(CStringHash, KnownValues) {
    EXPECT_EQ(RWCString("").hash(), 0u);
    EXPECT_EQ(RWCString("a").hash(), 0x41u);
    EXPECT_EQ(RWCString("abcd").hash(), 0x646362E1u);
    // A case-blind hash gives the same value for strings that differ only in ASCII case, while the
    // exact hash tells them apart.
    EXPECT_EQ(RWCString("Hello").hash(RWCString::ignoreCase), RWCString("hELLO").hash(RWCString::ignoreCase));
    EXPECT_NE(RWCString("Hello").hash(), RWCString("hELLO").hash());
}

// Case goes as the C library's tolower and toupper in the "C" locale: A-Z and a-z change, every
// other byte stays, so UTF-8 text keeps its characters whole and none is taken for another.
TEST(CStringCase, OnlyAsciiLettersChangeCase) {
    const std::string ete = "\xC3\x89t\xC3\xA9";  // "Été" in UTF-8
    struct Case {
        std::string text, lower, upper;
    } const cases[] = {
        {"Mixed 123 zZ", "mixed 123 zz", "MIXED 123 ZZ"},
        {ete, ete, "\xC3\x89T\xC3\xA9"},
        {"\xC9t\xE9 \x8A\x9A \xD7\xF7", "\xC9t\xE9 \x8A\x9A \xD7\xF7", "\xC9T\xE9 \x8A\x9A \xD7\xF7"},
        {"\xE3\x83\x83", "\xE3\x83\x83", "\xE3\x83\x83"},  // "ッ"
    };
    for (const Case& c : cases) {
        // Built with an explicit size so that every byte of the case text is kept.
        const RWCString s(c.text.data(), c.text.size());
        EXPECT_EQ(str(toLower(s)), c.lower) << c.text;
        EXPECT_EQ(str(toUpper(s)), c.upper) << c.text;
        // The free toLower and toUpper return new strings and leave s as it was.
        EXPECT_EQ(str(s), c.text);
        RWCString inPlace(s);
        inPlace.toLower();
        EXPECT_EQ(str(inPlace), c.lower);
        // toUpper on a substring spanning the whole string changes the parent in place.
        inPlace(0, inPlace.length()).toUpper();
        EXPECT_EQ(str(inPlace), c.upper);
    }
}

// The first string and the pattern differ in a non-ASCII byte, so under ignoreCase index,
// contains, both compareTo forms and hash all keep them apart. ASCII letters in mixed text still
// fold, as the last four checks show.
TEST(CStringCase, CaseBlindCompareSearchAndHashFoldOnlyAsciiLetters) {
    const RWCString katakana("\xE3\x83\x83");  // "ッ"
    const char* aTilde = "\xC3\x83";           // "Ã": its first byte is the Windows-1252 capital of ッ's
    const RWCString aTildeThen83("\xC3\x83\x83");
    EXPECT_EQ(katakana.index(aTilde, 0, RWCString::ignoreCase), RW_NPOS);
    EXPECT_FALSE(katakana.contains(aTilde, RWCString::ignoreCase));
    EXPECT_EQ(aTildeThen83.index(aTilde, 0, RWCString::ignoreCase), 0u);
    EXPECT_NE(katakana.compareTo(aTildeThen83.data(), RWCString::ignoreCase), 0);
    EXPECT_NE(katakana.compareTo(aTildeThen83, RWCString::ignoreCase), 0);
    EXPECT_NE(katakana.hash(RWCString::ignoreCase), aTildeThen83.hash(RWCString::ignoreCase));
    const RWCString ete("\xC3\x89t\xC3\xA9 Abc");
    EXPECT_EQ(ete.index("\xC3\x89T\xC3\xA9 aBC", 0, RWCString::ignoreCase), 0u);
    EXPECT_EQ(ete.index("\xC3\xA9T\xC3\xA9", 0, RWCString::ignoreCase), RW_NPOS);  // "été": É is not é
    EXPECT_EQ(ete.compareTo("\xC3\x89T\xC3\xA9 aBC", RWCString::ignoreCase), 0);
    EXPECT_EQ(ete.hash(RWCString::ignoreCase), RWCString("\xC3\x89T\xC3\xA9 aBC").hash(RWCString::ignoreCase));
}

TEST(CStringErrors, BoundsMessages) {
    RWCString s("abc");
    // An index error names the bad index and the element count. RW_NPOS gets its own message, and
    // in substring errors it is printed as -1.
    EXPECT_EQ(boundsMessage([&] { s[5]; }), "[INDEXERR] Illegal Index (5) for collection or string with 3 elements");
    EXPECT_EQ(boundsMessage([&] { s[RW_NPOS]; }), "[NPOSINDEX] The value RW_NPOS cannot be used as an index.");
    EXPECT_EQ(boundsMessage([&] { s(RW_NPOS, 1); }), "[SUBSTRING] Illegal substring (-1, 1) from 3 element RWCString");
    // The range 2..4 runs past the 3 elements. A zero-length range starting at RW_NPOS or at the
    // length is allowed.
    EXPECT_EQ(boundsMessage([&] { s(2, 2); }), "[SUBSTRING] Illegal substring (2, 2) from 3 element RWCString");
    EXPECT_NO_THROW(s(RW_NPOS, 0));
    EXPECT_NO_THROW(s(3, 0));
}

// Assigning to a substring replaces its range in the parent, and the substring's length then
// becomes that of the new text. The cases cover an insert at the start, growth, an append at the
// end (start 6 equals the length), deleting everything and deleting one byte.
TEST(CSubString, AssignmentReplacesTheRange) {
    struct Case {
        std::size_t start, extent;
        const char* with;
        const char* expected;
    } cases[] = {
        {0, 0, ">", ">abcdef"}, {1, 2, "XYZ", "aXYZdef"}, {6, 0, "!", "abcdef!"}, {0, 6, "", ""}, {2, 1, "", "abdef"},
    };
    for (const auto& c : cases) {
        RWCString s("abcdef");
        RWCSubString sub = s(c.start, c.extent);
        sub = c.with;
        EXPECT_EQ(str(s), c.expected);
        EXPECT_EQ(sub.length(), std::strlen(c.with));
    }
}

TEST(CSubString, NullSubstringIgnoresAssignment) {
    RWCString s("abc");
    // A pattern that is not found gives a null substring. Assigning to it changes nothing, and it
    // compares equal to an empty string.
    RWCSubString sub = s.subString("zz");
    EXPECT_TRUE(sub.isNull());
    sub = "xyz";
    EXPECT_EQ(str(s), "abc");
    EXPECT_TRUE(sub == "");
    EXPECT_TRUE(sub == RWCString());
}

TEST(CSubString, AssignFromOwnParent) {
    RWCString s("hello world");
    // The source range lies in the same parent as the target, and the result must not depend on
    // the order in which bytes are copied.
    s(0, 5) = s(6, 5);
    EXPECT_EQ(str(s), "world world");
}

TEST(CSubString, ComparisonsAndCase) {
    RWCString s("Hello World");
    EXPECT_TRUE(s(6, 5) == "World");
    EXPECT_FALSE(s(6, 5) == "Worl");
    EXPECT_TRUE(s(0, 5) == RWCString("Hello"));
    // A one-byte substring and an empty one are not equal.
    EXPECT_FALSE(s(0, 1) == s(6, 0));
    RWCString shared(s);
    // Changing case through a substring of a shared string detaches s first, so shared keeps the
    // original text.
    s(0, 5).toUpper();
    EXPECT_EQ(str(s), "HELLO World");
    EXPECT_EQ(str(shared), "Hello World");
    EXPECT_EQ(str(RWCString(s(6, 5))), "World");
}

// strip() returns a substring of what remains. When nothing remains, from an all-strip-character
// or empty input, the substring is null and converts to "".
TEST(CStringStrip, Table) {
    struct Case {
        const char* text;
        RWCString::stripType where;
        char c;
        const char* expected;
        bool null;
    } cases[] = {
        {"  ab  ", RWCString::leading, ' ', "ab  ", false}, {"  ab  ", RWCString::trailing, ' ', "  ab", false},
        {"  ab  ", RWCString::both, ' ', "ab", false},      {"xxabxx", RWCString::both, 'x', "ab", false},
        {"    ", RWCString::both, ' ', "", true},           {"", RWCString::both, ' ', "", true},
    };
    for (const auto& c : cases) {
        RWCString s(c.text);
        RWCSubString sub = s.strip(c.where, c.c);
        EXPECT_EQ(sub.isNull(), c.null) << c.text;
        EXPECT_EQ(str(RWCString(sub)), c.expected) << c.text;
    }
}

TEST(CStringConcat, Operators) {
    RWCString a("foo");
    EXPECT_EQ(str(a + "bar"), "foobar");
    EXPECT_EQ(str("bar" + a), "barfoo");
    EXPECT_EQ(str(a + a), "foofoo");
    // The two-part constructor gets a null first part with length 5, and the result holds only the
    // second part.
    EXPECT_EQ(str(RWCString(nullptr, 5, "x", 1)), "x");
    EXPECT_TRUE(a == "foo");
    EXPECT_TRUE(a != "fo");
    EXPECT_TRUE(RWCString("a") < RWCString("b"));
}

TEST(CStringMisc, AsciiMbLengthCollate) {
    EXPECT_TRUE(RWCString("plain").isAscii());
    EXPECT_FALSE(RWCString("caf\xE9").isAscii());
    EXPECT_EQ(RWCString("abc").mbLength(), 3u);
    // mbLength stops at the embedded NUL, giving 2 for "ab\0cd".
    EXPECT_EQ(RWCString("ab\0cd", 5).mbLength(), 2u);
    EXPECT_LT(RWCString("abc").collate("abd"), 0);
    EXPECT_EQ(RWCString("abc").collate("abc"), 0);
    // Keys from strXForm must order the same way collate orders the texts.
    RWCString k1 = strXForm(RWCString("abc"));
    RWCString k2 = strXForm(RWCString("abd"));
    EXPECT_LT(k1.compareTo(k2), 0);
}

TEST(CStringCapacity, SetCapacity) {
    RWCString s("abc");
    // capacity(n) returns the resulting capacity and keeps the contents.
    EXPECT_EQ(s.capacity(100), 100u);
    EXPECT_EQ(str(s), "abc");
    EXPECT_EQ(s.capacity(2), 100u);  // never below the length; unchanged
}

TEST(CStringSettings, SettersReturnPrevious) {
    // maxWaste(n) returns the previous limit, 15 by default. Setting it back at once keeps the
    // other tests' shrink expectations at 15.
    std::size_t old = RWCString::maxWaste(20);
    EXPECT_EQ(old, 15u);
    EXPECT_EQ(RWCString::maxWaste(old), 20u);
    EXPECT_EQ(RWCString::initialCapacity(), 15u);
    EXPECT_EQ(RWCString::resizeIncrement(), 16u);
}

TEST(CStringLimits, HugeLengthsAreRefused) {
    // A length past maxLength() makes capacityFor throw RWxalloc. The failed append leaves the
    // string untouched.
    EXPECT_THROW(RWCString::capacityFor(RWCString::maxLength() + 1), RWxalloc);
    RWCString s("x");
    EXPECT_THROW(s.append('y', RWCString::maxLength()), RWxalloc);
    EXPECT_EQ(str(s), "x");
}

TEST(CStringDeath, NullPointersAssert) {
    // The death checks match the assertion text written to standard error.
    EXPECT_DEATH(RWCString(static_cast<const char*>(nullptr)), "Assertion failed");
    RWCString s("abc");
    EXPECT_DEATH(s.compareTo(static_cast<const char*>(nullptr)), "nil pointer");
}

// ---------------------------------------------------------------- stream I/O

TEST(CStringIO, ReadLine) {
    // With the skip flag false, the empty second line reads as "". The default call skips the
    // leading blanks of "  def".
    std::istringstream in("abc\n\n  def\nlast");
    RWCString s;
    s.readLine(in, false);
    EXPECT_EQ(str(s), "abc");
    s.readLine(in, false);
    EXPECT_EQ(str(s), "");
    s.readLine(in);  // skips the leading blanks
    EXPECT_EQ(str(s), "def");
    EXPECT_TRUE(in.good());
    s.readLine(in, false);
    EXPECT_EQ(str(s), "last");
    // "last" has no newline, so reading it sets eof but not fail. Only the next read fails.
    EXPECT_TRUE(in.eof());
    EXPECT_FALSE(in.fail());
    s.readLine(in, false);
    EXPECT_TRUE(in.fail());
}

TEST(CStringIO, ReadStringAndFile) {
    std::string data("one\0two", 7);
    std::istringstream in(data);
    RWCString s;
    // readString reads up to a NUL and consumes it, so the second call starts at "two".
    s.readString(in);
    EXPECT_EQ(str(s), "one");
    s.readString(in);
    EXPECT_EQ(str(s), "two");

    std::string big(1000, 'q');
    big[500] = '\0';
    std::istringstream file(big);
    RWCString f;
    // readFile reads to the end, embedded NUL included, and leaves no more spare capacity than
    // maxWaste.
    f.readFile(file);
    EXPECT_EQ(str(f), big);
    EXPECT_LE(f.capacity() - f.length(), RWCString::maxWaste());
}

TEST(CStringIO, ReadTokenAndWidth) {
    std::istringstream in("  alpha\tbeta  gammadelta");
    RWCString s;
    in >> s;
    // operator>> skips leading whitespace and stops before the delimiter without consuming it, so
    // the tab is still next.
    EXPECT_EQ(str(s), "alpha");
    EXPECT_EQ(in.peek(), '\t');
    s.readToken(in);
    EXPECT_EQ(str(s), "beta");
    // A width of 5 limits the token to "gamma" and is reset to 0 afterwards, so the next read
    // takes the rest.
    in.width(5);
    in >> s;
    EXPECT_EQ(str(s), "gamma");
    EXPECT_EQ(in.width(), 0);
    in >> s;
    EXPECT_EQ(str(s), "delta");
}

TEST(CStringIO, OutputPadding) {
    RWCString s("abc");
    std::ostringstream right, left, plain;
    right.width(6);
    right.fill('*');
    // Output pads to the stream width with the fill character, on the left by default.
    right << s;
    EXPECT_EQ(right.str(), "***abc");
    left.width(6);
    left.fill('*');
    left.setf(std::ios::left, std::ios::adjustfield);
    // Left adjustment pads after the text. The width applies only to the first insertion, so the
    // second s comes out unpadded.
    left << s << s;
    EXPECT_EQ(left.str(), "abc***abc");
    // Every byte is written, including an embedded NUL.
    plain << RWCString("a\0b", 3);
    EXPECT_EQ(plain.str(), std::string("a\0b", 3));
}

}  // namespace
