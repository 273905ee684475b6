// Whether a service runs, as the manager judges the process its status names: a process of
// another account that holds the id is never the service, whether /proc shows it or hides it;
// where it hides it, what only the running service holds decides (its life FIFO, else its
// lock). And a service whose process ended without being asked to stop reads as ended
// unexpectedly (1067), which the next start hands to the service for its log.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pthread.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/service/service_files.h"
#include "platform/service/service_life.h"
#include "platform/service/service_manager.h"
#include "platform/service/service_records.h"
#include "platform/service_account.h"
#include "platform/win32_error.h"
#include "tests/common/account_process.h"
#include "tests/common/ci_require.h"
#include "tests/common/file_text.h"
#include "tests/common/temp_home.h"
#include "tests/common/wait_until.h"

using namespace tessaro::platform;

namespace {

// The id of a process that has ended.
pid_t EndedProcess() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

class ServiceLifeTest : public TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        SC_HANDLE manager = OpenSCManager(SC_MANAGER_CREATE_SERVICE);
        ASSERT_NE(manager, nullptr);
        SC_HANDLE service =
            CreateService(manager, "Life", "Life", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                          SERVICE_ERROR_NORMAL, "/bin/sh", {"-c", "env > " + home() + "/started.env; sleep 30"});
        ASSERT_NE(service, nullptr);
        CloseServiceHandle(service);
        CloseServiceHandle(manager);
        dir_ = ScmServiceDirectory("Life");
        folder_ = OpenManagerFolder(dir_);
        ASSERT_TRUE(folder_);
    }
    void TearDown() override {
        // What a start launched.
        StoredStatus st;
        if (ReadServiceStatus(folder_.fd(), st) && st.status.dwCurrentState == SERVICE_START_PENDING &&
            st.process.pid > 0 && st.process.pid != ::getpid())
            ::kill(st.process.pid, SIGKILL);
    }

    void Record(std::uint32_t state, ServiceProcess process, std::uint32_t exitCode = 0) {
        StoredStatus st;
        st.status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
        st.status.dwCurrentState = state;
        st.status.dwControlsAccepted = state == SERVICE_STOPPED ? 0 : SERVICE_ACCEPT_STOP;
        st.status.dwWin32ExitCode = exitCode;
        st.process = process;
        ASSERT_TRUE(WriteServiceStatus(folder_.fd(), st));
    }

    SERVICE_STATUS Query() {
        SC_HANDLE manager = OpenSCManager(GENERIC_READ_ACCESS);
        SC_HANDLE service = OpenService(manager, "Life", GENERIC_READ_ACCESS);
        SERVICE_STATUS status;
        EXPECT_TRUE(QueryServiceStatus(service, &status));
        CloseServiceHandle(service);
        CloseServiceHandle(manager);
        return status;
    }

    // The state and exit code the manager reports, asked by a child for which /proc shows no
    // process at all (an empty /proc in a mount namespace of its own): "state exit".
    std::string QueryWhereProcIsHidden() {
        int out[2];
        EXPECT_EQ(::pipe(out), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(out[0]);
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("none", "/proc", "tmpfs", 0, "size=4k") != 0)
                ::_exit(2);
            const SERVICE_STATUS status = Query();
            const std::string said =
                std::to_string(status.dwCurrentState) + " " + std::to_string(status.dwWin32ExitCode);
            if (::write(out[1], said.data(), said.size()) != static_cast<ssize_t>(said.size())) ::_exit(3);
            ::_exit(0);
        }
        ::close(out[1]);
        std::string said;
        char buffer[64];
        for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
            said.append(buffer, static_cast<std::size_t>(n));
        ::close(out[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        return said;
    }

    std::string dir_;
    OpenedFolder folder_;
};

}  // namespace

// Where /proc shows the process: the record's very process, of the record's account, alive.
TEST_F(ServiceLifeTest, AProcessOfAnotherAccountHoldingTheIdIsNeverTheService) {
    REQUIRE_OR_SKIP(::geteuid() == 0, "other accounts' processes are made by root only");
    const tessaro::test::AccountProcess other("nobody");
    Record(SERVICE_RUNNING, ServiceProcessOf(other.pid()));
    SERVICE_STATUS status = Query();
    EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
    EXPECT_EQ(status.dwWin32ExitCode, static_cast<std::uint32_t>(ERROR_PROCESS_ABORTED));
    // The same id, recorded with the start of the process that had it before.
    Record(SERVICE_RUNNING, {other.pid(), ServiceProcessOf(::getpid()).started});
    EXPECT_EQ(Query().dwCurrentState, SERVICE_STOPPED);
    // The service's own process runs.
    Record(SERVICE_RUNNING, ServiceProcessOf(::getpid()));
    EXPECT_EQ(Query().dwCurrentState, SERVICE_RUNNING);
}

// Where /proc hides every process, the id tells nothing: the life FIFO held for writing says
// the service lives, the end of its stream that it has gone; a reader of the FIFO (as the web
// server's group may be) makes nothing run. A folder without the FIFO goes by the lock.
TEST_F(ServiceLifeTest, WhereProcHidesTheProcessWhatOnlyTheServiceHoldsDecides) {
    REQUIRE_OR_SKIP(::geteuid() == 0, "a mount namespace of its own is made by root only");
    const tessaro::test::AccountProcess other("nobody");
    const std::string stopped = std::to_string(SERVICE_STOPPED) + " " + std::to_string(ERROR_PROCESS_ABORTED);
    const std::string running = std::to_string(SERVICE_RUNNING) + " 0";
    const std::string fifo = dir_ + "/alive";
    struct stat st {};
    ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    Record(SERVICE_RUNNING, ServiceProcessOf(other.pid()));
    EXPECT_EQ(QueryWhereProcIsHidden(), stopped);
    {
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        EXPECT_EQ(QueryWhereProcIsHidden(), stopped);
        // The service holds it for writing: running. (Opened for writing, the writer also reads.)
        const int holder = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
        ASSERT_GE(holder, 0);
        EXPECT_EQ(QueryWhereProcIsHidden(), running);
        ::close(holder);
        ::close(reader);
    }
    // Just launched, a process takes hold of its FIFO in its first moments: still starting.
    Record(SERVICE_START_PENDING, ServiceProcessOf(other.pid()));
    EXPECT_EQ(QueryWhereProcIsHidden(), std::to_string(SERVICE_START_PENDING) + " 0");

    // An earlier version's folder, without the FIFO: the lock.
    Record(SERVICE_RUNNING, ServiceProcessOf(other.pid()));
    ASSERT_EQ(::unlink(fifo.c_str()), 0);
    EXPECT_EQ(QueryWhereProcIsHidden(), stopped);
    const int lock = ::open((dir_ + "/lock").c_str(), O_RDWR);
    ASSERT_GE(lock, 0);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(lock, F_OFD_SETLK, &whole), 0);
    EXPECT_EQ(QueryWhereProcIsHidden(), running);
    ::close(lock);
}

// Killed, a service reads as ended unexpectedly; asked to stop and then gone, as stopped; what
// it recorded of its own stop stands. The next start hands the ended process to the service.
TEST_F(ServiceLifeTest, AServiceThatEndedUnaskedReadsAsEndedUnexpectedlyAndTheNextStartSaysSo) {
    const pid_t ended = EndedProcess();
    const struct {
        std::uint32_t recorded;
        std::uint32_t exitCode;
        std::uint32_t reported;
        bool told;
    } cases[] = {
        {SERVICE_RUNNING, 0, static_cast<std::uint32_t>(ERROR_PROCESS_ABORTED), true},
        {SERVICE_START_PENDING, 0, static_cast<std::uint32_t>(ERROR_PROCESS_ABORTED), true},
        {SERVICE_STOP_PENDING, 0, 0, false},
        {SERVICE_STOPPED, 0, 0, false},
        {SERVICE_STOPPED, 1066, 1066, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.recorded) + " " + std::to_string(c.exitCode));
        Record(c.recorded, {ended, 0}, c.exitCode);
        const SERVICE_STATUS status = Query();
        EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
        EXPECT_EQ(status.dwWin32ExitCode, c.reported);
        EXPECT_EQ(status.dwControlsAccepted, 0u);

        const std::string env = home() + "/started.env";
        std::filesystem::remove(env);
        SC_HANDLE manager = OpenSCManager(GENERIC_EXECUTE_ACCESS);
        SC_HANDLE service = OpenService(manager, "Life", GENERIC_EXECUTE_ACCESS);
        ASSERT_TRUE(StartService(service)) << ScmGetLastError();
        CloseServiceHandle(service);
        CloseServiceHandle(manager);
        std::string said;
        for (int i = 0; i < 1000 && said.find("TESSARO_SCM_SERVICE=") == std::string::npos; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            said = tessaro::test::ReadFileText(env);
        }
        ASSERT_NE(said.find("TESSARO_SCM_SERVICE=Life"), std::string::npos) << said;
        EXPECT_EQ(said.find("TESSARO_SCM_ENDED_UNEXPECTEDLY=" + std::to_string(ended) + "\n") != std::string::npos,
                  c.told)
            << said;
        TearDown();
    }
}

// A folder an earlier version built has no life FIFO: root's start makes it, as the table says.
TEST_F(ServiceLifeTest, RootsStartMakesTheLifeFifoAnEarlierFolderLacks) {
    REQUIRE_OR_SKIP(::geteuid() == 0, "root's own road");
    const std::string fifo = dir_ + "/alive";
    ASSERT_EQ(::unlink(fifo.c_str()), 0);
    const mode_t umask = ::umask(077);
    SC_HANDLE manager = OpenSCManager(GENERIC_EXECUTE_ACCESS);
    SC_HANDLE service = OpenService(manager, "Life", GENERIC_EXECUTE_ACCESS);
    EXPECT_TRUE(StartService(service)) << ScmGetLastError();
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    ::umask(umask);
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Stopped means ended: a service that recorded its stop still runs while any thread of its
// process does (its first thread may already have ended, a zombie, while the others, with the
// descriptors they share, are still ending), and reads STOP_PENDING until then.
TEST_F(ServiceLifeTest, AServiceThatRecordedItsStopIsStoppedOnlyOnceAllOfItsProcessHasEnded) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        pthread_t other;
        ::pthread_create(&other, nullptr, [](void*) -> void* { for (;;) ::pause(); }, nullptr);
        ::close(ready[1]);
        ::syscall(SYS_exit, 0);  // the first thread alone ends (no unwinding), the other goes on
    }
    ::close(ready[1]);
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 0);  // closed by the child
    ::close(ready[0]);
    ASSERT_TRUE(tessaro::test::WaitUntil([&] {
        std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
        std::string pid, name, state;
        return stat >> pid >> name >> state && state == "Z";
    }));
    Record(SERVICE_STOPPED, ServiceProcessOf(child));
    EXPECT_EQ(Query().dwCurrentState, SERVICE_STOP_PENDING);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(Query().dwCurrentState, SERVICE_STOPPED);
}
