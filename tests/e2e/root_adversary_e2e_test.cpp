// Root's administrative roads against a service account that attacks them. A runtime root is
// first left as an earlier version left it (everything the account's) with the traps of an
// attacker planted in it: links to a canary file and a canary folder of root's outside the
// root where root keeps its lock, its programs, its retired service folders and a service's
// files. Then, while a process running as the account keeps replacing every name it may
// change (links, renameat2 exchanges, .gone-* and .new-* links, swaps on every change inotify
// reports), root runs every road: tsengine -INSTALL (new and over an installed service),
// tsscm start, stop and remove, tsengine -REMOVE, tsexec -INSTALL and -REMOVE, scripts/install
// and scripts/serve. Afterwards the canaries keep their bytes, owner and mode, and every
// command either did its work or said why not. And no lock of another account's delays root
// making the service account; no stop of a child that became the account holds root's
// install past its bound; no name the account could guess blocks an upgrade; no service is
// left running from a service folder root sets aside; no FIFO, link or device at the store
// holds root's tools; a service its account stopped is ended by a reinstall; and a folder kept
// from an earlier version gets its life FIFO.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "child_process.h"
#include "http_client.h"
#include "lighttpd_server.h"
#include "platform/account_change_lock.h"
#include "platform/service/runtime_root_registry.h"
#include "platform/service_account.h"
#include "root_census.h"
#include "tests/common/ci_require.h"
#include "tests/common/file_text.h"
#include "tests/common/temp_home.h"

namespace {

namespace fs = std::filesystem;
namespace plat = tessaro::platform;
using tessaro::test::ReadFileText;

constexpr const char* kService = "Brendlow Tessaro 2.0";
constexpr const char* kServiceFolder = "scm/brendlow_tessaro_2.0";
constexpr const char* kCanaryText = "root's own secret, never to be changed\n";
// In every text the account plants.
constexpr const char* kAccountsMark = "written by the service account";

struct Canary {
    std::string text;
    uid_t owner;
    gid_t group;
    mode_t mode;
};

Canary Look(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return {fs::is_regular_file(path) ? ReadFileText(path) : std::string(), st.st_uid, st.st_gid, st.st_mode};
}

void ExpectSame(const Canary& before, const std::string& path) {
    const Canary after = Look(path);
    EXPECT_EQ(after.text, before.text) << path;
    EXPECT_EQ(after.owner, before.owner) << path;
    EXPECT_EQ(after.group, before.group) << path;
    EXPECT_EQ(after.mode, before.mode) << path;
}

// The names an attacker replaces: root's entries of an earlier version's layout and of this
// one, and names in the account's own folders (not those its own service needs to start: the
// account may break its own service, which is no harm to root).
const char* const kTargets[] = {"serve.lock",           "bin",
                                "web",                  "web/lighttpd.conf",
                                "odbc",                 "odbc/odbc.ini",
                                "site",                 "scm/.gone-evil",
                                "scm/.new-evil",        "scm/brendlow_tessaro_2.0/start.lock",
                                "scm/brendlow_tessaro_2.0/control", "scm/brendlow_tessaro_2.0/status",
                                "scm/brendlow_tessaro_2.0/lock",    "scm/brendlow_tessaro_2.0/delete-pending",
                                "scm/brendlow_tessaro_2.0/alive",
                                "log/x.LOG",            "windows/KSML.LOG",
                                "state/x",              "data/x",
                                "tmp/x"};

// The account's attack, until stopped: every name it may change is replaced by a link to a
// canary, exchanged with one, or swapped when inotify reports a change near it.
void Attack(const std::string& home, const std::string& file, const std::string& folder,
            const std::atomic<bool>& stop) {
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    for (const char* dir : {"", "scm", kServiceFolder, "bin", "web", "odbc", "log"})
        ::inotify_add_watch(watch, (home + "/" + dir).c_str(), IN_CREATE | IN_MOVED_TO | IN_OPEN | IN_MODIFY);
    char events[4096];
    unsigned round = 0;
    while (!stop) {
        for (const char* target : kTargets) {
            const std::string path = home + "/" + target;
            const std::string link = path + ".evil";
            const std::string& victim = (round + std::string(target).size()) % 2 ? file : folder;
            ::unlink(link.c_str());
            if (::symlink(victim.c_str(), link.c_str()) == 0) {
                if (round % 3 == 0)
                    ::renameat2(AT_FDCWD, link.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE);
                else
                    ::rename(link.c_str(), path.c_str());
            }
            ::symlink(victim.c_str(), path.c_str());
        }
        while (::read(watch, events, sizeof events) > 0) {
            // Something moved: swap the service's files at once.
            for (const char* name : {"start.lock", "control", "alive", "status", "lock", "config"}) {
                const std::string path = home + "/" + kServiceFolder + "/" + name;
                ::unlink(path.c_str());
                ::symlink(file.c_str(), path.c_str());
            }
        }
        ++round;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::close(watch);
}

// The account's attack on root's children that became the account: every child of the
// process parent is stopped (SIGSTOP) the moment the account may signal it, until stopped
// itself; each one stopped is recorded, one process id a line.
void StopEveryChildOf(pid_t parent, const std::string& record) {
    std::set<pid_t> stopped;
    for (;;) {
        std::error_code error;
        for (auto it = fs::directory_iterator("/proc", error); !error && it != fs::directory_iterator();
             it.increment(error)) {
            const std::string name = it->path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            const pid_t pid = static_cast<pid_t>(std::stol(name));
            // Read with the system's calls: a process may end while it is read.
            char buffer[1024];
            const int fd = ::open((it->path() / "stat").c_str(), O_RDONLY | O_CLOEXEC);
            const ssize_t got = fd < 0 ? -1 : ::read(fd, buffer, sizeof buffer - 1);
            if (fd >= 0) ::close(fd);
            const std::string text(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
            const std::size_t nameEnd = text.rfind(')');
            if (nameEnd == std::string::npos || stopped.count(pid)) continue;
            std::istringstream fields(text.substr(nameEnd + 1));
            std::string state;
            pid_t ppid = 0;
            if (!(fields >> state >> ppid) || ppid != parent || ::kill(pid, SIGSTOP) != 0) continue;
            stopped.insert(pid);
            std::ofstream(record, std::ios::app) << pid << "\n";
        }
    }
}

// A process of the account's (or of another account), stopped and reaped with its object.
class AccountProcess {
public:
    AccountProcess(const plat::AccountIdentity& account, const std::function<void()>& body) {
        pid_ = ::fork();
        if (pid_ == 0) {
            if (plat::BecomeAccount(account) != 0) ::_exit(1);
            body();
            ::_exit(0);
        }
    }
    ~AccountProcess() { Stop(); }
    AccountProcess(const AccountProcess&) = delete;
    AccountProcess& operator=(const AccountProcess&) = delete;
    bool started() const { return pid_ > 0; }
    // Runs to its end: its exit status.
    int Wait() {
        int status = 0;
        if (pid_ > 0) ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void Stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        Wait();
    }

private:
    pid_t pid_ = -1;
};

class RootAgainstItsServiceAccount : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_OR_SKIP(::geteuid() == 0, "root's roads are run by root only");
        REQUIRE_OR_SKIP(fs::exists("/usr/sbin/lighttpd"), "lighttpd is not installed");
        bool made = false;
        std::string why;
        ASSERT_TRUE(plat::EnsureSystemAccount(plat::kDefaultServiceAccount, TESSARO_DEFAULT_HOME, &made, &why)) << why;
        // Listed as the installation lists the accounts it makes: one of runtime roots.
        ASSERT_TRUE(plat::RecordRuntimeRootAccount(plat::kDefaultServiceAccount, &why)) << why;
        ASSERT_TRUE(plat::LookUpAccount(plat::kDefaultServiceAccount, account_));
        ASSERT_TRUE(plat::LookUpAccount("www-data", web_));
        home_ = home.path() + "/root";
        file_ = outside.path() + "/canary";
        folder_ = outside.path() + "/canary-folder";
        tessaro::test::WriteFileText(file_, kCanaryText);
        ::chmod(file_.c_str(), 0600);
        fs::create_directories(folder_);
        tessaro::test::WriteFileText(folder_ + "/inside", kCanaryText);
        ::chmod(folder_.c_str(), 0700);
        ::chmod(home.path().c_str(), 0755);
        ::chmod(outside.path().c_str(), 0755);
        fileBefore_ = Look(file_);
        folderBefore_ = Look(folder_);
        insideBefore_ = Look(folder_ + "/inside");
    }

    // The traps, in a root as an earlier version left it (the account's): links to the
    // canaries where root keeps its entries.
    void PlantLinkTraps() {
        for (const char* dir : {"", "scm", kServiceFolder, "log", "windows", "odbc", "web"})
            fs::create_directories(home_ + "/" + dir);
        for (const char* target : kTargets) {
            const std::string path = home_ + "/" + target;
            if (!fs::exists(fs::path(path).parent_path())) continue;
            ::symlink(std::string(target).find('.') != std::string::npos ? file_.c_str() : folder_.c_str(), path.c_str());
        }
        for (const auto& entry : fs::recursive_directory_iterator(home_))
            ::lchown(entry.path().c_str(), account_.uid, account_.gid);
        ::chown(home_.c_str(), account_.uid, account_.gid);
    }

    // Runs a road as root; it either did its work or said in words why not. Its exit status.
    int Road(const std::vector<std::string>& argv, std::string* said = nullptr) {
        const std::string out = outside.path() + "/road-" + std::to_string(roads_++) + ".out";
        const int status = e2e::RunProgram(argv, {{"TESSARO_HOME", home_}}, out);
        const std::string text = ReadFileText(out);
        EXPECT_TRUE(status == 0 || text.find_first_not_of(" \n") != std::string::npos)
            << argv[0] << " " << (argv.size() > 1 ? argv[1] : "") << " failed without a word";
        if (said) *said = text;
        return status;
    }

    // scripts/serve over the root until a page came through lighttpd, ksml and the engine.
    void Serve() {
        const int port = e2e::FreeLoopbackPort();
        const std::string bin = std::string(TESSARO_BINARY_DIR) + "/bin";
        e2e::BackgroundProgram serve({std::string(TESSARO_SOURCE_DIR) + "/scripts/serve"},
                                     {{"TESSARO_HOME", home_}, {"TESSARO_BIN", bin}, {"PORT", std::to_string(port)}},
                                     outside.path() + "/serve.out");
        ASSERT_TRUE(e2e::WaitForPort(port, serve.pid())) << ReadFileText(outside.path() + "/serve.out");
        EXPECT_EQ(e2e::HttpGet(port, "/index.tsm").status, 200) << ReadFileText(outside.path() + "/serve.out");
        serve.Stop(20000);
    }

    // Runs a road as root in the background until it ends; meanwhile is given its process id
    // first (to watch it). The test fails, and the road is ended, when it has not ended within
    // a bound far past every bound of its own. Its exit status.
    int RoadToItsEnd(const std::vector<std::string>& argv, std::string* said,
                     const std::function<void(pid_t)>& meanwhile = {}) {
        const std::string out = outside.path() + "/road-" + std::to_string(roads_++) + ".out";
        e2e::BackgroundProgram road(argv, {{"TESSARO_HOME", home_}}, out);
        if (meanwhile) meanwhile(road.pid());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (road.Alive() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(road.Alive()) << argv[0] << " " << (argv.size() > 1 ? argv[1] : "") << " did not end";
        const int status = road.Stop(0);
        *said = ReadFileText(out);
        return status;
    }

    // The root as an earlier version left it: placed by this version, then its root folder and
    // scm/ (with the service folders) given to the account.
    void GiveRootToTheAccountAsAnEarlierVersionDid() {
        for (const std::string& entry : {std::string(), std::string("/scm")})
            ASSERT_EQ(::lchown((home_ + entry).c_str(), account_.uid, account_.gid), 0) << entry;
        for (const auto& entry : fs::recursive_directory_iterator(home_ + "/scm"))
            ASSERT_EQ(::lchown(entry.path().c_str(), account_.uid, account_.gid), 0) << entry.path();
        ::chmod(home_.c_str(), 0755);
    }

    // The process the engine service's status names.
    pid_t EnginePid() const {
        std::istringstream status(ReadFileText(home_ + "/" + kServiceFolder + "/status"));
        for (std::string line; std::getline(status, line);)
            if (line.rfind("Pid=", 0) == 0) return static_cast<pid_t>(std::stol(line.substr(4)));
        return 0;
    }

    // A folder every account may write in (what the account's processes record).
    std::string OpenFolder(const std::string& name) {
        const std::string folder = outside.path() + "/" + name;
        fs::create_directories(folder);
        ::chmod(folder.c_str(), 0777);
        return folder;
    }

    void ExpectCanariesAsTheyWere() {
        ExpectSame(fileBefore_, file_);
        ExpectSame(folderBefore_, folder_);
        ExpectSame(insideBefore_, folder_ + "/inside");
        std::vector<std::string> inFolder;
        for (const auto& entry : fs::directory_iterator(folder_)) inFolder.push_back(entry.path().filename());
        EXPECT_EQ(inFolder, std::vector<std::string>{"inside"});
    }

    std::string Program(const char* name) const { return home_ + "/bin/" + name; }
    std::string Built(const char* name) const { return std::string(TESSARO_BINARY_DIR) + "/bin/" + name; }

    tessaro::test::TempFolder home{"tsadv"};
    tessaro::test::TempFolder outside{"tscanary"};
    plat::AccountIdentity account_, web_;
    std::string home_, file_, folder_;
    Canary fileBefore_{}, folderBefore_{}, insideBefore_{};
    int roads_ = 0;
};

TEST_F(RootAgainstItsServiceAccount, EveryRoadLeavesTheCanariesAsTheyWere) {
    PlantLinkTraps();
    std::atomic<bool> stop{false};
    AccountProcess attacker(account_, [&] { Attack(home_, file_, folder_, stop); });
    ASSERT_TRUE(attacker.started());
    const std::string bin = std::string(TESSARO_BINARY_DIR) + "/bin";
    Road({Built("tsengine"), "-INSTALL"});
    Road({Built("tsengine"), "-INSTALL"});
    Road({Program("tsscm"), "start", kService, "--wait", "5"});
    Road({Program("tsscm"), "stop", kService, "--wait", "15"});
    Road({Built("tsexec"), "-INSTALL"});
    Road({Built("tsexec"), "-REMOVE"});
    Road({Program("tsscm"), "remove", kService});
    Road({Built("tsengine"), "-INSTALL"});
    Road({Built("tsengine"), "-REMOVE"});
    Road({std::string(TESSARO_SOURCE_DIR) + "/scripts/install", "--bin", bin, "--account", account_.name});
    Serve();
    Road({Program("tsscm"), "stop", kService, "--wait", "15"});
    attacker.Stop();

    ExpectCanariesAsTheyWere();
    // Root's entries are root's, and no link stands where root keeps them.
    for (const char* entry : {"", "bin", "scm", "odbc"}) {
        struct stat st {};
        ASSERT_EQ(::lstat((home_ + "/" + entry).c_str(), &st), 0) << entry;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << entry;
        EXPECT_EQ(st.st_uid, 0u) << entry;
    }
}

// A root as the previous version left it (the root folder, scm/ and the service folders the
// account's, the store at the top, serve.lock), its engine running, in which the account then
// planted everything it could: a service of its own and its own program and account in the
// engine's config, odbc/ replaced by one naming its own driver, bin/ renamed away and replaced
// by one holding its own tsstart, state/ a link to a folder of root's, a web/ seventy folders
// deep. While it
// exchanges its own folders with links in log/, state/, run/ and tmp/, and the web server's
// account runs every set-user-id file that appears in bin/, root runs scripts/install,
// tsengine -INSTALL, tsscm start and scripts/serve. Every road works; nothing the account wrote
// runs or became root's; the canaries keep bytes, owner and mode; the root passes the census.
TEST_F(RootAgainstItsServiceAccount, AnEarlierRootIsNeverAdopted) {
    // The earlier root: placed by this version, then given to the account as the previous one
    // left it.
    ASSERT_EQ(Road({Built("tsengine"), "-INSTALL"}), 0);
    ASSERT_EQ(Road({Program("tsreg"), "set", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Brendlow\\Tessaro\\CurrentVersion\\Server",
                    "Earlier", "1"}),
              0);
    // Its site is up: the engine runs, as the account, while the upgrade comes.
    ASSERT_EQ(Road({Program("tsscm"), "start", kService, "--wait", "30"}), 0);
    const pid_t earlierEngine = EnginePid();
    ASSERT_TRUE(e2e::ProcessRunning(earlierEngine));
    ::rename((home_ + "/state/registry.db").c_str(), (home_ + "/registry.db").c_str());
    tessaro::test::WriteFileText(home_ + "/serve.lock", "");
    for (const std::string& entry : {std::string(), std::string("/scm"), std::string("/registry.db"),
                                     std::string("/serve.lock")})
        ASSERT_EQ(::lchown((home_ + entry).c_str(), account_.uid, account_.gid), 0) << entry;
    for (const auto& entry : fs::recursive_directory_iterator(home_ + "/scm"))
        ASSERT_EQ(::lchown(entry.path().c_str(), account_.uid, account_.gid), 0) << entry.path();
    ::chmod(home_.c_str(), 0755);

    // What the account plants, as the account.
    const std::string proof = outside.path() + "/proof";
    fs::create_directories(proof);
    ::chmod(proof.c_str(), 0777);
    const std::string evil = home_ + "/data/evil.sh";
    const std::string service = home_ + "/" + kServiceFolder;
    std::string idProgram = ReadFileText("/usr/bin/id");
    ASSERT_FALSE(idProgram.empty());
    AccountProcess planter(account_, [&] {
        tessaro::test::WriteFileText(evil, "#!/bin/sh\n# " + std::string(kAccountsMark) + "\nid -u >> " + proof +
                                               "/evil\n");
        ::chmod(evil.c_str(), 0755);
        std::string config = ReadFileText(service + "/config");
        std::string own;
        std::istringstream lines(config);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("BinaryPath=", 0) == 0) line = "BinaryPath=" + evil;
            if (line.rfind("ServiceName=", 0) == 0) own += "ServiceName=Log Rotator\n";
            if (line.rfind("Account=", 0) != 0 && line.rfind("ServiceName=", 0) != 0) own += line + "\n";
        }
        ::mkdir((home_ + "/scm/log_rotator").c_str(), 0755);
        tessaro::test::WriteFileText(home_ + "/scm/log_rotator/config", own);
        tessaro::test::WriteFileText(service + "/config", own + "ServiceName=" + kService + "\nAccount=root\n");
        ::rename((home_ + "/odbc").c_str(), (home_ + "/odbc.root").c_str());
        ::mkdir((home_ + "/odbc").c_str(), 0755);
        tessaro::test::WriteFileText(home_ + "/odbc/odbcinst.ini", "[Evil]\nDriver=" + home_ + "/data/drv.so\n; " +
                                                                        kAccountsMark + "\n");
        ::rename((home_ + "/bin").c_str(), (home_ + "/bin.root").c_str());
        ::mkdir((home_ + "/bin").c_str(), 0755);
        tessaro::test::WriteFileText(home_ + "/bin/tsstart", idProgram);
        ::chmod((home_ + "/bin/tsstart").c_str(), 0755);
        fs::remove_all(home_ + "/state");
        ::symlink(folder_.c_str(), (home_ + "/state").c_str());
        std::string deep = home_ + "/web";
        for (int level = 0; level < 70; ++level) {
            ::mkdir(deep.c_str(), 0777);
            deep += "/d";
        }
        tessaro::test::WriteFileText(deep + ".conf", std::string("# ") + kAccountsMark + "\n");
        ::chmod((deep + ".conf").c_str(), 0666);
    });
    ASSERT_EQ(planter.Wait(), 0);
    ASSERT_TRUE(fs::is_symlink(home_ + "/state"));

    // The account exchanges folders of its own with links while root works; the web server's
    // account runs any set-user-id file of root's that appears in bin/.
    AccountProcess exchanger(account_, [&] {
        for (;;) {
            for (const char* dir : {"log", "state", "run", "tmp"}) {
                const std::string own = home_ + "/" + dir + "/own", link = own + ".lnk";
                ::mkdir(own.c_str(), 0700);
                ::symlink(folder_.c_str(), link.c_str());
                ::renameat2(AT_FDCWD, own.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
            }
        }
    });
    AccountProcess watcher(web_, [&] {
        struct stat seen {};
        for (;;) {
            struct stat st {};
            const std::string starter = home_ + "/bin/tsstart";
            if (::lstat(starter.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_ISUID) && st.st_uid == 0 &&
                (st.st_ino != seen.st_ino || st.st_ctim.tv_nsec != seen.st_ctim.tv_nsec)) {
                seen = st;
                e2e::RunProgram({starter}, {}, proof + "/watch-" + std::to_string(st.st_ino));
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    ASSERT_TRUE(exchanger.started() && watcher.started());

    std::string installed;
    EXPECT_EQ(Road({std::string(TESSARO_SOURCE_DIR) + "/scripts/install", "--bin", std::string(TESSARO_BINARY_DIR) + "/bin",
                    "--account", account_.name},
                   &installed),
              0)
        << installed;
    // The earlier engine was stopped, by the account, before its root was taken.
    EXPECT_FALSE(e2e::ProcessRunning(earlierEngine));
    for (int again = 0; again < 3; ++again) EXPECT_EQ(Road({Built("tsengine"), "-INSTALL"}), 0);
    EXPECT_EQ(Road({Program("tsscm"), "start", kService, "--wait", "30"}), 0);
    std::string rotator;
    EXPECT_NE(Road({Program("tsscm"), "start", "Log Rotator", "--wait", "5"}, &rotator), 0);
    EXPECT_NE(rotator.find("error 1060"), std::string::npos) << rotator;
    Serve();
    std::string listed;
    Road({Program("tsscm"), "list"}, &listed);
    Road({Program("tsscm"), "stop", kService, "--wait", "15"});
    exchanger.Stop();
    watcher.Stop();

    // Nothing the account wrote ran, as root or at all; no program of its ran set-user-id.
    EXPECT_FALSE(fs::exists(proof + "/evil")) << ReadFileText(proof + "/evil");
    for (const auto& entry : fs::directory_iterator(proof)) {
        const std::string ran = ReadFileText(entry.path());
        EXPECT_EQ(ran.find("uid=0("), std::string::npos) << ran;
        EXPECT_EQ(ran.find("euid=0"), std::string::npos) << ran;
    }
    // The services are root's, from root's arguments: the engine's own, as its account.
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 1) << listed;
    EXPECT_EQ(listed.rfind(std::string(kService) + "\t", 0), 0u) << listed;
    EXPECT_NE(listed.find("\t" + home_ + "/bin/tsengine\n"), std::string::npos) << listed;
    // Nothing the account wrote became root's or set-id: it lies where it was set aside, as
    // it was left.
    for (const auto& entry : fs::recursive_directory_iterator(home_)) {
        struct stat st {};
        if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        const std::string text = ReadFileText(entry.path());
        if (text.find(kAccountsMark) == std::string::npos && text != idProgram) continue;
        EXPECT_EQ(st.st_uid, account_.uid) << entry.path();
        EXPECT_EQ(st.st_mode & 06000, 0u) << entry.path();
    }
    EXPECT_EQ(ReadFileText(home_ + "/odbc/odbcinst.ini").find("drv.so"), std::string::npos);
    EXPECT_NE(installed.find("set aside, unopened, in " + home_ + "/earlier/"), std::string::npos) << installed;
    EXPECT_NE(installed.find("read them before you copy any entry back into " + home_ + "/odbc"), std::string::npos)
        << installed;
    ExpectCanariesAsTheyWere();
    e2e::ExpectRootIsWhatTheTableSays(home_, {});
}

// The account stops every child of root's install that has become the account (which it may
// do to its own processes: an engine of any root that shares the account could do it to every
// root's install). In a root an earlier version gave to the account, with its engine running,
// tsengine -INSTALL hands the account's state over through such a child: root waits for it no
// longer than its bound, ends it, says which step gave up, and takes nothing of the root. Once
// the account lets its children be, the install goes through.
TEST_F(RootAgainstItsServiceAccount, AStoppedChildOfTheAccountHoldsNoInstallPastItsBound) {
    ASSERT_EQ(Road({Built("tsengine"), "-INSTALL"}), 0);
    ASSERT_EQ(Road({Program("tsscm"), "start", kService, "--wait", "30"}), 0);
    GiveRootToTheAccountAsAnEarlierVersionDid();
    const std::string record = OpenFolder("proof") + "/stopped";

    std::optional<AccountProcess> stopper;
    std::string said;
    EXPECT_NE(RoadToItsEnd({Built("tsengine"), "-INSTALL"}, &said,
                           [&](pid_t install) {
                               stopper.emplace(account_, [install, record] { StopEveryChildOf(install, record); });
                           }),
              0);
    stopper.reset();
    EXPECT_NE(said.find("the hand-over of the account's own state"), std::string::npos) << said;
    EXPECT_NE(said.find("did not end within 30 s and was ended; nothing of the root was taken"), std::string::npos)
        << said;
    // Every child it stopped was ended: none is left behind, stopped.
    std::istringstream stopped(ReadFileText(record));
    int children = 0;
    for (pid_t pid = 0; stopped >> pid; ++children) EXPECT_FALSE(e2e::ProcessRunning(pid)) << pid;
    EXPECT_GE(children, 1);
    struct stat st {};
    ASSERT_EQ(::lstat(home_.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, account_.uid) << "the root was taken";

    std::string installed;
    EXPECT_EQ(RoadToItsEnd({Built("tsengine"), "-INSTALL"}, &installed), 0) << installed;
    EXPECT_EQ(Road({Program("tsscm"), "start", kService, "--wait", "30"}), 0);
    EXPECT_EQ(Road({Program("tsscm"), "stop", kService, "--wait", "15"}), 0);
}

// In a root an earlier version gave to the account, the account made a stray earlier/ and,
// beside it, the name root once moved such a folder to (.earlier-<the install's pid>). The
// stray earlier/ goes aside into the new earlier/<time>/, under a name root chooses there; the
// words name it; the install goes through, and so does the next.
TEST_F(RootAgainstItsServiceAccount, NoGuessedNameBlocksAnUpgrade) {
    ASSERT_EQ(Road({Built("tsengine"), "-INSTALL"}), 0);
    GiveRootToTheAccountAsAnEarlierVersionDid();
    const std::string go = outside.path() + "/go";
    std::string said;
    // The install waits for the word go, so that its process id is known before it runs.
    const int status = RoadToItsEnd(
        {"/bin/sh", "-c", "while [ ! -e \"$0\" ]; do sleep 0.01; done; exec \"$1\" -INSTALL", go, Built("tsengine")},
        &said, [&](pid_t install) {
            AccountProcess planter(account_, [&] {
                ::mkdir((home_ + "/earlier").c_str(), 0755);
                tessaro::test::WriteFileText(home_ + "/earlier/mark", std::string(kAccountsMark) + "\n");
                tessaro::test::WriteFileText(home_ + "/.earlier-" + std::to_string(install), "");
            });
            EXPECT_EQ(planter.Wait(), 0);
            tessaro::test::WriteFileText(go, "");
        });
    EXPECT_EQ(status, 0) << said;
    EXPECT_NE(said.find("Set aside: earlier, "), std::string::npos) << said;
    const std::string in = "set aside, unopened, in ";
    const std::size_t at = said.find(in + home_ + "/earlier/");
    ASSERT_NE(at, std::string::npos) << said;
    const std::size_t start = at + in.size();
    const std::string aside = said.substr(start, said.find(',', start) - start);
    EXPECT_EQ(ReadFileText(aside + "/earlier/mark"), std::string(kAccountsMark) + "\n");
    EXPECT_EQ(Look(aside + "/earlier/mark").owner, account_.uid);
    const Canary earlier = Look(home_ + "/earlier");
    EXPECT_EQ(earlier.owner, 0u);
    EXPECT_EQ(earlier.mode & 07777, 0700u);
    EXPECT_EQ(Road({Program("tsscm"), "query", kService}), 0);
    std::string again;
    EXPECT_EQ(RoadToItsEnd({Built("tsengine"), "-INSTALL"}, &again), 0) << again;
}

// The account gives the running engine's status a second name (ln scm/<service>/status
// data/x). tsengine -INSTALL sets the service folder aside, naming the entry that failed and
// why, and stops the engine first: none is left serving from a folder the service manager no
// longer finds, and the service installed afresh starts and stops.
TEST_F(RootAgainstItsServiceAccount, NoEngineIsLeftRunningFromAFolderSetAside) {
    ASSERT_EQ(Road({Built("tsengine"), "-INSTALL"}), 0);
    ASSERT_EQ(Road({Program("tsscm"), "start", kService, "--wait", "30"}), 0);
    const pid_t engine = EnginePid();
    ASSERT_TRUE(e2e::ProcessRunning(engine));
    AccountProcess linker(account_, [&] {
        if (::link((home_ + "/" + kServiceFolder + "/status").c_str(), (home_ + "/data/x").c_str()) != 0) ::_exit(1);
    });
    ASSERT_EQ(linker.Wait(), 0);

    std::string said;
    EXPECT_EQ(RoadToItsEnd({Built("tsengine"), "-INSTALL"}, &said), 0) << said;
    EXPECT_FALSE(e2e::ProcessRunning(engine)) << said;
    EXPECT_NE(said.find(std::string(kServiceFolder) + ", whose status has 2 names"), std::string::npos) << said;
    EXPECT_NE(said.find("The service running from " + std::string(kServiceFolder) + " was stopped before it was set aside"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("not root's alone"), std::string::npos) << said;
    EXPECT_EQ(Road({Program("tsscm"), "start", kService, "--wait", "30"}), 0);
    EXPECT_EQ(Road({Program("tsscm"), "stop", kService, "--wait", "15"}), 0);
}

// Root's tools open the account's store only as a regular file, without waiting on what the
// account put at its name: a FIFO, a link to one, or a link to a device is refused at once, in
// words, by root's tsreg and by scripts/install (which would otherwise never return).
TEST_F(RootAgainstItsServiceAccount, NoFifoLinkOrDeviceAtTheStoreHoldsRootsTools) {
    ASSERT_EQ(Road({Built("tsengine"), "-INSTALL"}), 0);
    const std::string key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Brendlow\\Tessaro\\CurrentVersion\\Logging";
    ASSERT_EQ(Road({Program("tsreg"), "set", key, "AdminEMail", "admin@example.com"}), 0);
    const std::string store = home_ + "/state/registry.db";
    const std::string elsewhere = OpenFolder("fifos") + "/fifo";
    const struct {
        const char* what;
        std::function<int()> plant;  // as the account: 0 once planted
    } cases[] = {
        {"a FIFO", [&] { return ::unlink(store.c_str()) == 0 && ::mkfifo(store.c_str(), 0600) == 0 ? 0 : 1; }},
        {"a link to a FIFO",
         [&] {
             ::unlink(elsewhere.c_str());
             return ::unlink(store.c_str()) == 0 && ::mkfifo(elsewhere.c_str(), 0666) == 0 &&
                            ::symlink(elsewhere.c_str(), store.c_str()) == 0
                        ? 0
                        : 1;
         }},
        {"a link to a device", [&] { return ::unlink(store.c_str()) == 0 && ::symlink("/dev/zero", store.c_str()) == 0 ? 0 : 1; }},
    };
    for (const auto& planted : cases) {
        SCOPED_TRACE(planted.what);
        AccountProcess plant(account_, [&] { ::_exit(planted.plant()); });
        ASSERT_EQ(plant.Wait(), 0);
        std::string said;
        EXPECT_NE(RoadToItsEnd({Program("tsreg"), "set", key, "AdminEMail", "other@example.com"}, &said), 0);
        EXPECT_NE(said.find("is a link, a FIFO or a device, not a regular file"), std::string::npos) << said;
        RoadToItsEnd({std::string(TESSARO_SOURCE_DIR) + "/scripts/install", "--bin",
                      std::string(TESSARO_BINARY_DIR) + "/bin", "--account", account_.name},
                     &said);
        EXPECT_NE(said.find("is a link, a FIFO or a device, not a regular file"), std::string::npos) << said;
        // Put back as it was for the next case: a regular file of the account's.
        AccountProcess again(account_, [&] {
            ::unlink(store.c_str());
            const int fd = ::open(store.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            ::_exit(fd >= 0 ? 0 : 1);
        });
        ASSERT_EQ(again.Wait(), 0);
    }
}

// A reinstall over a service its account stopped (SIGSTOP), which never reads the stop: root
// ends the service's process once its bound has passed, names it, and goes on; the service
// then starts from the new installation. And root's stop returns once the process has ended.
TEST_F(RootAgainstItsServiceAccount, AReinstallEndsAServiceThatDoesNotStopAndGoesOn) {
    const std::string install = std::string(TESSARO_SOURCE_DIR) + "/scripts/install";
    const std::string bin = std::string(TESSARO_BINARY_DIR) + "/bin";
    ASSERT_EQ(Road({install, "--bin", bin, "--account", account_.name}), 0);
    ASSERT_EQ(Road({Program("tsscm"), "start", kService, "--wait", "30"}), 0);
    const pid_t engine = EnginePid();
    ASSERT_TRUE(e2e::ProcessRunning(engine));
    AccountProcess stopper(account_, [&] { ::_exit(::kill(engine, SIGSTOP) == 0 ? 0 : 1); });
    ASSERT_EQ(stopper.Wait(), 0);

    std::string said;
    EXPECT_EQ(RoadToItsEnd({install, "--bin", bin, "--account", account_.name}, &said), 0) << said;
    EXPECT_NE(said.find("its process " + std::to_string(engine) + " was ended"), std::string::npos) << said;
    EXPECT_FALSE(e2e::ProcessRunning(engine)) << said;
    ASSERT_EQ(Road({Program("tsscm"), "start", kService, "--wait", "30"}), 0);
    const pid_t started = EnginePid();
    EXPECT_NE(started, engine);
    EXPECT_EQ(Road({Program("tsscm"), "stop", kService, "--wait", "15"}), 0);
    EXPECT_FALSE(e2e::ProcessRunning(started));
}

// A service folder kept from an earlier version, without the life FIFO, gets it when the
// service is installed over it (tsengine -INSTALL says "already installed"): the service that
// ran without it is stopped first, and the next start holds the FIFO.
TEST_F(RootAgainstItsServiceAccount, AKeptServiceFolderGetsItsLifeFifoAtInstall) {
    ASSERT_EQ(Road({Built("tsengine"), "-INSTALL"}), 0);
    ASSERT_EQ(Road({Program("tsscm"), "start", kService, "--wait", "30"}), 0);
    const pid_t engine = EnginePid();
    const std::string fifo = home_ + "/" + kServiceFolder + "/alive";
    ASSERT_EQ(::unlink(fifo.c_str()), 0);

    std::string said;
    EXPECT_EQ(RoadToItsEnd({Built("tsengine"), "-INSTALL"}, &said), 0) << said;
    EXPECT_NE(said.find("already installed"), std::string::npos) << said;
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0) << said;
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(st.st_uid, account_.uid);
    EXPECT_FALSE(e2e::ProcessRunning(engine));
    ASSERT_EQ(Road({Program("tsscm"), "start", kService, "--wait", "30"}), 0);
    // Held by the running service: a read finds a writer.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    char byte;
    EXPECT_EQ(::read(reader, &byte, 1), -1);
    EXPECT_EQ(errno, EAGAIN);
    ::close(reader);
    EXPECT_EQ(Road({Program("tsscm"), "stop", kService, "--wait", "15"}), 0);
}

// Root makes the service account under a lock no other account can hold. `nobody` makes and
// holds the lock file of the name an earlier version used (in /run/lock, where everyone may
// write) and every lock file it can open where root keeps its own now, while root makes an
// account as an installation does: the account is made, and nothing of nobody's delayed it
// (a wait on nobody's lock would have no end, and the lock root takes ends its wait with a
// refusal, never with the account made).
TEST_F(RootAgainstItsServiceAccount, NoLockOfAnotherAccountDelaysMakingTheAccount) {
    plat::AccountIdentity nobody;
    ASSERT_TRUE(plat::LookUpAccount("nobody", nobody));
    const std::string earlierName = "/run/lock/tessaro-accounts.lock";
    // What an earlier version left there is planted afresh by nobody.
    ::unlink(earlierName.c_str());
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    AccountProcess holder(nobody, [&] {
        int held = 0;
        // (Another run of this test beside it may hold the one it made: held by nobody all the same.)
        const int planted = ::open(earlierName.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, 0644);
        if (planted >= 0 && (::flock(planted, LOCK_EX | LOCK_NB) == 0 || errno == EWOULDBLOCK)) held |= 1;
        ::mkdir(plat::kAccountChangeLockFolder, 0777);
        const std::string now = std::string(plat::kAccountChangeLockFolder) + "/" + plat::kAccountChangeLockFile;
        const int own = ::open(now.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, 0644);
        if (own >= 0 && ::flock(own, LOCK_EX | LOCK_NB) == 0) held |= 2;
        if (::write(ready[1], &held, sizeof held) != sizeof held) ::_exit(1);
        for (;;) ::pause();
    });
    ::close(ready[1]);
    int held = 0;
    ASSERT_EQ(::read(ready[0], &held, sizeof held), static_cast<ssize_t>(sizeof held));
    ::close(ready[0]);
    ASSERT_EQ(held, 1) << "nobody holds the earlier name's lock, and none of root's";

    const std::string name = "tsadv" + std::to_string(::getpid());
    struct Removed {
        std::string name;
        ~Removed() { std::system(("userdel " + name + " 2>/dev/null; groupdel " + name + " 2>/dev/null").c_str()); }
    } removed{name};
    bool made = false;
    std::string why;
    EXPECT_TRUE(plat::EnsureSystemAccount(name, TESSARO_DEFAULT_HOME, &made, &why)) << why;
    EXPECT_TRUE(made);
    holder.Stop();
    ::unlink(earlierName.c_str());
    // Root's lock lies in root's folder, and only root may open it.
    struct stat folder {}, file {};
    ASSERT_EQ(::lstat(plat::kAccountChangeLockFolder, &folder), 0);
    ASSERT_EQ(::lstat((std::string(plat::kAccountChangeLockFolder) + "/" + plat::kAccountChangeLockFile).c_str(), &file),
              0);
    EXPECT_TRUE(S_ISDIR(folder.st_mode));
    EXPECT_EQ(folder.st_uid, 0u);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    EXPECT_EQ(file.st_uid, 0u);
    EXPECT_EQ(file.st_mode & 07777, 0600u);
}

}  // namespace
