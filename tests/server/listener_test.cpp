/*
 * Drives the pipe listener end to end. Each test starts a listener from ListenerHome on the
 * fixture's socket path and sends framed environments, with bodies where needed, through
 * SendRequest or raw frames. It then checks the reply messages, whether the server disconnected,
 * the log and the fatal text. Requests reach the echo page, which answers query options such as
 * bytes, sleep and fail, or a registered recording page. The thread test clears the global thread
 * lists and routes accept4 through a scoped hook, so each accepting thread is recorded; TearDown
 * stops the listener and waits for open connections to reach zero.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/server/dispatched_page.h"
#include "engine/server/echo_page.h"
#include "engine/server/reply_writer.h"
#include "platform/system_calls.h"
#include "engine/server/pipe_listener.h"
#include "support/registry.h"
#include "engine/server/request_dispatcher.h"
#include "engine/server/request_limiter.h"
#include "support/server_settings.h"
#include "listener_home.h"
#include "pipe_test_client.h"
#include "tests/common/wait_until.h"

namespace {

// The thread that took each connection, and the thread that ran each page.
std::mutex g_threadsMutex;
// Appended under g_threadsMutex by RecordingAccept and by ThreadRecordingPage on the listener's
// threads; the thread test clears both before starting its listener, so their sizes count only its
// own requests.
std::vector<std::thread::id> g_accepted, g_served;

// Replaces accept4 while the ScopedSystemCall hook is installed: it calls the real accept4 through
// SystemCalls and records the calling thread only when a client descriptor came back, so a failed
// accept adds no entry and the count matches connections.
int RecordingAccept(int fd, sockaddr* address, socklen_t* length, int flags) {
    const int client = tessaro::platform::SystemCalls().accept4.Real()(fd, address, length, flags);
    if (client >= 0) {
        std::lock_guard lock(g_threadsMutex);
        g_accepted.push_back(std::this_thread::get_id());
    }
    return client;
}

// Page run for the Threads action: records the thread it runs on, then writes a fixed body, so its
// reply is the default content type header followed by "served".
class ThreadRecordingPage : public CDispatchedPage {
public:
    void Run(CWebLog*, CServerSettings*, CRequestReader*, CReplyWriter* writer) override {
        {
            std::lock_guard lock(g_threadsMutex);
            g_served.push_back(std::this_thread::get_id());
        }
        writer->BeginOutput();
        writer->GetCurrentChannel()->WriteText("served");
        m_ran = true;
    }
    // True only after Run has written its body.
    bool HasRun() const override { return m_ran; }

private:
    bool m_ran = false;
};

class ListenerTest : public ListenerHome {
protected:
    // REMOTE_ADDR is fixed so the echo page's CGI line can be checked against it.
    std::vector<std::string> Get(const std::string& query) {
        return {"REQUEST_METHOD=GET", "QUERY_STRING=" + query, "REMOTE_ADDR=10.0.0.9"};
    }
};

}  // namespace

TEST_F(ListenerTest, GetReachesThePageAndEndsWithDisconnect) {
    StartListener(&unlimited);
    // The echo page decodes %41 to A and + to a space and upper-cases names, as the URL: lines
    // checked below show.
    PipeReply reply = SendRequest(path, Get("a=1&c=%41+B"));
    EXPECT_TRUE(reply.disconnected);
    std::string text = reply.Text();
    EXPECT_EQ(text.rfind("Content-type: text/html\n\nECHO\n", 0), 0u) << text;
    EXPECT_NE(text.find("URL:A=1\n"), std::string::npos);
    EXPECT_NE(text.find("URL:C=A B\n"), std::string::npos);
    EXPECT_NE(text.find("CGI:REMOTE_ADDR=10.0.0.9\n"), std::string::npos);
    // The socket file is readable and writable by owner and group only; masking with perms::all
    // keeps just the nine permission bits.
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read | std::filesystem::perms::group_write);
}

// A request goes from accept to reply on one thread: the request threads wait in accept
// themselves, and the one that takes a connection serves it (no hand-off, no wake-up of
// another thread), one request after another and several at once.
TEST_F(ListenerTest, TheThreadThatAcceptsAConnectionServesIt) {
    dispatcher.RegisterAction("Threads", [] { return std::make_unique<ThreadRecordingPage>(); });
    {
        std::lock_guard lock(g_threadsMutex);
        g_accepted.clear();
        g_served.clear();
    }
    // Installed before StartListener so every accept made by the listener's threads during the
    // test body goes through RecordingAccept.
    tessaro::platform::ScopedSystemCall accept(tessaro::platform::SystemCalls().accept4, &RecordingAccept);
    StartListener(&unlimited);
    // Five requests one after another, then four at once below, make 9 accepts and 9 page runs in
    // total.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(SendRequest(path, Get("action=Threads")).Text(), "Content-type: text/html\n\nserved");
    std::vector<std::future<PipeReply>> together;
    for (int i = 0; i < 4; ++i)
        together.push_back(std::async(std::launch::async, [this] { return SendRequest(path, Get("action=Threads")); }));
    for (auto& reply : together) EXPECT_TRUE(reply.get().disconnected);
    std::lock_guard lock(g_threadsMutex);
    // Both lists must be complete before the per-thread counts below compare them.
    ASSERT_EQ(g_accepted.size(), 9u);
    ASSERT_EQ(g_served.size(), 9u);
    // Each page ran on a thread that accepted a connection, and no thread served more pages
    // than it accepted connections.
    for (const std::thread::id& id : g_served) {
        // Equal counts per thread tie each page run to an accept on the same thread: a thread that
        // served without accepting would show one served against zero accepted.
        EXPECT_EQ(std::count(g_served.begin(), g_served.end(), id),
                  std::count(g_accepted.begin(), g_accepted.end(), id));
    }
}

TEST_F(ListenerTest, UrlEncodedAndMultipartPosts) {
    StartListener(&unlimited);
    // In "a=1&&a=2&b" the empty pair is skipped, the two values of A are joined with a comma, and
    // b without '=' adds no field name, giving FIELDNAMES=A,A.
    std::string form = "a=1&&a=2&b";
    PipeReply posted = SendRequest(path,
                                   {"REQUEST_METHOD=POST", "CONTENT_TYPE=application/x-www-form-urlencoded",
                                    "CONTENT_LENGTH=" + std::to_string(form.size())},
                                   form);
    EXPECT_NE(posted.Text().find("FORM:A=1,2\n"), std::string::npos) << posted.Text();
    EXPECT_NE(posted.Text().find("FORM:FIELDNAMES=A,A\n"), std::string::npos);

    // Multipart body with boundary B0: a file part whose client filename is a Windows path and
    // whose content holds a NUL, kept by the 8-byte string constructor, then a plain field t=v.
    std::string body =
        "--B0\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"C:\\My Docs\\Cat.GIF\"\r\n"
        "Content-Type: image/gif\r\n\r\n" +
        std::string("GIF\0data", 8) + "\r\n--B0\r\nContent-Disposition: form-data; name=\"t\"\r\n\r\nv\r\n--B0--\r\n";
    PipeReply upload = SendRequest(path,
                                   {"REQUEST_METHOD=POST", "CONTENT_TYPE=multipart/form-data; boundary=B0",
                                    "CONTENT_LENGTH=" + std::to_string(body.size())},
                                   body);
    std::string text = upload.Text();
    auto at = text.find("FILE:PHOTO=");
    ASSERT_NE(at, std::string::npos) << text;
    std::string line = text.substr(at, text.find('\n', at) - at);
    // After the temporary path, the FILE line gives fields separated by '|': existence, the
    // content type split into IMAGE and GIF, then the client's folder, base name and extension.
    EXPECT_NE(line.find("|exists|IMAGE|GIF|C:\\My Docs|Cat|GIF"), std::string::npos) << line;
    // 11 is the length of "FILE:PHOTO=", so temp is the text from there up to the first '|', the
    // saved upload's path.
    std::string temp = line.substr(11, line.find('|') - 11);
    EXPECT_NE(text.find("FORM:T=v\n"), std::string::npos);
    // The upload is gone once the request has ended.
    EXPECT_TRUE(tessaro::test::WaitUntil([&] { return !std::filesystem::exists(temp); }));
}

TEST_F(ListenerTest, LargeBodyGoesInBlocksOf4096) {
    StartListener(&unlimited);
    // bytes=8192 asks the echo page for 8192 body bytes; they arrive as two 4096-byte messages
    // after the header message.
    PipeReply reply = SendRequest(path, Get("bytes=8192"));
    ASSERT_EQ(reply.messages.size(), 3u);
    EXPECT_EQ(reply.messages[0], "Content-type: text/html\n\n");
    EXPECT_EQ(reply.messages[1].size(), 4096u);
    EXPECT_EQ(reply.messages[2].size(), 4096u);
    EXPECT_TRUE(reply.disconnected);
}

TEST_F(ListenerTest, ThrowingPageGivesTheStandardErrorPage) {
    StartListener(&unlimited);
    // fail=1 makes the echo page throw; the reply is the whole 500 page, with the page's message
    // in the diagnostic table.
    PipeReply reply = SendRequest(path, Get("fail=1"));
    EXPECT_EQ(reply.Text(),
              "Status: 500 Internal Server Error\nContent-type: text/html; charset=utf-8\n\n<HTML><HEAD><TITLE>Error Occurred While "
              "Processing Request</TITLE>"
              "</HEAD><BODY><HR><H3>Error Occurred While Processing Request</H3><P> <TABLE BORDER><TR><TD><H4>Error "
              "Diagnostic Information</H4><P>Echo failure.<P> The test page was asked to fail.<P></TD></TR></TABLE><P>"
              "<HR>\n</BODY></HTML>");
}

TEST_F(ListenerTest, LimiterDropsTheSecondRequestWithoutAReply) {
    // one lets a single request be active at a time, as the active count of 1 below bears out.
    StartListener(&one);
    // Held far longer than the second waits for it (a second), however slowly that one comes.
    auto slow = std::async(std::launch::async, [this] { return SendRequest(path, Get("sleep=6000")); });
    // The second request is sent only once the first holds the one permit.
    ASSERT_TRUE(tessaro::test::WaitUntil([&] { return one.GetActiveCount() > 0; }));
    ASSERT_EQ(one.GetActiveCount(), 1);
    // Refused by the limiter: the client gets no messages and no disconnect, and the log holds a
    // warning about the wait for the semaphore.
    PipeReply dropped = SendRequest(path, Get("x=1"));
    EXPECT_FALSE(dropped.disconnected);
    EXPECT_TRUE(dropped.messages.empty());
    EXPECT_TRUE(slow.get().disconnected);
    EXPECT_NE(ReadLog().find("\"Warning\",\"TID="), std::string::npos);
    EXPECT_NE(ReadLog().find("Timed out while waiting for thread semaphore (1 requests are active)"),
              std::string::npos);
}

TEST_F(ListenerTest, UnlimitedRequestsRunTogether) {
    // Twenty requests of 300 ms each, all in flight together, must each end with a disconnect
    // under the unlimited limiter.
    StartListener(&unlimited);
    std::vector<std::future<PipeReply>> replies;
    for (int i = 0; i < 20; ++i)
        replies.push_back(std::async(std::launch::async, [this] { return SendRequest(path, Get("sleep=300")); }));
    for (auto& r : replies) EXPECT_TRUE(r.get().disconnected);
}

TEST_F(ListenerTest, BadFramesGiveTheReadErrorPage) {
    StartListener(&unlimited);
    // Connects directly and sends only the environment frame, so the 5 body bytes promised by
    // CONTENT_LENGTH never arrive.
    int fd = ConnectPipe(path);
    ASSERT_GE(fd, 0);
    tessaro::platform::WritePipeMessage(
        fd, EnvironmentBlock({"REQUEST_METHOD=POST", "CONTENT_TYPE=text/plain", "CONTENT_LENGTH=5"}));
    ::shutdown(fd, SHUT_WR);  // the body never comes
    // The reply is still read after the write side is shut; it must be the read error page for the
    // missing body.
    PipeReply reply = ReadReply(fd);
    ::close(fd);
    EXPECT_NE(reply.Text().find("Error attempting to read the content stream from the named pipe"), std::string::npos)
        << reply.Text();
}

TEST_F(ListenerTest, SecondListenerOnTheSameSocketFails) {
    StartListener(&unlimited);
    std::atomic<int> flag{1};
    // A second listener on the path of a running one, with no fatal reporter; its Open must fail
    // with error 231.
    CPipeListener other(path, RequestRoad{dispatcher, &unlimited, threads}, flag, nullptr);
    long error = 0;
    EXPECT_FALSE(other.Open(&error));
    EXPECT_EQ(error, 231);
}

TEST_F(ListenerTest, StopEndsTheLoopWithoutAnErrorLine) {
    StartListener(&unlimited);
    StopListener();
    // Stopping must end the accept loop quietly: no log line naming ConnectNamedPipe and nothing
    // reported as fatal.
    EXPECT_EQ(ReadLog().find("ConnectNamedPipe"), std::string::npos);
    EXPECT_TRUE(fatal.empty());
}

TEST_F(ListenerTest, AtTheInstanceLimitNewConnectionsWaitInsteadOfFailing) {
    // With at most 2 instances and five concurrent requests, the extra connections must wait for a
    // free instance, with no fatal report and no named-pipe error in the log.
    StartListener(&unlimited, CPipeListener::kDefaultReadTimeoutMilliseconds, 2);
    std::vector<std::future<PipeReply>> replies;
    for (int i = 0; i < 5; ++i)
        replies.push_back(std::async(std::launch::async, [this] { return SendRequest(path, Get("sleep=200")); }));
    for (auto& r : replies) EXPECT_TRUE(r.get().disconnected);
    EXPECT_TRUE(fatal.empty());
    EXPECT_EQ(ReadLog().find("named pipe"), std::string::npos);
}
