#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <sys/syscall.h>

#include "engine/server/request_budget.h"
#include "engine/server/request_watch.h"
#include "support/web_exception.h"
#include "platform/thread_socket_waits.h"
#include "tests/common/file_text.h"
#include "tests/common/socket_pair.h"
#include "tests/common/wait_until.h"
#include "tests/common/web_error_capture.h"

namespace {

using namespace std::chrono_literals;

// A call that blocks until cancelled, as a statement waits in its driver; it counts the
// cancels it gets.
class BlockingCall {
public:
    void Run() {
        std::unique_lock lock(m_mutex);
        m_running = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_cancels > 0; });
    }
    void Cancel() {
        std::lock_guard lock(m_mutex);
        ++m_cancels;
        m_changed.notify_all();
    }
    void WaitUntilRunning() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_running; });
    }
    int Cancels() {
        std::lock_guard lock(m_mutex);
        return m_cancels;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_running = false;
    int m_cancels = 0;
};

TEST(RequestBudgetTest, EachStopEndsThePageWithItsReason) {
    struct Case {
        RequestStop why;
        const char* title;
        const char* detail;
        int status;
    } const cases[] = {
        {RequestStop::TimedOut, "Request timed out", "exceeded the allowable limit of 7 seconds", 500},
        {RequestStop::Abandoned, "Request abandoned", "The connection to the web server closed", 500},
        {RequestStop::ShuttingDown, "Server shutting down", "The server was stopped while it worked", 503},
    };
    for (const Case& c : cases) {
        CRequestBudget budget;
        budget.StartClock(7);
        EXPECT_EQ(WebErrorOf([&] { budget.Check(); }).message, "");
        budget.Stop(c.why);
        // The first reason stays.
        budget.Stop(RequestStop::TimedOut);
        EXPECT_EQ(budget.StoppedBy(), c.why);
        Thrown thrown = WebErrorOf([&] { budget.Check(); });
        EXPECT_EQ(thrown.message, std::string(c.title) + "<P>") << c.title;
        EXPECT_NE(thrown.detail.find(c.detail), std::string::npos) << thrown.detail;
        CWebException* error = budget.StopError();
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->GetHttpStatus(), c.status) << c.title;
        error->Delete();
    }
    CRequestBudget fresh;
    EXPECT_EQ(fresh.StopError(), nullptr);
}

TEST(RequestBudgetTest, TheDeadlineAndAGoneReceiverStopTheBudgetAtTheRequestsOwnLook) {
    CRequestBudget unlimited;
    unlimited.StartClock(0);
    EXPECT_EQ(unlimited.TimeLimitSeconds(), 0);
    unlimited.Watch();
    EXPECT_EQ(unlimited.StoppedBy(), RequestStop::None);

    CRequestBudget timed;
    timed.StartClock(1);
    std::this_thread::sleep_for(1100ms);
    EXPECT_EQ(WebErrorOf([&] { timed.Check(); }).message, "Request timed out<P>");

    std::atomic<bool> gone{false};
    CRequestBudget watched;
    watched.SetReceiverProbe([&gone] { return gone.load(); });
    watched.StartClock(60);
    watched.Check();
    gone = true;
    // Looked at again only after a moment; the watch looks at every beat.
    std::this_thread::sleep_for(120ms);
    EXPECT_EQ(WebErrorOf([&] { watched.Check(); }).message, "Request abandoned<P>");
}

TEST(RequestBudgetTest, AStopCancelsTheCallInFlightOnceItHasRunAMoment) {
    // Stopped while the call is older than the grace: cancelled by the stop itself.
    {
        CRequestBudget budget;
        BlockingCall call;
        std::thread request([&] {
            CRequestBudget::CancelScope scope(budget, [&call] { call.Cancel(); });
            call.Run();
        });
        call.WaitUntilRunning();
        std::this_thread::sleep_for(std::chrono::milliseconds(CRequestBudget::kCancelAfterMs + 50));
        budget.Stop(RequestStop::TimedOut);
        request.join();
        EXPECT_EQ(call.Cancels(), 1);
        budget.Watch();
        EXPECT_EQ(call.Cancels(), 1);
    }
    // Stopped while the call is young: the next look of the watch cancels it.
    {
        CRequestBudget budget;
        BlockingCall call;
        const auto beforeTheCall = std::chrono::steady_clock::now();
        std::thread request([&] {
            CRequestBudget::CancelScope scope(budget, [&call] { call.Cancel(); });
            call.Run();
        });
        call.WaitUntilRunning();
        budget.Stop(RequestStop::Abandoned);
        // Young for certain only when this thread got here within the grace (a loaded machine
        // may hold it up longer, and the stop then rightly cancels the call itself).
        if (std::chrono::steady_clock::now() - beforeTheCall <
            std::chrono::milliseconds(CRequestBudget::kCancelAfterMs)) {
            EXPECT_EQ(call.Cancels(), 0);
        }
        while (call.Cancels() == 0) {
            budget.Watch();
            std::this_thread::sleep_for(10ms);
        }
        request.join();
        EXPECT_EQ(call.Cancels(), 1);
    }
    // No call in flight: nothing to cancel.
    CRequestBudget idle;
    int cancels = 0;
    { CRequestBudget::CancelScope scope(idle, [&cancels] { ++cancels; }); }
    idle.Stop(RequestStop::ShuttingDown);
    idle.Watch();
    EXPECT_EQ(cancels, 0);
}

// A call asleep on its server's socket: its cancel, a request to the server, comes first, and
// a call that returns to it leaves its link as it was. A server that answers neither the call
// nor the cancel has the socket of each shut down once it has been silent for a while, which
// ends both waits; a call without a cancel (a log-on) has its socket shut down at once.
TEST(RequestBudgetTest, AStopCancelsACallAsleepOnASocketAndShutsTheSocketOnlyWhenTheServerIsSilent) {
    enum class Server { NoCancel, Answers, Silent, AnswersTheCallOnly };
    for (Server server : {Server::NoCancel, Server::Answers, Server::Silent, Server::AnswersTheCallOnly}) {
        SCOPED_TRACE(static_cast<int>(server));
        tessaro::test::SocketPair link, cancelLink;
        CRequestBudget budget;
        std::atomic<int> cancels{0};
        std::atomic<int> task{0};
        std::atomic<long> got{-2}, cancelGot{-2};
        std::atomic<std::int64_t> endedAtMs{0};
        auto nowMs = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
        std::function<void()> cancel;
        if (server != Server::NoCancel)
            cancel = [&] {
                ++cancels;
                // The server ends the call its cancel names.
                if (server == Server::Answers || server == Server::AnswersTheCallOnly) {
                    EXPECT_EQ(::write(link.fd[1], "x", 1), 1);
                }
                // A cancel waits for its server to take it, as a driver's does.
                if (server == Server::Silent || server == Server::AnswersTheCallOnly) {
                    char c;
                    cancelGot = ::read(cancelLink.fd[0], &c, 1);
                }
            };
        std::thread request([&] {
            {
                CRequestBudget::CancelScope scope(budget, cancel);
                task = tessaro::platform::ThisThreadsTask();
                char c;
                got = ::read(link.fd[0], &c, 1);
            }
            endedAtMs = nowMs();
        });
        ASSERT_TRUE(tessaro::test::WaitUntil([&] { return task.load() != 0; }));
        // Asleep in its read: a call that runs is what its cancel is for.
        const std::string asleep = "/proc/self/task/" + std::to_string(task.load()) + "/syscall";
        ASSERT_TRUE(tessaro::test::WaitUntil(
            [&] { return tessaro::test::ReadFileText(asleep).rfind(std::to_string(SYS_read) + " ", 0) == 0; }));
        // The cancel begins at the stop or later (its own thread runs it a moment after).
        const std::int64_t stoppedAtMs = nowMs();
        budget.Stop(RequestStop::TimedOut);
        // The watch's looks (once the cancel has begun, the call's own end bounds what its
        // cancel may take, without them).
        EXPECT_TRUE(tessaro::test::WaitUntil([&] {
            if (server != Server::AnswersTheCallOnly || cancels.load() == 0) budget.Watch();
            return endedAtMs != 0;
        }));
        request.join();
        char c;
        switch (server) {
            case Server::NoCancel:
                EXPECT_EQ(got.load(), 0) << "the read ended as a link that ended does";
                EXPECT_EQ(::read(link.fd[1], &c, 1), 0) << "the other end's peer is gone too";
                break;
            case Server::Answers:
                EXPECT_EQ(got.load(), 1);
                EXPECT_EQ(cancels.load(), 1);
                EXPECT_EQ(::recv(link.fd[1], &c, 1, MSG_DONTWAIT), -1) << "the link of a call that returned was cut";
                break;
            case Server::Silent:
                EXPECT_EQ(cancels.load(), 1);
                EXPECT_EQ(got.load(), 0);
                EXPECT_EQ(cancelGot.load(), 0) << "the cancel's own wait ended with its link";
                EXPECT_GE(endedAtMs - stoppedAtMs, CRequestBudget::kSilentServerMs)
                    << "the link was cut before the server had a moment to answer the cancel";
                break;
            case Server::AnswersTheCallOnly:
                EXPECT_EQ(got.load(), 1);
                EXPECT_EQ(cancelGot.load(), 0) << "the cancel's own wait ended with its link";
                EXPECT_EQ(::recv(link.fd[1], &c, 1, MSG_DONTWAIT), -1) << "the link of a call that returned was cut";
                EXPECT_GE(endedAtMs - stoppedAtMs, CRequestBudget::kSilentServerMs);
                break;
        }
    }
}

TEST(RequestBudgetTest, AScopeOverSeveralCallsCancelsEachCallInFlightButNothingBetweenThem) {
    CRequestBudget budget;
    std::atomic<int> cancels{0};
    CRequestBudget::CancelScope scope(budget, [&cancels] { ++cancels; }, CRequestBudget::CancelScope::PerCall{});
    // Between the calls (the row a fetch brought being read): nothing is cancelled, however long.
    std::this_thread::sleep_for(std::chrono::milliseconds(CRequestBudget::kCancelAfterMs + 50));
    budget.Stop(RequestStop::TimedOut);
    budget.Watch();
    EXPECT_EQ(cancels.load(), 0);
    for (int call = 1; call <= 2; ++call) {
        scope.Arm();
        std::this_thread::sleep_for(std::chrono::milliseconds(CRequestBudget::kCancelAfterMs + 50));
        budget.Watch();
        budget.Watch();
        EXPECT_TRUE(tessaro::test::WaitUntil([&] { return cancels.load() >= call; }));
        scope.Disarm();
        budget.Watch();
        EXPECT_EQ(cancels.load(), call) << "each call once";
    }
}

TEST(RequestBudgetTest, AStopEndsTheRequestThreadsLockWaitsAtOnceAndItsFailuresCarryItsReason) {
    for (RequestStop why : {RequestStop::TimedOut, RequestStop::Abandoned, RequestStop::ShuttingDown}) {
        CRequestBudget budget;
        budget.StartClock(7);
        EXPECT_FALSE(budget.LockWaits().Stopped());
        // While the budget lasts, a failure is its own.
        auto* failure = new CWebException("ODBC Error Code = S1000 (General error)", "[SQLite]interrupted (9)");
        CWebException* own = budget.FailureError(failure);
        EXPECT_EQ(own, failure);
        own->Delete();
        // No call in flight, none young or old: the lock waits end with the stop itself.
        budget.Stop(why);
        EXPECT_TRUE(budget.LockWaits().Stopped());
        CWebException* reason = budget.FailureError(
            new CWebException("ODBC Error Code = S1000 (General error)", "[SQLite]interrupted (9)"));
        CWebException* expected = budget.StopError();
        EXPECT_EQ(reason->GetMessage(), expected->GetMessage());
        EXPECT_EQ(reason->GetDetail(), expected->GetDetail());
        EXPECT_EQ(reason->GetHttpStatus(), expected->GetHttpStatus());
        reason->Delete();
        expected->Delete();
    }
}

// A statement whose server completes it as the stop comes: the cancel is asked, too late, and
// the call returns success. Kept by its server (it ran outside a transaction the engine holds
// open), the stop's error, whatever its reason, says that its changes were kept; inside such a
// transaction, or when the cancel won (the call failed), the words are the reason's alone. A
// statement completed while the budget lasted adds nothing either.
TEST(RequestBudgetTest, AStatementTheCancelCameTooLateForIsSaidToBeKept) {
    constexpr const char* kKept =
        "A statement of this page completed at its database before it could be stopped: its changes were kept.";
    struct Case {
        const char* what;
        bool cancelWins;
        bool committed;  // outside a transaction the engine holds open
        bool kept;
    } const cases[] = {
        {"kept as it completed", false, true, true},
        {"inside a transaction the engine holds open", false, false, false},
        {"the cancel won", true, true, false},
    };
    for (RequestStop why : {RequestStop::TimedOut, RequestStop::Abandoned, RequestStop::ShuttingDown}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " " + std::to_string(static_cast<int>(why)));
            CRequestBudget budget;
            budget.StartClock(7);
            budget.StatementCompleted(true);
            std::atomic<int> cancels{0};
            std::atomic<bool> returned{false};
            std::thread request([&] {
                bool succeeded = false;
                {
                    CRequestBudget::CancelScope scope(budget, [&cancels] { ++cancels; });
                    // The stand-in call ends once its cancel has been asked: failing when the
                    // cancel reached the server in time, with success when the server had
                    // completed the statement already.
                    tessaro::test::WaitUntil([&] { return cancels.load() > 0; });
                    succeeded = !c.cancelWins;
                }
                if (succeeded) budget.StatementCompleted(c.committed);
                returned = true;
            });
            budget.Stop(why);
            // The watch's looks, until the call is old enough to be cancelled and has returned.
            EXPECT_TRUE(tessaro::test::WaitUntil([&] {
                budget.Watch();
                return returned.load();
            }));
            request.join();
            EXPECT_EQ(cancels.load(), 1);
            EXPECT_EQ(budget.KeptAfterStop(), c.kept);
            Thrown thrown = WebErrorOf([&] { budget.Check(); });
            CWebException* failure = budget.FailureError(new CWebException("ODBC Error Code = 57014", "canceled"));
            for (const std::string& detail : {thrown.detail, failure->GetDetail()}) {
                EXPECT_EQ(detail.find(kKept) != std::string::npos, c.kept) << detail;
                // Once, after the reason's own words.
                EXPECT_EQ(detail.find(kKept), detail.rfind(kKept));
            }
            failure->Delete();
            CRequestBudget reasonAlone;
            reasonAlone.StartClock(7);
            reasonAlone.Stop(why);
            CWebException* reason = reasonAlone.StopError();
            EXPECT_EQ(thrown.message, reason->GetMessage());
            EXPECT_EQ(thrown.detail.rfind(reason->GetDetail(), 0), 0u) << thrown.detail;
            reason->Delete();
        }
    }
}

TEST(RequestBudgetTest, ResultBytesAreCountedAgainstTheLimit) {
    CRequestBudget budget;
    EXPECT_EQ(budget.ResultByteLimit(), CRequestBudget::kDefaultMaxResultBytes);
    budget.SetResultByteLimit(1000);
    budget.DrawResultBytes(600);
    budget.DrawResultBytes(400);
    EXPECT_EQ(budget.ResultBytes(), 1000u);
    Thrown thrown = WebErrorOf([&] { budget.DrawResultBytes(1); });
    EXPECT_EQ(thrown.message, "Query results too large<P>");
    EXPECT_NE(thrown.detail.find("more than 1000 bytes"), std::string::npos) << thrown.detail;
    EXPECT_NE(thrown.detail.find("Server\\MaxQueryResultBytes"), std::string::npos);
    EXPECT_EQ(budget.ResultBytes(), 1000u);
    EXPECT_EQ(WebErrorOf([&] { budget.DrawResultBytes(static_cast<std::size_t>(-1)); }).message,
              "Query results too large<P>");
    budget.ReturnResultBytes(700);
    budget.DrawResultBytes(700);
    budget.ReturnResultBytes(5000);
    EXPECT_EQ(budget.ResultBytes(), 0u);
    budget.SetResultByteLimit(0);
    EXPECT_EQ(budget.ResultByteLimit(), CRequestBudget::kDefaultMaxResultBytes);
}

TEST(RequestBudgetTest, HeaderBlocksWithinTheBoundsPassAndLongerOnesAreNamed) {
    auto line = [](const std::string& name, std::size_t length) {
        return name + ": " + std::string(length - name.size() - 2, 'x') + "\n";
    };
    struct Case {
        const char* what;
        std::string header;
        const char* named;  // null: it fits
    } const cases[] = {
        {"empty", "", nullptr},
        {"a line of 8000", line("Content-type", 8000), nullptr},
        {"32000 in all", line("A", 8000) + line("B", 8000) + line("C", 8000) + line("D", 7996), nullptr},
        {"a line of 8001", "Status: 200\n" + line("Location", 8001), "the header Location has 8001 bytes."},
        {"32001 in all", line("A", 8000) + line("B", 8000) + line("C", 8000) + line("D", 7997),
         "they have 32001 bytes."},
        {"a long line without a name", std::string(9000, 'y') + "\n", "one header has 9000 bytes."},
        {"a name that is markup", line("<b>X", 9000), "the header &lt;b&gt;X has 9000 bytes."},
    };
    for (const Case& c : cases) {
        const std::string html = CRequestBudget::HeaderOverrun(c.header).Html();
        if (c.named == nullptr) {
            EXPECT_EQ(html, "") << c.what;
            continue;
        }
        EXPECT_NE(html.find("at most 8000 bytes in one header and 32000 bytes in all"), std::string::npos) << c.what;
        EXPECT_NE(html.find(c.named), std::string::npos) << c.what << ": " << html;
    }
}

TEST(RequestWatchTest, TheWatchStopsABudgetPastItsDeadlineAndCancelsItsCall) {
    CRequestWatch watch(10);
    CRequestBudget budget;
    budget.StartClock(1);
    BlockingCall call;
    const auto start = std::chrono::steady_clock::now();
    {
        CRequestWatch::Watched watched(&watch, budget);
        CRequestBudget::CancelScope scope(budget, [&call] { call.Cancel(); });
        call.Run();
    }
    EXPECT_EQ(budget.StoppedBy(), RequestStop::TimedOut);
    EXPECT_EQ(call.Cancels(), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST(RequestWatchTest, ShutdownStopsEveryBudgetWatchedAndEveryOneAddedLater) {
    CRequestWatch watch;
    CRequestBudget before, after, unwatched;
    {
        CRequestWatch::Watched first(&watch, before);
        watch.StopAll(RequestStop::ShuttingDown);
        EXPECT_EQ(before.StoppedBy(), RequestStop::ShuttingDown);
        CRequestWatch::Watched second(&watch, after);
        EXPECT_EQ(after.StoppedBy(), RequestStop::ShuttingDown);
    }
    EXPECT_EQ(unwatched.StoppedBy(), RequestStop::None);
    // Without a watch nothing happens.
    CRequestWatch::Watched none(nullptr, unwatched);
    EXPECT_EQ(unwatched.StoppedBy(), RequestStop::None);
}

}  // namespace
