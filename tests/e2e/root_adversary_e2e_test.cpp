// Root's administrative roads against a service account that attacks them. A runtime root is
// first left as an earlier version left it (everything the account's) with the traps of an
// attacker planted in it: links to a canary file and a canary folder of root's outside the
// root where root keeps its lock, its programs, its retired service folders and a service's
// files. Then, while a process running as the account keeps replacing every name it may
// change (links, renameat2 exchanges, .gone-* and .new-* links, swaps on every change inotify
// reports), root runs every road: tsengine -INSTALL (new and over an installed service),
// tsscm start, stop and remove, tsengine -REMOVE, tsexec -INSTALL and -REMOVE, scripts/install
// and scripts/serve. Afterwards the canaries keep their bytes, owner and mode, and every
// command either did its work or said why not.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "child_process.h"
#include "http_client.h"
#include "lighttpd_server.h"
#include "platform/service_account.h"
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
            for (const char* name : {"start.lock", "control", "status", "lock", "config"}) {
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

class RootAgainstItsServiceAccount : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_OR_SKIP(::geteuid() == 0, "root's roads are run by root only");
        REQUIRE_OR_SKIP(fs::exists("/usr/sbin/lighttpd"), "lighttpd is not installed");
        bool made = false;
        std::string why;
        ASSERT_TRUE(plat::EnsureSystemAccount(plat::kDefaultServiceAccount, TESSARO_DEFAULT_HOME, &made, &why)) << why;
        ASSERT_TRUE(plat::LookUpAccount(plat::kDefaultServiceAccount, account_));
        home_ = home.path() + "/root";
        file_ = outside.path() + "/canary";
        folder_ = outside.path() + "/canary-folder";
        tessaro::test::WriteFileText(file_, kCanaryText);
        ::chmod(file_.c_str(), 0600);
        fs::create_directories(folder_);
        tessaro::test::WriteFileText(folder_ + "/inside", kCanaryText);
        ::chmod(folder_.c_str(), 0700);
        // The traps, in a root as an earlier version left it: the account's.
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
        ::chmod(home.path().c_str(), 0755);
        fileBefore_ = Look(file_);
        folderBefore_ = Look(folder_);
        insideBefore_ = Look(folder_ + "/inside");
    }

    // Runs a road as root; it either did its work or said in words why not.
    void Road(const std::vector<std::string>& argv) {
        const std::string out = outside.path() + "/road-" + std::to_string(roads_++) + ".out";
        const int status = e2e::RunProgram(argv, {{"TESSARO_HOME", home_}}, out);
        const std::string said = ReadFileText(out);
        EXPECT_TRUE(status == 0 || said.find_first_not_of(" \n") != std::string::npos)
            << argv[0] << " " << (argv.size() > 1 ? argv[1] : "") << " failed without a word";
    }

    std::string Program(const char* name) const { return home_ + "/bin/" + name; }
    std::string Built(const char* name) const { return std::string(TESSARO_BINARY_DIR) + "/bin/" + name; }

    tessaro::test::TempFolder home{"tsadv"};
    tessaro::test::TempFolder outside{"tscanary"};
    plat::AccountIdentity account_;
    std::string home_, file_, folder_;
    Canary fileBefore_{}, folderBefore_{}, insideBefore_{};
    int roads_ = 0;
};

TEST_F(RootAgainstItsServiceAccount, EveryRoadLeavesTheCanariesAsTheyWere) {
    std::atomic<bool> stop{false};
    const pid_t attacker = ::fork();
    ASSERT_GE(attacker, 0);
    if (attacker == 0) {
        if (plat::BecomeAccount(account_) != 0) ::_exit(1);
        Attack(home_, file_, folder_, stop);
        ::_exit(0);
    }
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
    Road({std::string(TESSARO_SOURCE_DIR) + "/scripts/install", "--bin", bin});
    {
        const int port = e2e::FreeLoopbackPort();
        e2e::BackgroundProgram serve({std::string(TESSARO_SOURCE_DIR) + "/scripts/serve"},
                                     {{"TESSARO_HOME", home_}, {"TESSARO_BIN", bin}, {"PORT", std::to_string(port)}},
                                     outside.path() + "/serve.out");
        ASSERT_TRUE(e2e::WaitForPort(port, 30000, serve.pid())) << ReadFileText(outside.path() + "/serve.out");
        EXPECT_EQ(e2e::HttpGet(port, "/index.tsm").status, 200) << ReadFileText(outside.path() + "/serve.out");
        serve.Stop(20000);
    }
    Road({Program("tsscm"), "stop", kService, "--wait", "15"});
    ::kill(attacker, SIGKILL);
    int ws = 0;
    ::waitpid(attacker, &ws, 0);

    ExpectSame(fileBefore_, file_);
    ExpectSame(folderBefore_, folder_);
    ExpectSame(insideBefore_, folder_ + "/inside");
    // Root's entries are root's, and no link stands where root keeps them.
    for (const char* entry : {"", "bin", "scm", "odbc"}) {
        struct stat st {};
        ASSERT_EQ(::lstat((home_ + "/" + entry).c_str(), &st), 0) << entry;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << entry;
        EXPECT_EQ(st.st_uid, 0u) << entry;
    }
}

}  // namespace
