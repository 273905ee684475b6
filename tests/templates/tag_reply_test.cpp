/*
 * Tests the reply helpers behind TSHEADER, TSCONTENT and TSLOCATION. Covered are header line
 * building with its checks on names, values and Status codes; the content tag's handling of
 * buffered output and reply files; yes/no attribute parsing; and adding the client token to
 * redirect URLs. Errors are read through WebErrorOf, which returns the thrown message and detail,
 * with an empty message when nothing was thrown. The tests check that each refusal happens before
 * any output is changed.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "support/runtime_file_gate.h"
#include "engine/server/client_id_source.h"
#include "engine/server/client_scope.h"
#include "engine/server/reply_channel.h"
#include "engine/server/reply_writer.h"
#include "support/html_escape.h"
#include "support/web_exception.h"
#include "engine/templates/core/reply_header_rules.h"
#include "engine/templates/tags/reply/reply_engine.h"
#include "tests/common/temp_home.h"
#include "tests/common/web_error_capture.h"

namespace {

TEST(TagReplyTest, HeaderLinesAreTrimmedGetOneColonAndStayOnOneLine) {
    struct Case {
        const char* name;
        const char* value;
        const char* line;
    } cases[] = {
        {"Refresh", " 5 ", "Refresh: 5\n"},
        {"X-A:", "b", "X-A: b\n"},
        {" X-B ", "one\r\ntwo\nthree", "X-B: onetwothree\n"},
        {"X-C\r\nSet-Cookie", "v", "X-CSet-Cookie: v\n"},
        {"X!#$%&'*+-.^_`|~9z", "v", "X!#$%&'*+-.^_`|~9z: v\n"},
        {"X-D", "", "X-D: \n"},
    };
    // Blanks are trimmed from both ends of the name and value, and one trailing colon is dropped
    // from the name. CR and LF are removed rather than splitting the line, and the line ends in
    // "\n". For example, " X-B " with "one\r\ntwo\nthree" gives "X-B: onetwothree\n", and an empty
    // value still gives "X-D: \n".
    for (const Case& c : cases) EXPECT_EQ(BuildHeaderLine(c.name, c.value), c.line) << c.name;
    // An empty name refuses the tag rather than producing ": x".
    Thrown t = WebErrorOf([] { BuildHeaderLine("", "x"); });
    EXPECT_EQ(t.message, "Invalid TSHEADER tag<P>");
}

TEST(TagReplyTest, OtherControlCharactersInHeadersAndRedirectsRefuseTheTag) {
    using namespace std::string_literals;
    struct Case {
        std::string name, value;
        const char* detail;
    } const cases[] = {
        {"X-A", "a\vb", "The VALUE attribute of the TSHEADER tag holds a control character (VT), which is not "
                        "allowed there.<P>"},
        {"X-A", "a\fb", "The VALUE attribute of the TSHEADER tag holds a control character (FF), which is not "
                        "allowed there.<P>"},
        {"X-A", "a\0b"s, "The VALUE attribute of the TSHEADER tag holds a control character (NUL), which is not "
                        "allowed there.<P>"},
        {"X-A", "a\xc2\x85" "b", "The VALUE attribute of the TSHEADER tag holds a control character (NEL), which "
                                 "is not allowed there.<P>"},
        {"X\tA", "b", "The NAME attribute of the TSHEADER tag holds a control character (TAB), which is not "
                     "allowed there.<P>"},
        {"X\x7f", "b", "The NAME attribute of the TSHEADER tag holds a control character (DEL), which is not "
                      "allowed there.<P>"},
    };
    // The NUL case uses the s suffix so the string keeps its embedded zero, and NEL is its
    // two-byte UTF-8 form. Each refusal names the attribute and the control character's short
    // name.
    for (const Case& c : cases) {
        Thrown t = WebErrorOf([&] { BuildHeaderLine(c.name, c.value); });
        EXPECT_EQ(t.message, "Invalid TSHEADER tag<P>") << c.value;
        EXPECT_EQ(t.detail, c.detail) << c.value;
    }
    // White space at either end is trimmed as before, and text in UTF-8 stays as it is.
    EXPECT_EQ(BuildHeaderLine("X-A", "\v\xc3\x85ngstr\xc3\xb6m\f"), "X-A: \xc3\x85ngstr\xc3\xb6m\n");
    // A trailing CR LF is trimmed away, but a tab, VT, NUL, a lone 0x85 byte or ESC refuses the
    // tag.
    EXPECT_EQ(LocationUrl("next.tsm?a=1\r\n"), "next.tsm?a=1");
    for (const std::string& url : {"java\tscript:x"s, "next.tsm\v"s, "/a\0b"s, "/a\x85"s, "/\x1b"s}) {
        Thrown t = WebErrorOf([&] { LocationUrl(url); });
        EXPECT_EQ(t.message, "Invalid TSLOCATION tag<P>") << url;
    }
}

// A header's name is a token: a blank, a colon, a separator or a byte beyond ASCII in it refuses
// the tag, as a control character does, and names the character.
TEST(TagReplyTest, AHeaderNameIsAToken) {
    const struct {
        const char* name;
        const char* shown;
    } cases[] = {
        {"X A", "' '"},
        {"X-C\r\nSet-Cookie: evil=1", "':'"},
        {"X-A::", "':'"},
        {"X\"A", "'\"'"},
        {"X(A)", "'('"},
        {"X,A", "','"},
        {"X=A", "'='"},
        {"X/A", "'/'"},
        {"X@A", "'@'"},
        {"X\xc3\xa9", "0xC3"},
        {"\xff", "0xFF"},
    };
    // The detail is HTML-escaped because it quotes characters such as '"' and '&'. Printable
    // characters are shown quoted and bytes beyond ASCII in hex. In the second case CR LF are
    // removed first, so the first refused character is the colon; in "X-A::" only one colon is
    // dropped, so the second is refused.
    for (const auto& c : cases) {
        Thrown t = WebErrorOf([&] { BuildHeaderLine(c.name, "v"); });
        EXPECT_EQ(t.message, "Invalid TSHEADER tag<P>") << c.name;
        EXPECT_EQ(t.detail, HtmlEscape(std::string("The NAME attribute of the TSHEADER tag holds a character (") +
                                       c.shown +
                                       ") that is not allowed in the name of a header, which is made of letters, "
                                       "digits and the characters !#$%&'*+-.^_`|~ only.") +
                                "<P>")
            << c.name;
    }
    // A name of nothing but its colon, or blanks, names no header.
    for (const char* name : {":", " ", " : "}) {
        // After trimming and dropping the colon these names are empty, so they get the
        // missing-NAME detail and not the token detail.
        Thrown t = WebErrorOf([&] { BuildHeaderLine(name, "v"); });
        EXPECT_EQ(t.message, "Invalid TSHEADER tag<P>") << name;
        EXPECT_NE(t.detail.find("requires the specificatin of a NAME attribute"), std::string::npos) << name;
    }
    // Gives the position of the first character that is not allowed in a token, or npos; "a b"
    // gives 1.
    EXPECT_EQ(FindNonTokenCharacter("Content-Type"), std::string_view::npos);
    EXPECT_EQ(FindNonTokenCharacter("a b"), 1u);
}

// A Status header holds a final status: an informational one would make the web server send
// the header as an interim answer and read the page's text as the real reply's header.
TEST(TagReplyTest, AStatusHeaderHoldsAFinalStatus) {
    // The name is matched regardless of case, after trimming and dropping its colon, before the
    // code is checked. X-Status is a different name, so its value is not checked.
    EXPECT_EQ(BuildHeaderLine("Status", "404 Not Found"), "Status: 404 Not Found\n");
    EXPECT_EQ(BuildHeaderLine("status:", " 302"), "status: 302\n");
    EXPECT_EQ(BuildHeaderLine("X-Status", "100 Continue"), "X-Status: 100 Continue\n");
    // Codes below 200 or from 600 up are refused, and so are a missing or non-numeric code and an
    // empty value.
    for (const char* value : {"100 Continue", "101 Switching Protocols", "102", "103", "Continue", "", "600 x"}) {
        for (const char* name : {"Status", "STATUS:", " status "}) {
            Thrown t = WebErrorOf([&] { BuildHeaderLine(name, value); });
            EXPECT_EQ(t.message, "Invalid TSHEADER tag<P>") << name << value;
            EXPECT_EQ(t.detail, std::string("The status in the VALUE attribute of the TSHEADER tag ('") + value +
                                    "') is not a final one. A Status header must begin with a code from 200 to 599 "
                                    "(e.g. \"404 Not Found\").<P>")
                << name << value;
        }
    }
}

// Output goes to an in-memory channel, and the file gate is passed through to ExecuteContent.
class ContentTagTest : public TempFolderTest {
protected:
    std::string MakeFile(const std::string& name) {
        std::string path = dir_ + "/" + name;
        // Writes a few bytes so that the file exists and is not empty.
        std::ofstream(path) << "GIF89a";
        return path;
    }
    CMemoryReplyChannel channel_;
    CRuntimeFileGate files_;
};

TEST_F(ContentTagTest, TypeOnlyDropsEarlierOutputAndKeepsGoing) {
    CReplyWriter writer(&channel_);
    writer.BeginOutput();
    writer.GetCurrentChannel()->Write("before", 6);
    ContentTagState state;
    state.type = "text/plain";
    // With a type only, ExecuteContent returns false so the page goes on. It drops "before" and
    // sets the content type, and later writes stay in the buffer.
    EXPECT_FALSE(ExecuteContent(state, writer, files_));
    writer.GetCurrentChannel()->Write("after", 5);
    EXPECT_EQ(writer.GetBufferedBody(), "after");
    EXPECT_EQ(writer.GetContentType(), "text/plain");
}

TEST_F(ContentTagTest, FileRepliesStopThePageAndAreCheckedFirst) {
    CReplyWriter writer(&channel_);
    writer.BeginOutput();
    writer.GetCurrentChannel()->Write("kept", 4);
    ContentTagState state;
    state.type = "image/gif";
    state.file = dir_ + "/missing.gif";
    // The missing file is refused before the buffered output is touched, so "kept" survives.
    Thrown t = WebErrorOf([&] { ExecuteContent(state, writer, files_); });
    EXPECT_EQ(t.message, "Invalid TSCONTENT tag<P>");
    EXPECT_NE(t.detail.find("missing.gif) does not exist or is not accessible to the Tessaro Engine."),
              std::string::npos);
    EXPECT_EQ(writer.GetBufferedBody(), "kept");

    // A path containing "..", "//" or a doubled backslash is refused, and the detail quotes the
    // path in italics.
    for (const std::string& bad : {dir_ + "/../x.gif", dir_ + "//x.gif", std::string("C:\\\\x.gif")}) {
        state.file = bad;
        Thrown p = WebErrorOf([&] { ExecuteContent(state, writer, files_); });
        EXPECT_EQ(p.message, "Invalid TSCONTENT tag<P>") << bad;
        EXPECT_EQ(p.detail, "The path, '<i>" + bad +
                                "</i>', is illegal.Path specifications cannot include any of the following "
                                "sequences of characters: '..', '//', or '\\\\'.<P><P>")
            << bad;  // the text's own paragraph mark, then the one every detail ends with
    }

    state.file = MakeFile("a.gif");
    // An existing file makes it return true, which stops the page; the buffered body is emptied
    // and the type is set.
    EXPECT_TRUE(ExecuteContent(state, writer, files_));
    EXPECT_EQ(writer.GetContentType(), "image/gif");
    EXPECT_EQ(writer.GetBufferedBody(), "");

    state.type.clear();
    // A file with no type is refused, and the detail shows an example TYPE attribute.
    Thrown noType = WebErrorOf([&] { ExecuteContent(state, writer, files_); });
    EXPECT_EQ(noType.message, "Invalid TSCONTENT tag<P>");
    EXPECT_NE(noType.detail.find("TYPE=\"image/gif\""), std::string::npos);
}

TEST_F(ContentTagTest, ControlCharactersInTheTypeRefuseTheTagBeforeTheOutputIsDropped) {
    using namespace std::string_literals;
    CReplyWriter writer(&channel_);
    writer.BeginOutput();
    writer.GetCurrentChannel()->Write("kept", 4);
    struct Case {
        std::string type;
        const char* name;
    } const cases[] = {
        {"text/plain\vX-A: 1", "VT"},      {"text/plain\f", "FF"},
        {"text/\0plain"s, "NUL"},          {"text/plain\xc2\x85", "NEL"},
        {"text/plain;\tcharset=x", "TAB"}, {"text/plain\x7f", "DEL"},
    };
    for (const Case& c : cases) {
        ContentTagState state;
        state.type = c.type;
        // The type is checked before the file and before any output is dropped. Each case is
        // therefore refused even with a real file set, and "kept" stays through all of them.
        Thrown t = WebErrorOf([&] { ExecuteContent(state, writer, files_); });
        EXPECT_EQ(t.message, "Invalid TSCONTENT tag<P>") << c.name;
        EXPECT_EQ(t.detail, std::string("The TYPE attribute of the TSCONTENT tag holds a control character (") +
                                c.name + "), which is not allowed there.<P>")
            << c.name;
        state.file = MakeFile("a.gif");
        EXPECT_EQ(WebErrorOf([&] { ExecuteContent(state, writer, files_); }).message, "Invalid TSCONTENT tag<P>") << c.name;
    }
    EXPECT_EQ(writer.GetBufferedBody(), "kept");
    // Line breaks only go, as from every header line; text beyond ASCII stays.
    ContentTagState broken;
    broken.type = "text/plain\r\n; charset=\xc3\x85";
    // CR and LF are removed, and the UTF-8 Å is kept as it is.
    EXPECT_FALSE(ExecuteContent(broken, writer, files_));
    EXPECT_EQ(writer.GetContentType(), "text/plain; charset=\xc3\x85");
}

TEST(ContentTagStateTest, OnlyYesDeletesTheFile) {
    for (const char* yes : {"YES", "yes", "Yes"}) {
        ContentTagState s;
        // Only "yes" in any letter case sets deleteFile; "true", "1", "no" and empty all leave it
        // false.
        s.SetDeleteFile(yes);
        EXPECT_TRUE(s.deleteFile) << yes;
    }
    for (const char* no : {"true", "1", "", "no"}) {
        ContentTagState s;
        s.SetDeleteFile(no);
        EXPECT_FALSE(s.deleteFile) << no;
    }
}

// A client id source with no URL parameters or cookies and Random fixed at 0. It records each
// SetCookie, so the test can read the issued TSTOKEN.
class TokenSource : public CClientIdSource {
public:
    std::map<std::string, std::string> cookies;
    bool UrlParameterExists(const std::string&) override { return false; }
    std::string GetUrlParameter(const std::string&) override { return {}; }
    bool CookieExists(const std::string&) override { return false; }
    std::string GetCookie(const std::string&) override { return {}; }
    void SetCookie(const std::string& n, const std::string& v) override { cookies[n] = v; }
    int Random() override { return 0; }
};

// Client management keeps its state in the registry below a home of the test's own.
class LocationTagTest : public TempHomeTest {};

TEST_F(LocationTagTest, TokenGoesIntoTemplateUrlsOnlyWhenClientManagementIsOn) {
    TokenSource source;
    tessaro::platform::TimedMutex idLock;
    // The scope starts with client management off.
    CClientScope scope(source, idLock);
    // With management off, or with no scope, the URL is returned unchanged.
    EXPECT_EQ(AddClientToken("next.tsm", "", &scope), "next.tsm");
    EXPECT_EQ(AddClientToken("next.tsm", "", nullptr), "next.tsm");
    scope.EnableClientManagement(true);
    // Enabling management made the scope issue a TSTOKEN cookie through the source, which is read
    // here to build the expected token.
    const std::string token = "TSID=1&TSTOKEN=" + source.cookies["TSTOKEN"];
    struct Case {
        const char* url;
        const char* addToken;
        std::string expected;
    } cases[] = {
        {"next.tsm?a=1#top", "", "next.tsm?a=1&" + token + "#top"},
        {"next.TSM", "Yes", "next.TSM?" + token},
        {"/app/page.ksm#x#y", "", "/app/page.ksm?" + token + "#x#y"},
        {"page.html", "yes", "page.html"},
        {"next.tsm", "no", "next.tsm"},
        {"next.tsm", "NO", "next.tsm"},
    };
    // The token is joined with & when a query exists and with ? otherwise, and it goes before the
    // first '#'. The ".TSM" and ".ksm" pages get it, "page.html" does not even with "yes", and
    // "no" in any case suppresses it.
    for (const Case& c : cases) EXPECT_EQ(AddClientToken(c.url, c.addToken, &scope), c.expected) << c.url;
}

TEST(LocationTagStateTest, AddTokenAcceptsYesNoOrNothing) {
    LocationTagState state;
    for (const char* good : {"", "yes", "NO", "No"}) {
        // An empty message means SetAddToken threw nothing for that value.
        EXPECT_EQ(WebErrorOf([&] { state.SetAddToken(good, "at line 3<P>"); }).message, "") << good;
    }
    Thrown t = WebErrorOf([&] { state.SetAddToken("maybe", "at line 3<P>"); });
    EXPECT_EQ(t.message, "Invalid attribute value.<P>");
    // The detail begins with the location text passed in, followed by the rule.
    EXPECT_EQ(t.detail, "at line 3<P>The ADDTOKEN attribute of the TSLOCATION tag must be either \"Yes or \"No\".<P>");
}

TEST(LocationTagStateTest, RedirectUrlsCarryNoLineBreaks) {
    // Only CR and LF are removed, and the text after them is kept and joined on.
    EXPECT_EQ(RedirectUrl("next.tsm\r\nSet-Cookie: a=b"), "next.tsmSet-Cookie: a=b");
}

}  // namespace
