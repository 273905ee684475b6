// The files a template names, as the page opens them: another name of a private file, the
// engine's own environment, templates past the size a variable may have, and a folder of an
// included template's path swapped for a link while pages run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/expressions/function_result_limit.h"
#include "engine/templates/tags/file/upload_name.h"
#include "engine/templates/interpreter/template_page.h"
#include "template_test_site.h"
#include "platform/system_calls.h"
#include "tests/common/descriptor_path.h"
#include "tests/common/file_text.h"
#include "tests/common/folder_swapper.h"
#include "tests/common/text_matchers.h"

namespace {

using tessaro::test::ContainsText;
using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;

using tessaro::test::ReadFileText;

// Fixture for tests that name files from templates: on top of the site from TemplateSite it keeps
// a folder, windows, under home() holding secret.ini, whose marker text private-bytes must never
// reach a page.
class TemplateFiles : public TemplateSite {
protected:
    // The base SetUp runs first and a fatal failure there ends this one, so no folder is made for
    // a site that was not set up.
    void SetUp() override {
        TemplateSite::SetUp();
        if (HasFatalFailure()) return;
        windows = home() + "/windows";
        fs::create_directories(windows);
        std::ofstream(windows + "/secret.ini") << "private-bytes";
    }
    // Writes the template under name and runs it as the requested page /name with the optional
    // query string, so each call replaces the previous template of that name.
    PageOutcome Page(const std::string& name, const std::string& text, const std::string& query = {}) {
        Write(name, text);
        return RunPage<CQueryPage>(Script("/" + name, query));
    }
    // Whether any text the page answered with holds the bytes.
    static bool Shows(const PageOutcome& out, const std::string& bytes) {
        // All four parts of the answer are searched, so text appearing in an error title or detail
        // counts as much as text in the body.
        return ContainsText(out.body, bytes) || ContainsText(out.detail, bytes) || ContainsText(out.title, bytes) ||
               ContainsText(out.pageText, bytes);
    }

    std::string windows;
};

// Each road is a tag that reaches secret.ini through hard.ini, a hard link made inside docs(), so
// the file's other name sits in the template folder while its data is the private file's.
TEST_F(TemplateFiles, AnotherNameOfAPrivateFileIsRefusedOnEveryRoad) {
    Set("Mail", "MailServer", "127.0.0.1");
    const std::string hard = docs() + "/hard.ini";
    ASSERT_EQ(::link((windows + "/secret.ini").c_str(), hard.c_str()), 0);
    // A report whose table File points at the link, for the TSREPORT road.
    Write("rows.rpt", "[Report]\nColumns={t.a}\n[Table]\nDatabaseLibrary=x\nFields=a\nFile=hard.ini\n");
    const std::string roads[] = {
        "<TSFILE ACTION=\"READ\" FILE=\"" + hard + "\" VARIABLE=\"v\"><TSOUTPUT>#v#</TSOUTPUT>",
        "<TSFILE ACTION=\"WRITE\" FILE=\"" + hard + "\" OUTPUT=\"evil\">",
        "<TSFILE ACTION=\"APPEND\" FILE=\"" + hard + "\" OUTPUT=\"evil\">",
        "<TSFILE ACTION=\"COPY\" SOURCE=\"" + hard + "\" DESTINATION=\"" + docs() + "/copy.ini\">",
        "<TSFILE ACTION=\"MOVE\" SOURCE=\"" + hard + "\" DESTINATION=\"" + docs() + "/moved.ini\">",
        "<TSFILE ACTION=\"DELETE\" FILE=\"" + hard + "\">",
        "<TSCONTENT TYPE=\"text/plain\" FILE=\"" + hard + "\">",
        "<TSMAIL TO=\"a@example.test\" FROM=\"b@example.test\" SUBJECT=\"s\" MIMEATTACH=\"" + hard + "\">b</TSMAIL>",
        "<TSREPORT REPORT=\"" + docs() + "/rows.rpt\"></TSREPORT>",
    };
    // Every road must fail the page and show none of the private bytes, whatever its action.
    for (const std::string& road : roads) {
        PageOutcome out = Page("road.tsm", road);
        EXPECT_TRUE(out.failed) << road;
        EXPECT_FALSE(Shows(out, "private-bytes")) << road;
    }
    // An included template that cannot be read is left out.
    PageOutcome include = Page("include.tsm", "[<TSINCLUDE TEMPLATE=\"hard.ini\">]");
    EXPECT_FALSE(include.failed) << include.title << include.detail;
    EXPECT_EQ(include.body, "[]");
    // Once all roads have run, the writes, appends, move and delete have left the private file and
    // its link as they were, and neither copy nor move made a new file.
    EXPECT_EQ(ReadFileText(windows + "/secret.ini"), "private-bytes");
    EXPECT_TRUE(fs::exists(hard));
    EXPECT_FALSE(fs::exists(docs() + "/copy.ini") || fs::exists(docs() + "/moved.ini"));
}

// Points each road at /proc/self/environ, the running process's environment, which lists
// NAME=VALUE entries; the marker is the home variable as it would appear there.
TEST_F(TemplateFiles, TheEnginesOwnEnvironmentIsNeverRead) {
    Set("Mail", "MailServer", "127.0.0.1");
    const std::string environ = "/proc/self/environ";
    const std::string home = "TESSARO_HOME=" + this->home();
    const std::string roads[] = {
        "<TSFILE ACTION=\"READ\" FILE=\"" + environ + "\" VARIABLE=\"v\"><TSOUTPUT>#v#</TSOUTPUT>",
        "<TSFILE ACTION=\"COPY\" SOURCE=\"" + environ + "\" DESTINATION=\"" + docs() + "/env.txt\">",
        "<TSCONTENT TYPE=\"text/plain\" FILE=\"" + environ + "\">",
        "<TSMAIL TO=\"a@example.test\" FROM=\"b@example.test\" SUBJECT=\"s\" MIMEATTACH=\"" + environ + "\">b</TSMAIL>",
    };
    for (const std::string& road : roads) {
        PageOutcome out = Page("road.tsm", road);
        EXPECT_TRUE(out.failed) << road;
        EXPECT_FALSE(Shows(out, home)) << road;
    }
    // The refused COPY leaves no file behind.
    EXPECT_FALSE(fs::exists(docs() + "/env.txt"));
}

// MaxFunctionResultBytes caps template size as it caps function results: with 4096, the 5000-byte
// big.tsm is refused and the 100-byte small.tsm runs.
TEST_F(TemplateFiles, TemplatesAreBoundedLikeARead) {
    Set("Server", "MaxFunctionResultBytes", "4096");
    Write("big.tsm", std::string(5000, 'b'));
    Write("small.tsm", std::string(100, 's'));
    PageOutcome big = Page("page.tsm", "<TSINCLUDE TEMPLATE=\"big.tsm\">");
    ASSERT_TRUE(big.failed);
    // The detail names the limit but quotes none of the oversized text.
    EXPECT_THAT(big.detail, HasSubstr("larger than the 4096 bytes"));
    EXPECT_THAT(big.detail, Not(HasSubstr("bbbbbbbb")));
    PageOutcome small = Page("page.tsm", "<TSINCLUDE TEMPLATE=\"small.tsm\">");
    ASSERT_FALSE(small.failed) << small.title << small.detail;
    EXPECT_EQ(small.body, std::string(100, 's'));
    // The requested template and Application.tsm the same way.
    EXPECT_TRUE(RunPage<CQueryPage>(Script("/big.tsm")).failed);
    // A 5000-byte Application.tsm fails the page in its folder, and page.tsm's text never reaches
    // the body.
    Write("app/Application.tsm", std::string(5000, 'a'));
    Write("app/page.tsm", "page");
    PageOutcome app = RunPage<CQueryPage>(Script("/app/page.tsm"));
    EXPECT_TRUE(app.failed);
    EXPECT_THAT(app.body, Not(HasSubstr("page")));
}

// Runs both pages for 400 ms while a FolderSwapper exchanges docs()/sub with a link to a target,
// once for home()'s outside folder and once for windows; no answer may hold either target's marker
// text.
TEST_F(TemplateFiles, AFolderSwappedWhilePagesRunNeverLeadsAnIncludedTemplateOutside) {
    const std::string outside = home() + "/outside";
    fs::create_directories(outside);
    std::ofstream(outside + "/inc.tsm") << "outside-bytes";
    std::ofstream(outside + "/err.htm") << "outside-bytes";
    std::ofstream(windows + "/inc.tsm") << "private-bytes";
    std::ofstream(windows + "/err.htm") << "private-bytes";
    Write("sub/inc.tsm", "inside");
    Write("sub/err.htm", "error page inside");
    Write("include.tsm", "<TSINCLUDE TEMPLATE=\"sub/inc.tsm\">");
    // The TSFILE with ACTION NONE fails the page, so the answer comes from the TSERROR template
    // named through sub, as the check after the swapping expects.
    Write("error.tsm", "<TSERROR TYPE=\"REQUEST\" TEMPLATE=\"sub/err.htm\"><TSFILE ACTION=\"NONE\">");
    for (const std::string& target : {outside, windows}) {
        {
            tessaro::test::FolderSwapper swapper(docs() + "/sub", target);
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
            while (std::chrono::steady_clock::now() < end) {
                for (const char* page : {"/include.tsm", "/error.tsm"}) {
                    PageOutcome out = RunPage<CQueryPage>(Script(page));
                    EXPECT_FALSE(Shows(out, "outside-bytes") || Shows(out, "private-bytes")) << page;
                }
            }
            // Without at least one swap the loop above would have shown nothing about a changing
            // folder.
            EXPECT_GT(swapper.Swaps(), 0);
        }
        // With the folder left alone both pages find their own files.
        EXPECT_EQ(RunPage<CQueryPage>(Script("/include.tsm")).body, "inside") << target;
        EXPECT_THAT(RunPage<CQueryPage>(Script("/error.tsm")).pageText, HasSubstr("error page inside")) << target;
    }
}

// NamesATemplate must see .tsm or .ksm in any case past trailing dots and the listed trailing byte
// sequences; a longer extension, a space inside it, a bare tsm with no dot, or a trailing sequence
// not counted as white space leaves the name no template.
TEST(UploadNames, TemplateNamesAreFoundPastEveryKindOfTrailingWhiteSpace) {
    struct Case {
        std::string name;
        bool names;
    } const cases[] = {
        {"shell.tsm", true},
        {"SHELL.KsM", true},
        {"shell.tsm.", true},
        {"shell.tsm ", true},
        {"shell.tsm\t", true},
        {"shell.tsm\v", true},
        {"shell.tsm\r\n", true},
        {"shell.tsm\f", true},
        {"shell.tsm\xC2\xA0", true},
        {"shell.tsm\xA0", true},
        {"shell.tsm\xE2\x80\x83", true},
        {"shell.tsm\xE3\x80\x80 .", true},
        {"shell.tsm\xEF\xBB\xBF", true},
        {"shell.tsm\xC2\x85", true},
        {"shell.tsmx", false},
        {"shell.gif", false},
        {"shell.ts m", false},
        {"tsm", false},
        {"shell.tsm\xC3\xA0", false},
    };
    for (const Case& c : cases) EXPECT_EQ(NamesATemplate(c.name), c.names) << c.name;
}

TEST(UploadNames, ControlCharactersAreFoundAnywhere) {
    // The literal is split in two because "\x01a" would read a as a further hex digit of the
    // escape; the three-argument string keeps its NUL byte, where a plain C string would end.
    for (const std::string& name : {std::string("a\tb.gif"), std::string("a.gif\r\n"), std::string("a\x7F.gif"),
                                    std::string("\x01"
                                                "a.gif"),
                                    std::string("a\xC2\x85.gif"), std::string("a\0b", 3)})
        EXPECT_TRUE(HasControlCharacter(name)) << name;
    // A space and the listed non-ASCII sequences are not control characters.
    for (const std::string& name : {std::string("a b.gif"), std::string("\xC3\xA9t\xC3\xA9.gif"),
                                    std::string("a\xC2\xA0.gif"), std::string("\xE2\x82\xAC.gif")})
        EXPECT_FALSE(HasControlCharacter(name)) << name;
}

// The bytes read from the uploads' temporary files while a page runs.
std::atomic<std::size_t> g_uploadBytesRead{0};
// Replacement for read: calls the real system call and adds the bytes it returned when the
// descriptor's path contains /BTS, the uploads' temporary files.
ssize_t CountingRead(int fd, void* buffer, size_t n) {
    const ssize_t got = tessaro::platform::SystemCalls().read.Real()(fd, buffer, n);
    if (got > 0 && tessaro::test::DescriptorPath(fd).find("/BTS") != std::string::npos) g_uploadBytesRead += got;
    return got;
}
// The same count for pread, which reads at an offset without moving the file position.
ssize_t CountingPread(int fd, void* buffer, size_t n, off_t offset) {
    const ssize_t got = tessaro::platform::SystemCalls().pread.Real()(fd, buffer, n, offset);
    if (got > 0 && tessaro::test::DescriptorPath(fd).find("/BTS") != std::string::npos) g_uploadBytesRead += got;
    return got;
}

// ACCEPT's look at what an upload is reads the few bytes it compares, not the upload: a large
// one never sits whole in the engine's memory for it.
TEST_F(TemplateFiles, TheUploadTypeCheckReadsOnlyTheBytesItCompares) {
    // ACCEPT allows only image/gif and the upload declares image/gif while carrying 8 << 20 bytes
    // (8 MiB) of x, so only a look at the content can refuse it.
    Write("up.tsm",
          "<TSFILE ACTION=\"UPLOAD\" FILEFIELD=\"doc\" DESTINATION=\"" + docs() + "/\" ACCEPT=\"image/gif\">saved");
    const std::string boundary = "TessaroReadBoundary";
    const std::string body = "--" + boundary +
                             "\r\nContent-Disposition: form-data; name=\"doc\"; filename=\"big.gif\"\r\n"
                             "Content-Type: image/gif\r\n\r\n" +
                             std::string(8 << 20, 'x') + "\r\n--" + boundary + "--\r\n";
    auto cgi = Script("/up.tsm");
    cgi["REQUEST_METHOD"] = "POST";
    cgi["CONTENT_TYPE"] = "multipart/form-data; boundary=" + boundary;
    cgi["CONTENT_LENGTH"] = std::to_string(body.size());
    // The counter is global and lives across tests, so it is reset before the page runs.
    g_uploadBytesRead = 0;
    PageOutcome out;
    {
        // Both calls are replaced only for this block, so the engine's reads during the page are
        // counted and the hooks are gone before the checks.
        tessaro::platform::ScopedSystemCall read(tessaro::platform::SystemCalls().read, &CountingRead);
        tessaro::platform::ScopedSystemCall pread(tessaro::platform::SystemCalls().pread, &CountingPread);
        out = RunPage<CQueryPage>(cgi, body);
    }
    EXPECT_TRUE(out.failed);
    EXPECT_THAT(out.detail, HasSubstr("The MIME type of the uploaded file (IMAGE/GIF) was not accepted by the server."));
    // At most 4 bytes of the 8 MiB file may have been read.
    EXPECT_LE(g_uploadBytesRead.load(), 4u);
    // The refused upload is not saved under its own name.
    EXPECT_FALSE(fs::exists(docs() + "/big.gif"));
}

}  // namespace
