// The gateway meeting an engine as it ends. A request the engine never took (reset before any
// reply: a connection it never accepted, or one it gave up with part of the request unread)
// goes once more, to the engine started anew when its socket has gone; one the engine may have
// acted on (it read all of it, or a reply had begun) never goes twice. And a service found
// stopped while its socket is awaited (it was ending when it was found running) is started
// once more.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "gateway/server_pipe.h"
#include "gateway_fixtures.h"
#include "platform/pipe_frame.h"

namespace {

namespace plat = tessaro::platform;
using gateway_test::ErrorPageFor;
using gateway_test::kNotRunning;
using gateway_test::FakeEngineSocket;
using gateway_test::FastSettings;
using gateway_test::ListenOnEngineSocket;
using gateway_test::RunKsml;
using gateway_test::ScriptedEngine;
using tessaro::test::TempHome;

const std::vector<gateway_test::ReplyFrame> kPage = {{1, "Content-type: text/html\n\n<P>served"}, {2, ""}};
const std::string kPageText = "Content-type: text/html\n\n<P>served";
const std::string kRetried =
    "Warning|The engine reset the connection before it took the request (it was ending); the request is sent once "
    "more, to an engine started anew when it has gone.";

// An engine killed with a request waiting to be accepted: it listens, takes nothing, and goes
// (its socket file with it, as a start would replace a stale one) once a connection waits.
class EngineEndingWithARequestQueued {
public:
    EngineEndingWithARequestQueued() : listen_(ListenOnEngineSocket()) {
        thread_ = std::thread([this] {
            pollfd waiting{listen_, POLLIN, 0};
            while (!stop_ && ::poll(&waiting, 1, 20) <= 0) {
            }
            ::unlink(ksml::ServerPipePath().c_str());
            ::close(listen_);
        });
    }
    ~EngineEndingWithARequestQueued() {
        stop_ = true;
        thread_.join();
    }

private:
    int listen_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// How an accepted connection ends.
enum class Ending {
    Served,                            // the request read whole, the page sent
    ReadAllThenClosed,                 // the request read whole, closed without a word (it may have acted)
    BodyUnreadThenClosed,              // closed with the body unread: reset, and the request never taken whole
    PartOfAReplyThenBodyUnreadClosed,  // a reply begun, then reset: the request may have acted
};

// An engine whose accepted connections end as scripted, one a connection (then served).
class ScriptedConnections {
public:
    explicit ScriptedConnections(std::vector<Ending> endings)
        : listen_(ListenOnEngineSocket()), endings_(std::move(endings)) {
        thread_ = std::thread([this] { Serve(); });
    }
    ~ScriptedConnections() {
        stop_ = true;
        ::shutdown(listen_, SHUT_RDWR);
        thread_.join();
        ::close(listen_);
        ::unlink(ksml::ServerPipePath().c_str());
    }
    int accepted() const { return accepted_; }

private:
    void Serve() {
        while (!stop_) {
            pollfd p{listen_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            const std::size_t n = static_cast<std::size_t>(accepted_++);
            const Ending ending = n < endings_.size() ? endings_[n] : Ending::Served;
            // The environment block; the body (a POST's) only where the script reads it.
            plat::ReadPipeFrame(fd);
            if (ending == Ending::Served || ending == Ending::ReadAllThenClosed) {
                pollfd more{fd, POLLIN, 0};
                if (::poll(&more, 1, 100) > 0) plat::ReadPipeFrame(fd);
            }
            if (ending == Ending::Served)
                for (const auto& frame : kPage)
                    plat::WritePipeFrame(fd, static_cast<plat::PipeFrameKind>(frame.kind), frame.payload.data(),
                                         frame.payload.size());
            if (ending == Ending::PartOfAReplyThenBodyUnreadClosed)
                plat::WritePipeFrame(fd, plat::PipeFrameKind::Message, "Content-type: text/html\n\n<P>par", 31);
            ::close(fd);
        }
    }

    int listen_;
    std::vector<Ending> endings_;
    std::atomic<int> accepted_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

const std::vector<std::string> kPost = {"REQUEST_METHOD=POST", "CONTENT_TYPE=text/plain", "CONTENT_LENGTH=9"};
const std::string kBody = "a=1&b=two";

TEST(EngineEnding, ARequestQueuedForAnEngineThatEndedGoesOnceMoreToTheEngineStartedAnew) {
    TempHome home;
    EngineEndingWithARequestQueued ending;
    std::unique_ptr<FakeEngineSocket> started;
    ScriptedEngine engine;
    engine.start_results = {true};
    engine.on_started = [&] { started = std::make_unique<FakeEngineSocket>(kPage); };
    auto run = RunKsml(kPost, kBody, engine, FastSettings());
    EXPECT_EQ(run.output, kPageText);
    EXPECT_EQ(engine.start_calls, 1);
    ASSERT_TRUE(started);
    const auto received = started->Received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1], kBody);
    EXPECT_EQ(run.log, std::vector<std::string>{kRetried});
}

// Never more than once: a second reset is the end, as a dropped request is.
TEST(EngineEnding, ARequestResetTwiceIsNotSentAThirdTime) {
    TempHome home;
    EngineEndingWithARequestQueued ending;
    std::unique_ptr<EngineEndingWithARequestQueued> endingAgain;
    ScriptedEngine engine;
    engine.start_results = {true, true};
    engine.on_started = [&] { endingAgain = std::make_unique<EngineEndingWithARequestQueued>(); };
    auto run = RunKsml({"REQUEST_METHOD=GET"}, "", engine, FastSettings());
    EXPECT_EQ(run.output, ErrorPageFor({{"", 109}}));
    EXPECT_EQ(engine.start_calls, 1);
    ASSERT_GE(run.log.size(), 2u);
    EXPECT_EQ(run.log[0], kRetried);
    EXPECT_EQ(std::count(run.log.begin(), run.log.end(), kRetried), 1);
}

// What the engine read whole, or began to answer, may have been acted on: it is never sent
// again. A reset while part of the request was still unread is a request never taken.
TEST(EngineEnding, OnlyARequestTheEngineNeverTookWholeIsSentAgain) {
    const struct {
        Ending first;
        std::string page;
        int connections;
    } cases[] = {
        {Ending::BodyUnreadThenClosed, kPageText, 2},
        {Ending::ReadAllThenClosed, ErrorPageFor({{"", 109}}), 1},
        {Ending::PartOfAReplyThenBodyUnreadClosed, "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.first));
        TempHome home;
        ScriptedConnections engineSocket({c.first});
        ScriptedEngine engine;
        auto run = RunKsml(kPost, kBody, engine, FastSettings());
        EXPECT_EQ(engineSocket.accepted(), c.connections);
        EXPECT_EQ(engine.start_calls, 0);
        if (c.first == Ending::PartOfAReplyThenBodyUnreadClosed) {
            const std::string page = ErrorPageFor({{"", 109}});
            EXPECT_EQ(run.output, "Content-type: text/html\n\n<P>par" + page.substr(page.find("<HTML>")));
        } else {
            EXPECT_EQ(run.output, c.page);
        }
        EXPECT_EQ(run.log.size(), 1u);
    }
}

// Found running, the service may have been ending: once it is seen stopped while its socket is
// awaited, it is started once more, and only once.
TEST(EngineEnding, AServiceFoundStoppedWhileItsSocketIsAwaitedIsStartedOnceMore) {
    {
        TempHome home;
        std::unique_ptr<FakeEngineSocket> started;
        ScriptedEngine engine;
        engine.start_results = {true, true};
        engine.stopped_results = {false, true};
        engine.on_started = [&] {
            if (engine.start_calls == 2) started = std::make_unique<FakeEngineSocket>(kPage);
        };
        auto run = RunKsml({"REQUEST_METHOD=GET"}, "", engine, FastSettings());
        EXPECT_EQ(run.output, kPageText);
        EXPECT_EQ(engine.start_calls, 2);
        EXPECT_TRUE(run.log.empty());
    }
    {
        TempHome home;
        ScriptedEngine engine;
        engine.start_results = {true, true, true};
        engine.stopped_results = std::vector<bool>(1000, true);
        auto settings = FastSettings();
        settings.socket_appear_ms = 300;
        auto run = RunKsml({"REQUEST_METHOD=GET"}, "", engine, settings);
        EXPECT_EQ(run.output, ErrorPageFor({{kNotRunning, 2}}));
        EXPECT_EQ(engine.start_calls, 2);
    }
}

}  // namespace
