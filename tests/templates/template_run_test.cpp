/*
 * Runs templates through CQueryPage on the TemplateSite fixture and checks what the page answers:
 * the body, the error title and detail, and the headers. The cases follow a request from naming
 * its template, through the search for Application.tsm and how its result is reused, to includes,
 * loops, conditions and cookies, and on to the syntax error page with its excerpt and token list.
 * Templates are written with Write and run with RunPage or RunText; Set changes a setting for the
 * runs that follow.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "engine/templates/interpreter/template_page.h"
#include "template_test_site.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Adds nothing to TemplateSite; the name groups these tests.
class TemplateRun : public TemplateSite {};

// Templates are read in text mode: a CR right before an LF is dropped, every other byte stays.
std::string TextMode(std::string text) {
    // The search resumes where the CR was erased, so "a\r\r\nb" becomes "a\r\nb": only the CR
    // right before the LF goes, and the CR before it stays.
    for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos;) text.erase(at, 1);
    return text;
}

// The cases mix CRLF, lone LF and a CR before CRLF, tag-like text outside any TS tag, and a
// 70000-byte line; each must come out byte for byte as TextMode gives.
TEST_F(TemplateRun, PlainTextPassesThroughInTextMode) {
    const std::string texts[] = {
        "<HTML><BODY>Hello, world</BODY></HTML>\n",
        "line one\r\nline two\r\n\r\n<P>mixed\nends\r\r\nlast",
        "a < b > c & d # e ## f\n<notatag attr=\"x\">\n",
        std::string(70000, 'x') + "\n",
    };
    for (const std::string& text : texts) {
        PageOutcome out = RunText(text);
        ASSERT_FALSE(out.failed) << out.title << out.detail;
        EXPECT_EQ(out.body, TextMode(text));
    }
}

TEST_F(TemplateRun, CommentsVanish) {
    // The inner <!--- does not let the first ---> end the comment; the text up to the matching
    // outer ---> vanishes too, and the CRLF after b becomes LF.
    EXPECT_EQ(RunText("a<!--- hidden <!--- nested ---> still --->b\r\nc").body, "ab\nc");
}

TEST_F(TemplateRun, IncludeRunsTheFileInPlaceAndRelativeToTheIncluder) {
    // inc.tsm is found in sub, the includer's folder, and ../deeper/leaf.tsm is taken from sub as
    // well, giving [included leaf] in place of the tag.
    Write("sub/page.tsm", "before\n<TSINCLUDE TEMPLATE=\"inc.tsm\">after\n");
    Write("sub/inc.tsm", "[included <TSINCLUDE TEMPLATE=\"../deeper/leaf.tsm\">]");
    Write("deeper/leaf.tsm", "leaf");
    Write("sub/empty.tsm", "");
    PageOutcome out = RunPage<CQueryPage>(Script("/sub/page.tsm"));
    ASSERT_FALSE(out.failed) << out.title << out.detail;
    EXPECT_EQ(out.body, "before\n[included leaf]after\n");

    // An unquoted TEMPLATE value works, and an empty included file adds nothing without error,
    // unlike an empty requested template.
    Write("sub/page.tsm", "x<TSINCLUDE TEMPLATE=empty.tsm>y");
    out = RunPage<CQueryPage>(Script("/sub/page.tsm"));
    ASSERT_FALSE(out.failed) << out.title;
    EXPECT_EQ(out.body, "xy");
}

TEST_F(TemplateRun, RecursiveIncludeListsTheChain) {
    Write("a.tsm", "<TSINCLUDE TEMPLATE=\"b.tsm\">");
    Write("b.tsm", "<TSINCLUDE TEMPLATE=\"a.tsm\">");
    PageOutcome out = RunPage<CQueryPage>(Script("/a.tsm"));
    ASSERT_TRUE(out.failed);
    EXPECT_EQ(out.title, "Recursive template file includes not permitted.<P>");
    // The chain names the files as the disk does.
    std::string a = docs() + "/a.tsm", b = docs() + "/b.tsm";
    // Each file in the chain is indented two more spaces: a, then b, then a again where the loop
    // closed.
    EXPECT_THAT(out.detail, HasSubstr("<P><PRE>  " + a + "\n    " + b + "\n      " + a + "\n</PRE><P>"));
}

TEST_F(TemplateRun, RecursiveIncludeUnderAnotherSpellingOfThePathIsRefused) {
    // loop is a symlink back to docs(), so each spelling below names a.tsm itself through .,
    // through .. or through the link.
    std::filesystem::create_directories(docs() + "/sub");
    std::filesystem::create_directory_symlink(docs(), docs() + "/loop");
    for (const char* include : {"./a.tsm", "sub/../a.tsm", "loop/a.tsm"}) {
        Write("a.tsm", std::string("x<TSINCLUDE TEMPLATE=\"") + include + "\">");
        PageOutcome out = RunPage<CQueryPage>(Script("/a.tsm"));
        ASSERT_TRUE(out.failed) << include;
        EXPECT_EQ(out.title, "Recursive template file includes not permitted.<P>") << include;
    }
}

TEST_F(TemplateRun, LoopMustCloseInTheFileThatOpensIt) {
    // open.tsm leaves a loop of two passes open and none.tsm one of no passes; in both the closing
    // tag comes from a different include, which must fail.
    Write("open.tsm", "<TSLOOP INDEX=\"i\" FROM=\"1\" TO=\"2\">[");
    Write("none.tsm", "<TSLOOP INDEX=\"i\" FROM=\"1\" TO=\"0\">[");
    Write("close.tsm", "]</TSLOOP>");
    for (const char* opener : {"open.tsm", "none.tsm"}) {
        PageOutcome out =
            RunText(std::string("<TSINCLUDE TEMPLATE=") + opener + "><TSINCLUDE TEMPLATE=close.tsm>after");
        ASSERT_TRUE(out.failed) << opener << out.body;
        EXPECT_THAT(out.title, HasSubstr("There are more TSLOOP tags than there are /TSLOOP tags."));
    }
    // An empty loop left open in the main template is reported too, not a silent end.
    PageOutcome out = RunText("a<TSLOOP INDEX=\"i\" FROM=\"1\" TO=\"0\">b");
    ASSERT_TRUE(out.failed) << out.body;
    EXPECT_THAT(out.title, HasSubstr("There are more TSLOOP tags than there are /TSLOOP tags."));
}

TEST_F(TemplateRun, ApplicationTemplateNearestUpwardRunsFirstAndOnlyOnce) {
    Write("Application.tsm", "[root app]");
    Write("a/Application.tsm", "[a app]");
    Write("a/b/page.tsm", "page");
    PageOutcome out = RunPage<CQueryPage>(Script("/a/b/page.tsm"));
    ASSERT_FALSE(out.failed) << out.title;
    // a/Application.tsm is nearer than the root one, and only it runs.
    EXPECT_EQ(out.body, "[a app]page");

    Write("a/Application.tsm", "");  // an empty one is found, and skipped silently
    // The empty nearer file still stops the search, so the root's [root app] does not run either.
    EXPECT_EQ(RunPage<CQueryPage>(Script("/a/b/page.tsm")).body, "page");
}

// The search goes past the root template directory, through every folder above it: a file
// there runs on the site's pages until the site has one of its own (an empty one will do).
TEST_F(TemplateRun, ApplicationTemplateAboveTheRootTemplateDirectoryRunsUntilTheSiteHasItsOwn) {
    // The root template directory / is set to sites/shop, so docs() itself lies above it; the
    // upper-case APPLICATION.TSM there is found all the same.
    Set("Templates", "/", docs() + "/sites/shop");
    Write("APPLICATION.TSM", "[above]");
    Write("sites/shop/page.tsm", "page");
    Write("sites/shop/sub/page.tsm", "deeper");
    EXPECT_EQ(RunPage<CQueryPage>(Script("/page.tsm")).body, "[above]page");
    EXPECT_EQ(RunPage<CQueryPage>(Script("/sub/page.tsm")).body, "[above]deeper");
    // An empty Application.tsm in the site ends the search before it reaches the file above.
    Write("sites/shop/Application.tsm", "");
    EXPECT_EQ(RunPage<CQueryPage>(Script("/page.tsm")).body, "page");
    EXPECT_EQ(RunPage<CQueryPage>(Script("/sub/page.tsm")).body, "deeper");
}

// A page that found no Application.tsm is answered so again only while nothing changed on its
// way: each change below is seen by the very next request, however often the page ran before.
TEST_F(TemplateRun, ApplicationTemplateChangesAreSeenByTheNextRequest) {
    namespace fs = std::filesystem;
    Write("a/b/page.tsm", "page");
    // Each run must succeed; the lambda returns the body for comparison.
    auto run = [&] {
        PageOutcome out = RunPage<CQueryPage>(Script("/a/b/page.tsm"));
        EXPECT_FALSE(out.failed) << out.title;
        return out.body;
    };
    struct Step {
        const char* what;
        std::function<void()> change;
        const char* body;
    };
    // Each step changes the tree and gives the body the next runs must show; the steps build on
    // one another, so their order matters, as "made at the top" still yields [moved]page because
    // a/Application.tsm is nearer.
    const Step steps[] = {
        {"made in the page's folder", [&] { Write("a/b/Application.tsm", "[b]"); }, "[b]page"},
        {"removed", [&] { fs::remove(docs() + "/a/b/Application.tsm"); }, "page"},
        {"made above, in another case", [&] { Write("a/application.TSM", "[a]"); }, "[a]page"},
        {"renamed in case only", [&] { fs::rename(docs() + "/a/application.TSM", docs() + "/a/APPLICATION.tsm"); },
         "[a]page"},
        {"renamed away", [&] { fs::rename(docs() + "/a/APPLICATION.tsm", docs() + "/a/other.tsm"); }, "page"},
        {"its folder replaced by a moved one",
         [&] {
             // The new tree is built under staged and put in place by two renames, so the path
             // a/b/page.tsm stays the same while the folder behind a is new.
             Write("staged/Application.tsm", "[moved]");
             Write("staged/b/page.tsm", "page");
             fs::rename(docs() + "/a", docs() + "/gone");
             fs::rename(docs() + "/staged", docs() + "/a");
         },
         "[moved]page"},
        {"made at the top", [&] { Write("Application.tsm", "[top]"); }, "[moved]page"},
        {"the nearer one removed", [&] { fs::remove(docs() + "/a/Application.tsm"); }, "[top]page"},
    };
    // Three runs before any change answer the page repeatedly with no Application.tsm, and three
    // after each change show the new result holds.
    for (int again = 0; again < 3; ++again) EXPECT_EQ(run(), "page");
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        for (int again = 0; again < 3; ++again) EXPECT_EQ(run(), step.body);
    }
}

TEST_F(TemplateRun, ARequestedNameThatIsNoReadableTemplateIsNotFoundWhereItWasBefore) {
    Write("Application.tsm", "[app]");
    Write("page.tsm", "page");
    // Each name below is looked up as a template but is no readable file: a folder, a FIFO, a link
    // to home()'s registry.db, a link to nothing, and a name with no file.
    std::filesystem::create_directories(docs() + "/folder.tsm");
    ASSERT_EQ(::mkfifo((docs() + "/fifo.tsm").c_str(), 0600), 0);
    std::filesystem::create_symlink(home() + "/registry.db", docs() + "/store.tsm");
    std::filesystem::create_symlink(docs() + "/gone.tsm", docs() + "/dangling.tsm");
    const struct {
        const char* name;
        bool found;  // passes the look by name, and is refused only once opened
    } cases[] = {
        {"missing.tsm", false}, {"folder.tsm", false}, {"store.tsm", false},
        {"dangling.tsm", false}, {"fifo.tsm", true},
    };
    for (const auto& c : cases) {
        const std::string physical = docs() + "/" + c.name;
        // Each case runs twice: by script name, which is mapped to a physical path, and by
        // TS_TEMPLATE_PATH holding that physical path.
        for (const auto& cgi : {Script(std::string("/") + c.name), {{"TS_TEMPLATE_PATH", physical}}}) {
            // A FIFO without a writer answers at once: it is never waited on.
            PageOutcome out = RunPage<CQueryPage>(cgi);
            ASSERT_TRUE(out.failed) << c.name;
            EXPECT_EQ(out.title, "Template file <B>" + physical + "</B> not found.<P>") << c.name;
            // Found by name, the file is refused when it is read, after the application's
            // template ran; not found by name, the page says how the path was made.
            const bool logical = cgi.count("SCRIPT_NAME") != 0;
            // Only a script-name request for a name not found by name gets the notes on the
            // logical path and on TSINCLUDE.
            EXPECT_EQ(out.detail.find("calculated from the logical path") != std::string::npos, logical && !c.found)
                << c.name << "\n" << out.detail;
            EXPECT_EQ(out.detail.find("TSINCLUDE whenever possible") != std::string::npos, logical && !c.found)
                << c.name;
        }
    }
    // A physical path to a real template still runs the application template first.
    PageOutcome ok = RunPage<CQueryPage>({{"TS_TEMPLATE_PATH", docs() + "/page.tsm"}});
    ASSERT_FALSE(ok.failed) << ok.title;
    EXPECT_EQ(ok.body, "[app]page");
}

// The requested template is read once, where its existence is checked; an application
// template that runs first may change it, and then the page is what it made.
TEST_F(TemplateRun, TheRequestedTemplateRunsAsAnApplicationTemplateBeforeItLeftIt) {
    Write("page.tsm", "first");
    // The first run shows page.tsm's own text; then Application.tsm rewrites page.tsm through
    // TSFILE WRITE, and the body holds the application's output followed by the rewritten text and
    // the newline the WRITE ends it with.
    EXPECT_EQ(RunPage<CQueryPage>(Script("/page.tsm")).body, "first");
    Write("Application.tsm", "[app]<TSFILE ACTION=\"WRITE\" FILE=\"" + docs() + "/page.tsm\" OUTPUT=\"rewritten\">");
    PageOutcome out = RunPage<CQueryPage>(Script("/page.tsm"));
    ASSERT_FALSE(out.failed) << out.title << out.detail;
    EXPECT_EQ(out.body, "[app]rewritten\n");
}

TEST_F(TemplateRun, AnOpenTsifOrTsqueryNamesTheFileItIsInAsFoundOnDisk) {
    // The include is named Inc.TSM while the file is inc.tsm, and the second request spells the
    // page in upper case; the message must name the page by its lower-case path on disk either
    // way.
    Write("sub/page.tsm", "<TSINCLUDE TEMPLATE=\"Inc.TSM\"><TSIF TRUE>x");
    Write("sub/inc.tsm", "included");
    const std::string page = docs() + "/sub/page.tsm";
    for (const auto& cgi : {Script("/sub/page.tsm"), {{"TS_TEMPLATE_PATH", docs() + "/SUB/PAGE.TSM"}}}) {
        PageOutcome out = RunPage<CQueryPage>(cgi);
        ASSERT_TRUE(out.failed);
        // After the include, the place is the includer's again.
        EXPECT_THAT(out.title + out.detail,
                    HasSubstr("The TSIF tag on line 1 of the template file " + page + " is not closed"));
    }
    Write("sub/page.tsm", "<TSIF TRUE>a</TSIF><TSINCLUDE TEMPLATE=\"Inc.TSM\">");
    Write("sub/inc.tsm", "\n<TSIF TRUE>x");
    PageOutcome out = RunPage<CQueryPage>(Script("/sub/page.tsm"));
    ASSERT_TRUE(out.failed);
    EXPECT_THAT(out.title + out.detail,
                HasSubstr("The TSIF tag on line 2 of the template file " + docs() + "/sub/inc.tsm is not closed"));
    // A TSQUERY names where it opened alike (the place its tag family reads from the parse).
    Write("sub/inc.tsm", "\n<TSQUERY NAME=\"q\">");
    out = RunPage<CQueryPage>({{"TS_TEMPLATE_PATH", docs() + "/SUB/PAGE.TSM"}});
    ASSERT_TRUE(out.failed);
    EXPECT_THAT(out.title + out.detail,
                HasSubstr("The TSQUERY tag on line 2 of the template file " + docs() + "/sub/inc.tsm has no SQL"));
}

TEST_F(TemplateRun, ApplicationTemplateCannotBeRequested) {
    Write("Application.tsm", "secret");
    // The file is refused by script name and by the TEMPLATE query value in lower case; the title
    // gives the name in upper case.
    for (auto cgi : {Script("/Application.tsm"), Script("", "TEMPLATE=/application.tsm")}) {
        // An empty SCRIPT_NAME, from Script("") or inserted by this very check, is removed so the
        // second case names its template only through the query string.
        if (cgi["SCRIPT_NAME"].empty()) cgi.erase("SCRIPT_NAME");
        PageOutcome out = RunPage<CQueryPage>(cgi);
        ASSERT_TRUE(out.failed);
        EXPECT_EQ(out.title, "Invalid Request of <B>APPLICATION.TSM</B> File<P>");
        EXPECT_THAT(out.body, Not(HasSubstr("secret")));
    }
}

TEST_F(TemplateRun, TemplateNamingErrors) {
    Write("page.tsm", "ok");
    const struct {
        std::map<std::string, std::string> cgi;
        const char* title;
    } cases[] = {
        {{{"REMOTE_ADDR", "1.2.3.4"}}, "No template file information passed<P>"},
        {{{"SCRIPT_NAME", "/missing.tsm"}}, ""},
        {{{"QUERY_STRING", "TEMPLATE=report.rpt"}}, "Invalid template path specified<P>"},
        {{{"QUERY_STRING", "TEMPLATE=/a/../page.tsm"}},
         "The template specification, '<i>/a/../page.tsm</i>', is illegal.<P>"},
        {{{"QUERY_STRING", "TEMPLATE=//page.tsm"}}, "The template specification, '<i>//page.tsm</i>', is illegal.<P>"},
        // A client header never stands in for the gateway's variable.
        {{{"HTTP_TS_TEMPLATE_PATH", "/etc/passwd"}}, "No template file information passed<P>"},
    };
    for (const auto& c : cases) {
        PageOutcome out = RunPage<CQueryPage>(c.cgi);
        ASSERT_TRUE(out.failed);
        // An empty title skips the exact check; the missing.tsm case is checked below, where its
        // title holds the physical path.
        if (*c.title) {
            EXPECT_EQ(out.title, c.title);
        }
    }
    PageOutcome missing = RunPage<CQueryPage>({{"SCRIPT_NAME", "/missing.tsm"}});
    EXPECT_THAT(missing.title, HasSubstr("Template file <B>"));
    EXPECT_THAT(missing.title, HasSubstr("/missing.tsm</B> not found.<P>"));
    EXPECT_THAT(missing.detail,
                HasSubstr("(the physical file path was calculated from the logical path '/missing.tsm')"));

    PageOutcome viaUrl = RunPage<CQueryPage>({{"QUERY_STRING", "TEMPLATE=page.tsm"}});
    ASSERT_FALSE(viaUrl.failed) << viaUrl.title;
    EXPECT_EQ(viaUrl.body, "ok");
    // With AllowURLTemplate at 0 the TEMPLATE query value is ignored, so the request names no
    // template at all.
    Set("Server", "AllowURLTemplate", "0");
    EXPECT_EQ(RunPage<CQueryPage>({{"QUERY_STRING", "TEMPLATE=page.tsm"}}).title,
              "No template file information passed<P>");
}

TEST_F(TemplateRun, LogicalFoldersMapThroughTheRegistry) {
    std::string elsewhere = home() + "/elsewhere";
    std::filesystem::create_directories(elsewhere + "/deep");
    std::ofstream(elsewhere + "/deep/page.tsm") << "mapped";
    Set("Templates", "/app/", elsewhere);
    // /app/ maps to the elsewhere folder under home(), and the part after page.tsm is dropped, as
    // TemplatePathFromScriptName shows below.
    PageOutcome out = RunPage<CQueryPage>(Script("/app/deep/page.tsm/extra.x"));
    ASSERT_FALSE(out.failed) << out.title << out.detail;
    EXPECT_EQ(out.body, "mapped");

    // With the root mapping emptied, a path under no other mapping has nowhere to go.
    Set("Templates", "/", "");
    out = RunPage<CQueryPage>(Script("/other/page.tsm"));
    EXPECT_EQ(out.title, "Root template directory has not been specified.<P>");
}

TEST_F(TemplateRun, TemplatePathFromScriptName) {
    // Everything after the .tsm or .ksm, in any case, is cut off, so /a/b.tsmx becomes /a/b.tsm; a
    // path with neither gives the empty string.
    const std::pair<const char*, const char*> cases[] = {
        // The extension is found in any case; the path keeps the case it was asked in.
        {"/app/page.tsm/extra.x", "/app/page.tsm"},
        {"/a/b.ksm", "/a/b.ksm"},
        {"/a/b.tsmx", "/a/b.tsm"},
        {"/Site/Guest/Index.TsM", "/Site/Guest/Index.TsM"},
        {"/a/b.html", ""},
        {"", ""},
        {".tsm", ".tsm"},
    };
    for (const auto& [in, expected] : cases) EXPECT_EQ(CQueryPage::TemplatePathFromScriptName(in), expected) << in;
}

TEST_F(TemplateRun, SyntaxErrorPageQuotesTheLinesAroundTheError) {
    std::string text;
    for (int i = 1; i <= 100; ++i) text += i == 30 ? "<TSCOOKIE BOGUS>\n" : "line " + std::to_string(i) + " <b>\n";
    Write("big.tsm", text);
    PageOutcome out = RunPage<CQueryPage>(Script("/big.tsm", "x=%3Cscript%3E"));
    ASSERT_TRUE(out.failed);
    EXPECT_THAT(out.title, HasSubstr("An error occurred while attempting to process a TSCOOKIE tag.<P>"));
    EXPECT_THAT(out.title, HasSubstr("The error occurred on (or near) line 30 of the template file "));
    // The excerpt runs from four lines before the error to one after, numbers right-aligned in six
    // columns: "    26:" is four spaces and two digits.
    EXPECT_THAT(out.title, HasSubstr("<PRE>    26: line 26 &lt;b&gt;\n    27: line 27 &lt;b&gt;\n    28: line 28 "
                                     "&lt;b&gt;\n    29: line 29 &lt;b&gt;\n    30: &lt;TSCOOKIE BOGUS&gt;\n    31: "
                                     "line 31 &lt;b&gt;\n</PRE><P>"));
    EXPECT_THAT(out.title, Not(HasSubstr("line 25 ")));
    // The browser, address and query string come from the fixture's request, the query shown still
    // percent-encoded.
    EXPECT_THAT(out.title, HasSubstr("<BR>Browser: TestBrowser/1.0<BR>Remote Address: 10.1.2.3"));
    EXPECT_THAT(out.title, HasSubstr("<BR>Query String: x=%3Cscript%3E"));
    EXPECT_THAT(out.title, HasSubstr("<P>Date/Time: "));
}

TEST_F(TemplateRun, SyntaxErrorExcerptCountsLongLinesOnce) {
    Write("long.tsm", "line 1\n" + std::string(5000, 'x') + "\nline 3\n<TSCOOKIE BOGUS>\nline 5\n");
    PageOutcome out = RunPage<CQueryPage>(Script("/long.tsm"));
    ASSERT_TRUE(out.failed);
    EXPECT_THAT(out.title, HasSubstr("line 4 of the template file"));
    EXPECT_THAT(out.title, HasSubstr("     2: " + std::string(5000, 'x') +
                                     "\n     3: line 3\n     4: &lt;TSCOOKIE "
                                     "BOGUS&gt;\n     5: line 5\n</PRE>"))
        << out.title.substr(0, 300);
}

TEST_F(TemplateRun, SyntaxErrorListsTheExpectedTokens) {
    Write("page.tsm", "text\n<TSIF x");
    PageOutcome out = RunPage<CQueryPage>(Script("/page.tsm"));
    ASSERT_TRUE(out.failed);
    EXPECT_THAT(out.title, HasSubstr("An error occurred while attempting to process a TSIF or TSELSEIF tag.<P>"));
    EXPECT_THAT(out.title, HasSubstr("line 2 of the template file"));
    // Each expected token is listed with its words from the token table, HTML-escaped, so >
    // becomes &gt;.
    EXPECT_THAT(out.title, HasSubstr("The syntax error occurred while looking for the following valid tokens:<P><UL>"
                                     "<LI>a boolean expression to be evaluated by TSIF or TSELSEIF<P>"
                                     "<LI>End tag character (&gt;)<P></UL><P>Date/Time: "));
    EXPECT_THAT(out.body, HasSubstr("text\n"));  // written output stays written

    // Where any of many tokens could follow, the list is left out.
    Write("page.tsm", "text\n<TSINCLUDE TEMPLATE=\"x.tsm\"");
    out = RunPage<CQueryPage>(Script("/page.tsm"));
    ASSERT_TRUE(out.failed);
    EXPECT_THAT(out.title, HasSubstr("An error occurred while attempting to process a TSINCLUDE tag.<P>"));
    EXPECT_THAT(out.title, Not(HasSubstr("The syntax error occurred while looking for")));
    EXPECT_THAT(out.title, HasSubstr("</PRE><P><P>Date/Time: "));
}

TEST_F(TemplateRun, EmptyTemplateIsReported) {
    // An empty requested template is an error, while an empty included one adds nothing.
    Write("empty.tsm", "");
    PageOutcome out = RunPage<CQueryPage>(Script("/empty.tsm"));
    ASSERT_TRUE(out.failed);
    EXPECT_THAT(out.title, HasSubstr("Error processing template file '"));
    EXPECT_THAT(out.title,
                HasSubstr("'<P>The template file is invalid because it contains 0 bytes (templates may not be "
                          "empty)."));
}

TEST_F(TemplateRun, ConditionsGateOutputAndNestedTagsStillCount) {
    Write("page.tsm",
          "a<TSIF FALSE>b<TSIF TRUE>c<TSELSE>d</TSIF>e<TSELSEIF 1>f<TSELSE>g</TSIF>h"
          "<TSIF \"no\">i<TSELSEIF #flag#>j<TSELSE>k</TSIF>l");
    // Tracing: a prints; TSIF FALSE skips b, the whole nested TSIF, whose </TSIF> closes it and
    // not the outer one, and e; TSELSEIF 1 gives f, the TSELSE g is skipped, h prints; TSIF "no"
    // is false, TSELSEIF #flag# with flag=yes gives j, and l prints: afhjl.
    PageOutcome out = RunPage<CQueryPage>(Script("/page.tsm", "flag=yes"));
    ASSERT_FALSE(out.failed) << out.title << out.detail;
    EXPECT_EQ(out.body, "afhjl");

    // An unclosed TSIF and a stray </TSIF> both end in the same mismatch message.
    Write("page.tsm", "a<TSIF TRUE>b");
    out = RunPage<CQueryPage>(Script("/page.tsm"));
    ASSERT_TRUE(out.failed);
    EXPECT_THAT(out.title, HasSubstr("are not properly matched"));
    Write("page.tsm", "a</TSIF>");
    EXPECT_THAT(RunPage<CQueryPage>(Script("/page.tsm")).title, HasSubstr("are not properly matched"));
}

TEST_F(TemplateRun, SetAndAttributeSubstitution) {
    // The TSSETs write no text; the include name is built from the URL value file=part, so only
    // [part] is shown.
    Write("page.tsm",
          "<TSSET greeting=\"hi \"\"#URL.who#\"\"\"><TSSET n=5>"
          "<TSINCLUDE TEMPLATE=\"#file#.tsm\">");
    Write("part.tsm", "[part]");
    PageOutcome out = RunPage<CQueryPage>(Script("/page.tsm", "who=bob&file=part"));
    ASSERT_FALSE(out.failed) << out.title << out.detail;
    EXPECT_EQ(out.body, "[part]");
}

TEST_F(TemplateRun, UnsupportedTagsStopWithAClearError) {
    const std::pair<const char*, const char*> cases[] = {
        {"<TSOBJECT NAME=\"x\" DEBUG>", "TSOBJECT tag not supported<P>"},
    };
    for (const auto& [text, title] : cases) {
        PageOutcome out = RunText(text);
        ASSERT_TRUE(out.failed) << text;
        EXPECT_EQ(out.title, title);
        EXPECT_THAT(out.detail, HasSubstr("<P>Date/Time: "));
    }
    // Skipped by a false condition, the tag never runs.
    Write("page.tsm", "a<TSIF FALSE><TSOBJECT NAME=\"x\"></TSIF>b");
    EXPECT_EQ(RunPage<CQueryPage>(Script("/page.tsm")).body, "ab");
}

TEST_F(TemplateRun, ErrorPageEscapesRequestText) {
    Write("page.tsm", "<TSOBJECT NAME=\"x\">");
    std::map<std::string, std::string> cgi = Script("/page.tsm", "a=<b>");
    // The user agent, referer and query carry markup that the detail must show escaped.
    cgi["HTTP_USER_AGENT"] = "<script>alert(1)</script>";
    cgi["HTTP_REFERER"] = "\"><img>";
    PageOutcome out = RunPage<CQueryPage>(cgi);
    ASSERT_TRUE(out.failed);
    EXPECT_THAT(out.detail, HasSubstr("<BR>Browser: &lt;script&gt;alert(1)&lt;/script&gt;"));
    EXPECT_THAT(out.detail, HasSubstr("<BR>HTTP Referer: &quot;&gt;&lt;img&gt;"));
    EXPECT_THAT(out.detail, HasSubstr("<BR>Query String: a=&lt;b&gt;"));
    EXPECT_THAT(out.detail, Not(HasSubstr("<script>")));
}

TEST_F(TemplateRun, ValidationFailureAnswersWithTheProblemPage) {
    Write("page.tsm", "stored");
    std::map<std::string, std::string> cgi = Script("/page.tsm");
    cgi["REQUEST_METHOD"] = "POST";
    cgi["CONTENT_TYPE"] = "application/x-www-form-urlencoded";
    // AGE_INTEGER and NAME_REQUIRED are empty fields whose names add rules to AGE and NAME;
    // AGE=4+2 decodes to "4 2", which is no number, and NAME is missing.
    std::string body = "AGE=4+2&AGE_INTEGER=&NAME_REQUIRED=";
    cgi["CONTENT_LENGTH"] = std::to_string(body.size());
    PageOutcome out = RunPage<CQueryPage>(cgi, body);
    // The problem page is a normal answer, not a failure, and the template itself never runs.
    ASSERT_FALSE(out.failed) << out.title;
    EXPECT_THAT(out.body, HasSubstr("<TITLE>Form Entries Incomplete or Invalid</TITLE>"));
    EXPECT_THAT(out.body, HasSubstr("<LI>A value must be entered for the <B>Name</B> field.<P>"));
    EXPECT_THAT(out.body,
                HasSubstr("<LI>Data entered in the <B>Age</B> field must be a number (you entered '4 2').<P>"));
    EXPECT_THAT(out.body, Not(HasSubstr("stored")));
}

TEST_F(TemplateRun, CookiesLeaveOnlyWithASuccessfulPage) {
    Write("page.tsm",
          "<TSCOOKIE NAME=\"id\" VALUE=\"a b&c\"><TSCOOKIE NAME=\"s\" VALUE=\"1\" DOMAIN=\"example.com\" SECURE>"
          "<TSCOOKIE NAME=\"ID\" VALUE=\"second\">");
    PageOutcome out = RunPage<CQueryPage>(Script("/page.tsm"));
    ASSERT_FALSE(out.failed) << out.title << out.detail;
    // Names come out upper case and a second cookie of the same name in other case replaces the
    // first, so id is sent only as ID=second; S keeps its domain and secure flag.
    EXPECT_EQ(out.headers, "Set-Cookie: ID=second; path=/; \nSet-Cookie: S=1; path=/; domain=example.com; secure\n");

    // A later failure in the page drops the cookie already set.
    Write("page.tsm", "<TSCOOKIE NAME=\"id\" VALUE=\"1\"><TSOBJECT NAME=\"x\">");
    out = RunPage<CQueryPage>(Script("/page.tsm"));
    ASSERT_TRUE(out.failed);
    EXPECT_THAT(out.headers, Not(HasSubstr("Set-Cookie")));
}

TEST_F(TemplateRun, EndOfRunMismatchesSendNoCookiesAndTheExcerptEscapesApostrophes) {
    // The end-of-run checks come before the page is finished: a mismatch is an error page
    // like any other.
    Write("page.tsm", "<TSCOOKIE NAME=\"id\" VALUE=\"1\">\n<TSIF TRUE>open");
    // The cookie tag runs before the unclosed TSIF is found at the end, and the cookie is still
    // not sent.
    PageOutcome open = RunPage<CQueryPage>(Script("/page.tsm"));
    ASSERT_TRUE(open.failed);
    EXPECT_THAT(open.title, HasSubstr("are not properly matched"));
    EXPECT_THAT(open.headers, Not(HasSubstr("Set-Cookie")));

    Write("page.tsm", "it's \"<TSCOOKIE BOGUS>\"");
    PageOutcome quoted = RunPage<CQueryPage>(Script("/page.tsm"));
    ASSERT_TRUE(quoted.failed);
    // The apostrophe becomes &#39; and the quotes &quot; in the excerpt.
    EXPECT_THAT(quoted.title, HasSubstr("     1: it&#39;s &quot;&lt;TSCOOKIE BOGUS&gt;&quot;"));
}

TEST_F(TemplateRun, CookieErrors) {
    const std::pair<const char*, const char*> cases[] = {
        {"<TSCOOKIE VALUE=\"1\">", "NAME attribute not specified<P>"},
        {"<TSCOOKIE NAME=\"a\" EXPIRES=\"soon\">", "Invalid EXPIRES attribute<P>"},
        {"<TSCOOKIE NAME=\"#URL.n#\">", "Invalid TSCOOKIE NAME attribute<P>"},
        {"<TSCOOKIE NAME=\"a\" PATH=\"#URL.n#\">", "Invalid TSCOOKIE PATH attribute<P>"},
    };
    for (const auto& [text, title] : cases) {
        Write("page.tsm", text);
        // The query value n carries a CR LF followed by a header line; taken into NAME or PATH it
        // is refused, and no cookie header leaves.
        PageOutcome out = RunPage<CQueryPage>(Script("/page.tsm", "n=x%0D%0ALocation:+evil"));
        ASSERT_TRUE(out.failed) << text;
        EXPECT_EQ(out.title, title);
        EXPECT_THAT(out.headers, Not(HasSubstr("Set-Cookie")));
    }
}

TEST_F(TemplateRun, CookieReadsTheValueSetEarlierInTheRequest) {
    // COOKIE.id reads the new value set by the tag before it, not the request's id=old.
    Write("page.tsm", "<TSCOOKIE NAME=\"id\" VALUE=\"new\"><TSINCLUDE TEMPLATE=\"#COOKIE.id#.tsm\">");
    Write("new.tsm", "[new]");
    std::map<std::string, std::string> cgi = Script("/page.tsm");
    cgi["HTTP_COOKIE"] = "id=old";
    PageOutcome out = RunPage<CQueryPage>(cgi);
    ASSERT_FALSE(out.failed) << out.title << out.detail;
    EXPECT_EQ(out.body, "[new]");
}

TEST_F(TemplateRun, TruncatedAndOddTemplatesEndInAPageNotACrash) {
    const char* texts[] = {
        "<",
        "<TS",
        "<TSIF",
        "<TSIF >",
        "<TSSET x=",
        "<TSSET =1>",
        "<TSCOOKIE NAME=",
        "<TSCOOKIE NAME=\"a\"",
        "<!--- open",
        "<TSOUTPUT>",
        "<TSINCLUDE TEMPLATE=>",
        "<TSINCLUDE>",
        "</TSIF>",
        "<TSELSE>",
        "<TSELSEIF x>",
        "<TSCOOKIE SECURE SECURE NAME=a>",
        "<TSAPPLICATION NAME=\"a\" CLIENTMANAGEMENT=\"maybe\">",
        "<TSCOOKIE NAME=\"\"\"\">",
        "\x01\x02\xff<TSIF \xff>",
    };
    for (const char* text : texts) {
        Write("odd.tsm", text);
        PageOutcome out = RunPage<CQueryPage>(Script("/odd.tsm"));
        // Any template here may succeed or fail; a failure must carry a title.
        if (out.failed) {
            EXPECT_FALSE(out.title.empty()) << text;
        }
    }
}

}  // namespace
