// The service accounts: finding them, making the system's own one, giving a runtime root to it,
// installing the programs into the root, and a service started by anyone running as the
// account it was installed for. The tests that change owners or become another account need
// root (as CI runs them); they check what they did through the file system and /proc, which
// share no code with the layer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "platform/account_change_lock.h"
#include "platform/service/program_install.h"
#include "platform/service/runtime_root_account.h"
#include "platform/service/runtime_root_owner.h"
#include "platform/service/runtime_root_placement.h"
#include "platform/service/runtime_root_registry.h"
#include "platform/service_account.h"
#include "platform/service/service_control.h"
#include "platform/service/service_manager.h"
#include "platform/system_calls.h"
#include "platform/win32_error.h"
#include "tests/common/ci_require.h"
#include "tests/common/file_text.h"
#include "tests/common/temp_home.h"
#include "tests/common/wait_until.h"

using namespace tessaro::platform;
namespace fs = std::filesystem;

namespace {

struct stat StatOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// Runs body in a child process (which may give up root) and returns its exit status.
int InChild(const std::function<int()>& body) {
    pid_t pid = ::fork();
    if (pid == 0) _exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Waits until the file holds something; its text.
std::string WaitForText(const std::string& path) {
    std::string text;
    tessaro::test::WaitUntil([&] { return !(text = tessaro::test::ReadFileText(path)).empty(); },
                             tessaro::test::kGenerousWait, std::chrono::milliseconds(20));
    return text;
}

// Plays the account that swaps a name of its own folder for a second name of root's file the
// moment root has looked at it.
std::string g_swapName;
std::string g_swapIn;
int SwappingLook(int folder, const char* name, struct stat* st, int flags) {
    const int result = SystemCalls().fstatat.Real()(folder, name, st, flags);
    if (!g_swapName.empty() && g_swapName == name) {
        ::renameat(AT_FDCWD, g_swapIn.c_str(), folder, name);
        g_swapName.clear();
    }
    return result;
}

class ServiceAccountAsRoot : public TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        REQUIRE_OR_SKIP(::geteuid() == 0, "owners are changed and accounts taken on by root only");
        std::string why;
        ASSERT_TRUE(EnsureSystemAccount(kDefaultServiceAccount, TESSARO_DEFAULT_HOME, nullptr, &why)) << why;
        // Listed as an installation lists what it makes: an account of runtime roots, which
        // the other tests' installations take.
        ASSERT_TRUE(RecordRuntimeRootAccount(kDefaultServiceAccount, &why)) << why;
        ASSERT_TRUE(LookUpAccount(kDefaultServiceAccount, account_));
        ASSERT_TRUE(LookUpGroup(kDefaultWebGroup, web_));
    }

    AccountIdentity account_;
    gid_t web_ = 0;
};

}  // namespace

TEST(ServiceAccounts, AreFoundInTheSystemsFiles) {
    AccountIdentity root;
    ASSERT_TRUE(LookUpAccountById(0, root));
    EXPECT_EQ(root.name, "root");
    EXPECT_EQ(root.gid, 0u);
    EXPECT_EQ(AccountName(0), "root");
    long error = 0;
    AccountIdentity none;
    EXPECT_FALSE(LookUpAccount("no-such-account-here", none, &error));
    EXPECT_EQ(error, ERROR_NONE_MAPPED);
    EXPECT_FALSE(LookUpAccount("", none));
    gid_t group = 0;
    EXPECT_FALSE(LookUpGroup("no-such-group-here", group, &error));
    EXPECT_EQ(error, ERROR_NONE_MAPPED);
    EXPECT_EQ(AccountName(4000000000u), "uid 4000000000");
}

// The words group what was set aside by why it went, name every entry of a short list and
// count the rest of a long one (an account could have made thousands of names in a root
// folder it owned), and say which services were stopped first.
TEST(RootPlacementWords, GroupEntriesByWhyAndCountALongList) {
    RootPlacement placement;
    placement.asideFolder = "earlier/20260101-000000";
    for (int i = 0; i < 25; ++i) {
        placement.setAside.push_back(".earlier-" + std::to_string(i));
        placement.reasons[placement.setAside.back()] = "which could be changed by another account than root";
    }
    placement.setAside.push_back("scm/svc");
    placement.reasons["scm/svc"] = "whose status has 2 names";
    placement.stopped.push_back("scm/svc");
    const std::string words = DescribeRootPlacement("/srv/r", placement);
    EXPECT_NE(words.find("in /srv/r/earlier/20260101-000000, which only root may read"), std::string::npos) << words;
    EXPECT_NE(words.find("Set aside: .earlier-0, .earlier-1, "), std::string::npos) << words;
    EXPECT_NE(words.find(".earlier-19 and 5 more, which could be changed by another account than root; scm/svc, whose "
                         "status has 2 names."),
              std::string::npos)
        << words;
    EXPECT_EQ(words.find(".earlier-20"), std::string::npos) << words;
    EXPECT_NE(words.find("The service running from scm/svc was stopped before it was set aside."), std::string::npos)
        << words;
    EXPECT_NE(words.find("install each again"), std::string::npos) << words;
}

// The account an installation takes for a root: without a name, the one root recorded for it
// (the owner of the state/ of a root folder of root's, or of an earlier version's root folder
// where only root could have made it), never one an account could have chosen by making the
// folder itself; and only an account of runtime roots, unless the root is already its.
TEST_F(ServiceAccountAsRoot, AnInstallationTakesTheAccountRootRecordedForTheRoot) {
    AccountIdentity web;
    REQUIRE_OR_SKIP(LookUpAccount("www-data", web), "there is no www-data account");
    const std::string base = home() + "/roots";
    ASSERT_EQ(::mkdir(base.c_str(), 0755), 0);
    auto folder = [&](const std::string& name, mode_t mode, uid_t owner) {
        const std::string path = base + "/" + name;
        EXPECT_EQ(::mkdir(path.c_str(), mode), 0) << path;
        EXPECT_EQ(::chown(path.c_str(), owner, owner == 0 ? 0 : account_.gid), 0);
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
        return path;
    };
    folder("placed", 0711, 0);
    folder("placed/state", 0700, account_.uid);
    folder("gone", 0711, 0);
    folder("gone/state", 0700, 3999999);
    folder("earlier", 0755, account_.uid);
    folder("sticky", 01777, 0);
    folder("sticky/made", 0755, account_.uid);
    folder("web", 0711, 0);
    folder("web/state", 0700, web.uid);
    struct Case {
        const char* root;
        const char* named;
        bool taken;
        RootAccountChoice::How how;
        std::string name, said;
    } const cases[] = {
        {"fresh", "", true, RootAccountChoice::Default, kDefaultServiceAccount, ""},
        {"placed", "", true, RootAccountChoice::Kept, kDefaultServiceAccount, ""},
        {"earlier", "", true, RootAccountChoice::Kept, kDefaultServiceAccount, ""},
        {"sticky/made", "", true, RootAccountChoice::Default, kDefaultServiceAccount, ""},
        {"gone", "", false, {}, "", "uid 3999999, which no account has now: name the account its services run as with -ACCOUNT NAME"},
        {"gone", kDefaultServiceAccount, true, RootAccountChoice::Named, kDefaultServiceAccount, ""},
        {"fresh", "www-data", false, {}, "", "the account 'www-data' exists and serves no runtime root"},
        {"placed", "nobody", false, {}, "", "the account 'nobody' exists and serves no runtime root"},
        {"placed", "root", false, {}, "", "never installed to run as root"},
        {"web", "", true, RootAccountChoice::Kept, "www-data", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.root) + " named '" + c.named + "'");
        RootAccountChoice choice;
        std::string why;
        EXPECT_EQ(ChooseRootAccount(base + "/" + c.root, c.named, &choice, &why), c.taken) << why;
        if (!c.taken) {
            EXPECT_THAT(why, ::testing::HasSubstr(c.said));
            EXPECT_THAT(why, ::testing::HasSubstr("-ACCOUNT NAME"));
            continue;
        }
        EXPECT_EQ(choice.how, c.how);
        EXPECT_EQ(choice.name, c.name);
    }
}

// Made once whoever asks first; every caller, at once or later, finds it.
TEST_F(ServiceAccountAsRoot, TheSystemAccountIsMadeOnceWithoutALoginShell) {
    std::vector<std::thread> callers;
    std::vector<int> ok(4, 0);
    for (int i = 0; i < 4; ++i)
        callers.emplace_back([&ok, i] {
            bool created = true;
            ok[i] = EnsureSystemAccount(kDefaultServiceAccount, TESSARO_DEFAULT_HOME, &created, nullptr) && !created;
        });
    for (std::thread& caller : callers) caller.join();
    for (int done : ok) EXPECT_EQ(done, 1);
    EXPECT_NE(account_.uid, 0u);
    std::ifstream passwd("/etc/passwd");
    bool found = false;
    for (std::string line; std::getline(passwd, line);) {
        if (line.rfind(std::string(kDefaultServiceAccount) + ":", 0) != 0) continue;
        found = true;
        const std::string shell = line.substr(line.rfind(':') + 1);
        EXPECT_TRUE(shell == "/usr/sbin/nologin" || shell == "/sbin/nologin" || shell == "/bin/false") << line;
    }
    EXPECT_TRUE(found);
}

// Installations at once on a machine without the account: one makes it, the others find it,
// and the password files keep it (useradd's own lock does not hold everywhere; where it does
// not, two made it and the second's files dropped the first's).
TEST_F(ServiceAccountAsRoot, AnAccountAskedForByManyAtOnceIsMadeOnceAndKept) {
    const std::string name = "tstest" + std::to_string(::getpid());
    struct Removed {
        std::string name;
        ~Removed() {
            std::system(("userdel " + name + " 2>/dev/null; groupdel " + name + " 2>/dev/null").c_str());
        }
    } removed{name};
    std::vector<std::thread> callers;
    std::vector<int> ok(6, 0), made(6, 0);
    for (int i = 0; i < 6; ++i)
        callers.emplace_back([&, i] {
            bool created = false;
            ok[i] = EnsureSystemAccount(name, TESSARO_DEFAULT_HOME, &created, nullptr);
            made[i] = created;
        });
    for (std::thread& caller : callers) caller.join();
    for (int done : ok) EXPECT_EQ(done, 1);
    EXPECT_EQ(std::count(made.begin(), made.end(), 1), 1);
    AccountIdentity account;
    ASSERT_TRUE(LookUpAccount(name, account));
    const auto entries = [&](const char* file) {
        std::ifstream in(file);
        int count = 0;
        for (std::string line; std::getline(in, line);) count += line.rfind(name + ":", 0) == 0;
        return count;
    };
    EXPECT_EQ(entries("/etc/passwd"), 1);
    EXPECT_EQ(entries("/etc/group"), 1);
}

// A process that holds what body took until it is killed with its object; body says whether
// it took it (it may give up root first).
class HoldingProcess {
public:
    explicit HoldingProcess(const std::function<bool()>& body) {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            const char took = body() ? 1 : 0;
            if (::write(ready[1], &took, 1) != 1) _exit(1);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char took = 0;
        took_ = ::read(ready[0], &took, 1) == 1 && took == 1;
        ::close(ready[0]);
    }
    ~HoldingProcess() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    HoldingProcess(const HoldingProcess&) = delete;
    HoldingProcess& operator=(const HoldingProcess&) = delete;
    bool took() const { return took_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    bool took_ = false;
};

bool LockAsAccount(const std::string& file, const AccountIdentity& account) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW);
    return fd >= 0 && BecomeAccount(account) == 0 && ::flock(fd, LOCK_EX) == 0;
}

// The lock root holds while it makes an account lies where only root can make and open it:
// made root's alone, it is taken; held by another installation, the wait ends with words
// naming the holder. A folder or file there that another account made or may open is refused
// at once, even while that account holds a lock on it (the wait here has no end a test could
// reach: a refusal that waited would hang).
TEST_F(ServiceAccountAsRoot, TheAccountChangeLockIsRootsAloneAndItsWaitEnds) {
    AccountIdentity nobody;
    ASSERT_TRUE(LookUpAccount("nobody", nobody));
    constexpr auto kForEver = std::chrono::hours(24);
    const std::string fresh = home() + "/locks";
    {
        const AccountChangeLock lock(fresh, kForEver);
        ASSERT_TRUE(lock.Held()) << lock.Refusal();
        EXPECT_EQ(StatOf(fresh).st_uid, 0u);
        EXPECT_EQ(StatOf(fresh).st_mode & 07777, 0700u);
        const struct stat file = StatOf(fresh + "/" + kAccountChangeLockFile);
        EXPECT_EQ(file.st_uid, 0u);
        EXPECT_EQ(file.st_mode & 07777, 0600u);
        // Another installation meanwhile waits its time, and is told who holds the lock.
        const AccountChangeLock second(fresh, std::chrono::milliseconds(300));
        EXPECT_FALSE(second.Held());
        EXPECT_THAT(second.Refusal(), ::testing::HasSubstr("is held by process " + std::to_string(::getpid())));
        EXPECT_THAT(second.Refusal(), ::testing::HasSubstr("of the account 'root'"));
        EXPECT_THAT(second.Refusal(), ::testing::HasSubstr("was not let go within 300 ms"));
    }
    const AccountChangeLock again(fresh, kForEver);
    EXPECT_TRUE(again.Held()) << again.Refusal();

    // Another account's folder, its file in root's folder, a link: refused, however it holds them.
    const std::string accountsFolder = home() + "/nobodys", accountsFile = home() + "/nobodys-file",
                      link = home() + "/linked";
    fs::create_directories(accountsFolder);
    tessaro::test::WriteFileText(accountsFolder + "/" + kAccountChangeLockFile, "");
    fs::create_directories(accountsFile);
    ::chmod(accountsFile.c_str(), 0700);
    tessaro::test::WriteFileText(accountsFile + "/" + kAccountChangeLockFile, "");
    for (const std::string& path : {accountsFolder, accountsFolder + "/" + kAccountChangeLockFile,
                                    accountsFile + "/" + kAccountChangeLockFile})
        ASSERT_EQ(::chown(path.c_str(), nobody.uid, nobody.gid), 0) << path;
    fs::create_directory_symlink(fresh, link);
    const HoldingProcess inFolder([&] { return LockAsAccount(accountsFolder + "/" + kAccountChangeLockFile, nobody); });
    const HoldingProcess onFile([&] { return LockAsAccount(accountsFile + "/" + kAccountChangeLockFile, nobody); });
    ASSERT_TRUE(inFolder.took() && onFile.took());
    const struct {
        std::string folder, words;
    } refused[] = {
        {accountsFolder, accountsFolder + " is not root's alone (the account 'nobody'"},
        {accountsFile, accountsFile + "/" + kAccountChangeLockFile + " is not root's alone (the account 'nobody'"},
        {link, link + " is no folder"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.folder);
        const AccountChangeLock lock(r.folder, kForEver);
        EXPECT_FALSE(lock.Held());
        EXPECT_THAT(lock.Refusal(), ::testing::HasSubstr(r.words));
    }
}

TEST_F(ServiceAccountAsRoot, BecomingAnAccountIsForGoodAndNeverRoot) {
    AccountIdentity root;
    ASSERT_TRUE(LookUpAccountById(0, root));
    EXPECT_EQ(InChild([&] { return BecomeAccount(root) == ERROR_SERVICE_LOGON_FAILED ? 0 : 1; }), 0);
    EXPECT_EQ(InChild([&] {
                  if (BecomeAccount(account_) != 0) return 1;
                  uid_t r, e, s;
                  ::getresuid(&r, &e, &s);
                  gid_t gr, ge, gs;
                  ::getresgid(&gr, &ge, &gs);
                  // Root cannot be taken back, and none of root's groups stays.
                  if (::setuid(0) == 0 || ::seteuid(0) == 0) return 2;
                  gid_t groups[64];
                  int n = ::getgroups(64, groups);
                  for (int i = 0; i < n; ++i)
                      if (groups[i] == 0) return 3;
                  return r == account_.uid && e == account_.uid && s == account_.uid && gr == account_.gid &&
                                 ge == account_.gid && gs == account_.gid && !ProcessHasRootIdentity()
                             ? 0
                             : 4;
              }),
              0);
}

// The entries of a folder, relative to it, whatever they are.
std::vector<std::string> EntriesBelow(const std::string& folder) {
    std::vector<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        entries.push_back(entry.path().lexically_relative(folder));
    std::sort(entries.begin(), entries.end());
    return entries;
}

// A root an earlier version gave to the account (its root folder, scm/, the service folders,
// odbc/ and the store at the top all the account's) is placed with nothing of it taken for
// root's: root's entries are set aside whole and built afresh, the account's store moves into
// state/ as the account, links and other accounts' files are never followed or taken, and
// the table read back from the file system holds.
TEST_F(ServiceAccountAsRoot, AnEarlierRootIsPlacedWithNothingOfItTakenForRoots) {
    const std::string root = home();
    for (const char* folder : {"log", "scm/svc", "run/PIPE/Tessaro", "web/docs", "odbc", "bin"})
        fs::create_directories(root + "/" + folder);
    for (const char* file : {"registry.db", "registry.db-wal", "log/SERVER.LOG", "scm/svc/config", "scm/svc/status",
                             "scm/svc/start.lock", "web/docs/a.tsm", "bin/tsstart", "odbc/odbcinst.ini"})
        tessaro::test::WriteFileText(root + "/" + file, "x");
    fs::create_symlink("/etc/passwd", root + "/log/passwd");
    fs::create_symlink("/etc/passwd", root + "/serve.lock");
    fs::create_symlink("/etc", root + "/scm/.gone-evil");
    tessaro::test::TempFolder elsewhere;
    const std::string foreign = elsewhere.write("foreign", "y");
    ASSERT_EQ(::link(foreign.c_str(), (root + "/log/foreign").c_str()), 0);
    // Everything but log/SERVER.LOG (which root wrote, as an earlier version did) is the account's.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.path() != root + "/log/SERVER.LOG" && entry.path() != root + "/log/foreign") {
            ASSERT_EQ(::lchown(entry.path().c_str(), account_.uid, account_.gid), 0) << entry.path();
        }
    }
    ASSERT_EQ(::chown(root.c_str(), account_.uid, account_.gid), 0);
    ::chmod((root + "/odbc/odbcinst.ini").c_str(), 0666);
    ::chmod((root + "/bin/tsstart").c_str(), 04755);
    const struct stat passwdBefore = StatOf("/etc/passwd");

    std::string why;
    RootPlacement placement;
    ASSERT_TRUE(GiveRuntimeRoot(root, account_, web_, &why, &placement)) << why;

    struct Expected {
        const char* path;
        uid_t owner;
        gid_t group;
        mode_t mode;  // 0: not looked at
    } const table[] = {
        {"", 0, account_.gid, 0751},
        {"bin", 0, 0, 0755},
        {"lib", 0, 0, 0755},
        {"scm", 0, web_, 0751},
        {"odbc", 0, account_.gid, 0750},
        {"state", account_.uid, account_.gid, 0700},
        {"state/registry.db", account_.uid, account_.gid, 0},
        {"state/registry.db-wal", account_.uid, account_.gid, 0},
        {"run", account_.uid, web_, 0710},
        {"run/PIPE", account_.uid, web_, 0710},
        {"run/PIPE/Tessaro", account_.uid, web_, 02710},
        {"log", account_.uid, account_.gid, 0700},
        {"log/SERVER.LOG", account_.uid, account_.gid, 0},
        {"tmp", account_.uid, account_.gid, 0700},
        {"windows", account_.uid, account_.gid, 0700},
        {"Mail", account_.uid, account_.gid, 0700},
        {"run/EVENT", account_.uid, account_.gid, 0700},
        {"earlier", 0, 0, 0700},
    };
    for (const Expected& e : table) {
        SCOPED_TRACE(e.path);
        const struct stat st = StatOf(root + (*e.path ? "/" : "") + e.path);
        EXPECT_EQ(st.st_uid, e.owner);
        EXPECT_EQ(st.st_gid, e.group);
        if (e.mode) {
            EXPECT_EQ(st.st_mode & 07777, e.mode);
        }
    }
    // Root's entries of the earlier root are built afresh: empty, and nothing of the
    // account's is in them; what stood there lies whole in earlier/<time>/, as it was left.
    for (const char* fresh : {"bin", "scm", "odbc"}) EXPECT_TRUE(fs::is_empty(root + "/" + fresh)) << fresh;
    const std::string aside = root + "/" + placement.asideFolder;
    ASSERT_EQ(placement.asideFolder.rfind("earlier/", 0), 0u) << placement.asideFolder;
    EXPECT_EQ(EntriesBelow(aside), (std::vector<std::string>{"bin", "bin/tsstart", "odbc", "odbc/odbcinst.ini", "scm",
                                                              "scm/.gone-evil", "scm/svc", "scm/svc/config",
                                                              "scm/svc/start.lock", "scm/svc/status", "serve.lock",
                                                              "web", "web/docs", "web/docs/a.tsm"}));
    EXPECT_EQ(StatOf(aside).st_mode & 07777, 0700u);
    for (const char* kept : {"bin/tsstart", "odbc/odbcinst.ini", "scm/svc/config"}) {
        const struct stat st = StatOf(aside + "/" + kept);
        EXPECT_EQ(st.st_uid, account_.uid) << kept;
    }
    EXPECT_EQ(StatOf(aside + "/bin/tsstart").st_mode & 07777, 04755u);
    EXPECT_EQ(StatOf(aside + "/odbc/odbcinst.ini").st_mode & 07777, 0666u);
    EXPECT_TRUE(fs::is_symlink(aside + "/serve.lock"));
    // The store moved; the account's own link was left as it is, and so was what it leads to;
    // another account's file is not taken through its second name.
    EXPECT_FALSE(fs::exists(root + "/registry.db"));
    struct stat link {};
    ASSERT_EQ(::lstat((root + "/log/passwd").c_str(), &link), 0);
    EXPECT_EQ(link.st_uid, account_.uid);
    const struct stat passwdAfter = StatOf("/etc/passwd");
    EXPECT_EQ(passwdAfter.st_uid, passwdBefore.st_uid);
    EXPECT_EQ(passwdAfter.st_mode, passwdBefore.st_mode);
    EXPECT_EQ(StatOf(foreign).st_uid, 0u);
    // The words say where it all went, and that the ODBC files are to be read first.
    const std::string words = DescribeRootPlacement(root, placement);
    EXPECT_NE(words.find(aside), std::string::npos) << words;
    EXPECT_NE(words.find("read them before you copy any entry back into " + root + "/odbc"), std::string::npos) << words;
    EXPECT_NE(words.find("install each again"), std::string::npos) << words;
    // Placed again, nothing more is set aside.
    RootPlacement again;
    ASSERT_TRUE(GiveRuntimeRoot(root, account_, web_, &why, &again)) << why;
    EXPECT_TRUE(again.setAside.empty());
    // A root that belongs to root is never given up for; one that belongs to the account is.
    EXPECT_EQ(InChild([&] { return GiveUpRootForRuntimeRoot().outcome == RootGiveUp::Dropped &&
                                           !ProcessHasRootIdentity() && ::geteuid() == account_.uid
                                       ? 0
                                       : 1; }),
              0);
    tessaro::test::TempHome rootsOwn;
    EXPECT_EQ(InChild([] { return GiveUpRootForRuntimeRoot().outcome == RootGiveUp::RootsRoot ? 0 : 1; }), 0);
    AccountIdentity root0;
    ASSERT_TRUE(LookUpAccountById(0, root0));
    EXPECT_FALSE(GiveRuntimeRoot(rootsOwn.path(), root0, 0, &why));
}

// A root made afresh (and the folders above it) is root's alone from the start: nothing of it
// is taken for an earlier one, nothing set aside.
TEST_F(ServiceAccountAsRoot, AFreshRootIsRootsAloneAndSetsNothingAside) {
    const std::string root = home() + "/srv/tessaro";
    std::string why;
    RootPlacement placement;
    ASSERT_TRUE(GiveRuntimeRoot(root, account_, web_, &why, &placement)) << why;
    EXPECT_FALSE(placement.rootFolderTaken);
    EXPECT_TRUE(placement.setAside.empty());
    EXPECT_EQ(StatOf(home() + "/srv").st_mode & 07777, 0755u);
    EXPECT_EQ(StatOf(root).st_mode & 07777, 0751u);
    EXPECT_EQ(StatOf(root + "/state").st_uid, account_.uid);
    EXPECT_FALSE(fs::exists(root + "/earlier"));
    // A root in a folder another account may change is refused: that account could put
    // another folder in its place.
    fs::create_directories(home() + "/open");
    ASSERT_EQ(::chown((home() + "/open").c_str(), account_.uid, account_.gid), 0);
    EXPECT_FALSE(GiveRuntimeRoot(home() + "/open/root", account_, web_, &why));
    EXPECT_NE(why.find("which another account than root may change"), std::string::npos) << why;
    EXPECT_FALSE(fs::exists(home() + "/open/root"));
    EXPECT_FALSE(GiveRuntimeRoot(home() + "/open/deeper/root", account_, web_, &why));
    EXPECT_FALSE(fs::exists(home() + "/open/deeper"));
}

// In a root folder only root may change, an entry of root's that another account could change,
// or that is not what its row says, goes aside whole (a service folder with one such entry, all
// of it); root's own entries stay, with no set-id bit where the table keeps the mode; what the
// account owns in its folders keeps the mode it gave; a link or file where the table puts a
// folder of the account's goes aside, and a folder is made there.
TEST_F(ServiceAccountAsRoot, InARootOfRootsWhatAnotherAccountCouldChangeGoesAside) {
    const std::string root = home();
    struct Case {
        const char* path;
        char kind;    // 'd' folder, 'f' file, 'l' link to /etc
        bool roots;   // root's, else the account's
        mode_t mode;
        bool stays;
    } const cases[] = {
        {"web", 'd', true, 0755, true},
        {"web/lighttpd.conf", 'f', false, 0644, false},
        {"web/shared.conf", 'f', true, 0666, false},
        {"web/tool", 'f', true, 06755, true},
        {"web/uploads", 'd', true, 0777, false},
        {"site", 'd', false, 0755, false},
        {"scm", 'd', true, 0751, true},
        {"scm/good", 'd', true, 0751, true},
        {"scm/good/config", 'f', true, 0644, true},
        {"scm/good/status", 'f', false, 0640, true},
        {"scm/odd", 'd', true, 0751, false},
        {"scm/odd/config", 'f', true, 0644, false},
        {"scm/odd/unknown", 'f', true, 0644, false},
        {"scm/taken", 'd', true, 0751, false},
        {"scm/taken/config", 'f', false, 0644, false},
        {"bin", 'd', true, 0755, true},
        {"bin/libtsprint_hangs.so", 'f', true, 0755, false},
        {"Mail", 'l', true, 0777, false},
    };
    for (const Case& c : cases) {
        const std::string path = root + "/" + c.path;
        if (c.kind == 'd')
            fs::create_directory(path);
        else if (c.kind == 'f')
            tessaro::test::WriteFileText(path, "x");
        else
            fs::create_symlink("/etc", path);
        if (!c.roots) {
            ASSERT_EQ(::lchown(path.c_str(), account_.uid, account_.gid), 0) << c.path;
        }
        if (c.kind != 'l') {
            ASSERT_EQ(::chmod(path.c_str(), c.mode), 0) << c.path;
        }
    }

    std::string why;
    RootPlacement placement;
    ASSERT_TRUE(GiveRuntimeRoot(root, account_, web_, &why, &placement)) << why;

    const std::string aside = root + "/" + placement.asideFolder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        struct stat st {};
        const bool here = ::lstat((root + "/" + c.path).c_str(), &st) == 0;
        if (!c.stays) {
            // Gone aside with its folder, or on its own.
            EXPECT_TRUE(!here || S_ISDIR(st.st_mode)) << "still here";
            continue;
        }
        ASSERT_TRUE(here);
        if (c.roots) {
            EXPECT_EQ(st.st_uid, 0u);
            EXPECT_EQ(st.st_mode & (S_IWGRP | S_IWOTH | S_ISUID | S_ISGID), 0u);
        }
    }
    std::vector<std::string> setAside = placement.setAside;
    std::sort(setAside.begin(), setAside.end());
    EXPECT_EQ(setAside, (std::vector<std::string>{"Mail", "bin/libtsprint_hangs.so", "scm/odd", "scm/taken", "site",
                                                  "web/lighttpd.conf", "web/shared.conf", "web/uploads"}));
    for (const std::string& entry : placement.setAside) EXPECT_TRUE(fs::exists(fs::symlink_status(aside + "/" + entry))) << entry;
    // Each went for what it was, and the words say so, naming a service folder's entry that failed.
    const std::string others = "which could be changed by another account than root";
    EXPECT_EQ(placement.reasons, (std::map<std::string, std::string>{
                                     {"Mail", "which is a link where the account keeps a folder"},
                                     {"bin/libtsprint_hangs.so", "which is none root keeps there"},
                                     {"scm/odd", "whose unknown is none a service folder holds"},
                                     {"scm/taken", "whose config could be changed by another account than root"},
                                     {"site", others},
                                     {"web/lighttpd.conf", others},
                                     {"web/shared.conf", others},
                                     {"web/uploads", others},
                                 }));
    const std::string words = DescribeRootPlacement(root, placement);
    EXPECT_EQ(words.rfind("What stood where root keeps its own entries and could not stay there was set aside", 0), 0u)
        << words;
    EXPECT_NE(words.find("scm/taken, whose config could be changed by another account than root"), std::string::npos)
        << words;
    EXPECT_EQ(words.find("not root's alone"), std::string::npos) << words;
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(root + "/Mail")));
    EXPECT_EQ(StatOf(root + "/Mail").st_uid, account_.uid);
    EXPECT_EQ(StatOf(aside + "/scm/taken/config").st_uid, account_.uid);
    // What the account owns keeps the mode it gave.
    const std::string own = root + "/log/mine";
    tessaro::test::WriteFileText(own, "x");
    ASSERT_EQ(::chown(own.c_str(), account_.uid, account_.gid), 0);
    ASSERT_EQ(::chmod(own.c_str(), 0660), 0);
    ASSERT_TRUE(GiveRuntimeRoot(root, account_, web_, &why)) << why;
    EXPECT_EQ(StatOf(own).st_uid, account_.uid);
    EXPECT_EQ(StatOf(own).st_mode & 07777, 0660u);
}

// Root changes the owner of what it looked at, and never of what the account put under the
// name afterwards: a link swapped for a second name of root's file leaves that file root's.
TEST_F(ServiceAccountAsRoot, GivingARootChangesNothingSwappedInAfterTheLook) {
    const std::string root = home();
    fs::create_directories(root + "/log");
    fs::create_symlink("/nonexistent", root + "/log/swap");
    tessaro::test::TempFolder elsewhere;
    const std::string canary = elsewhere.write("canary", "root's");
    g_swapIn = elsewhere.path() + "/second";
    ASSERT_EQ(::link(canary.c_str(), g_swapIn.c_str()), 0);
    g_swapName = "swap";

    std::string why;
    {
        ScopedSystemCall look(SystemCalls().fstatat, &SwappingLook);
        ASSERT_TRUE(GiveRuntimeRoot(root, account_, web_, &why)) << why;
    }
    ASSERT_TRUE(g_swapName.empty()) << "the name was never looked at";
    ASSERT_EQ(StatOf(root + "/log/swap").st_ino, StatOf(canary).st_ino);
    EXPECT_EQ(StatOf(canary).st_uid, 0u);
    EXPECT_EQ(StatOf(canary).st_gid, 0u);
}

// A stray earlier/ goes aside into the new earlier/<time>/, whatever names stood beside it:
// the name root once moved it to first (.earlier-<pid>), which the account could make in a
// root folder it owned, no longer blocks the placement. The new earlier/ is root's alone, the
// stray one lies whole where the words say, and a second placement finds nothing stray.
TEST_F(ServiceAccountAsRoot, AStrayEarlierFolderGoesAsideWhateverNamesStandBesideIt) {
    struct Case {
        const char* name;
        bool accountsRoot;  // the root folder (and the stray earlier/) the account's, as an earlier version left it
        const char* words;  // what the placement says of earlier ("": none, the root folder's fault)
    } const cases[] = {
        {"an earlier/ of the account's in its root folder", true, ""},
        {"a link where root keeps earlier/", false, "which is a link where root keeps a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tessaro::test::TempFolder folder("tsstray");
        const std::string root = folder.path() + "/root";
        fs::create_directories(root);
        const std::string guessed = root + "/.earlier-" + std::to_string(::getpid());
        tessaro::test::WriteFileText(guessed, "");
        if (c.accountsRoot) {
            fs::create_directories(root + "/earlier");
            tessaro::test::WriteFileText(root + "/earlier/mark", "the account's");
            for (const std::string& path : {root, root + "/earlier", root + "/earlier/mark", guessed})
                ASSERT_EQ(::chown(path.c_str(), account_.uid, account_.gid), 0) << path;
        } else {
            fs::create_symlink("/etc", root + "/earlier");
        }

        std::string why;
        RootPlacement placement;
        ASSERT_TRUE(GiveRuntimeRoot(root, account_, web_, &why, &placement)) << why;
        const struct stat earlier = StatOf(root + "/earlier");
        EXPECT_TRUE(S_ISDIR(earlier.st_mode));
        EXPECT_EQ(earlier.st_uid, 0u);
        EXPECT_EQ(earlier.st_mode & 07777, 0700u);
        ASSERT_EQ(placement.asideFolder.rfind("earlier/", 0), 0u) << placement.asideFolder;
        const std::string aside = root + "/" + placement.asideFolder;
        ASSERT_FALSE(placement.setAside.empty());
        EXPECT_EQ(placement.setAside.front(), "earlier");
        if (c.accountsRoot) {
            EXPECT_EQ(tessaro::test::ReadFileText(aside + "/earlier/mark"), "the account's");
            EXPECT_EQ(StatOf(aside + "/earlier/mark").st_uid, account_.uid);
        } else {
            EXPECT_TRUE(fs::is_symlink(aside + "/earlier"));
        }
        // Nothing but earlier/ was made in the root on the way.
        for (const auto& entry : fs::directory_iterator(root)) {
            const std::string name = entry.path().filename();
            EXPECT_TRUE(name.rfind(".earlier-", 0) != 0 || entry.path() == guessed) << name;
        }
        const std::string words = DescribeRootPlacement(root, placement);
        EXPECT_NE(words.find("Set aside: earlier" + std::string(*c.words ? ", " : "") + c.words), std::string::npos)
            << words;
        RootPlacement again;
        ASSERT_TRUE(GiveRuntimeRoot(root, account_, web_, &why, &again)) << why;
        EXPECT_TRUE(again.setAside.empty());
    }
}

// Work root hands to the account runs in a child that has become the account, which the
// account may stop at will: root waits for it no longer than its bound, ends it, and says so.
TEST_F(ServiceAccountAsRoot, WorkAsTheAccountEndsWithinItsBound) {
    ASSERT_EQ(::chown(home().c_str(), account_.uid, account_.gid), 0);
    const std::string ran = home() + "/ran";
    EXPECT_EQ(AsRuntimeRootAccount([&] { tessaro::test::WriteFileText(ran, std::to_string(::geteuid())); },
                                   std::chrono::milliseconds(10000)),
              "");
    EXPECT_EQ(tessaro::test::ReadFileText(ran), std::to_string(account_.uid));
    const std::string words = AsRuntimeRootAccount([] { ::raise(SIGSTOP); }, std::chrono::milliseconds(300));
    EXPECT_THAT(words, ::testing::MatchesRegex("process [0-9]+, running as the account '" + account_.name +
                                               "', did not end within 300 ms and was ended"));
}

// Root gives the account what it left in the account's folders as deep as our programs write,
// but does not follow a chain of the account's own folders without end: one of any length the
// account builds cannot exhaust root's stack or descriptors, and what lies below the walk
// stays root's, in a folder the account may empty.
TEST_F(ServiceAccountAsRoot, ALeftoverIsGivenWithoutFollowingTheAccountsChainsToTheirEnd) {
    const std::string root = home();
    std::string why;
    ASSERT_TRUE(GiveRuntimeRoot(root, account_, web_, &why)) << why;
    std::string folder = root + "/log";
    std::string shallow;
    for (int depth = 1; depth <= 60; ++depth) {
        folder += "/d";
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(::chown(folder.c_str(), account_.uid, account_.gid), 0);
        if (depth == 3) {
            shallow = folder + "/roots";
            tessaro::test::WriteFileText(shallow, "left by root");
        }
    }
    const std::string deep = folder + "/roots";
    tessaro::test::WriteFileText(deep, "left by root");
    ASSERT_TRUE(GiveRuntimeRoot(root, account_, web_, &why)) << why;
    EXPECT_EQ(StatOf(shallow).st_uid, account_.uid);
    EXPECT_EQ(StatOf(deep).st_uid, 0u);
}

// What the table names for bin/ and lib/ is installed, and nothing else: no test library, no
// sample, and what an earlier installation left that the table does not name goes. Programs
// the build left root's and unwritable by others are linked, anything else copied root's; the
// starter is always a copy, set-user-id root, for root and the web group only; a second
// installation changes nothing (and says so), unless the starter lost its rights or the
// build's changed.
TEST_F(ServiceAccountAsRoot, ProgramsAreInstalledRootsAndTheStarterSetUserId) {
    tessaro::test::TempFolder build;
    const std::string bin = build.path() + "/bin", lib = build.path() + "/lib";
    fs::create_directories(bin);
    fs::create_directories(lib);
    for (const char* name : {"tsengine", "ksml", "tsstart", "libtsprint.so", "tsgrammar", "notes.txt"})
        tessaro::test::WriteFileText(bin + "/" + name, name);
    for (const char* name : {"libtssmtp.so", "libtsxsample.so", "libtsprint_hangs.so"})
        tessaro::test::WriteFileText(lib + "/" + name, name);
    ::chmod((bin + "/tsengine").c_str(), 0755);
    ::chmod((bin + "/ksml").c_str(), 0775);  // others could change it: copied
    fs::create_directories(home() + "/lib");
    tessaro::test::WriteFileText(home() + "/lib/libtsprint_refuses_open.so", "left by an earlier installation");
    ProgramInstallResult result;
    std::string why;
    ASSERT_TRUE(InstallRuntimePrograms(bin, home(), true, web_, result, &why)) << why;
    EXPECT_EQ(result.placed, (std::vector<std::string>{"tsengine", "ksml", "tsstart", "libtsprint.so", "libtssmtp.so"}));
    EXPECT_EQ(EntriesBelow(home() + "/bin"), (std::vector<std::string>{"ksml", "libtsprint.so", "tsengine", "tsstart"}));
    EXPECT_EQ(EntriesBelow(home() + "/lib"), (std::vector<std::string>{"libtssmtp.so"}));
    const std::string to = home() + "/bin/";
    EXPECT_EQ(StatOf(to + "tsengine").st_ino, StatOf(bin + "/tsengine").st_ino);
    EXPECT_NE(StatOf(to + "ksml").st_ino, StatOf(bin + "/ksml").st_ino);
    EXPECT_EQ(StatOf(to + "ksml").st_mode & 07777, 0755u);
    EXPECT_EQ(tessaro::test::ReadFileText(to + "ksml"), "ksml");
    EXPECT_EQ(tessaro::test::ReadFileText(home() + "/lib/libtssmtp.so"), "libtssmtp.so");
    const struct stat starter = StatOf(to + "tsstart");
    EXPECT_NE(starter.st_ino, StatOf(bin + "/tsstart").st_ino);
    EXPECT_EQ(starter.st_uid, 0u);
    EXPECT_EQ(starter.st_gid, web_);
    EXPECT_EQ(starter.st_mode & 07777, 04750u);
    for (const char* folder : {"/bin", "/lib"}) {
        EXPECT_EQ(StatOf(home() + folder).st_uid, 0u);
        EXPECT_EQ(StatOf(home() + folder).st_mode & 07777, 0755u);
    }
    ProgramInstallResult again;
    ASSERT_TRUE(InstallRuntimePrograms(bin, home(), true, web_, again, &why)) << why;
    EXPECT_EQ(again.installed, 0);
    EXPECT_TRUE(again.placed.empty());
    EXPECT_EQ(again.unchanged, 5);
    EXPECT_EQ(StatOf(to + "tsstart").st_ino, starter.st_ino);

    // A starter that is no longer set-user-id, or of another group, or older than the build's,
    // is copied afresh.
    const std::function<void()> spoilers[] = {
        [&] { ::chmod((to + "tsstart").c_str(), 0750); },
        [&] { ::chown((to + "tsstart").c_str(), 0, 0); },
        [&] { tessaro::test::WriteFileText(bin + "/tsstart", "tsstart, built again"); },
    };
    for (const auto& spoil : spoilers) {
        spoil();
        ProgramInstallResult mended;
        ASSERT_TRUE(InstallRuntimePrograms(bin, home(), true, web_, mended, &why)) << why;
        EXPECT_EQ(mended.placed, std::vector<std::string>{"tsstart"});
        const struct stat placed = StatOf(to + "tsstart");
        EXPECT_EQ(placed.st_gid, web_);
        EXPECT_EQ(placed.st_mode & 07777, 04750u);
        EXPECT_EQ(tessaro::test::ReadFileText(to + "tsstart"), tessaro::test::ReadFileText(bin + "/tsstart"));
    }
    // Without the starter asked for, none is installed; one asked for must be built.
    fs::remove(bin + "/tsstart");
    tessaro::test::TempHome other;
    ProgramInstallResult withoutStarter;
    ASSERT_TRUE(InstallRuntimePrograms(bin, other.path(), false, web_, withoutStarter, &why)) << why;
    EXPECT_FALSE(fs::exists(other.path() + "/bin/tsstart"));
    EXPECT_FALSE(InstallRuntimePrograms(bin, other.path(), true, web_, withoutStarter, &why));
    EXPECT_NE(why.find("the service starter was not built"), std::string::npos) << why;
}

// A service runs as the account it was installed for, whoever starts it: root, the account
// itself, or another account through the runtime root's starter.
TEST_F(ServiceAccountAsRoot, AServiceRunsAsItsAccountWhoeverStartsIt) {
    std::string why;
    ProgramInstallResult programs;
    ASSERT_TRUE(GiveRuntimeRoot(home(), account_, web_, &why)) << why;
    ASSERT_TRUE(InstallRuntimePrograms(std::string(TESSARO_BINARY_DIR) + "/bin", home(), true, web_, programs, &why))
        << why;
    const std::string out = home() + "/tmp/who";
    SC_HANDLE manager = OpenSCManager(SC_MANAGER_CREATE_SERVICE);
    ASSERT_NE(manager, nullptr);
    SC_HANDLE service = CreateService(manager, "Who", "Who", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                      SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, "/bin/sh",
                                      {"-c", "id -u > " + out + ".new && mv " + out + ".new " + out},
                                      account_.name);
    ASSERT_NE(service, nullptr) << ScmGetLastError();
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    InstalledService installed;
    ASSERT_TRUE(GetInstalledService("Who", installed));
    EXPECT_EQ(installed.account, account_.name);
    // What root reads is root's; what the service writes, its account's.
    EXPECT_EQ(StatOf(ScmServiceDirectory("Who") + "/config").st_uid, 0u);
    EXPECT_EQ(StatOf(ScmServiceDirectory("Who") + "/status").st_uid, account_.uid);

    auto startAndAsk = [&](const std::function<long()>& start) {
        fs::remove(out);
        EXPECT_EQ(start(), 0);
        return WaitForText(out);
    };
    const std::string uid = std::to_string(account_.uid) + "\n";
    auto start = [] {
        CServiceDescription d("Who");
        CServiceControl c(d);
        return c.StartService() ? 0L : c.GetLastErrorNumber();
    };
    EXPECT_EQ(startAndAsk(start), uid) << "started by root";
    EXPECT_EQ(startAndAsk([&] { return static_cast<long>(InChild([&] { return BecomeAccount(account_) ? 99 : int(start()); })); }),
              uid)
        << "started by its account";
    AccountIdentity web;
    ASSERT_TRUE(LookUpAccount("www-data", web));
    EXPECT_EQ(startAndAsk([&] { return static_cast<long>(InChild([&] { return BecomeAccount(web) ? 99 : int(start() % 256); })); }),
              uid)
        << "started through the starter by the web server's account";
}

// The starter runs nothing as anyone but the owner of the root it lies in, and nothing for a
// root that belongs to root.
TEST_F(ServiceAccountAsRoot, TheStarterRefusesARootThatBelongsToRoot) {
    std::string why;
    ProgramInstallResult programs;
    ASSERT_TRUE(InstallRuntimePrograms(std::string(TESSARO_BINARY_DIR) + "/bin", home(), true, web_, programs, &why))
        << why;
    ::chmod(home().c_str(), 0755);
    AccountIdentity web;
    ASSERT_TRUE(LookUpAccount("www-data", web));
    const std::string out = home() + "/starter.out";
    const int status = InChild([&] {
        int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) return 98;
        ::dup2(fd, 2);
        if (BecomeAccount(web) != 0) return 99;
        const std::string starter = home() + "/bin/tsstart";
        ::execl(starter.c_str(), starter.c_str(), "Anything", static_cast<char*>(nullptr));
        return 97;
    });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(tessaro::test::ReadFileText(out).rfind("tsstart: error 1069 (", 0), 0u) << tessaro::test::ReadFileText(out);
}
