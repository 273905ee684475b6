#include "gateway/gateway_log.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/service_account.h"
#include "tests/common/text_matchers.h"

namespace {

using tessaro::test::CountOf;

// What the sink wrote to the web server's log (a pipe standing in for standard error).
struct WebServerLog {
    int fds[2] = {-1, -1};
    WebServerLog() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0); }
    ~WebServerLog() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    std::string Read() const {
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
        return text;
    }
};

TEST(GatewayLog, LinesTheFileTakesGoNowhereElse) {
    WebServerLog web;
    int written = 0;
    std::string reason;
    ksml::LogSink log = ksml::GatewayLogSink(
        [&](std::string_view, std::string_view, ksml::UnwrittenLog*) { return ++written > 0; }, web.fds[1],
        "/root/registry.db", &reason);
    log("Error", "one");
    log("Warning", "two");
    EXPECT_EQ(written, 2);
    EXPECT_EQ(web.Read(), "");
    EXPECT_EQ(reason, "");
}

// The web server's account may write no log of the runtime root: the reason goes to the web
// server's log once, then each line of the run as it is, one line each.
TEST(GatewayLog, WhenTheFileRefusesTheReasonIsSaidOnceAndTheLinesFollow) {
    WebServerLog web;
    int tries = 0;
    std::string reason;
    ksml::LogSink log = ksml::GatewayLogSink(
        [&](std::string_view, std::string_view, ksml::UnwrittenLog* why) {
            ++tries;
            *why = {"/home/windows/KSML.LOG", 5, true};
            return false;
        },
        web.fds[1], "/home/registry.db", &reason);
    ksml::LogSink copy = log;  // the run's holders share what the sink learnt
    log("Error", "first failure");
    copy("Error", "second\nfailure");
    log("Warning", "the visitor left");
    EXPECT_EQ(tries, 1);
    const std::string text = web.Read();
    const std::string account = tessaro::platform::CurrentAccountName();
    EXPECT_EQ(text,
              "ksml: Warning: ksml could not write its log /home/windows/KSML.LOG as the account '" + account +
                  "': error 5 (access is denied); this account cannot read the settings /home/registry.db either, so "
                  "it does not know the log folder; its lines of this request follow here\n"
                  "ksml: Error: first failure\n"
                  "ksml: Error: second failure\n"
                  "ksml: Warning: the visitor left\n");
    EXPECT_EQ(CountOf(text, "could not write its log"), 1u);
    EXPECT_EQ(reason.rfind("ksml could not write its log /home/windows/KSML.LOG as the account", 0), 0u) << reason;
}

}  // namespace
