// The change signal behind the private files kept between questions: any change that could
// make a watched path name something else must be reported, however deep in the path or its
// links it is; changes to other names in the same folders must not be.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/name_change_watch.h"
#include "tests/common/file_text.h"
#include "tests/common/nobody_child.h"
#include "tests/common/temp_home.h"
#include "tests/common/wait_until.h"

using namespace tessaro::platform;

namespace {

namespace fs = std::filesystem;
using tessaro::test::kChildPipeFailed;
using tessaro::test::kNoAccountToBecome;
using tessaro::test::RunNobodyChild;
using tessaro::test::WaitUntil;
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

// The file at path watched through an opened descriptor, by each way given.
bool WatchOpened(NameChangeWatch& watch, const std::string& path, std::vector<bool (NameChangeWatch::*)(int)> ways) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    bool all = fd >= 0;
    for (auto way : ways) all = all && (watch.*way)(fd);
    if (fd >= 0) ::close(fd);
    return all;
}

// A file whose writes are only noted: a write is told once by TakeWritten and leaves the
// watch unchanged, and so does a change of its mode; its removal or replacement is a change, as
// for a file watched by its content, which stays one when the same file is watched both ways.
// A file watched by its entry alone changes only with the entry.
TEST_F(NameChangeWatchTest, WritesOfAFileWatchedForThemAreNotedAndItsRemovalIsAChange) {
    const struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
        bool written, writesUnchanged, entryUnchanged;
    } cases[] = {
        {"nothing", [](const std::string&) {}, false, true, true},
        {"bytes written", [](const std::string& f) { std::ofstream(f, std::ios::app) << "more"; }, true, true, true},
        {"its mode changed", [](const std::string& f) { fs::permissions(f, fs::perms::owner_read); }, false, true,
         true},
        {"removed", [](const std::string& f) { fs::remove(f); }, false, false, false},
        {"replaced by a rename",
         [](const std::string& f) {
             WriteFileText(f + ".new", "new");
             fs::rename(f + ".new", f);
         },
         false, false, false},
    };
    const std::string file = dir_ + "/store.db";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileText(file, "store");
        NameChangeWatch writes, entry;
        ASSERT_TRUE(WatchOpened(writes, file, {&NameChangeWatch::WatchWrites}));
        ASSERT_TRUE(entry.WatchEntries({file}));
        c.make(file);
        EXPECT_EQ(writes.Unchanged(), c.writesUnchanged);
        EXPECT_EQ(writes.TakeWritten(), c.written);
        EXPECT_FALSE(writes.TakeWritten());
        EXPECT_EQ(entry.Unchanged(), c.entryUnchanged);
        fs::remove(file);
    }
    WriteFileText(file, "both");
    NameChangeWatch watch;
    ASSERT_TRUE(WatchOpened(watch, file, {&NameChangeWatch::WatchContent, &NameChangeWatch::WatchWrites}));
    std::ofstream(file, std::ios::app) << "more";
    EXPECT_FALSE(watch.Unchanged());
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
    std::unique_ptr<NameChangeWatch> watch;  // the child's own
    const int code = RunNobodyChild({
        [&] {
            watch = std::make_unique<NameChangeWatch>();
            return watch->Watch({closed + "/file.ini"}) && watch->Unchanged() ? 0 : 3;
        },
        [&] { ::chmod(closed.c_str(), 0755); },
        [&](std::string*) { return watch->Unchanged() ? 5 : 0; },  // 5: the folder was opened, unreported
    });
    EXPECT_EQ(code, 0) << kNoAccountToBecome << ": no account to become, 3: not kept, " << kChildPipeFailed
                       << ": pipe, 5: the opening unreported";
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
    std::vector<std::unique_ptr<NameChangeWatch>> watches;  // the child's own
    std::string seen;
    const int code = RunNobodyChild(
        {
            [&] {
                // A folder changed a moment ago could change again within the same time: not followed.
                NameChangeWatch early;
                if (::mkdir((dir_ + "/fresh/p/new").c_str(), 0755) != 0) return 3;
                if (early.Watch(fresh)) return 4;
                // The trees settle within moments.
                for (const std::vector<std::string>& watched : paths)
                    if (!WaitUntil([&] {
                            auto watch = std::make_unique<NameChangeWatch>();
                            if (!watch->Watch(watched) || !watch->Unchanged()) return false;
                            watches.push_back(std::move(watch));
                            return true;
                        }))
                        return 5;
                return 0;
            },
            [&] {
                for (std::size_t i = 0; i < n; ++i) changes[i].make(dir_ + "/" + std::to_string(i));
            },
            [&](std::string* told) {
                for (const auto& watch : watches) *told += watch->Unchanged() ? 'u' : 'r';
                return 0;
            },
        },
        &seen);
    ASSERT_EQ(code, 0) << kNoAccountToBecome << ": no account to become, 3: no change made, 4: a folder changed a "
                       << "moment ago followed, 5: never watched, " << kChildPipeFailed << ": pipe";
    seen.resize(n, '?');
    for (std::size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(changes[i].what);
        EXPECT_EQ(seen[i], changes[i].reported ? 'r' : 'u');
    }
}

}  // namespace
