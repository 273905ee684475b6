#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/home.h"
#include "platform/process_spawn.h"
#include "platform/service/service_control.h"
#include "platform/service/service_dispatcher.h"
#include "platform/service/service_files.h"
#include "platform/service/service_launch.h"
#include "platform/service/service_limits.h"
#include "platform/service/service_locks.h"
#include "platform/service/service_manager.h"
#include "platform/service/service_records.h"
#include "platform/system_calls.h"
#include "platform/win32_error.h"
#include "tests/common/file_text.h"
#include "tests/common/temp_home.h"
#include "tests/common/wait_until.h"

using namespace tessaro::platform;

namespace {

// The lock a running service holds on its folder's lock file for its whole life.
bool HoldServiceLock(int fd) {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &whole) == 0;
}

class ServiceManagerTest : public TempHomeTest {
protected:
    bool Install(const std::string& name, const std::string& binary, long* error = nullptr) {
        CServiceDescription d(name, name, binary, SERVICE_DEMAND_START, SERVICE_WIN32_OWN_PROCESS, SERVICE_ALL_ACCESS,
                              SERVICE_ERROR_NORMAL);
        CServiceControl c(d);
        bool ok = c.InstallService();
        if (error) *error = c.GetLastErrorNumber();
        return ok;
    }
};

}  // namespace

TEST_F(ServiceManagerTest, FolderNameIsFoldedAndFileSafe) {
    EXPECT_EQ(ScmFoldServiceName("Brendlow Tessaro 2.0"), "brendlow_tessaro_2.0");
    EXPECT_EQ(ScmFoldServiceName("../x/y"), ".._x_y");
    EXPECT_EQ(ScmFoldServiceName(".."), "_..");
    EXPECT_EQ(ScmServiceDirectory("A b"), home() + "/scm/a_b");
}

TEST_F(ServiceManagerTest, InstallQueryDuplicateAndRemove) {
    long error = 0;
    ASSERT_TRUE(Install("My Service", "/bin/true"));
    EXPECT_FALSE(Install("my service", "/bin/true", &error));
    EXPECT_EQ(error, kErrorServiceExists);

    CServiceDescription d("My Service");
    CServiceControl c(d);
    SERVICE_STATUS st;
    ASSERT_TRUE(c.QueryStatus(st));
    EXPECT_EQ(st.dwCurrentState, SERVICE_STOPPED);
    std::string dir = ScmServiceDirectory("My Service");
    struct stat fifo {};
    ASSERT_EQ(::stat((dir + "/control").c_str(), &fifo), 0);
    EXPECT_TRUE(S_ISFIFO(fifo.st_mode));

    auto list = EnumInstalledServices();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "My Service");
    EXPECT_EQ(list[0].binaryPath, "/bin/true");

    // A stopped service: stop is a no-op, control reports "not active".
    EXPECT_TRUE(c.StopService());
    SC_HANDLE m = OpenSCManager(GENERIC_EXECUTE_ACCESS);
    SC_HANDLE s = OpenService(m, "My Service", GENERIC_EXECUTE_ACCESS);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(ControlService(s, SERVICE_CONTROL_STOP, &st));
    EXPECT_EQ(ScmGetLastError(), kErrorServiceNotActive);
    CloseServiceHandle(s);
    CloseServiceHandle(m);

    EXPECT_TRUE(c.RemoveService());
    EXPECT_FALSE(std::filesystem::exists(dir));
    EXPECT_FALSE(c.RemoveService());
    EXPECT_EQ(c.GetLastErrorNumber(), kErrorServiceDoesNotExist);
}

TEST_F(ServiceManagerTest, StartOfAMissingProgramFailsWithFileNotFound) {
    ASSERT_TRUE(Install("Ghost", home() + "/no/such/program"));
    CServiceDescription d("Ghost");
    CServiceControl c(d);
    EXPECT_FALSE(c.StartService());
    EXPECT_EQ(c.GetLastErrorNumber(), kErrorFileNotFound);
    SERVICE_STATUS st;
    ASSERT_TRUE(c.QueryStatus(st));
    EXPECT_EQ(st.dwCurrentState, SERVICE_STOPPED);
}

TEST_F(ServiceManagerTest, StatusWithoutTheLockHolderReadsStopped) {
    ASSERT_TRUE(Install("Crashed", "/bin/true"));
    std::string dir = ScmServiceDirectory("Crashed");
    std::ofstream(dir + "/status") << "ServiceType=16\nCurrentState=4\nControlsAccepted=5\nPid=999999\n";
    CServiceDescription d("Crashed");
    CServiceControl c(d);
    SERVICE_STATUS st;
    ASSERT_TRUE(c.QueryStatus(st));
    EXPECT_EQ(st.dwCurrentState, SERVICE_STOPPED);
    EXPECT_EQ(st.dwControlsAccepted, 0u);
}

TEST_F(ServiceManagerTest, DispatcherRefusesAProcessTheManagerDidNotStart) {
    unsetenv(kScmServiceEnv);
    EXPECT_FALSE(StartServiceCtrlDispatcher({{"X", [](std::uint32_t, char**) {}}}));
    EXPECT_EQ(ScmGetLastError(), kErrorFailedServiceControllerConnect);
    setenv(kScmServiceEnv, "Other", 1);
    EXPECT_FALSE(StartServiceCtrlDispatcher({{"X", [](std::uint32_t, char**) {}}}));
    EXPECT_EQ(ScmGetLastError(), kErrorFailedServiceControllerConnect);
    unsetenv(kScmServiceEnv);
}

TEST_F(ServiceManagerTest, UnknownServiceIsReportedAsSuch) {
    CServiceDescription d("Nobody");
    CServiceControl c(d);
    SERVICE_STATUS st;
    EXPECT_FALSE(c.QueryStatus(st));
    EXPECT_EQ(c.GetLastErrorNumber(), kErrorServiceDoesNotExist);
    EXPECT_FALSE(c.StartService());
    EXPECT_EQ(c.GetLastErrorNumber(), kErrorServiceDoesNotExist);
}

// Opening the manager makes nothing: in a root no program has made ready there is no manager
// to reach, and neither the root nor scm/ appears; where a program starts, both are there.
TEST_F(ServiceManagerTest, OpeningTheManagerOfARootNeverMadeReadyMakesNothing) {
    const std::string root = home() + "/not-ready";
    setenv("TESSARO_HOME", root.c_str(), 1);
    for (std::uint32_t access : {GENERIC_READ_ACCESS, SC_MANAGER_CREATE_SERVICE}) {
        EXPECT_EQ(OpenSCManager(access), nullptr);
        EXPECT_EQ(ScmGetLastError(), ERROR_DATABASE_DOES_NOT_EXIST);
        EXPECT_NE(ScmGetLastErrorDetail().find(root + "/scm"), std::string::npos) << ScmGetLastErrorDetail();
    }
    long error = 0;
    EXPECT_FALSE(Install("Later", "/bin/true", &error));
    EXPECT_EQ(error, ERROR_DATABASE_DOES_NOT_EXIST);
    CServiceDescription d("Later");
    CServiceControl c(d);
    SERVICE_STATUS st;
    EXPECT_FALSE(c.QueryStatus(st));
    EXPECT_EQ(c.GetLastErrorNumber(), ERROR_DATABASE_DOES_NOT_EXIST);
    struct stat none {};
    EXPECT_NE(::lstat(root.c_str(), &none), 0);

    PrepareDeveloperRoot();
    ASSERT_TRUE(Install("Later", "/bin/true"));
    EXPECT_TRUE(c.QueryStatus(st));
}

TEST_F(ServiceManagerTest, RemovalOfARunningServiceSurvivesItsStatusWritesAndBlocksRestart) {
    ASSERT_TRUE(Install("Busy", "/bin/true"));
    std::string dir = ScmServiceDirectory("Busy");
    // This test stands in for the running service: it holds the lock.
    int lock = ::open((dir + "/lock").c_str(), O_RDWR);
    ASSERT_GE(lock, 0);
    ASSERT_TRUE(HoldServiceLock(lock));

    SC_HANDLE m = OpenSCManager(SC_MANAGER_CREATE_SERVICE);
    SC_HANDLE s = OpenService(m, "Busy", SERVICE_ALL_ACCESS);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(DeleteService(s));
    EXPECT_TRUE(std::filesystem::exists(dir));  // removed only once it stops
    // The service keeps reporting its state; the removal must not be forgotten.
    std::ofstream(dir + "/status") << "ServiceType=16\nCurrentState=3\nControlsAccepted=5\nPid=1\n";

    ::close(lock);
    EXPECT_FALSE(StartService(s));
    EXPECT_EQ(ScmGetLastError(), 1072);
    CloseServiceHandle(s);
    CloseServiceHandle(m);
}

// Installing and removing are one step each: what a removal racing with a start leaves behind
// (a folder without a config, a start lock put into it) is no service and no obstacle.
TEST_F(ServiceManagerTest, LeftoversOfARacedRemovalAreNoServiceAndNoObstacle) {
    const std::string dir = ScmServiceDirectory("Raced");
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/start.lock") << "";
    CServiceDescription d("Raced");
    CServiceControl c(d);
    SERVICE_STATUS st;
    EXPECT_FALSE(c.QueryStatus(st));
    EXPECT_EQ(c.GetLastErrorNumber(), kErrorServiceDoesNotExist);
    EXPECT_TRUE(EnumInstalledServices().empty());
    ASSERT_TRUE(Install("Raced", "/bin/true"));
    ASSERT_TRUE(c.QueryStatus(st));
    EXPECT_EQ(st.dwCurrentState, SERVICE_STOPPED);

    // Removed, the folder is out of the way at once, whatever is added to its old place.
    ASSERT_TRUE(c.RemoveService());
    EXPECT_FALSE(std::filesystem::exists(dir));
    // A folder being built by another installation is not a service either.
    std::filesystem::create_directories(ScmRootDirectory() + "/.new-elsewhere");
    std::ofstream(ScmRootDirectory() + "/.new-elsewhere/config") << "ServiceName=Ghost\n";
    EXPECT_TRUE(EnumInstalledServices().empty());
    ASSERT_TRUE(Install("Raced", "/bin/true"));
    ASSERT_EQ(EnumInstalledServices().size(), 1u);
}

// A service removed while it runs is started no more, and no new one of its name is installed
// until it has stopped; then both work again.
TEST_F(ServiceManagerTest, ARunningServiceMarkedForRemovalBlocksItsNameUntilItStops) {
    ASSERT_TRUE(Install("Marked", "/bin/true"));
    const std::string dir = ScmServiceDirectory("Marked");
    int lock = ::open((dir + "/lock").c_str(), O_RDWR);
    ASSERT_GE(lock, 0);
    ASSERT_TRUE(HoldServiceLock(lock));
    CServiceDescription d("Marked");
    CServiceControl c(d);
    ASSERT_TRUE(c.RemoveService());
    long error = 0;
    EXPECT_FALSE(Install("Marked", "/bin/true", &error));
    EXPECT_EQ(error, 1072);
    ::close(lock);
    // Stopped: the name is free, and the next installation takes it.
    SERVICE_STATUS st;
    EXPECT_FALSE(c.QueryStatus(st));
    EXPECT_EQ(c.GetLastErrorNumber(), kErrorServiceDoesNotExist);
    EXPECT_TRUE(Install("Marked", "/bin/true", &error)) << error;
}

// The status is rewritten in place; a record whose sum does not hold (a write met half done)
// is read again and never taken, and links where the service's files lie lead nowhere.
TEST_F(ServiceManagerTest, AStatusIsTakenOnlyWholeAndNeverThroughALink) {
    ASSERT_TRUE(Install("Whole", "/bin/true"));
    const std::string dir = ScmServiceDirectory("Whole");
    CServiceDescription d("Whole");
    CServiceControl c(d);
    SERVICE_STATUS st;
    ASSERT_TRUE(c.QueryStatus(st));
    std::ofstream(dir + "/status", std::ios::trunc) << "ServiceType=16\nCurrentState=4\nPid=1\nSum=12345\n";
    EXPECT_FALSE(c.QueryStatus(st));
    std::ofstream(dir + "/status", std::ios::trunc) << "ServiceType=16\nCurrentState=1\nPid=0\n";
    ASSERT_TRUE(c.QueryStatus(st));  // a record of an earlier version, without a sum
    EXPECT_EQ(st.dwCurrentState, SERVICE_STOPPED);

    tessaro::test::TempFolder outside;
    const std::string victim = outside.write("victim", "untouched");
    for (const char* name : {"status", "control", "start.lock"}) {
        std::filesystem::remove(dir + "/" + name);
        std::filesystem::create_symlink(victim, dir + "/" + name);
    }
    c.StartService();
    c.QueryStatus(st);
    EXPECT_EQ(tessaro::test::ReadFileText(victim), "untouched");
}

// "Running" is what the service's own process says, while that very process lives: a record
// naming this process with its start is running, the same id with another start is not, and a
// lock someone took on the lock file (as the web server's group could, when it could read it)
// makes a stopped service neither running nor unstartable for the start it does not hold.
TEST_F(ServiceManagerTest, RunningIsKnownByTheServicesOwnProcessAlone) {
    ASSERT_TRUE(Install("Own", "/bin/true"));
    const std::string dir = ScmServiceDirectory("Own");
    OpenedFolder folder = OpenManagerFolder(dir);
    ASSERT_TRUE(folder);
    CServiceDescription d("Own");
    CServiceControl c(d);
    SERVICE_STATUS st;
    StoredStatus record;
    record.status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    record.status.dwCurrentState = SERVICE_RUNNING;
    record.status.dwControlsAccepted = SERVICE_ACCEPT_STOP;
    record.process = ServiceProcessOf(::getpid());
    ASSERT_NE(record.process.started, 0u);
    ASSERT_TRUE(WriteServiceStatus(folder.fd(), record));
    ASSERT_TRUE(c.QueryStatus(st));
    EXPECT_EQ(st.dwCurrentState, SERVICE_RUNNING);

    record.process.started += 1;  // a later process of the same id
    ASSERT_TRUE(WriteServiceStatus(folder.fd(), record));
    ASSERT_TRUE(c.QueryStatus(st));
    EXPECT_EQ(st.dwCurrentState, SERVICE_STOPPED);
    EXPECT_EQ(st.dwControlsAccepted, 0u);

    record.status.dwCurrentState = SERVICE_STOPPED;
    record.process = {};
    ASSERT_TRUE(WriteServiceStatus(folder.fd(), record));
    const int reader = ::open((dir + "/lock").c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    struct flock shared {};
    shared.l_type = F_RDLCK;
    shared.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(reader, F_SETLK, &shared), 0);
    ASSERT_TRUE(c.QueryStatus(st));
    EXPECT_EQ(st.dwCurrentState, SERVICE_STOPPED);
    SC_HANDLE m = OpenSCManager(GENERIC_EXECUTE_ACCESS);
    SC_HANDLE s = OpenService(m, "Own", GENERIC_EXECUTE_ACCESS);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(ControlService(s, SERVICE_CONTROL_STOP, &st));
    EXPECT_EQ(ScmGetLastError(), kErrorServiceNotActive);
    CloseServiceHandle(s);
    CloseServiceHandle(m);
    ::close(reader);
}

// The locks are the service account's alone (the test's user here); a start lock held by
// another start is waited for a bounded time, and then the failure names who holds it.
TEST_F(ServiceManagerTest, AStartLockHeldElsewhereIsWaitedForABoundedTimeAndNamed) {
    ASSERT_TRUE(Install("Locked", "/bin/true"));
    const std::string dir = ScmServiceDirectory("Locked");
    for (const char* name : {"lock", "start.lock"}) {
        struct stat st {};
        ASSERT_EQ(::stat((dir + "/" + name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
    }
    const int holder = ::open((dir + "/start.lock").c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    OpenedFolder folder = OpenManagerFolder(dir);
    ASSERT_TRUE(folder);
    {
        StartLock lock(folder.fd(), dir, ::geteuid(), ::getegid(), std::chrono::milliseconds(200));
        EXPECT_FALSE(lock.Held());
        EXPECT_EQ(ScmGetLastError(), ERROR_SERVICE_DATABASE_LOCKED);
        const std::string& said = ScmGetLastErrorDetail();
        EXPECT_NE(said.find(dir + "/start.lock"), std::string::npos) << said;
        EXPECT_NE(said.find("process " + std::to_string(::getpid())), std::string::npos) << said;
    }
    ::close(holder);
    StartLock lock(folder.fd(), dir, ::geteuid(), ::getegid(), std::chrono::milliseconds(200));
    EXPECT_TRUE(lock.Held());
}

namespace {

// A released process that is stopped before its exec, as the account it became may stop it.
int StoppedBeforeItsExec(const char*, char* const*, char* const*) {
    ::raise(SIGSTOP);
    return -1;
}

// The state letter /proc gives the process ('\0' once it is gone).
char ProcessState(pid_t pid) {
    // Read with the system's calls: the process may end while it is read.
    char buffer[1024];
    const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t got = fd < 0 ? -1 : ::read(fd, buffer, sizeof buffer - 1);
    if (fd >= 0) ::close(fd);
    const std::string text(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
    const std::size_t nameEnd = text.rfind(')');
    return nameEnd == std::string::npos || nameEnd + 2 >= text.size() ? '\0' : text[nameEnd + 2];
}

}  // namespace

// A released process that does not begin its program within the bound (stopped, as the
// account it became may stop it) is ended, and its start fails: no wait for it lasts longer.
TEST_F(ServiceManagerTest, AReleasedProcessThatDoesNotBeginItsProgramIsEndedAtTheBound) {
    DetachedProcess process;
    process.argv = {"/bin/true"};
    HeldProcess held;
    long error = 0;
    DetachedOutcome outcome;
    pid_t pid = 0;
    {
        ScopedSystemCall exec(SystemCalls().execve, &StoppedBeforeItsExec);
        ASSERT_TRUE(SpawnDetached(process, held, &error)) << error;
        pid = held.pid();
        outcome = held.Release(std::chrono::milliseconds(300));
    }
    EXPECT_EQ(outcome.error, ERROR_SERVICE_REQUEST_TIMEOUT);
    // Ended, not left stopped: gone, or a zombie its new parent has yet to collect.
    char state = ProcessState(pid);
    for (int i = 0; i < 500 && state != '\0' && state != 'Z'; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        state = ProcessState(pid);
    }
    EXPECT_TRUE(state == '\0' || state == 'Z') << state;
}

// What a service needs of each limit, judged from the first process's: as much as it has, up
// to enough; the limits a server can do without are no reason to refuse a start.
TEST(ServiceLimits, AStartIsRefusedOnlyBelowWhatTheServiceNeeds) {
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    const struct {
        int resource;
        rlimit first;
        rlim_t needed;
    } cases[] = {
        {RLIMIT_NOFILE, {65536, 65536}, 1024},
        {RLIMIT_NOFILE, {512, 4096}, 512},
        {RLIMIT_AS, unlimited, RLIM_INFINITY},
        {RLIMIT_STACK, {8 << 20, RLIM_INFINITY}, 8 << 20},
        {RLIMIT_CORE, {0, RLIM_INFINITY}, 0},
        {RLIMIT_MEMLOCK, unlimited, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.resource);
        EXPECT_EQ(NeededSoftLimit(c.resource, c.first), c.needed);
    }
    // A caller's hard limit of 20 open files bounds both; one of 20000 leaves the service enough.
    const rlimit first{65536, 65536};
    EXPECT_LT(BoundedLimit(first, {20, 20}).rlim_cur, NeededSoftLimit(RLIMIT_NOFILE, first));
    EXPECT_GE(BoundedLimit(first, {20000, 20000}).rlim_cur, NeededSoftLimit(RLIMIT_NOFILE, first));
    const std::string words = LimitRefusalWords(RLIMIT_AS, RLIM_INFINITY, 409600000);
    EXPECT_NE(words.find("address space (RLIMIT_AS) at unlimited"), std::string::npos) << words;
    EXPECT_NE(words.find("409600000"), std::string::npos) << words;
}

// A detached process gets exactly what its value says (its environment, "/", its umask), is
// not its starter's child, and is held until released; a limit it cannot be given what it
// needs of ends it before its program runs.
TEST_F(ServiceManagerTest, ADetachedProcessGetsWhatItsValueSaysOrDoesNotRun) {
    const std::string out = home() + "/detached.out";
    DetachedProcess process;
    process.argv = {"/bin/sh", "-c", "{ pwd; umask; echo \"$ONLY\"; echo \"$HOME\"; echo $PPID; } > " + out};
    process.environment = {"ONLY=this"};
    process.umask = 027;
    HeldProcess held;
    long error = 0;
    ASSERT_TRUE(SpawnDetached(process, held, &error)) << error;
    const pid_t pid = held.pid();
    EXPECT_GT(pid, 0);
    EXPECT_FALSE(std::filesystem::exists(out));  // held: nothing of it ran
    EXPECT_EQ(held.Release().error, ERROR_SUCCESS);
    std::vector<std::string> lines;
    tessaro::test::WaitUntil([&] {
        std::istringstream said(tessaro::test::ReadFileText(out));
        lines.clear();
        for (std::string line; std::getline(said, line);) lines.push_back(line);
        return lines.size() >= 5;
    });
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "/");
    EXPECT_EQ(lines[1], "0027");
    EXPECT_EQ(lines[2], "this");
    EXPECT_EQ(lines[3], "");  // nothing of the starter's environment
    EXPECT_NE(lines[4], std::to_string(::getpid()));

    struct rlimit own {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
    process.argv = {"/bin/sh", "-c", "echo ran > " + out};
    process.limits = {{RLIMIT_NOFILE, own, own, own.rlim_max + 1}};
    std::filesystem::remove(out);
    HeldProcess refused;
    ASSERT_TRUE(SpawnDetached(process, refused, &error)) << error;
    const DetachedOutcome outcome = refused.Release();
    EXPECT_EQ(outcome.error, ERROR_NOT_ENOUGH_QUOTA);
    EXPECT_EQ(outcome.refusedLimit, RLIMIT_NOFILE);
    EXPECT_EQ(outcome.refusedHardLimit, own.rlim_max);
    EXPECT_FALSE(std::filesystem::exists(out));
}
