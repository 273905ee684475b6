// Nobody but the service manager and the service holds what decides a start: while `nobody`
// and the web server's account `www-data` hold every lock they can take on every file of the
// runtime root they may open (a shared fcntl lock and an exclusive flock on each, and the
// FIFOs they may read held open), a stopped
// engine is started by the next visitor's request and by root's tsscm, and it is never taken
// for running. And the starter gives the engine its limits or does not start it: run by the
// gateway under hard limits the caller lowered, where nothing may raise them again (no
// CAP_SYS_RESOURCE), it refuses the start with a line in the web server's log naming the
// limit, and the next request with ordinary limits starts the engine. Nor does the engine keep
// its starter's scheduling: started by a caller under the idle policy, on one processor, in the
// idle I/O class, first for the out-of-memory killer, with a timer slack of seconds and without
// transparent huge pages, it has the system's own, and a page's time limit ends the page on
// time. Each case runs on both roads (e2e_site.h).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "child_process.h"
#include "e2e_odbc.h"
#include "e2e_site.h"
#include "platform/service/service_manager.h"
#include "platform/service/service_scheduling.h"
#include "platform/service_account.h"
#include "tests/common/ci_require.h"
#include "tests/common/file_text.h"
#include "tests/common/service_account_home.h"

namespace {

namespace fs = std::filesystem;
namespace plat = tessaro::platform;
using tessaro::test::ReadFileText;
using ::testing::HasSubstr;

constexpr const char* kService = "Brendlow Tessaro 2.0";
constexpr const char* kSetpriv = "/usr/bin/setpriv";
constexpr const char* kRunuser = "/usr/sbin/runuser";
// Far beyond a start's few seconds, and far below a wait without end: a start that hangs on a
// lock fails here instead of holding the test for ever.
constexpr int kRunSeconds = 90;

// A process of the account that holds, until it is killed, every lock it can take on the files
// below root.
class LockHolder {
public:
    LockHolder(const std::string& account, const std::string& root) {
        plat::AccountIdentity identity;
        EXPECT_TRUE(plat::LookUpAccount(account, identity)) << account;
        // Listed by root: the account may pass the root's folders without reading them.
        std::vector<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(root))
            if (entry.is_regular_file() || entry.is_fifo()) files.push_back(entry.path());
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            if (plat::BecomeAccount(identity) != 0) ::_exit(1);
            int held = 0;
            for (const std::string& file : files) {
                const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
                if (fd < 0) continue;
                struct flock shared {};
                shared.l_type = F_RDLCK;
                shared.l_whence = SEEK_SET;
                const bool posix = ::fcntl(fd, F_SETLK, &shared) == 0;
                const bool whole = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
                if (posix || whole) ++held;
            }
            if (::write(ready[1], &held, sizeof held) != sizeof held) ::_exit(1);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        if (::read(ready[0], &held_, sizeof held_) != sizeof held_) held_ = -1;
        ::close(ready[0]);
    }
    ~LockHolder() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    // The files it holds locks on (-1 when it could not say).
    int held() const { return held_; }

private:
    pid_t pid_ = -1;
    int held_ = -1;
};

// A caller's timer slack (each timed wait may end that much late) and its refusal of transparent
// huge pages: both pass to every process it starts, across exec.
constexpr unsigned long kCallersTimerSlackNanoseconds = 3'000'000'000;

// While it lives, the calling thread has that slack and the test process no huge pages, so
// that a program started meanwhile inherits both; then both are as they were.
class SlowTimersWithoutHugePages {
public:
    SlowTimersWithoutHugePages()
        : slack_(::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0)), hugePagesOff_(::prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0)) {
        EXPECT_EQ(::prctl(PR_SET_TIMERSLACK, kCallersTimerSlackNanoseconds, 0, 0, 0), 0);
        EXPECT_EQ(::prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0), 0);
    }
    ~SlowTimersWithoutHugePages() {
        ::prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(slack_), 0, 0, 0);
        ::prctl(PR_SET_THP_DISABLE, static_cast<unsigned long>(hugePagesOff_), 0, 0, 0);
    }
    SlowTimersWithoutHugePages(const SlowTimersWithoutHugePages&) = delete;
    SlowTimersWithoutHugePages& operator=(const SlowTimersWithoutHugePages&) = delete;

private:
    int slack_, hugePagesOff_;
};

// Runs argv to its end (at most kRunSeconds), its standard output and error into out; the exit
// status, or -1 when it had to be stopped. With slowTimers it starts with the caller's settings
// above (this test's own waits keep their ordinary slack).
int RunBounded(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extra,
               const std::string& out, bool slowTimers = false) {
    std::optional<e2e::BackgroundProgram> program;
    {
        std::optional<SlowTimersWithoutHugePages> caller;
        if (slowTimers) caller.emplace();
        program.emplace(argv, extra, out);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kRunSeconds);
    while (program->Alive() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return program->Alive() ? (program->Stop(0), -1) : program->Stop(0);
}

class ServiceStartAgainstOtherAccounts : public ::testing::TestWithParam<e2e::Road> {
protected:
    void SetUp() override {
        REQUIRE_OR_SKIP(::geteuid() == 0, "other accounts are taken on by root only");
        plat::AccountIdentity account;
        REQUIRE_OR_SKIP(plat::LookUpAccount("www-data", account), "there is no www-data account");
        REQUIRE_OR_SKIP(plat::LookUpAccount("nobody", account), "there is no nobody account");
        REQUIRE_OR_SKIP(fs::exists(kRunuser), kRunuser << " is missing");
        REQUIRE_OR_SKIP(e2e::SQLiteOdbcDriverInstalled(), "SQLite ODBC driver not installed");
        // Before the install, which gives the service the ODBC files.
        odbc_.emplace(site_.home(), "slow", site_.home() + "/data/slow.db");
        ASSERT_TRUE(site_.InstallEngine());
    }

    std::string Program(const std::string& name) const { return site_.home() + "/bin/" + name; }

    // A visitor's request for x.tsm, as the web server's account runs the gateway; the page and
    // the gateway's lines for the web server's log come into one file, whose text is returned.
    std::string Visit(const std::vector<std::string>& before = {}, const std::string& limits = "",
                      bool slowTimers = false) {
        return VisitPage("/x.tsm", "", before, limits, slowTimers);
    }
    std::string VisitPage(const std::string& page, const std::string& query, const std::vector<std::string>& before = {},
                          const std::string& limits = "", bool slowTimers = false) {
        std::vector<std::string> argv = before;
        argv.insert(argv.end(), {kRunuser, "-u", "www-data", "--", "/bin/sh", "-c", limits + "exec " + Program("ksml")});
        const std::string out = work_.path() + "/visit-" + std::to_string(visits_++) + ".out";
        EXPECT_EQ(RunBounded(argv, {{"REQUEST_METHOD", "GET"}, {"SCRIPT_NAME", page}, {"QUERY_STRING", query}}, out,
                             slowTimers),
                  0);
        return ReadFileText(out);
    }

    // tsscm run by root: its exit status, and what it said in *said.
    int Tsscm(const std::vector<std::string>& arguments, std::string* said = nullptr, bool slowTimers = false) {
        std::vector<std::string> argv{Program("tsscm")};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const std::string out = work_.path() + "/tsscm-" + std::to_string(visits_++) + ".out";
        const int status = RunBounded(argv, {}, out, slowTimers);
        if (said) *said = ReadFileText(out);
        return status;
    }

    e2e::Site site_{GetParam()};
    std::optional<e2e::SQLiteDataSource> odbc_;
    tessaro::test::TempFolder work_{"tsvisits"};  // what the programs said
    int visits_ = 0;
};

INSTANTIATE_ON_ROADS(ServiceStartAgainstOtherAccounts);

TEST_P(ServiceStartAgainstOtherAccounts, NoLockOfAnotherAccountDelaysOrForgesAStart) {
    // Started once and stopped, so that everything the engine makes in the root is there to lock.
    ASSERT_EQ(Tsscm({"start", kService, "--wait", "30"}), 0);
    ASSERT_EQ(Tsscm({"stop", kService, "--wait", "15"}), 0);
    const LockHolder nobody("nobody", site_.home());
    const LockHolder web("www-data", site_.home());
    ASSERT_GT(nobody.held(), 0);
    ASSERT_GT(web.held(), 0);
    EXPECT_EQ(site_.EngineState(), plat::SERVICE_STOPPED);

    // The visitor's request starts the engine through the starter and gets its page.
    EXPECT_THAT(Visit(), HasSubstr("template x.tsm"));
    EXPECT_EQ(site_.EngineState(), plat::SERVICE_RUNNING);
    EXPECT_EQ(tessaro::test::ProcessAccount(site_.EnginePid()), site_.account());

    // Stopped again, root's tsscm starts it; running, a second start is refused as it should be.
    ASSERT_EQ(Tsscm({"stop", kService, "--wait", "15"}), 0);
    std::string said;
    EXPECT_EQ(Tsscm({"query", kService}, &said), 0);
    EXPECT_THAT(said, HasSubstr("STATE: 1 STOPPED"));
    EXPECT_EQ(Tsscm({"start", kService, "--wait", "30"}, &said), 0) << said;
    EXPECT_EQ(site_.EngineState(), plat::SERVICE_RUNNING);
    EXPECT_EQ(Tsscm({"start", kService}, &said), 1);
    EXPECT_THAT(said, HasSubstr("error 1056 (the service is running already)"));
}

TEST_P(ServiceStartAgainstOtherAccounts, TheStarterRefusesLimitsItCannotGiveAndTheNextRequestStarts) {
    REQUIRE_OR_SKIP(fs::exists(kSetpriv), kSetpriv << " is missing");
    // Without CAP_SYS_RESOURCE anywhere below: the set-user-id starter may not raise a hard limit.
    const std::vector<std::string> withoutResourceRights{kSetpriv, "--inh-caps=-all", "--bounding-set=-sys_resource",
                                                         "--"};
    // (Not the address space too: the sanitizer build's gateway itself needs all of it.)
    const std::string refused = Visit(withoutResourceRights, "ulimit -n 20 && ");
    EXPECT_THAT(refused, HasSubstr("Error occurred while attempting to start service."));
    // The web server's log holds the starter's line naming the limit.
    EXPECT_THAT(refused, ::testing::ContainsRegex("ksml: Error: .*tsstart: error 1816 \\(not enough quota is "
                                                  "available\\): the service needs the limit open files "
                                                  "\\(RLIMIT_NOFILE\\) at [0-9]+, but the caller's hard limit is "
                                                  "20,"))
        << refused;
    EXPECT_EQ(site_.EngineState(), plat::SERVICE_STOPPED);
    EXPECT_FALSE(e2e::ProcessRunning(site_.EnginePid()));

    // The next request, with the web server's ordinary limits, starts the engine with its own.
    EXPECT_THAT(Visit(withoutResourceRights), HasSubstr("template x.tsm"));
    EXPECT_EQ(site_.EngineState(), plat::SERVICE_RUNNING);
    const std::string limits = ReadFileText("/proc/" + std::to_string(site_.EnginePid()) + "/limits");
    EXPECT_THAT(limits, ::testing::Not(::testing::ContainsRegex("Max open files +20 ")));
}

}  // namespace

namespace {

// What the kernel says of a process's scheduling, as the starter's caller sets it for itself.
struct Scheduling {
    int policy = -1;  // with SCHED_RESET_ON_FORK when set
    cpu_set_t processors{};
    int ioClass = -1;
    std::string outOfMemoryScore;
    std::string timerSlack;  // nanoseconds
    std::string hugePages;   // "THP_enabled: 1" when the process may have them
};

Scheduling SchedulingOf(pid_t pid) {
    Scheduling scheduling;
    scheduling.policy = ::sched_getscheduler(pid);
    CPU_ZERO(&scheduling.processors);
    ::sched_getaffinity(pid, sizeof scheduling.processors, &scheduling.processors);
    const long priority = ::syscall(SYS_ioprio_get, 1 /* a process */, pid);
    scheduling.ioClass = priority < 0 ? -1 : static_cast<int>(priority >> 13);
    scheduling.outOfMemoryScore = ReadFileText("/proc/" + std::to_string(pid) + "/oom_score_adj");
    scheduling.timerSlack = ReadFileText("/proc/" + std::to_string(pid) + "/timerslack_ns");
    std::istringstream status(ReadFileText("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("THP_enabled:", 0) == 0) scheduling.hugePages = line;
    return scheduling;
}

}  // namespace

TEST_P(ServiceStartAgainstOtherAccounts, TheServiceGetsItsOwnSchedulingWhateverItsStarterHad) {
    // The caller: idle policy, the first processor alone, the idle I/O class, the kernel's
    // first choice when memory runs out, timers seconds late and no huge pages.
    const std::vector<std::string> lowered{"/usr/bin/chrt", "-i", "0", "/usr/bin/taskset", "-c", "0",
                                           "/usr/bin/ionice", "-c", "3"};
    const std::string killFirst = "echo 1000 > /proc/self/oom_score_adj && ";
    for (const auto& path : lowered)
        if (path.front() == '/') REQUIRE_OR_SKIP(fs::exists(path), path << " is missing");
    const Scheduling own = SchedulingOf(::getpid());
    ASSERT_GT(CPU_COUNT(&own.processors), 0);
    ASSERT_EQ(own.hugePages, "THP_enabled:\t1") << "the test's own process may have huge pages";
    // A page whose statement runs until the engine's watch over the page's time stops it.
    site_.WriteDocument("slow.tsm",
                        "<TSQUERY NAME=\"n\" DATASOURCE=\"slow\">WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT "
                        "i+1 FROM n WHERE i < 1000000000) SELECT count(*) AS c FROM n</TSQUERY>");

    struct Starter {
        const char* name;
        std::function<void()> start;
    };
    const Starter starters[] = {
        {"a visitor's request, through the starter",
         [&] { EXPECT_THAT(Visit(lowered, killFirst, true), HasSubstr("template x.tsm")); }},
        {"root's tsscm start",
         [&] {
             std::vector<std::string> argv = lowered;
             argv.insert(argv.end(), {"/bin/sh", "-c", killFirst + "exec \"$0\" start \"$1\" --wait 30",
                                      Program("tsscm"), kService});
             const std::string out = work_.path() + "/lowered-start.out";
             EXPECT_EQ(RunBounded(argv, {}, out, true), 0) << ReadFileText(out);
         }},
    };
    for (const Starter& starter : starters) {
        SCOPED_TRACE(starter.name);
        ASSERT_EQ(site_.EngineState(), plat::SERVICE_STOPPED);
        starter.start();
        ASSERT_EQ(site_.EngineState(), plat::SERVICE_RUNNING);
        const Scheduling engine = SchedulingOf(site_.EnginePid());
        EXPECT_EQ(engine.policy, SCHED_OTHER);
        EXPECT_TRUE(CPU_EQUAL(&engine.processors, &own.processors))
            << CPU_COUNT(&engine.processors) << " of " << CPU_COUNT(&own.processors) << " processors";
        EXPECT_NE(engine.ioClass, 3) << "the idle I/O class";
        EXPECT_EQ(engine.outOfMemoryScore, "0\n");
        EXPECT_EQ(engine.timerSlack, std::to_string(plat::kSystemTimerSlackNanoseconds) + "\n");
        EXPECT_EQ(engine.hugePages, "THP_enabled:\t1");

        // A time limit of 3 s ends the page at 3 s, not a slack later.
        const auto begun = std::chrono::steady_clock::now();
        const std::string slow = VisitPage("/slow.tsm", "RequestTimeout=3");
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun);
        EXPECT_THAT(slow, HasSubstr("allowable limit of 3 seconds")) << slow.substr(0, 500);
        EXPECT_GE(took.count(), 3000);
        EXPECT_LT(took.count(), 3000 + 2500);
        // And root's stop, whose every wait is the engine's, ends in time.
        std::string said;
        EXPECT_EQ(Tsscm({"stop", kService, "--wait", "20"}, &said), 0) << said;
        ASSERT_EQ(site_.EngineState(), plat::SERVICE_STOPPED);
    }
}
