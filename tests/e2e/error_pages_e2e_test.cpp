// The engine's error pages through the whole road: the HTTP status they answer with, one
// whole page even when the template had already written some, and the line the error is on.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "site_test.h"
#include "tests/common/text_matchers.h"

namespace {

using tessaro::test::CountOf;
using ::testing::HasSubstr;
using ::testing::Not;

std::string WithCrLf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

class ErrorPages : public e2e::SiteTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(site.InstallEngine());
        ASSERT_TRUE(site.StartWebServer()) << site.WebServerLog();
    }
};

TEST_F(ErrorPages, AFailedRequestAnswers500WithOneWholePage) {
    auto page = Page("late.tsm", "<HTML><BODY><P>before the error</BODY></HTML>\n<TSOUTPUT>#NoSuchName#</TSOUTPUT>");
    EXPECT_EQ(page.status, 500) << page.error;
    EXPECT_EQ(page.body.rfind("<HTML><HEAD><TITLE>Error Occurred While Processing Request</TITLE></HEAD>", 0), 0u)
        << page.body;
    EXPECT_EQ(CountOf(page.body, "<HTML>"), 1u) << page.body;
    // (The template's lines are quoted, escaped; what it wrote is gone.)
    EXPECT_THAT(page.body, Not(HasSubstr("<P>before the error")));
    EXPECT_THAT(page.body, HasSubstr("Error resolving parameter <B>NoSuchName</B>"));

    // An unclosed conditional block is an error page too, not the page with the error behind it.
    auto open = Page("open.tsm", "<HTML><BODY>\n<TSIF 1 IS 1>\n<P>yes\n</BODY></HTML>\n");
    EXPECT_EQ(open.status, 500);
    EXPECT_EQ(CountOf(open.body, "<HTML>"), 1u) << open.body;
    EXPECT_THAT(open.body, Not(HasSubstr("<P>yes")));
    EXPECT_THAT(open.body, HasSubstr("The TSIF tag on line 2 of the template file "));

    // An unclosed query block says so, and where it opened, rather than that its SQL is missing.
    auto query = Page("query.tsm", "<P>one\n<TSQUERY DATASOURCE=\"nowhere\">SELECT 1\n<P>three\n");
    EXPECT_EQ(query.status, 500);
    EXPECT_THAT(query.body, HasSubstr("TSQUERY tag not closed."));
    EXPECT_THAT(query.body, HasSubstr("The TSQUERY tag on line 2 of the template file "));

    // The application's own error page keeps the status of the failure.
    site.WriteDocument("oops.htm", "<P>Sorry.");
    auto own = Page("own.tsm", "<TSERROR TYPE=\"Request\" TEMPLATE=\"oops.htm\"><TSOUTPUT>#NoSuchName#</TSOUTPUT>");
    EXPECT_EQ(own.status, 500);
    EXPECT_EQ(own.body, "<P>Sorry.");

    auto fine = Page("fine.tsm", "<P>fine");
    EXPECT_EQ(fine.status, 200);
}

// A template that is there but holds nothing the engine can read, empty or closed to the engine's
// account, is an error of that file, not a missing one; the same file included (or as
// Application.tsm) is passed over.
TEST_F(ErrorPages, ATemplateThatIsThereButGivesNoBytesIsReportedAsEmpty) {
    site.WriteDocument("empty.tsm", "");
    site.WriteDocument("closed.tsm", "<P>closed");
    const std::string closed = site.document_root() + "/closed.tsm";
    ASSERT_EQ(::chmod(closed.c_str(), 0), 0);
    for (const char* name : {"empty.tsm", "closed.tsm"}) {
        auto page = site.Get(std::string("/") + name);
        EXPECT_EQ(page.status, 500) << name << page.error;
        EXPECT_THAT(page.body, HasSubstr("Error processing template file '" + site.document_root() + "/" + name +
                                         "'<P>The template file is invalid because it contains 0 bytes (templates "
                                         "may not be empty)."))
            << page.body.substr(0, 800);
        EXPECT_THAT(page.body, Not(HasSubstr("does not exist")));
        EXPECT_THAT(page.body, Not(HasSubstr("<P>closed")));
    }
    auto including = Page("including.tsm", "[<TSINCLUDE TEMPLATE=\"closed.tsm\">]");
    EXPECT_EQ(including.status, 200) << including.body.substr(0, 800);
    EXPECT_EQ(including.body, "[]");
}

// The engine's own pages say they are UTF-8 (they quote the template's lines and the form's
// values as they are); a template's page keeps the type it declares, or the plain default.
TEST_F(ErrorPages, TheEnginesOwnPagesAreUtf8) {
    auto error = Page("utf8-error.tsm", "<P>M\xC3\xBCnchen\n<TSOUTPUT>#NoSuchName#</TSOUTPUT>");
    EXPECT_EQ(error.status, 500);
    EXPECT_EQ(error.Header("Content-type"), "text/html; charset=utf-8");
    EXPECT_THAT(error.body, HasSubstr("M\xC3\xBCnchen"));
    // Even after the template had declared another type.
    auto typed = Page("utf8-typed.tsm", "<TSCONTENT TYPE=\"text/plain\"><TSOUTPUT>#NoSuchName#</TSOUTPUT>");
    EXPECT_EQ(typed.Header("Content-type"), "text/html; charset=utf-8");

    // The problem page of a form that breaks its rules.
    site.WriteDocument("utf8-form.tsm", "<P>stored");
    auto problem = e2e::HttpRequest(site.port(), "POST", "/utf8-form.tsm",
                                    {"Content-Type: application/x-www-form-urlencoded"},
                                    "Stadt=&Stadt_required=" + e2e::FormEncode("Die Stadt (M\xC3\xBCnchen) fehlt."));
    EXPECT_THAT(problem.body, HasSubstr("Form Entries Incomplete or Invalid"));
    EXPECT_THAT(problem.body, HasSubstr("M\xC3\xBCnchen"));
    EXPECT_EQ(problem.Header("Content-type"), "text/html; charset=utf-8");

    EXPECT_EQ(Page("utf8-plain.tsm", "<P>fine").Header("Content-type"), "text/html");
    EXPECT_EQ(Page("utf8-own.tsm", "<TSCONTENT TYPE=\"text/plain\">fine").Header("Content-type"), "text/plain");
}

struct LineCase {
    const char* name;
    const char* text;  // LF line ends; each case also runs with CR LF
    long line;
};

// Templates with an error on a known line: syntax errors, errors of running expressions and
// tags, and a block left open at the end of the file.
const LineCase kLineCases[] = {
    {"unclosed-tag", "<P>one\n<P>two\n<TSINCLUDE TEMPLATE=\"x.tsm\"\n", 3},
    {"function-arguments", "<P>one\n<TSOUTPUT>#Left(\"abc\")#</TSOUTPUT>", 2},
    {"function-last-line-feed", "<P>one\n<TSOUTPUT>#Left(\"abc\")#</TSOUTPUT>\n", 2},
    {"unterminated-expression", "<P>one\n<P>two\n<TSOUTPUT>#Name</TSOUTPUT>\n\n<P>after\n", 3},
    {"condition", "<P>one\n<TSSET x = 1>\n<P>three\n<TSIF x IS>yes</TSIF>\n<P>five\n", 4},
    {"output-never-closed", "1\n2\n3\n4\n5\n<TSOUTPUT>six\n", 6},
    // Errors of tags that run: each names the tag's line.
    {"include-missing", "<P>one\n<P>two\n<TSINCLUDE TEMPLATE=\"missing.tsm\">\n<P>four\n", 3},
    {"output-query-never-ran", "<P>one\n<TSOUTPUT QUERY=\"qq\">#x#</TSOUTPUT>\n<P>three\n", 2},
    {"file-path-refused", "<P>one\n<P>two\n<TSFILE ACTION=\"READ\" FILE=\"/etc/../etc/passwd\" VARIABLE=\"v\">\n", 3},
    {"extension-unregistered", "<P>one\n<P>two\n<TSX_NOSUCHTAG A=\"1\">\n<P>four\n", 3},
    // The line of an unmatched "#" is its own, not the line its text began on.
    {"unmatched-pound", "<P>one\n<TSOUTPUT>\n<P>a\n<P>b #x\n<P>c\n</TSOUTPUT>\n", 4},
    // A tag without its ">" is found where the next tag begins.
    {"tag-without-end", "<P>one\n<TSLOOP INDEX=\"i\" FROM=\"1\" TO=\"3\"\n<P>x\n</TSLOOP>\n", 3},
};

TEST_F(ErrorPages, TheLineOfTheErrorIsTheLineItIsOn) {
    for (const LineCase& c : kLineCases) {
        for (bool crlf : {false, true}) {
            std::string file = std::string(c.name) + (crlf ? "-crlf" : "-lf") + ".tsm";
            SCOPED_TRACE(file);
            std::string text = crlf ? WithCrLf(c.text) : c.text;
            auto page = Page(file, text);
            EXPECT_EQ(page.status, 500) << page.body;
            EXPECT_THAT(page.body, HasSubstr("The error occurred on (or near) line " + std::to_string(c.line) + " of"));

            // The same text included from another template, two lines down.
            site.WriteDocument("inc-" + file, text);
            auto included = Page("main-" + file, "<P>main\n<P>main\n<TSINCLUDE TEMPLATE=\"inc-" + file + "\">\n");
            EXPECT_EQ(included.status, 500) << included.body;
            // The included file is named, as the disk has it (not upper-cased).
            EXPECT_THAT(included.body, HasSubstr("The error occurred on (or near) line " + std::to_string(c.line) +
                                                 " of the template file " + site.document_root() + "/inc-" + file));
        }
    }
}

// A TSFILE upload refused for its type names the tag's line too.
TEST_F(ErrorPages, ARefusedUploadNamesTheLineOfItsTag) {
    site.WriteDocument("upload.tsm",
                       "<P>one\n<TSFILE ACTION=\"UPLOAD\" FILEFIELD=\"f\" DESTINATION=\"#ExpandPath('.')#\" "
                       "ACCEPT=\"image/gif\">\n<P>three\n");
    std::string contentType;
    const std::string body = e2e::MultipartFileBody("f", "notes.txt", "text", &contentType);
    auto page = e2e::HttpRequest(site.port(), "POST", "/upload.tsm", {"Content-Type: " + contentType}, body);
    EXPECT_EQ(page.status, 500) << page.body;
    EXPECT_THAT(page.body, HasSubstr("was not accepted by the server"));
    EXPECT_THAT(page.body, HasSubstr("The error occurred on (or near) line 2 of"));
}

// A syntax error says in words what is wrong and where the tag it concerns opened, beside the
// parser's own texts.
TEST_F(ErrorPages, SyntaxErrorsSayWhatIsWrongAndWhereTheTagOpened) {
    const struct {
        const char* name;
        const char* text;
        const char* words;
        const char* also;  // another text the page shows ("" for none)
    } cases[] = {
        {"no-end-before-a-tag", "<P>one\n<TSLOOP INDEX=\"i\" FROM=\"1\" TO=\"3\"\n<P>x\n</TSLOOP>\n",
         "The TSLOOP tag opened on line 2 is not closed: a &gt; must end it before the &lt; on line 3.",
         "An error occurred while attempting to process a TSLOOP tag."},
        {"no-end-at-the-end", "<P>one\n<TSINCLUDE TEMPLATE=\"x.tsm\"\n",
         "The TSINCLUDE tag opened on line 2 is not closed: the file ends before its closing &gt;.", ""},
        {"no-closing-quote", "<P>one\n<TSCOOKIE NAME=\"c\" VALUE=\"v>\n<P>three\n",
         "The TSCOOKIE tag opened on line 2 is not closed: a quoted value in it has no closing double quote.", ""},
        {"section-not-closed", "<P>one\n<P>two\n<TSOUTPUT>\n<P>a\n<P>b\n",
         "The TSOUTPUT tag opened on line 3 is not closed: the file ends before its &lt;/TSOUTPUT&gt;.",
         "The syntax error occurred while looking for the following valid tokens:"},
        {"mail-not-closed", "<P>one\n<TSMAIL TO=\"a@example.com\" FROM=\"b@example.com\" SUBJECT=\"s\">\nHello\n",
         "The TSMAIL tag opened on line 2 is not closed: the file ends before its &lt;/TSMAIL&gt;.", ""},
        {"unknown-attribute", "<P>one\n<TSQUERY NAM=\"q\" DATASOURCE=\"x\">select 1</TSQUERY>\n",
         "NAM is not an attribute of TSQUERY (line 2). What the tag takes there is listed below.",
         "<LI>NAME attribute<P>"},
        {"text-after-a-tag-without-end", "<TSLOOP INDEX=\"i\" FROM=\"1\" TO=\"3\"\nrepeat <B>x</B>\n</TSLOOP>\n",
         "REPEAT is not an attribute of TSLOOP (line 2). If the TSLOOP tag opened on line 1 ends before it, its "
         "closing &gt; is missing.",
         ""},
    };
    for (const auto& c : cases) {
        for (bool crlf : {false, true}) {
            const std::string file = std::string("words-") + c.name + (crlf ? "-crlf" : "-lf") + ".tsm";
            SCOPED_TRACE(file);
            auto page = Page(file, crlf ? WithCrLf(c.text) : c.text);
            EXPECT_EQ(page.status, 500) << page.body;
            EXPECT_THAT(page.body, HasSubstr(c.words));
            EXPECT_THAT(page.body, HasSubstr(c.also));
        }
    }
}

// The expected tokens are named by what they are: the TSERROR tag's closing >, the TSQUERY
// tag's bare DEBUG, and the TSCOL tag's HEADER (each once called by another token's words).
TEST_F(ErrorPages, TheExpectedTokensAreNamedByWhatTheyAre) {
    const struct {
        const char* name;
        const char* text;
        const char* list;
    } cases[] = {
        {"error-end", "<P>one\n<TSERROR ",
         "<UL><LI>TYPE attribute<P><LI>MAILTO attribute<P><LI>TEMPLATE attribute<P><LI>End tag character (&gt;)<P>"
         "</UL>"},
        {"query-debug", "<P>one\n<TSQUERY ",
         "<UL><LI>DATASOURCE attribute<P><LI>MAXROWS attribute<P><LI>TIMEOUT attribute<P><LI>SQL attribute<P>"
         "<LI>NAME attribute<P><LI>USERNAME attribute<P><LI>PASSWORD attribute<P><LI>DEBUG attribute<P><LI>&gt;<P>"
         "</UL>"},
        {"column-header", "<P>one\n<TSTABLE><TSCOL ",
         "<UL><LI>&gt;<P><LI>WIDTH attribute<P><LI>ALIGN attribute<P><LI>HEADER attribute<P><LI>TEXT attribute<P>"
         "</UL>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto page = Page(std::string("tokens-") + c.name + ".tsm", c.text);
        EXPECT_EQ(page.status, 500) << page.body;
        EXPECT_THAT(page.body, HasSubstr(std::string("The syntax error occurred while looking for the following valid "
                                                     "tokens:<P>") +
                                         c.list));
    }
}

// A double quote inside an attribute's value ends the value: the page says which attribute on
// which line, and how to write the quotes.
TEST_F(ErrorPages, AQuoteInsideAnAttributeValueIsNamed) {
    const struct {
        const char* tag;
        const char* attribute;
    } cases[] = {
        {"<TSFILE ACTION=\"WRITE\" FILE=\"#ExpandPath(\"notes.txt\")#\" OUTPUT=\"x\">", "FILE"},
        {"<TSFILE ACTION=\"upload\" FILEFIELD=\"f\" DESTINATION=\"#ExpandPath(\"uploads\")#/\">", "DESTINATION"},
        {"<TSCOOKIE NAME=\"c\" VALUE=\"#Left(\"abc\", 1)#\">", "VALUE"},
        {"<TSLOOP INDEX=\"i\" LIST=\"#ListAppend(\"a\", \"b\")#\">x</TSLOOP>", "LIST"},
    };
    int n = 0;
    for (const auto& c : cases) {
        for (bool crlf : {false, true}) {
            SCOPED_TRACE(c.tag);
            std::string text = std::string("<P>one\n<P>two\n") + c.tag + "\n<P>four\n";
            auto page = Page("quotes" + std::to_string(++n) + ".tsm", crlf ? WithCrLf(text) : text);
            EXPECT_EQ(page.status, 500) << page.body;
            EXPECT_THAT(page.body, HasSubstr(std::string("The value of the attribute <B>") + c.attribute +
                                             "</B> on line 3 ends at a double quote inside it"));
            EXPECT_THAT(page.body, HasSubstr("The error occurred on (or near) line 3 of"));
        }
    }
    // Written as the guide says, the same values work.
    auto fine = Page("quotes-fine.tsm",
                     "<TSCOOKIE NAME=\"c\" VALUE=\"#Left('abc', 1)#\">"
                     "<TSLOOP INDEX=\"i\" LIST=\"#ListAppend(\"\"a\"\", 'b')#\"><TSOUTPUT>#i#</TSOUTPUT></TSLOOP>");
    EXPECT_EQ(fine.status, 200) << fine.body;
    EXPECT_EQ(fine.body, "ab");
}

// An operator between the # signs where one name or one call stands: the evaluator's own words,
// then the rule and the way round it. Where any expression may stand (a TSOUTPUT text), the
// page keeps to the evaluator's words.
TEST_F(ErrorPages, AnOperatorWhereOneNameOrCallStandsIsToldTheRule) {
    const std::string formulation =
        "Invalid expression formulation. The usual cause of this error is the inclusion of an unexpected syntax "
        "element or omission of a required syntax element in the expression text, as in '1 / / 2' or '1  2'. (16)";
    const std::string rule =
        "<BR>Between the # signs of an attribute value, of SQL or of a quoted string stands one name or one function "
        "call: compute the value with TSSET first (&lt;TSSET next = count + 1&gt;, then #next#).";
    const struct {
        const char* what;
        const char* text;
        bool rule;
    } cases[] = {
        {"attribute", "<TSSET count = 4><TSLOOP INDEX=\"i\" LIST=\"#count + 1#\">x</TSLOOP>", true},
        {"quoted string", "<TSSET count = 4><TSSET v = \"n #count + 1#\">", true},
        {"output text", "<TSSET count = 4><TSOUTPUT>#count / / 1#</TSOUTPUT>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto page = Page(std::string("operator-") + c.what[0] + ".tsm", c.text);
        EXPECT_EQ(page.status, 500) << page.body;
        EXPECT_THAT(page.body, HasSubstr(formulation + (c.rule ? rule : "")));
        if (!c.rule) {
            EXPECT_THAT(page.body, Not(HasSubstr("TSSET first")));
        }
    }
    // Computed first, as the rule says, the same value works.
    auto fine = Page("operator-fine.tsm",
                     "<TSSET count = 4><TSSET next = count + 1><TSLOOP INDEX=\"i\" LIST=\"#next#\">"
                     "<TSOUTPUT>#i#</TSOUTPUT></TSLOOP>");
    EXPECT_EQ(fine.status, 200) << fine.body;
    EXPECT_EQ(fine.body, "5");
}

// A parenthesis left open, or closed and never opened, is named after the evaluator's own words;
// parentheses inside quotes are text and pair with nothing.
TEST_F(ErrorPages, AnUnpairedParenthesisIsNamed) {
    const struct {
        const char* name;
        const char* text;
        const char* said;
    } cases[] = {
        {"open", "<TSSET total = (1 + 2>", "opens a parenthesis it does not close: a \")\" is missing."},
        {"closed", "<TSSET total = 1 + 2)>", "closes a parenthesis it did not open: a \"(\" is missing."},
        {"paired", "<TSSET total = (1 + 2) 3>", nullptr},
        {"quoted", "<TSSET total = (\"(\" + \"a\" \"b\")>", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto page = Page(std::string("unpaired-") + c.name + ".tsm", c.text);
        EXPECT_EQ(page.status, 500) << page.body;
        EXPECT_THAT(page.body, HasSubstr("Invalid expression")) << page.body;
        if (c.said != nullptr) {
            EXPECT_THAT(page.body, HasSubstr(c.said)) << page.body;
        } else {
            EXPECT_THAT(page.body, Not(HasSubstr("a parenthesis"))) << page.body;
        }
    }
}

// A "#" meant as text inside TSOUTPUT (a colour in a style sheet) keeps the evaluator's words,
// is named by its line and a short excerpt of it (not the whole section as "the expression"),
// and the page says how to write it; written so, the page runs.
TEST_F(ErrorPages, APoundSignMeantAsTextIsNamedWithItsEscape) {
    const std::string page =
        "<TSSET title = \"Page\">\n"
        "<TSOUTPUT>\n"
        "<HTML><HEAD><STYLE>\n"
        "body { color: #333; margin: 0 }\n"
        "h1 { font-size: 2em }\n"
        "</STYLE></HEAD><BODY><H1>#title#</H1>\n"
        "<P>The rest of the page, which the error page does not quote.</P>\n"
        "</BODY></HTML>\n"
        "</TSOUTPUT>\n";
    auto stray = Page("stray.tsm", page);
    EXPECT_EQ(stray.status, 500) << stray.body;
    EXPECT_THAT(stray.body, HasSubstr("The expression contains unmatched single quotes, double quotes, or pound signs."
                                      "<BR>Here a \"#\" begins an expression that the next \"#\" ends: write \"##\""));
    EXPECT_THAT(stray.body, HasSubstr("<PRE>   body { color: #333; margin: 0 }\n</PRE>"));
    EXPECT_THAT(stray.body, HasSubstr("The error occurred on (or near) line 4 of"));
    EXPECT_THAT(stray.body, Not(HasSubstr("The rest of the page")));

    std::string doubled = page;
    doubled.replace(doubled.find("#333"), 1, "##");
    auto fine = Page("doubled.tsm", doubled);
    EXPECT_EQ(fine.status, 200) << fine.body;
    EXPECT_THAT(fine.body, HasSubstr("body { color: #333; margin: 0 }\n"));
    EXPECT_THAT(fine.body, HasSubstr("<H1>Page</H1>"));
}

// Inside a section body (which runs when its closing tag is read) each instruction's error
// names its own line, and the expression is shown as it is written.
TEST_F(ErrorPages, SectionBodiesNameTheLineOfEachInstruction) {
    const struct {
        const char* name;
        const char* text;
        long line;
        const char* shown;
    } cases[] = {
        {"expression", "<TSOUTPUT>\n<P>a</P>\n<P>b</P>\n<P>#Len(\"abc\"#</P>\n<P>c</P>\n\n\n</TSOUTPUT>\n", 4,
         "<PRE>   Len(&quot;abc&quot;\n</PRE>"},
        {"second-line-of-text", "<TSSET v = 1>\n<TSOUTPUT>#v#\nx #v# y\n#v + \"a\"#\n</TSOUTPUT>", 4,
         "<PRE>   v + &quot;a&quot;\n</PRE>"},
        {"variable", "<TSOUTPUT>\n<P>a</P>\n<P>#nosuch#</P>\n</TSOUTPUT>", 3, "Error resolving parameter"},
        {"condition", "<TSSET x = 1>\n<TSOUTPUT>\n\n<TSIF x IS>y</TSIF>\n</TSOUTPUT>", 4, "<PRE>   x IS\n</PRE>"},
        {"set", "<TSOUTPUT>a\n<TSSET y = 1 +>\n</TSOUTPUT>", 2, "<PRE>   1 +\n</PRE>"},
        {"mail",
         "<TSMAIL SERVER=\"127.0.0.1\" TO=\"a@example.com\" FROM=\"b@example.com\" SUBJECT=\"s\">\nHello\n"
         "#Len(\"abc\"#\n</TSMAIL>",
         3, "<PRE>   Len(&quot;abc&quot;\n</PRE>"},
        {"report", "<TSREPORT REPORT=\"#GetTemplatePath()#\">\n{staff.dept} = 'Sales'\n#Len(\"abc\"#\n</TSREPORT>", 3,
         "<PRE>   Len(&quot;abc&quot;\n</PRE>"},
    };
    for (const auto& c : cases) {
        for (bool crlf : {false, true}) {
            std::string file = std::string("section-") + c.name + (crlf ? "-crlf" : "-lf") + ".tsm";
            SCOPED_TRACE(file);
            auto page = Page(file, crlf ? WithCrLf(c.text) : c.text);
            EXPECT_EQ(page.status, 500) << page.body;
            EXPECT_THAT(page.body, HasSubstr("The error occurred on (or near) line " + std::to_string(c.line) + " of"));
            EXPECT_THAT(page.body, HasSubstr(c.shown));
        }
    }
}

// A path a tag refuses for its climbing sequences is named in the tag's words, the text's own
// paragraph mark kept before the one every detail ends with.
TEST_F(ErrorPages, ATagsRefusedPathIsNamedWithItsParagraphMarks) {
    const std::string folder = site.document_root() + "/pictures";
    for (const std::string& path : {folder + "/../secret.gif", folder + "//x.gif"}) {
        auto page = Page("picture.tsm", "<TSCONTENT TYPE=\"image/gif\" FILE=\"" + path + "\">page");
        EXPECT_EQ(page.status, 500) << page.body;
        EXPECT_THAT(page.body, HasSubstr("<H4>Error Diagnostic Information</H4><P>Invalid TSCONTENT tag<P> "));
        // The text, then the detail's mark, then the one before the request's particulars.
        EXPECT_THAT(page.body, HasSubstr("</PRE><P>The path, '<i>" + path +
                                         "</i>', is illegal.Path specifications cannot include any of the following "
                                         "sequences of characters: '..', '//', or '\\\\'.<P><P><P>Date/Time: "))
            << page.body;
    }
}

}  // namespace
