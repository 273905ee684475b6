/*
 * Drives the request dispatcher end to end with scripted pages and checks the exact text each
 * reply carries. A QueryReader supplies a CGI environment built from a query string and client
 * address. DispatcherTest registers ScriptedPage factories under action names, then Handle runs
 * one request through HandleRequest into a RecordingChannel and returns everything written. Each
 * page's body decides whether it writes text or throws, so the tests can compare normal replies,
 * error pages, debug footers and log lines.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "support/byte_buffer.h"
#include "support/registry.h"
#include "engine/server/reply_writer.h"
#include "engine/server/request_dispatcher.h"
#include "engine/server/request_reader.h"
#include "support/server_settings.h"
#include "support/web_exception.h"
#include "support/web_log.h"
#include "request_test_support.h"

namespace {

// Feeds the dispatcher a fixed environment instead of reading the process's own, so each test sets
// the query and remote address per request.
class QueryReader : public CRequestReader {
public:
    QueryReader(std::string query, std::string remote) : query_(std::move(query)), remote_(std::move(remote)) {}

protected:
    void ReadEnvironment() override {
        // Entries are separated by a NUL and the block ends with two, one closing the last entry
        // and one closing the block; the user agent is always UA, which the log test looks for.
        std::string block = "QUERY_STRING=" + query_ + std::string(1, '\0') + "REMOTE_ADDR=" + remote_ +
                            std::string(1, '\0') + "HTTP_USER_AGENT=UA" + std::string(2, '\0');
        SplitEnvironmentBlock(block.data(), block.size());
    }
    // Requests have no body, so nothing is read.
    void ReadContent(CByteBuffer&) override {}

private:
    std::string query_, remote_;
};

// A page whose behaviour each test sets.
class ScriptedPage : public CDispatchedPage {
public:
    explicit ScriptedPage(std::function<void(CReplyWriter*)> body) : body_(std::move(body)) {}
    void Run(CWebLog*, CServerSettings*, CRequestReader*, CReplyWriter* writer) override {
        ran_ = true;
        body_(writer);
    }
    // Counts finishes across all instances; the error-page test expects exactly one, even when Run
    // threw.
    void Finish() override { ++finishes; }
    bool HasRun() const override { return ran_; }
    // Shared by every ScriptedPage and every test, so it must be reset before each test.
    static inline int finishes = 0;

private:
    std::function<void(CReplyWriter*)> body_;
    bool ran_ = false;
};

// An error page answers with status 500: a failed request is not a success.
const std::string kPageStart =
    "Status: 500 Internal Server Error\nContent-type: text/html; charset=utf-8\n\n<HTML><HEAD><TITLE>Error Occurred While Processing "
    "Request</TITLE></HEAD>"
    "<BODY><HR><H3>Error Occurred While Processing Request</H3><P> "
    "<TABLE BORDER><TR><TD><H4>Error Diagnostic Information</H4><P>";

class DispatcherTest : public DispatcherHome {
protected:
    void SetUp() override {
        DispatcherHome::SetUp();
        // Without this reset, counts from earlier tests would carry into
        // ErrorPageByteForByteInsteadOfWhatThePageWrote.
        ScriptedPage::finishes = 0;
    }
    // The factory copies body and builds a new page on each request, so HasRun and ran_ start
    // false every time.
    void Register(const std::string& action, std::function<void(CReplyWriter*)> body, bool isDefault = false) {
        dispatcher.RegisterAction(
            action, [body] { return std::make_unique<ScriptedPage>(body); }, isDefault);
    }
    // Parsing must happen before HandleRequest so the dispatcher sees the query, address and user
    // agent.
    std::string Handle(const std::string& query, const std::string& remote = "10.1.1.1") {
        QueryReader reader(query, remote);
        reader.ParseCgiEnvironment();
        RecordingChannel channel;
        CReplyWriter writer(&channel);
        dispatcher.HandleRequest(&reader, &writer);
        return channel.text;
    }
};

auto Writes(const std::string& text) {
    return [text](CReplyWriter* w) {
        w->BeginOutput();
        w->GetCurrentChannel()->WriteText(text);
    };
}

// Writes text before throwing a heap-allocated exception, so a test can check that the partial
// output is thrown away in favour of the error page.
auto Throws(const std::string& message, const std::string& detail, const std::string& page = "") {
    return [=](CReplyWriter* w) {
        w->BeginOutput();
        w->GetCurrentChannel()->WriteText("before|");
        throw new CWebException(CWebMessage::FromHtml(message), CWebMessage::FromHtml(detail), page);
    };
}

}  // namespace

TEST_F(DispatcherTest, AnAbsentEmptyOrUnregisteredActionRunsTheDefaultPage) {
    Register("Query", Writes("query"), true);
    Register("Other", Writes("other"));
    struct Case {
        const char* query;
        const char* page;
    } cases[] = {
        {"", "query"},          {"action=", "query"},     {"action=other", "other"},
        {"action=OTHER", "other"}, {"action=Bogus", "query"}, {"action=edit&id=3", "query"},
        {"action=%3Cb%3E", "query"},
    };
    // For example, action=OTHER matches the registered Other regardless of case, while
    // action=Bogus and action=edit fall back to the default Query page.
    for (const auto& c : cases) EXPECT_EQ(Handle(c.query), std::string("Content-type: text/html\n\n") + c.page) << c.query;
}

TEST_F(DispatcherTest, WithoutADefaultPageAMissingOrUnknownActionIsAnError) {
    Register("Other", Writes("other"));
    std::string reply = Handle("x=1");
    // rfind at position 0 makes this a prefix check: the reply must open with the error page and
    // the missing-action message.
    EXPECT_EQ(reply.rfind(kPageStart + "Action parameter not found in the URL.<P> The URL parameter 'action'", 0), 0u);
    // An unknown action is named as the URL gave it, upper-cased and escaped.
    std::string invalid = Handle("action=<b>");
    EXPECT_NE(invalid.find("Invalid action specified.<P> The action '&lt;B&gt;' is not recognized by this script.<P>"),
              std::string::npos)
        << invalid;
    EXPECT_EQ(Handle("action=other"), "Content-type: text/html\n\nother");
}

TEST_F(DispatcherTest, ErrorPageByteForByteInsteadOfWhatThePageWrote) {
    Register("Query", Throws("Bad thing.", "It went wrong here."), true);
    // What the page wrote before the error is dropped: one whole page, not a second <HTML>.
    EXPECT_EQ(Handle(""), kPageStart + "Bad thing.<P> It went wrong here.<P></TD></TR></TABLE><P><HR>\n</BODY></HTML>");
    EXPECT_EQ(ScriptedPage::finishes, 1);
}

TEST_F(DispatcherTest, AdminMailAndUnknownCause) {
    SetValue("Logging", "AdminEMail", "a@b");
    dispatcher.RegisterAction(
        "Query", [] { return std::make_unique<ScriptedPage>([](CReplyWriter*) { throw 42; }); }, true);
    std::string reply = Handle("");
    EXPECT_NE(reply.find(std::string("<P>") + kUnknownCauseText +
                         "</TD></TR></TABLE><P>Please inform the <a "
                         "href=\"mailto:a@b\">site administrator</a> that this error has occurred (be sure to include "
                         "the contents of this page in your message to the administrator).<P><HR>\n</BODY></HTML>"),
              std::string::npos);
    EXPECT_NE(std::string(kUnknownCauseText).find("funtioning"), std::string::npos);
}

TEST_F(DispatcherTest, PageTextReplacesEverything) {
    Register("Query", Throws("m", "d", "<P>only this</P>"), true);
    // Page text supplied with the exception replaces the whole error page, and its Content-type
    // carries no charset.
    EXPECT_EQ(Handle(""), "Status: 500 Internal Server Error\nContent-type: text/html\n\n<P>only this</P>");
}

TEST_F(DispatcherTest, DebugFootersForListedOrLoopbackClients) {
    Register("Query", Writes("body"), true);
    // Footers need the mode value in upper case, so a loopback client asking for debug in lower
    // case gets the plain body.
    std::string plain = Handle("MODE=debug", "127.0.0.1");
    EXPECT_EQ(plain, "Content-type: text/html\n\nbody");

    std::string loop = Handle("MODE=DEBUG&secret=x", "127.0.0.1");
    EXPECT_NE(loop.find("body\n<P><HR><B>Execution Time</B><P><PRE>"), std::string::npos);
    EXPECT_NE(loop.find(" milliseconds</PRE>\n<P><HR><B>Parameters</B><PRE>"), std::string::npos);

    // An empty list admits no remote client.
    EXPECT_EQ(Handle("MODE=DEBUG", "10.1.1.1"), "Content-type: text/html\n\nbody");

    // Listing is by value name under this key; the address that follows is not listed and still
    // gets the plain body.
    SetValue("Debug\\DebugIPList", "10.1.1.1", "");
    EXPECT_NE(Handle("MODE=DEBUG", "10.1.1.1").find("<B>Parameters</B>"), std::string::npos);
    EXPECT_EQ(Handle("MODE=DEBUG", "10.1.1.2"), "Content-type: text/html\n\nbody");
}

TEST_F(DispatcherTest, ErrorsGoToTheRequestLog) {
    std::string logPath = home() + "/log/REQUESTS.LOG";
    CWebLog log(logPath, WEBLOG_INFORMATION, false);
    dispatcher.InitWith(settings.get(), &log);
    Register("Query", Throws("Bad <P>thing.", "Detail here."), true);
    Handle("", "10.1.1.7");
    std::ifstream in(logPath);
    std::string line;
    std::getline(in, line);
    // The log line starts with the Error severity and then records the client address and the user
    // agent supplied by QueryReader, followed by the start of the message.
    EXPECT_EQ(line.rfind("\"Error\",\"", 0), 0u) << line;
    EXPECT_NE(line.find("\",\"10.1.1.7\",\"UA\",\"Bad"), std::string::npos) << line;
}
