// The count of changes to a few files moves on after every change that could alter what they
// hold, whichever way it is made (written in place, replaced by a rename, made where it was
// missing, removed, a folder on the way replaced), and settles while nothing happens to them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "platform/file_change_count.h"
#include "platform/system_calls.h"
#include "tests/common/file_text.h"
#include "tests/common/temp_home.h"
#include "tests/common/wait_until.h"

using namespace tessaro::platform;

namespace {

namespace fs = std::filesystem;
using tessaro::test::WaitUntil;
using tessaro::test::WriteFileText;

class FileChangeCountTest : public TempFolderTest {};

// The thread's sleeps: its polls that may wait (a look at the mount table does not).
std::atomic<int> g_sleeps{0};

int CountedPoll(pollfd* looks, nfds_t count, int timeoutMs) {
    if (timeoutMs != 0) ++g_sleeps;
    return SystemCalls().poll.Real()(looks, count, timeoutMs);
}

TEST_F(FileChangeCountTest, EveryChangeOfAFollowedFileMovesTheCountOnAndNothingElseDoes) {
    const std::string way = dir_ + "/odbc";
    fs::create_directories(way);
    const std::string ini = way + "/odbc.ini", missing = way + "/odbcinst.ini";
    WriteFileText(ini, "[a]\nDatabase=one\n");
    FileChangeCount count({ini, missing});
    // Steady once its watch stands.
    std::uint64_t seen = 0;
    ASSERT_TRUE(WaitUntil([&] {
        seen = count.Count();
        return count.Count() == seen && count.Count() == seen;
    }));

    struct Change {
        const char* name;
        std::function<void()> make;
    };
    const Change changes[] = {
        {"written in place", [&] { WriteFileText(ini, "[a]\nDatabase=two\n"); }},
        {"replaced by a rename",
         [&] {
             WriteFileText(way + "/new.ini", "[a]\nDatabase=three\n");
             fs::rename(way + "/new.ini", ini);
         }},
        {"made where it was missing", [&] { WriteFileText(missing, "[drv]\nDriver=x\n"); }},
        {"removed", [&] { fs::remove(missing); }},
        {"its folder replaced",
         [&] {
             fs::rename(way, dir_ + "/old");
             fs::create_directories(way);
             WriteFileText(ini, "[a]\nDatabase=four\n");
         }},
        {"written in place again, in the new folder", [&] { WriteFileText(ini, "[a]\nDatabase=five\n"); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        change.make();
        EXPECT_TRUE(WaitUntil([&] { return count.Count() != seen; }));
        // It settles again once the change is taken in.
        ASSERT_TRUE(WaitUntil([&] {
            seen = count.Count();
            return count.Count() == seen;
        }));
    }
}

// A path that cannot be followed (not absolute) leaves the files unwatched: every ask moves the
// count on, and the thread, with nothing to follow, sleeps until its end however the files it
// half watches change.
TEST_F(FileChangeCountTest, FilesThatCannotAllBeFollowedMoveTheCountOnAtEveryAskAndKeepTheThreadAsleep) {
    ScopedSystemCall poll(SystemCalls().poll, &CountedPoll);
    const std::string ini = dir_ + "/odbc.ini";
    WriteFileText(ini, "[a]\nDatabase=one\n");
    FileChangeCount count({ini, "odbcinst.ini"});
    // Asleep once its watch stands.
    ASSERT_TRUE(WaitUntil([&] { return g_sleeps.load() > 0; }));
    const std::uint64_t first = count.Count();
    EXPECT_NE(count.Count(), first);
    const int sleeps = g_sleeps.load();
    for (int i = 0; i < 5; ++i) {
        WriteFileText(ini, "[a]\nDatabase=" + std::to_string(i) + "\n");
        WriteFileText(dir_ + "/beside" + std::to_string(i) + ".ini", "");
    }
    // A moment in which nothing should wake it: a thread woken by every report it leaves unread
    // would sleep and wake thousands of times.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_LE(g_sleeps.load() - sleeps, 2);
}

}  // namespace
