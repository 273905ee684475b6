/*
 * Checks CReplyWriter against a RecordingChannel, which keeps the text written and a count of
 * closes. A page's output is begun with BeginOutput, written through GetCurrentChannel and shaped
 * by SetContentType, AddHeader, Redirect or ReplyWithFile. Nothing is sent until Finish writes the
 * header lines, a blank line and the buffered body. The tests cover header order, removal of line
 * breaks from header values, file replies, the HTML fallback for decks, and the header size bound
 * and non-final statuses that both become the 500 error page. A last test checks the wording of
 * library load failures.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>

#include "engine/server/hdml_library.h"
#include "engine/server/reply_writer.h"
#include "request_test_support.h"

namespace {

// Each test gets its own home; MakeFile writes bytes into its tmp folder and returns the path.
class ReplyWriterTest : public ServerTestHome {
protected:
    std::string MakeFile(const std::string& name, const std::string& bytes) {
        std::string path = home() + "/tmp/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    RecordingChannel channel;
    // Declared after channel, so the writer is given the address of an object already built.
    CReplyWriter writer{&channel};
};

}  // namespace

TEST_F(ReplyWriterTest, BufferedBodyAfterTheContentType) {
    writer.BeginOutput();
    writer.GetCurrentChannel()->WriteText("ab");
    writer.Finish();
    // With no type set the content type is text/html, and Finish closes the channel once.
    EXPECT_EQ(channel.text, "Content-type: text/html\n\nab");
    EXPECT_EQ(channel.closed, 1);
    EXPECT_TRUE(writer.IsFinished());
}

TEST_F(ReplyWriterTest, HeadersComeBeforeTheBlankLine) {
    writer.BeginOutput();
    writer.AddHeader("Set-Cookie: A=1\n");
    writer.GetCurrentChannel()->WriteText("x");
    writer.Finish();
    // Added headers follow the content type line, before the blank line that ends the header.
    EXPECT_EQ(channel.text, "Content-type: text/html\nSet-Cookie: A=1\n\nx");
}

TEST_F(ReplyWriterTest, RedirectDropsTheBody) {
    writer.BeginOutput();
    writer.GetCurrentChannel()->WriteText("gone");
    // A redirect after body text sends only the Location header and the blank line; the body and
    // the content type are both dropped.
    writer.Redirect("http://h/x");
    writer.Finish();
    EXPECT_EQ(channel.text, "Location: http://h/x\n\n");
}

TEST_F(ReplyWriterTest, HeaderValuesCannotSplitTheReply) {
    writer.BeginOutput();
    writer.Redirect("http://h/x\r\nSet-Cookie: evil=1\r\n\r\n<script>");
    writer.AddHeader("X-A: 1\r\n\r\nInjected: 2\n");
    writer.Finish();
    // CR and LF inside the redirect target are removed outright, joining the injected text onto
    // the Location line; in the added header CR LF CR LF collapses to one line break. Either way
    // the only blank line is the final one, as the next check confirms.
    EXPECT_EQ(channel.text, "Location: http://h/xSet-Cookie: evil=1<script>\nX-A: 1\nInjected: 2\n\n");
    EXPECT_EQ(channel.text.find("\n\n"), channel.text.size() - 2);
}

TEST_F(ReplyWriterTest, BodyWithNulGoesWhole) {
    writer.BeginOutput();
    writer.GetCurrentChannel()->Write("a\0b", 3);
    writer.Finish();
    // 28 is the 25-byte header "Content-type: text/html\n\n" plus the 3 body bytes; the explicit
    // length keeps the NUL.
    EXPECT_EQ(channel.text, std::string("Content-type: text/html\n\na\0b", 28));
}

TEST_F(ReplyWriterTest, FileReplyWithAndWithoutTheBuffer) {
    std::string path = MakeFile("pic.gif", "GIF89a");
    // Without BeginOutput and with true, the file goes out with only a Content-length header and
    // is deleted; the second writer begins output and passes false, so the content type is written
    // too and the file is kept.
    writer.ReplyWithFile("image/gif", path, true);
    writer.Finish();
    EXPECT_EQ(channel.text, "Content-length: 6\n\nGIF89a");
    EXPECT_FALSE(std::filesystem::exists(path));

    RecordingChannel second;
    CReplyWriter buffered(&second);
    std::string kept = MakeFile("kept.gif", "GIF");
    buffered.BeginOutput();
    buffered.ReplyWithFile("image/gif", kept, false);
    buffered.Finish();
    EXPECT_EQ(second.text, "Content-type: image/gif\nContent-length: 3\n\nGIF");
    EXPECT_TRUE(std::filesystem::exists(kept));
}

TEST_F(ReplyWriterTest, EmptyFileSendsLengthZero) {
    std::string path = MakeFile("empty.bin", "");
    writer.ReplyWithFile("application/octet-stream", path, true);
    writer.Finish();
    // An empty file still gives a Content-length of 0 and is removed.
    EXPECT_EQ(channel.text, "Content-length: 0\n\n");
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(ReplyWriterTest, MissingFileIsLoggedAndSendsNothing) {
    std::string path = home() + "/tmp/none.gif";
    writer.ReplyWithFile("image/gif", path, false);
    writer.Finish();
    // A file that can't be mapped sends nothing, not even the blank line, and the log names its
    // path.
    EXPECT_EQ(channel.text, "");
    EXPECT_NE(ReadLog().find("Error occurred while attempting to map the file '" + path + "' into memory ("),
              std::string::npos);
}

TEST_F(ReplyWriterTest, DeckWithoutLibraryFallsBackToAnHtmlPage) {
    writer.BeginOutput();
    writer.SetContentType("application/x-hdmlc");
    writer.GetCurrentChannel()->WriteText("<HDML>");
    writer.Finish();
    // The application/x-hdmlc deck is answered with no library loaded: the reply becomes an HTML
    // page with a UTF-8 content type and a Content-length.
    EXPECT_EQ(channel.text.rfind("Content-type: text/html; charset=utf-8\nContent-length: ", 0), 0u);
    EXPECT_NE(channel.text.find("<HTML>"), std::string::npos);
    size_t bts = 0;
    // No file whose name starts with BTS may be left in tmp after the fallback.
    for (const auto& e : std::filesystem::directory_iterator(home() + "/tmp"))
        if (e.path().filename().string().rfind("BTS", 0) == 0) ++bts;
    EXPECT_EQ(bts, 0u);
}

TEST_F(ReplyWriterTest, WritesAfterFinishGoToTheRealChannel) {
    writer.BeginOutput();
    writer.Finish();
    // After Finish the current channel is the real one, so later text goes straight out after what
    // Finish sent.
    ASSERT_EQ(writer.GetCurrentChannel(), &channel);
    writer.GetCurrentChannel()->WriteText("late");
    EXPECT_EQ(channel.text, "Content-type: text/html\n\nlate");
}

TEST_F(ReplyWriterTest, NoOutputBufferSendsOnlyTheBlankLine) {
    // Finish without BeginOutput writes only the newline that ends an empty header.
    writer.Finish();
    EXPECT_EQ(channel.text, "\n");
}

TEST_F(ReplyWriterTest, AHeaderPastTheBoundsBecomesTheErrorPageWhateverSetIt) {
    // The error text names 8000 bytes, which 9000 passes. In the many-headers case each line of
    // about 7000 bytes stays under it alone but the five pass it together.
    const std::string longText(9000, 'x');
    struct Case {
        const char* what;
        std::function<void(CReplyWriter&)> set;
    } const cases[] = {
        {"content type", [&](CReplyWriter& w) { w.SetContentType("text/plain; x=" + longText); }},
        {"redirect", [&](CReplyWriter& w) { w.Redirect("/next.tsm?a=" + longText); }},
        {"added header", [&](CReplyWriter& w) { w.AddHeader("Set-Cookie: A=" + longText + "\n"); }},
        {"many headers", [&](CReplyWriter& w) {
             for (int i = 0; i < 5; ++i) w.AddHeader("X-" + std::to_string(i) + ": " + std::string(7000, 'y') + "\n");
         }},
    };
    for (const Case& c : cases) {
        // With the dispatcher's page, and with the writer's own.
        for (bool withPage : {true, false}) {
            RecordingChannel out;
            CReplyWriter w(&out);
            std::string reported;
            // With withPage the writer set here records the title and writes its own page;
            // otherwise the writer's built-in page is used, and its text carries the title.
            if (withPage)
                w.SetErrorPageWriter([&](const std::string& title, const CWebMessage& detail) {
                    reported = title;
                    w.SetStatus(500);
                    w.BeginEnginePage();
                    w.GetCurrentChannel()->WriteText("page: " + detail.Html());
                });
            w.BeginOutput();
            w.GetCurrentChannel()->WriteText("body");
            w.AddHeader("X-Kept: no\n");
            c.set(w);
            w.Finish();
            // The text up to and including the first blank line; the body written before the
            // overlong value must be gone, and the header equality shows X-Kept is gone too.
            const std::string header = out.text.substr(0, out.text.find("\n\n") + 2);
            EXPECT_EQ(header, "Status: 500 Internal Server Error\nContent-type: text/html; charset=utf-8\n\n")
                << c.what << withPage;
            EXPECT_NE(out.text.find("8000 bytes in one header"), std::string::npos) << c.what << withPage;
            // In the built-in case, the 21 characters from "Reply header" must be exactly the
            // title "Reply header too long".
            EXPECT_EQ(out.text.find("body"), std::string::npos) << c.what;
            // Titled by the dispatcher's page, or by the writer's own.
            EXPECT_EQ(withPage ? reported : out.text.substr(out.text.find("Reply header"), 21), "Reply header too long")
                << c.what;
        }
    }
}

// Whatever added it, a Status header that names no final status never goes out: a web server
// would send it as an interim answer and read the page's text as the real reply's header.
TEST_F(ReplyWriterTest, AStatusThatIsNotFinalBecomesTheErrorPage) {
    // Codes 100, 101 and 103 and a non-number, in any letter case, are all rejected.
    for (const char* status : {"Status: 100 Continue\n", "status: 101\n", "STATUS: 103 Early Hints\n", "Status: x\n"}) {
        RecordingChannel out;
        CReplyWriter w(&out);
        w.BeginOutput();
        w.AddHeader("X-Kept: no\n");
        w.AddHeader(status);
        // Body text shaped as header lines and a blank line; it must not appear once the status is
        // rejected.
        w.GetCurrentChannel()->WriteText("X-Injected: yes\nSet-Cookie: injected=1\n\nbody");
        w.Finish();
        const std::string header = out.text.substr(0, out.text.find("\n\n") + 2);
        EXPECT_EQ(header, "Status: 500 Internal Server Error\nContent-type: text/html; charset=utf-8\n\n") << status;
        EXPECT_NE(out.text.find("Invalid reply status<P> The reply's header names a status that is not a final one"),
                  std::string::npos)
            << out.text;
        EXPECT_EQ(out.text.find("X-Injected"), std::string::npos) << out.text;
    }
    writer.BeginOutput();
    // A final status passes through unchanged, after the content type line.
    writer.AddHeader("Status: 404 Not Found\n");
    writer.GetCurrentChannel()->WriteText("gone");
    writer.Finish();
    EXPECT_EQ(channel.text, "Content-type: text/html\nStatus: 404 Not Found\n\ngone");
}

TEST_F(ReplyWriterTest, AHeaderAtTheBoundsGoesOut) {
    writer.BeginOutput();
    // "Content-type: " and "text/plain; x=" are 14 characters each, so the header line is exactly
    // 8000 bytes and still goes out.
    const std::string type = "text/plain; x=" + std::string(8000 - 14 - 14, 'x');
    writer.SetContentType(type);
    writer.GetCurrentChannel()->WriteText("ab");
    writer.Finish();
    EXPECT_EQ(channel.text, "Content-type: " + type + "\n\nab");
}

TEST(HdmlLibraryTest, OnlyAMissingFileIsNotLocated) {
    // Only error 126 gives the could-not-be-located text; another number, such as 193, gives the
    // general text naming the number and the library.
    EXPECT_EQ(LibraryLoadFailureText("libtshdmlgen.so", 126), "The library file 'libtshdmlgen.so' could not be located.");
    EXPECT_EQ(LibraryLoadFailureText("libtshdmlgen.so", 193),
              "Windows NT error number 193 occurred while attempting to load the library libtshdmlgen.so.");
}
