#include "gateway/forward_request.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <thread>

#include "gateway_fixtures.h"
#include "gateway/server_pipe.h"
#include "platform/system_calls.h"
#include "tests/common/wait_until.h"

namespace {

using namespace std::string_literals;
using gateway_test::ErrorPageFor;
using gateway_test::kNotRunning;
using gateway_test::FakeEngineSocket;
using gateway_test::FastSettings;
using gateway_test::RunKsml;
using gateway_test::ScriptedEngine;
using tessaro::test::TempHome;

// A gateway run the test sets up itself, recording its log lines and what it writes.
struct RecordedGateway {
    explicit RecordedGateway(ksml::EngineService& engine)
        : state(
              settings,
              [this](std::string_view severity, std::string_view text) {
                  log.push_back(std::string(severity) + "|" + std::string(text));
              },
              [this](const char* d, size_t n) { written.append(d, n); }, engine) {}
    std::vector<std::string> log;
    std::string written;
    ksml::GatewaySettings settings = FastSettings();
    ksml::GatewayState state;
};

const std::vector<gateway_test::ReplyFrame> kPage = {
    {1, "Content-type: text/html\n"}, {1, "\n<P>hello"}, {1, ""}, {1, " world"}, {2, ""}};
const std::string kPageText = "Content-type: text/html\n\n<P>hello world";

// What the administrator runs instead, for a debug client's page and the log.
const char* kServiceCommands =
    " <P>Here the services are handled with tsscm (tsscm query 'Brendlow Tessaro 2.0', tsscm start 'Brendlow "
    "Tessaro 2.0'; see \"Administering the server\" in the README).";

TEST(ForwardRequest, GetSendsOneMessageAndRelaysTheReply) {
    TempHome home;
    FakeEngineSocket engineSocket(kPage);
    ScriptedEngine engine;
    auto run = RunKsml({"REQUEST_METHOD=GET", "SCRIPT_NAME=/x.tsm", "QUERY_STRING=a=1", "CONTENT_LENGTH=0"}, "", engine,
                       FastSettings());
    EXPECT_EQ(run.output, kPageText);
    auto received = engineSocket.Received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0],
              "REQUEST_METHOD=GET\0SCRIPT_NAME=/x.tsm\0TS_TEMPLATE_PATH=\0QUERY_STRING=a=1\0CONTENT_LENGTH=0\0\0"s);
    EXPECT_EQ(engine.start_calls, 0);
    EXPECT_TRUE(run.log.empty());
}

std::mutex g_sendsMutex;
std::vector<std::string> g_requestSends;  // the sends that carry a request's environment
ssize_t RecordingSend(int fd, const void* data, size_t n, int flags) {
    const std::string bytes(static_cast<const char*>(data), n);
    if (bytes.find("REQUEST_METHOD=POST") != std::string::npos) {
        std::lock_guard lock(g_sendsMutex);
        g_requestSends.push_back(bytes);
    }
    return tessaro::platform::SystemCalls().send.Real()(fd, data, n, flags);
}

// The body arrives whole as the second message. A small request goes to the engine in one
// write, body and all, so that the engine takes it with one receive; a large one in two.
TEST(ForwardRequest, PostBodyArrivesWholeAsTheSecondMessage) {
    std::string large;
    for (int i = 0; i < 300000; ++i) large.push_back(static_cast<char>(i * 7));
    for (const std::string& body : {std::string("a=1&b=two"), large}) {
        SCOPED_TRACE(body.size());
        TempHome home;
        FakeEngineSocket engineSocket(kPage);
        ScriptedEngine engine;
        {
            std::lock_guard lock(g_sendsMutex);
            g_requestSends.clear();
        }
        tessaro::platform::ScopedSystemCall send(tessaro::platform::SystemCalls().send, &RecordingSend);
        auto run = RunKsml({"REQUEST_METHOD=POST", "CONTENT_TYPE=application/octet-stream",
                            "CONTENT_LENGTH=" + std::to_string(body.size())},
                           body, engine, FastSettings());
        EXPECT_EQ(run.output, kPageText);
        auto received = engineSocket.Received();
        ASSERT_EQ(received.size(), 2u);
        EXPECT_EQ(received[1], body);
        std::lock_guard lock(g_sendsMutex);
        ASSERT_EQ(g_requestSends.size(), 1u);
        EXPECT_EQ(g_requestSends[0].find(body) != std::string::npos, body.size() < 1000);
    }
}

TEST(ForwardRequest, PostWithZeroLengthSendsNoBodyMessage) {
    TempHome home;
    FakeEngineSocket engineSocket(kPage);
    ScriptedEngine engine;
    auto run =
        RunKsml({"REQUEST_METHOD=POST", "CONTENT_TYPE=text/plain", "CONTENT_LENGTH=0"}, "", engine, FastSettings());
    EXPECT_EQ(run.output, kPageText);
    EXPECT_EQ(engineSocket.Received().size(), 1u);
}

TEST(ForwardRequest, BodyOfARequestOtherThanPostIsNotSent) {
    TempHome home;
    FakeEngineSocket engineSocket(kPage);
    ScriptedEngine engine;
    // Larger than a socket buffer: sent, it would wait for a reader that never comes.
    std::string body(4 * 1024 * 1024, 'p');
    auto run =
        RunKsml({"REQUEST_METHOD=PUT", "CONTENT_TYPE=text/plain", "CONTENT_LENGTH=" + std::to_string(body.size())},
                body, engine, FastSettings());
    EXPECT_EQ(run.output, kPageText);
    EXPECT_EQ(engineSocket.Received().size(), 1u);
}

TEST(ForwardRequest, LowerCasePostCarriesItsBody) {
    TempHome home;
    FakeEngineSocket engineSocket(kPage);
    ScriptedEngine engine;
    auto run =
        RunKsml({"CONTENT_TYPE=text/plain", "CONTENT_LENGTH=3", "REQUEST_METHOD=post"}, "abc", engine, FastSettings());
    EXPECT_EQ(run.output, kPageText);
    auto received = engineSocket.Received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1], "abc");
}

TEST(ForwardRequest, OversizedBodyIsAnsweredWithoutContactingTheEngine) {
    TempHome home;
    FakeEngineSocket engineSocket(kPage);
    ScriptedEngine engine;
    auto settings = FastSettings();
    settings.max_body_bytes = 1000;
    auto run = RunKsml({"REQUEST_METHOD=POST", "CONTENT_TYPE=text/plain", "CONTENT_LENGTH=1001"},
                       std::string(1001, 'b'), engine, settings);
    EXPECT_EQ(run.output,
              ErrorPageFor({{"The request body (1001 bytes) is larger than this server accepts (1000 bytes).", 0}}));
    EXPECT_EQ(engineSocket.Connections(), 0);
}

TEST(ForwardRequest, RequestDroppedByTheEngineGivesTheBusyPage) {
    TempHome home;
    FakeEngineSocket engineSocket({});  // closes without its disconnect frame
    ScriptedEngine engine;
    auto run = RunKsml({"REQUEST_METHOD=GET"}, "", engine, FastSettings());
    EXPECT_EQ(run.output, ErrorPageFor({{"", 109}}));
    ASSERT_EQ(run.log.size(), 1u);
    // The log line is the busy text without its markup.
    EXPECT_EQ(run.log[0].rfind("Error|Server busy or unable to fulfill request The server is unable", 0), 0u)
        << run.log[0];
    EXPECT_EQ(run.log[0].find('<'), std::string::npos) << run.log[0];
}

TEST(ForwardRequest, ReplyCutOffAfterItsHeaderEndsWithTheBusyTable) {
    TempHome home;
    FakeEngineSocket engineSocket({{1, "Content-type: text/html\n\n<P>part"}});
    ScriptedEngine engine;
    auto run = RunKsml({"REQUEST_METHOD=GET"}, "", engine, FastSettings());
    std::string page = ErrorPageFor({{"", 109}});
    EXPECT_EQ(run.output, "Content-type: text/html\n\n<P>part" + page.substr(page.find("<HTML>")));
}

const ksml::GatewayError kStartTimedOut{
    "Error occurred while attempting to start service (timed out waiting for service to start).", 1053};

TEST(ForwardRequest, EngineThatCannotBeStartedGivesOnePageWithEveryFailure) {
    TempHome home;
    ScriptedEngine engine;  // start and termination event both fail
    engine.start_failure = kStartTimedOut;
    auto run = RunKsml({"REQUEST_METHOD=GET"}, "", engine, FastSettings());
    EXPECT_EQ(run.output,
              ErrorPageFor({kStartTimedOut, {"Failed to set server termination event.", 2}, {kNotRunning, 2}}));
    EXPECT_EQ(run.output.rfind("Status: 500 ", 0), 0u);
    EXPECT_EQ(engine.start_calls, 1);
    EXPECT_EQ(engine.event_calls, 1);
    EXPECT_EQ(run.log.size(), 3u);
}

// A site taken down by removing the engine service (1060), while the removed service stops
// (1072), or a runtime root with no service manager at all (1065): no start can succeed until an administrator installs it again, so there is nothing to
// gain from ending an engine and trying again (a desktop engine that has just come up would be
// the one to go) and nothing to wait for; the page says the site is unavailable rather than
// broken.
TEST(ForwardRequest, RemovedServiceEndsNoEngineWaitsForNothingAndAnswersUnavailable) {
    TempHome home;
    for (const long number : {1060L, 1072L, 1065L}) {
        ScriptedEngine engine;
        engine.start_failure = {"Error occurred while attempt to open service.", number};
        engine.event_results = {true};
        engine.start_results = {false, true};
        ksml::GatewaySettings settings = FastSettings();
        settings.restart_delay_ms = 3000;
        const auto start = std::chrono::steady_clock::now();
        auto run = RunKsml({"REQUEST_METHOD=GET"}, "", engine, settings);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500)) << number;
        EXPECT_EQ(run.output, ErrorPageFor({engine.start_failure, {kNotRunning, 2}})) << number;
        EXPECT_EQ(run.output.find("Failed to set server termination event."), std::string::npos) << number;
        EXPECT_EQ(run.output.rfind("Status: 503 Service Unavailable\n", 0), 0u) << number;
        EXPECT_EQ(engine.start_calls, 1) << number;
        EXPECT_EQ(engine.event_calls, 0) << number;
    }
}

// The commands that bring a removed or stopped service back are for the administrator: in the
// log always, on the page only for a debug client; a visitor reads the gateway's own words.
TEST(ForwardRequest, OnlyADebugClientsPageNamesTheServiceCommands) {
    TempHome home;
    for (const bool debugClient : {false, true}) {
        ScriptedEngine engine;
        engine.start_failure = {"Error occurred while attempt to open service.", 1060};
        RecordedGateway run(engine);
        run.state.debug_client = [&] { return debugClient; };
        const char* environment[] = {"REQUEST_METHOD=GET", nullptr};
        ksml::RunGateway(environment, -1, run.state, [] { return std::string(); });
        EXPECT_EQ(run.written.rfind("Status: 503 Service Unavailable\n", 0), 0u) << run.written;
        EXPECT_NE(run.written.find(kNotRunning), std::string::npos) << run.written;
        EXPECT_EQ(run.written.find("tsscm") != std::string::npos, debugClient) << run.written;
        EXPECT_EQ(run.written.find(kServiceCommands) != std::string::npos, debugClient) << run.written;
        ASSERT_EQ(run.log.size(), 2u);
        EXPECT_NE(run.log[1].find("tsscm query 'Brendlow Tessaro 2.0', tsscm start 'Brendlow Tessaro 2.0'"),
                  std::string::npos)
            << run.log[1];
    }
}

// Which account was refused, and why the gateway's log went elsewhere, are the server's
// insides: in the log always, on the page only for a debug client.
TEST(ForwardRequest, OnlyADebugClientsPageShowsTheServersInsides) {
    TempHome home;
    const std::string logProblem = "ksml could not write its log /srv/root/windows/KSML.LOG as the account 'web'";
    for (const bool debugClient : {false, true}) {
        ScriptedEngine engine;
        engine.start_failure = {"Error occurred while attempt to open service.", 5, " The gateway runs as the account 'web'."};
        RecordedGateway run(engine);
        auto& log = run.log;
        auto& written = run.written;
        auto& state = run.state;
        state.log_problem = &logProblem;
        int asked = 0;
        state.debug_client = [&] { return ++asked, debugClient; };
        const char* environment[] = {"REQUEST_METHOD=GET", nullptr};
        ksml::RunGateway(environment, -1, state, [] { return std::string(); });
        EXPECT_EQ(asked, 1);
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log[0], "Error|Error occurred while attempt to open service. The gateway runs as the account 'web'. "
                          "Windows NT error number 5 occurred (access is denied).");
        EXPECT_NE(written.find("Error occurred while attempt to open service."), std::string::npos) << written;
        for (const std::string& inside : {"account 'web'"s, "/srv/root"s})
            EXPECT_EQ(written.find(inside) != std::string::npos, debugClient) << inside << "\n" << written;
    }
}

TEST(ForwardRequest, FailedStartIsTriedOnceMoreAfterEndingTheEngine) {
    TempHome home;
    std::unique_ptr<FakeEngineSocket> engineSocket;
    ScriptedEngine engine;
    engine.start_failure = kStartTimedOut;
    engine.start_results = {false, true};
    engine.event_results = {true};
    engine.on_started = [&] { engineSocket = std::make_unique<FakeEngineSocket>(kPage); };
    auto run = RunKsml({"REQUEST_METHOD=GET"}, "", engine, FastSettings());
    // The first failure is logged but the browser sees only the engine's page.
    EXPECT_EQ(run.output, kPageText);
    EXPECT_EQ(engine.start_calls, 2);
    ASSERT_EQ(run.log.size(), 1u);
    EXPECT_EQ(run.log[0],
              "Error|Error occurred while attempting to start service (timed out waiting for service to start). Windows "
              "NT error number 1053 occurred (the service did not answer in time).");
}

TEST(ForwardRequest, WaitsForTheSocketOfAJustStartedEngine) {
    TempHome home;
    std::unique_ptr<FakeEngineSocket> engineSocket;
    std::thread late;
    ScriptedEngine engine;
    engine.start_results = {true};
    engine.on_started = [&] {
        late = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            engineSocket = std::make_unique<FakeEngineSocket>(kPage);
        });
    };
    // Looked for far longer than it takes to appear, however slowly the late thread runs.
    auto settings = FastSettings();
    settings.socket_appear_ms = 60000;
    auto run = RunKsml({"REQUEST_METHOD=GET"}, "", engine, settings);
    late.join();
    EXPECT_EQ(run.output, kPageText);
    EXPECT_EQ(engine.start_calls, 1);
}

TEST(ForwardRequest, StartedEngineWhoseSocketNeverAppearsFails) {
    TempHome home;
    ScriptedEngine engine;
    engine.start_results = {true};
    auto settings = FastSettings();
    settings.socket_appear_ms = 100;
    auto run = RunKsml({"REQUEST_METHOD=GET"}, "", engine, settings);
    EXPECT_EQ(run.output, ErrorPageFor({{kNotRunning, 2}}));
    EXPECT_EQ(engine.start_calls, 1);
}

TEST(ForwardRequest, BusyEngineIsLeftRunning) {
    TempHome home;
    // Nobody accepts and the backlog is full once one connection waits in it.
    FakeEngineSocket engineSocket({}, /*accept=*/false, /*backlog=*/0);
    std::vector<int> fillers;
    for (int i = 0; i < 8; ++i) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string path = ksml::ServerPipePath();
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers.push_back(fd);
        if (rc != 0 && errno == EAGAIN) break;
    }
    ScriptedEngine engine;
    auto run = RunKsml({"REQUEST_METHOD=GET"}, "", engine, FastSettings());
    for (int fd : fillers) ::close(fd);
    EXPECT_EQ(run.output,
              ErrorPageFor(
                  {{"Could not establish connection to named pipe server (exceeded maximum number of retries)", 0}}));
    EXPECT_EQ(engine.event_calls, 0);
    EXPECT_EQ(engine.start_calls, 0);
}

TEST(ForwardRequest, AdministratorAddressIsAskedOnlyForAnErrorPage) {
    TempHome home;
    FakeEngineSocket engineSocket({});
    ScriptedEngine engine;
    auto run = RunKsml({"REQUEST_METHOD=GET"}, "", engine, FastSettings(), "admin@example.org");
    EXPECT_NE(run.output.find("mailto:admin@example.org"), std::string::npos);
    EXPECT_EQ(run.output.substr(run.output.size() - 7), "<P><HR>");
}

TEST(ForwardRequest, LongRepliesAreLoggedEveryHundredReads) {
    TempHome home;
    std::vector<gateway_test::ReplyFrame> frames = {{1, "Content-type: text/plain\n\n"}};
    std::string expected = "Content-type: text/plain\n\n";
    for (int i = 0; i < 250; ++i) {
        frames.push_back({1, std::to_string(i) + ","});
        expected += std::to_string(i) + ",";
    }
    frames.push_back({2, ""});
    FakeEngineSocket engineSocket(frames);
    ScriptedEngine engine;
    auto run = RunKsml({"REQUEST_METHOD=GET"}, "", engine, FastSettings());
    EXPECT_EQ(run.output, expected);
    EXPECT_EQ(run.log, (std::vector<std::string>{"Warning|Read loop has executed 100 times",
                                                 "Warning|Read loop has executed 200 times"}));
}

TEST(ForwardRequest, RedirectReachesTheBrowserWithItsCookies) {
    TempHome home;
    FakeEngineSocket engineSocket({{1, "Location: /b.tsm\nContent-type: text/html\nSet-Cookie: TSID=5\n\n"}, {2, ""}});
    ScriptedEngine engine;
    auto run = RunKsml({"REQUEST_METHOD=GET"}, "", engine, FastSettings());
    EXPECT_EQ(run.output, "Location: /b.tsm\nSet-Cookie: TSID=5\nStatus: 302 Found\n\n");
}

}  // namespace

namespace {

// An engine that takes the request and never answers; it notes when the gateway closes.
class SilentEngine {
public:
    SilentEngine() : listen_(gateway_test::ListenOnEngineSocket(4)) {
        thread_ = std::thread([this] {
            int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            char buffer[4096];
            while (::read(fd, buffer, sizeof buffer) > 0) {
            }
            closed_ = true;
            ::close(fd);
        });
    }
    ~SilentEngine() {
        ::shutdown(listen_, SHUT_RDWR);
        thread_.join();
        ::close(listen_);
        ::unlink(ksml::ServerPipePath().c_str());
    }
    bool closed() const { return closed_; }

private:
    int listen_ = -1;
    std::thread thread_;
    std::atomic<bool> closed_{false};
};

}  // namespace

TEST(ForwardRequest, AClosedWebServerOutputEndsTheWaitAndTheEngineConnection) {
    // The web server closes the gateway's output while the engine works (its visitor left):
    // the gateway stops waiting and closes its engine connection, without a page nobody reads.
    TempHome home;
    SilentEngine engineSocket;
    ScriptedEngine engine;
    int output[2];
    ASSERT_EQ(::pipe(output), 0);
    RecordedGateway run(engine);
    auto& log = run.log;
    auto& written = run.written;
    auto& state = run.state;
    state.web_server_output = output[1];
    std::thread leaves([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::close(output[0]);
    });
    const char* environment[] = {"REQUEST_METHOD=GET", "SCRIPT_NAME=/x.tsm", nullptr};
    const auto start = std::chrono::steady_clock::now();
    ksml::RunGateway(environment, -1, state, [] { return std::string(); });
    leaves.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(state.visitor_gone);
    EXPECT_EQ(written, "");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0],
              "Warning|The visitor left before the reply was complete (the web server closed the gateway's output "
              "or signalled it, or the visitor's connection is gone); the request was given up.");
    EXPECT_TRUE(tessaro::test::WaitUntil([&] { return engineSocket.closed(); }));
    ::close(output[1]);
}

TEST(ForwardRequest, AVisitorWhoLeftWithoutAWordFromTheWebServerEndsTheWaitToo) {
    // lighttpd closes nothing and signals nothing: the visitor watch is what tells.
    TempHome home;
    SilentEngine engineSocket;
    ScriptedEngine engine;
    RecordedGateway run(engine);
    auto& log = run.log;
    auto& written = run.written;
    auto& state = run.state;
    const auto start = std::chrono::steady_clock::now();
    // The visitor leaves 300 ms after the gateway's first look (not after the test's start: on a
    // busy machine the gateway may take that long to begin waiting), so only a watch that looks
    // again while it waits can see it.
    int looks = 0;
    std::optional<std::chrono::steady_clock::time_point> firstLook;
    state.visitor_left = [&] {
        ++looks;
        const auto now = std::chrono::steady_clock::now();
        if (!firstLook) firstLook = now;
        return now - *firstLook > std::chrono::milliseconds(300);
    };
    const char* environment[] = {"REQUEST_METHOD=GET", "SCRIPT_NAME=/x.tsm", nullptr};
    ksml::RunGateway(environment, -1, state, [] { return std::string(); });
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_GE(looks, 2);
    EXPECT_TRUE(state.visitor_gone);
    EXPECT_EQ(written, "");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("Warning|The visitor left before the reply was complete", 0), 0u) << log[0];
    EXPECT_TRUE(tessaro::test::WaitUntil([&] { return engineSocket.closed(); }));
}
