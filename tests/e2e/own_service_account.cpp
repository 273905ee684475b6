/*
 * Gives each test an account name of its own and removes test accounts again. The constructor
 * first removes every account whose name carries the id of a test process that is no longer alive.
 * It then draws tsroad-PID-N names until one matches neither an account nor a group. Removal kills
 * what runs as the account and waits until none of it is left, then, under the account change
 * lock, deletes the roots list, the user and the group.
 */
#include "own_service_account.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <random>
#include <thread>
#include <unistd.h>
#include <vector>

#include "child_process.h"
#include "platform/account_change_lock.h"
#include "platform/service/runtime_root_registry.h"
#include "platform/service_account.h"
#include "tests/common/wait_until.h"

namespace e2e {

namespace plat = tessaro::platform;

namespace {

// A name reads tsroad-PID-SUFFIX. For example, "tsroad-4321-77" leaves "4321-77" after the prefix,
// and the part before the dash gives 4321; a name without the prefix gives 0.
constexpr const char* kPrefix = "tsroad-";
// useradd and userdel: the password files were locked by another program.
constexpr int kFilesLocked = 10;
// groupdel exits with this when the group is already gone, which counts as removed here.
constexpr int kGroupMissing = 6;

// The test process whose name it is: tsroad-PID-SUFFIX.
pid_t ChooserOf(const std::string& name) {
    if (name.rfind(kPrefix, 0) != 0) return 0;
    const std::string rest = name.substr(std::string(kPrefix).size());
    return static_cast<pid_t>(std::atol(rest.substr(0, rest.find('-')).c_str()));
}

bool Alive(pid_t pid) {
    // Signal 0 only checks for the process; EPERM means it exists but belongs to another user.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

std::vector<pid_t> ProcessIdsOfUser(uid_t uid) {
    std::vector<pid_t> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename();
        // Only the numeric entries of /proc are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream status(entry.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("Uid:", 0) != 0) continue;
            unsigned long real = 0, effective = 0, saved = 0;
            // A process counts when its real, effective or saved uid is the account's; only the
            // first Uid line is read.
            if (std::sscanf(line.c_str(), "Uid: %lu %lu %lu", &real, &effective, &saved) == 3 &&
                (real == uid || effective == uid || saved == uid))
                found.push_back(static_cast<pid_t>(std::atol(name.c_str())));
            break;
        }
    }
    return found;
}

// Runs a password-file program, again while another holds the files; its exit status.
int RunAccountProgram(const std::vector<std::string>& argv) {
    int status = -1;
    // Up to 100 tries, 100 ms apart; any status but the locked one returns at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        status = RunProgram(argv);
        if (status != kFilesLocked) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return status;
}

// Ends what still runs as the account, and removes it with its group and its list of roots.
void RemoveAccount(const std::string& name) {
    plat::AccountIdentity account;
    if (plat::LookUpAccount(name, account)) {
        tessaro::test::WaitUntil([&] {
            // Kills are repeated on each round, since a process may start others before it dies.
            for (const pid_t pid : ProcessIdsOfUser(account.uid)) ::kill(pid, SIGKILL);
            return ProcessesOfUser(account.uid) == 0;
        });
    }
    // Taken only once nothing runs as the account, and held to the end.
    const plat::AccountChangeLock lock;
    EXPECT_TRUE(lock.Held()) << lock.Refusal();
    std::error_code ec;
    std::filesystem::remove(plat::AccountRootsList(name), ec);
    if (plat::LookUpAccount(name, account)) {
        const int status = RunAccountProgram({"/usr/sbin/userdel", name});
        EXPECT_EQ(status, 0) << "userdel " << name;
    }
    gid_t group = 0;
    if (plat::LookUpGroup(name, group)) {
        const int status = RunAccountProgram({"/usr/sbin/groupdel", name});
        EXPECT_TRUE(status == 0 || status == kGroupMissing) << "groupdel " << name << ": " << status;
    }
}

// The names of test accounts whose test process has gone.
std::vector<std::string> AbandonedAccounts() {
    std::vector<std::string> names;
    ::setpwent();
    while (const passwd* entry = ::getpwent()) {
        const pid_t chooser = ChooserOf(entry->pw_name);
        // The current process's own accounts are skipped even though its id is in their names.
        if (chooser > 0 && chooser != ::getpid() && !Alive(chooser)) names.push_back(entry->pw_name);
    }
    ::endpwent();
    return names;
}

}  // namespace

std::size_t ProcessesOfUser(uid_t uid) {
    std::size_t running = 0;
    for (const pid_t pid : ProcessIdsOfUser(uid)) running += ProcessRunning(pid) ? 1 : 0;
    return running;
}

OwnServiceAccount::OwnServiceAccount() {
    for (const std::string& name : AbandonedAccounts()) RemoveAccount(name);
    std::random_device random;
    plat::AccountIdentity present;
    gid_t group = 0;
    do {
        // With process 4321 and a draw of 77 this gives "tsroad-4321-77"; a clash with an account
        // or a group draws again.
        name_ = kPrefix + std::to_string(::getpid()) + "-" + std::to_string(random() % 100000);
    } while (plat::LookUpAccount(name_, present) || plat::LookUpGroup(name_, group));
}

OwnServiceAccount::~OwnServiceAccount() {
    RemoveAccount(name_);
}

}  // namespace e2e
