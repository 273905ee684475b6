/*
 * Tests how failures become a CGI reply and log lines. FormatErrorPage builds the page: a Status
 * line, one diagnostic table per failure, and an optional administrator link. ErrorDiagnosticText
 * turns a message and number into a table's text. ErrorReport logs each failure as plain text when
 * it is added. WriteErrorPage sends the page through a ReplyRelay, and the result depends on how
 * much of the engine's reply already went out.
 */
#include "gateway/error_page.h"

#include <gtest/gtest.h>

#include "gateway/reply_relay.h"
#include "platform/win32_error.h"

#include <cerrno>
#include <cstring>

namespace {

// The complete reply for a single failure numbered 109, whose message is replaced by the busy text
// under status 503.
const std::string kBusyPage =
    "Status: 503 Service Unavailable\nContent-type: text/html; charset=utf-8\n\n<HTML><HEAD><TITLE>Error Occurred While Processing "
    "Request</TITLE></HEAD><BODY><HR>"
    "<H3>Error Occurred While Processing Request</H3><P> <TABLE BORDER><TR><TD><H4>Error Diagnostic Information</H4>"
    "<P>Server busy or unable to fulfill request<P>The server is unable to fulfill your request due to extremely high "
    "traffic or an unexpected internal error. Please attempt your request again (if you are repeatedly unsucessful "
    "you should notify the site administrator).<P></TD></TR></TABLE><P>\n</BODY></HTML>";

TEST(ErrorPage, BrokenPipeGivesTheServerBusyPageExactly) {
    // The message passed in is dropped: number 109 alone selects the busy text, so the page
    // matches kBusyPage byte for byte.
    EXPECT_EQ(ksml::FormatErrorPage({{"Error attempting to read data sent by server.", 109}}, true, ""), kBusyPage);
}

TEST(ErrorPage, DiagnosticText) {
    // Number 0 adds no error-number sentence.
    EXPECT_EQ(ksml::ErrorDiagnosticText({"Plain.", 0}, false), "Plain.");
    // The number comes with its words, when the table has them.
    EXPECT_EQ(ksml::ErrorDiagnosticText({"Failed.", 1060}, false),
              "Failed. <P>Windows NT error number 1060 occurred (the service does not exist).");
    // A number the table lacks still gets its sentence, only without the words in parentheses.
    EXPECT_EQ(ksml::ErrorDiagnosticText({"Odd.", 99999}, false), "Odd. <P>Windows NT error number 99999 occurred.");
    // A failure no Windows number describes is told as the system's own, once with its words.
    EXPECT_EQ(ksml::ErrorDiagnosticText({"Odd.", tessaro::platform::Win32ErrorFromErrno(ENOSTR)}, false),
              "Odd. <P>System error number " + std::to_string(ENOSTR) + " (" + std::strerror(ENOSTR) + ") occurred.");
    // 109 replaces the whole message with kServerBusyText and adds no number sentence.
    EXPECT_EQ(ksml::ErrorDiagnosticText({"Ignored.", 109}, false), std::string(ksml::kServerBusyText));
}

TEST(ErrorPage, AdministratorAddressFollowsTheClosingTags) {
    std::string page = ksml::FormatErrorPage({{"Oops.", 0}}, true, "web@example.org");
    const std::string tail =
        "</BODY></HTML>Please inform the <a href=\"mailto:web@example.org\">site administrator</a> that this error "
        "has occurred (be sure to include the contents of this page in your message to the administrator).<P><HR>";
    // Guards substr against a page shorter than the expected tail.
    ASSERT_GE(page.size(), tail.size());
    EXPECT_EQ(page.substr(page.size() - tail.size()), tail);
}

// The address is a setting's text, written into the page escaped: a quote in it cannot end the
// link's attribute and bring markup of its own.
TEST(ErrorPage, TheAdministratorAddressIsEscaped) {
    // A double quote, < and > are escaped and & becomes &amp;; a single quote is kept, since the
    // attribute is delimited by double quotes.
    const struct {
        const char* address;
        const char* written;
    } cases[] = {
        {"x\"><script>alert(document.cookie)</script>", "x&quot;&gt;&lt;script&gt;alert(document.cookie)&lt;/script&gt;"},
        {"web&team@example.org", "web&amp;team@example.org"},
        {"o'neil@example.org", "o'neil@example.org"},
    };
    for (const auto& c : cases) {
        const std::string page = ksml::FormatErrorPage({{"Oops.", 0}}, true, c.address);
        EXPECT_NE(page.find(std::string("<a href=\"mailto:") + c.written + "\">site administrator</a>"), std::string::npos)
            << page;
        // No raw script tag may appear anywhere in the page.
        EXPECT_EQ(page.find("<script>"), std::string::npos) << page;
    }
}

TEST(ErrorPage, SeveralFailuresShareOneReply) {
    // Each failure gets its own table, in the order given, inside one page with one header.
    std::string page = ksml::FormatErrorPage({{"First.", 1060}, {"Second.", 2}}, true, "");
    // No engine service: the site was taken down, and is unavailable rather than broken.
    EXPECT_EQ(page,
              "Status: 503 Service Unavailable\nContent-type: text/html; charset=utf-8\n\n<HTML><HEAD><TITLE>Error Occurred While "
              "Processing Request</TITLE></HEAD>"
              "<BODY><HR><H3>Error Occurred While Processing Request</H3><P> "
              "<TABLE BORDER><TR><TD><H4>Error Diagnostic Information</H4><P>First. <P>Windows NT error number 1060 "
              "occurred (the service does not exist).<P></TD></TR></TABLE><P>\n"
              "<TABLE BORDER><TR><TD><H4>Error Diagnostic Information</H4><P>Second. <P>Windows NT error number 2 "
              "occurred (the file was not found).<P></TD></TR></TABLE><P>\n</BODY></HTML>");
}

TEST(ErrorPage, EachFailureIsLoggedWhenItHappens) {
    std::vector<std::string> lines;
    ksml::ErrorReport errors([&](std::string_view severity, std::string_view text) {
        lines.push_back(std::string(severity) + "|" + std::string(text));
    });
    errors.Add("Failed to set server termination event.", 2);
    errors.Add("Read failed.", 109);
    // Four calls give three log lines and three kept errors: the over-long message is kept but not
    // logged, and the warning is logged but not kept.
    errors.Add(std::string(3000, 'x'), 0);  // too long for a log line
    errors.Warn("Read loop has executed 100 times");
    ASSERT_EQ(lines.size(), 3u);
    // Log lines are plain text, without the page's markup.
    EXPECT_EQ(lines[0],
              "Error|Failed to set server termination event. Windows NT error number 2 occurred (the file was not "
              "found).");
    // For 109 the log carries the busy text, with the page's <P> breaks turned into spaces.
    EXPECT_EQ(lines[1],
              "Error|Server busy or unable to fulfill request The server is unable to fulfill your request "
              "due to extremely high traffic or an unexpected internal error. Please attempt your request "
              "again (if you are repeatedly unsucessful you should notify the site administrator).");
    EXPECT_EQ(lines[2], "Warning|Read loop has executed 100 times");
    EXPECT_EQ(errors.errors().size(), 3u);
}

// A failure's detail (which account, which of the runtime root's files) goes to the log and
// to a debug client's page; every other visitor sees the message alone.
TEST(ErrorPage, TheServersInsidesAreLoggedAndShownToADebugClientOnly) {
    std::vector<std::string> lines;
    ksml::ErrorReport errors([&](std::string_view severity, std::string_view text) {
        lines.push_back(std::string(severity) + "|" + std::string(text));
    });
    // The third argument is the detail, which the log line places between the message and the
    // number sentence.
    errors.Add("Error occurred while attempt to open service.", 5, " The gateway runs as the account 'www-data'.");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "Error|Error occurred while attempt to open service. The gateway runs as the account 'www-data'. Windows "
              "NT error number 5 occurred (access is denied).");
    // Without the final argument the page leaves the detail out.
    const std::string visitor = ksml::FormatErrorPage(errors.errors(), true, "");
    EXPECT_NE(visitor.find("Error occurred while attempt to open service. <P>Windows NT error number 5 occurred"),
              std::string::npos)
        << visitor;
    EXPECT_EQ(visitor.find("www-data"), std::string::npos) << visitor;
    // With true as the final argument the detail is shown, between the message and the number
    // sentence.
    const std::string debug = ksml::FormatErrorPage(errors.errors(), true, "", true);
    EXPECT_NE(debug.find("open service. The gateway runs as the account 'www-data'. <P>Windows NT error number 5"),
              std::string::npos)
        << debug;
}

struct PageRun {
    std::string out;
    // The relay appends everything it passes on to out, so each test compares out with the
    // expected page.
    ksml::ReplyRelay relay{[this](const char* d, size_t n) { out.append(d, n); }};
    ksml::ErrorReport errors{nullptr};
};

TEST(ErrorPage, WrittenWithItsOwnHeaderWhenNothingWasSent) {
    PageRun run;
    run.errors.Add("x", 109);
    ksml::WriteErrorPage(run.relay, run.errors, "", false);
    EXPECT_EQ(run.out, kBusyPage);
}

TEST(ErrorPage, ReplacesAHalfReceivedHeader) {
    PageRun run;
    // The header is unfinished, and out ends up exactly kBusyPage, so these bytes were held back
    // rather than passed on.
    run.relay.WriteReplyText("Content-type: text/ht");
    run.errors.Add("x", 109);
    ksml::WriteErrorPage(run.relay, run.errors, "", false);
    EXPECT_EQ(run.out, kBusyPage);
}

TEST(ErrorPage, ContinuesAReplyWhoseHeaderWentOut) {
    PageRun run;
    run.relay.WriteReplyText("Content-type: text/html\n\n<P>partial");
    run.errors.Add("x", 109);
    ksml::WriteErrorPage(run.relay, run.errors, "", false);
    // Once a complete header has gone out, the page drops its own header and continues from
    // <HTML>.
    EXPECT_EQ(run.out, "Content-type: text/html\n\n<P>partial" + kBusyPage.substr(kBusyPage.find("<HTML>")));
}

}  // namespace
