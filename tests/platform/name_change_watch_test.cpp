// The change signal behind the private files kept between questions: any change that could
// make a watched path name something else must be reported, however deep in the path or its
// links it is; changes to other names in the same folders must not be.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/name_change_watch.h"
#include "tests/common/file_text.h"
#include "tests/common/temp_home.h"

using namespace tessaro::platform;

namespace {

namespace fs = std::filesystem;
using tessaro::test::WriteFileText;

// d/a/b/file.ini, reached as d/rel/file.ini through d/rel -> link/b (a relative link to a link)
// and d/link -> a; d/a/b/missing/deeper.ini does not exist yet.
std::string MakeTree(const std::string& d) {
    fs::create_directories(d + "/a/b");
    fs::create_directories(d + "/other");
    WriteFileText(d + "/a/b/file.ini", "one");
    fs::create_directory_symlink("a", d + "/link");
    fs::create_directory_symlink("link/b", d + "/rel");
    return d;
}

std::vector<std::string> Watched(const std::string& d) {
    return {d + "/rel/file.ini", d + "/a/b/missing/deeper.ini"};
}

class NameChangeWatchTest : public TempFolderTest {};

struct Change {
    const char* what;
    std::function<void(const std::string&)> make;
    bool reported;
};

TEST_F(NameChangeWatchTest, EveryChangeOfWhatAWatchedPathNamesIsReportedAndNoOther) {
    const Change changes[] = {
        {"the file replaced by a rename",
         [](const std::string& d) {
             WriteFileText(d + "/a/b/new.ini", "two");
             fs::rename(d + "/a/b/new.ini", d + "/a/b/file.ini");
         },
         true},
        {"the file removed", [](const std::string& d) { fs::remove(d + "/a/b/file.ini"); }, true},
        {"the file's mode changed",
         [](const std::string& d) { fs::permissions(d + "/a/b/file.ini", fs::perms::owner_read); }, true},
        {"a folder on the way renamed", [](const std::string& d) { fs::rename(d + "/a", d + "/a2"); }, true},
        {"the first link pointed elsewhere",
         [](const std::string& d) {
             fs::remove(d + "/rel");
             fs::create_directory_symlink("other", d + "/rel");
         },
         true},
        {"the link the first one leads to pointed elsewhere",
         [](const std::string& d) {
             fs::remove(d + "/link");
             fs::create_directory_symlink("other", d + "/link");
         },
         true},
        {"a missing folder on the way made", [](const std::string& d) { fs::create_directory(d + "/a/b/missing"); },
         true},
        {"another file made beside the file", [](const std::string& d) { WriteFileText(d + "/a/b/x.ini", "x"); },
         false},
        {"another folder renamed beside the way",
         [](const std::string& d) { fs::rename(d + "/other", d + "/other2"); }, false},
        {"the file written in place", [](const std::string& d) { WriteFileText(d + "/a/b/file.ini", "three"); },
         false},
    };
    int n = 0;
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        const std::string d = MakeTree(dir_ + "/" + std::to_string(++n));
        NameChangeWatch watch;
        ASSERT_TRUE(watch.Watch(Watched(d)));
        EXPECT_TRUE(watch.Unchanged());
        change.make(d);
        EXPECT_EQ(watch.Unchanged(), !change.reported);
        // A report makes the watch forget everything: it says nothing until watched again.
        if (change.reported) {
            EXPECT_TRUE(watch.Unchanged());
        }
    }
}

TEST_F(NameChangeWatchTest, WhatCannotBeWatchedSoundlyIsSaidSo) {
    NameChangeWatch watch;
    EXPECT_FALSE(watch.Watch({"relative/file.ini"}));
    // A chain of links longer than the system follows.
    fs::create_symlink("loop2", dir_ + "/loop1");
    fs::create_symlink("loop1", dir_ + "/loop2");
    EXPECT_FALSE(watch.Watch({dir_ + "/loop1/file.ini"}));
    EXPECT_TRUE(watch.Watch({MakeTree(dir_ + "/tree") + "/a/b/file.ini"}));
}

// A forked child starts afresh: what it does to the watch leaves the parent's reports alone.
TEST_F(NameChangeWatchTest, AForkedChildLeavesTheParentsReportsAlone) {
    const std::string d = MakeTree(dir_ + "/tree");
    NameChangeWatch watch;
    ASSERT_TRUE(watch.Watch(Watched(d)));
    fs::remove(d + "/a/b/file.ini");
    const pid_t child = ::fork();
    if (child == 0) {
        watch.ForgetAfterFork();
        const bool ok = watch.Unchanged() && watch.Watch(Watched(d)) && watch.Unchanged();
        ::_exit(ok ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(watch.Unchanged());
}

// A path through a folder the process may not search (root's home, for an account started
// with HOME still naming it) names nothing it can reach, and that is kept until the folder is
// opened to it, which is reported.
TEST_F(NameChangeWatchTest, APathThroughAFolderClosedToTheProcessIsKeptUntilTheFolderOpens) {
    ::chmod(dir_.c_str(), 0755);
    const std::string closed = dir_ + "/closed";
    fs::create_directory(closed);
    WriteFileText(closed + "/file.ini", "one");
    ::chmod(closed.c_str(), 0);
    int toChild[2], toParent[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(toParent), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // Root may search anything: the child becomes an account of no rights.
        if (::getuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                                ::setresuid(65534, 65534, 65534) != 0))
            ::_exit(2);
        NameChangeWatch watch;
        int code = watch.Watch({closed + "/file.ini"}) && watch.Unchanged() ? 0 : 3;
        char byte = 'w';
        if (::write(toParent[1], &byte, 1) != 1 || ::read(toChild[0], &byte, 1) != 1) ::_exit(4);
        if (code == 0 && watch.Unchanged()) code = 5;  // the folder was opened, unreported
        ::_exit(code);
    }
    ASSERT_GT(child, 0);
    char byte = 0;
    ASSERT_EQ(::read(toParent[0], &byte, 1), 1);
    ::chmod(closed.c_str(), 0755);
    ASSERT_EQ(::write(toChild[1], &byte, 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) ::close(fd);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no account to become, 3: not kept, 4: pipe, 5: the opening unreported";
}

// What follows runs in a child of no rights when the test runs as root (root may read anything).
bool BecomeNobodyIfRoot() {
    return ::getuid() != 0 ||
           (::setgroups(0, nullptr) == 0 && ::setresgid(65534, 65534, 65534) == 0 && ::setresuid(65534, 65534, 65534) == 0);
}

// d/p, which the process may pass but not read (the folder of a runtime root root placed is such
// a folder to its account): p/sub/file.ini reached through p/link -> sub, p/closed/x.ini in a
// folder the process may not pass, and p/missing/deeper.ini, whose folder is not there yet.
std::vector<std::string> MakeUnreadableTree(const std::string& d) {
    fs::create_directories(d + "/p/sub");
    fs::create_directories(d + "/p/closed");
    WriteFileText(d + "/p/sub/file.ini", "one");
    WriteFileText(d + "/p/closed/x.ini", "x");
    fs::create_directory_symlink("sub", d + "/p/link");
    ::chmod(d.c_str(), 0755);
    ::chmod((d + "/p/sub").c_str(), 0755);
    ::chmod((d + "/p/sub/file.ini").c_str(), 0644);
    ::chmod((d + "/p/closed").c_str(), 0);
    ::chmod((d + "/p").c_str(), 0333);
    return {d + "/p/link/file.ini", d + "/p/missing/deeper.ini", d + "/p/closed/x.ini"};
}

// The system watches no folder the process may not read: such a folder is followed by its
// change time, so every change of what a path through it names is still reported (with any
// other change of its entries), once its last change is old enough to be told from the next.
TEST_F(NameChangeWatchTest, APathThroughAFolderThatMayBePassedButNotReadIsFollowedAllTheSame) {
    ::chmod(dir_.c_str(), 0755);
    const Change changes[] = {
        {"a missing folder on the way made in it", [](const std::string& d) { fs::create_directory(d + "/p/missing"); },
         true},
        {"the link in it pointed elsewhere",
         [](const std::string& d) {
             fs::remove(d + "/p/link");
             fs::create_directory_symlink("closed", d + "/p/link");
         },
         true},
        {"a folder on the way renamed in it", [](const std::string& d) { fs::rename(d + "/p/sub", d + "/p/sub2"); },
         true},
        {"another entry made in it", [](const std::string& d) { WriteFileText(d + "/p/other.ini", "x"); }, true},
        {"its own mode changed", [](const std::string& d) { ::chmod((d + "/p").c_str(), 0311); }, true},
        {"the closed folder in it opened", [](const std::string& d) { ::chmod((d + "/p/closed").c_str(), 0755); },
         true},
        {"the folder itself made again",
         [](const std::string& d) {
             fs::rename(d + "/p", d + "/p-old");
             fs::create_directory(d + "/p");
         },
         true},
        {"the file written in place", [](const std::string& d) { WriteFileText(d + "/p/sub/file.ini", "two"); },
         false},
        {"a file made beside the file", [](const std::string& d) { WriteFileText(d + "/p/sub/x.ini", "x"); }, false},
    };
    const std::size_t n = std::size(changes);
    std::vector<std::vector<std::string>> paths;
    for (std::size_t i = 0; i < n; ++i) paths.push_back(MakeUnreadableTree(dir_ + "/" + std::to_string(i)));
    const std::vector<std::string> fresh = MakeUnreadableTree(dir_ + "/fresh");
    int toChild[2], toParent[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(toParent), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        if (!BecomeNobodyIfRoot()) ::_exit(2);
        // A folder changed a moment ago could change again within the same time: not followed.
        NameChangeWatch early;
        if (::mkdir((dir_ + "/fresh/p/new").c_str(), 0755) != 0) ::_exit(3);
        if (early.Watch(fresh)) ::_exit(4);
        // The trees settle within moments.
        std::vector<std::unique_ptr<NameChangeWatch>> watches;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (const std::vector<std::string>& watched : paths) {
            for (;;) {
                auto watch = std::make_unique<NameChangeWatch>();
                if (watch->Watch(watched) && watch->Unchanged()) {
                    watches.push_back(std::move(watch));
                    break;
                }
                if (std::chrono::steady_clock::now() > deadline) ::_exit(5);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        char byte = 'w';
        if (::write(toParent[1], &byte, 1) != 1 || ::read(toChild[0], &byte, 1) != 1) ::_exit(6);
        std::string seen;
        for (const auto& watch : watches) seen += watch->Unchanged() ? 'u' : 'r';
        ::_exit(::write(toParent[1], seen.data(), seen.size()) == static_cast<ssize_t>(seen.size()) ? 0 : 6);
    }
    ASSERT_GT(child, 0);
    // The parent keeps only its own ends: a child that ends early ends the reads too.
    ::close(toChild[0]);
    ::close(toParent[1]);
    char byte = 0;
    const bool watched = ::read(toParent[0], &byte, 1) == 1;
    if (watched)
        for (std::size_t i = 0; i < n; ++i) changes[i].make(dir_ + "/" + std::to_string(i));
    std::string seen(n, '?');
    if (watched && ::write(toChild[1], &byte, 1) == 1) {
        std::size_t got = 0;
        for (ssize_t r; got < n && (r = ::read(toParent[0], seen.data() + got, n - got)) > 0;) got += r;
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(toChild[1]);
    ::close(toParent[0]);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "2: no account to become, 3: no change made, 4: a folder changed a moment "
                                         "ago followed, 5: never watched, 6: pipe";
    for (std::size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(changes[i].what);
        EXPECT_EQ(seen[i], changes[i].reported ? 'r' : 'u');
    }
}

}  // namespace
