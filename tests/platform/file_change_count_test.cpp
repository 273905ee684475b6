// The count of changes to a few files moves on after every change that could alter what they
// hold, whichever way it is made (written in place, replaced by a rename, made where it was
// missing, removed, a folder on the way replaced), by the first ask after it, and stays while
// nothing happens to them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_change_count.h"
#include "platform/registry_change_watch.h"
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

// The looks an ask makes, and the reads of the reports.
std::atomic<int> g_looks{0};
std::atomic<int> g_reads{0};

int CountedPoll(pollfd* looks, nfds_t count, int timeoutMs) {
    ++g_looks;
    return SystemCalls().poll.Real()(looks, count, timeoutMs);
}

ssize_t CountedRead(int fd, void* buffer, size_t size) {
    ++g_reads;
    return SystemCalls().read.Real()(fd, buffer, size);
}

// The ask right after a change already counts it (the change's report is queued before the
// call that made it returns, and the ask looks at the queue itself), whichever way the change
// is made; the next ask, with nothing new, gives the same count.
TEST_F(FileChangeCountTest, TheAskRightAfterEveryChangeOfAFollowedFileCountsItAndNothingElseMovesIt) {
    const std::string way = dir_ + "/odbc";
    fs::create_directories(way);
    const std::string ini = way + "/odbc.ini", missing = way + "/odbcinst.ini";
    WriteFileText(ini, "[a]\nDatabase=one\n");
    FileChangeCount count({ini, missing});
    std::uint64_t seen = count.Count();
    EXPECT_EQ(count.Count(), seen);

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
        {"a file beside it written", [&] { WriteFileText(way + "/beside.ini", "x"); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        change.make();
        const std::uint64_t now = count.Count();
        if (std::string(change.name) == "a file beside it written") {
            EXPECT_EQ(now, seen);
        } else {
            EXPECT_NE(now, seen);
        }
        seen = now;
        EXPECT_EQ(count.Count(), seen);
    }
}

// Asked at every request: while nothing changes, an ask is one look that never waits, and no
// report is read; asks from many threads at once all see a change made before them.
TEST_F(FileChangeCountTest, WhileNothingChangesAnAskIsOneLookAndConcurrentAsksSeeAChangeMadeBeforeThem) {
    const std::string ini = dir_ + "/odbc.ini";
    WriteFileText(ini, "[a]\nDatabase=one\n");
    FileChangeCount count({ini});
    const std::uint64_t first = count.Count();
    {
        ScopedSystemCall poll(SystemCalls().poll, &CountedPoll);
        ScopedSystemCall read(SystemCalls().read, &CountedRead);
        for (int i = 0; i < 100; ++i) EXPECT_EQ(count.Count(), first);
        EXPECT_EQ(g_looks.load(), 100);
        EXPECT_EQ(g_reads.load(), 0);
    }
    for (int round = 0; round < 20; ++round) {
        const std::uint64_t before = count.Count();
        WriteFileText(ini, "[a]\nDatabase=" + std::to_string(round) + "\n");
        std::vector<std::thread> askers;
        std::atomic<int> stale{0};
        for (int t = 0; t < 8; ++t)
            askers.emplace_back([&] {
                if (count.Count() == before) ++stale;
            });
        for (std::thread& asker : askers) asker.join();
        EXPECT_EQ(stale.load(), 0) << "round " << round;
    }
}

// A request's first look at its settings takes in the count's reports too: while nothing was
// queued when the request began, its asks make no look of their own; a change made before the
// request began is in the count its first ask gives, and one made after the count was given
// is in the next request's.
TEST_F(FileChangeCountTest, WithinARequestAnAskTakesInTheRequestsFirstLookAndCountsWhatChangedBeforeIt) {
    const std::string ini = dir_ + "/odbc.ini", store = dir_ + "/registry.db";
    WriteFileText(ini, "[a]\nDatabase=one\n");
    WriteFileText(store, "");
    FileChangeCount count({ini});
    auto request = [&](const std::function<void()>& work) {
        RegistryLookHold hold;
        std::uint64_t stamp = 0;
        ASSERT_TRUE(RegistryStoreStamp(store, stamp));
        work();
    };
    request([] {});  // the thread's first look at the store is not a request's look
    std::uint64_t seen = count.Count();
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        request([&] {
            ScopedSystemCall poll(SystemCalls().poll, &CountedPoll);
            const int looks = g_looks.load();
            for (int i = 0; i < 10; ++i) EXPECT_EQ(count.Count(), seen);
            EXPECT_EQ(g_looks.load(), looks) << "an ask within the request looked for itself";
        });
        WriteFileText(ini, "[a]\nDatabase=" + std::to_string(round) + "\n");
        request([&] {
            EXPECT_NE(count.Count(), seen) << "the request after the change was not told of it";
            seen = count.Count();
            // Changed within the request: the request goes on as it began, the next one is told.
            WriteFileText(ini, "[a]\nDatabase=again" + std::to_string(round) + "\n");
        });
        request([&] {
            EXPECT_NE(count.Count(), seen);
            seen = count.Count();
        });
    }
}

// A path that cannot be followed (not absolute) leaves the files unwatched: every ask moves the
// count on, without a look at anything.
TEST_F(FileChangeCountTest, FilesThatCannotAllBeFollowedMoveTheCountOnAtEveryAsk) {
    const std::string ini = dir_ + "/odbc.ini";
    WriteFileText(ini, "[a]\nDatabase=one\n");
    FileChangeCount count({ini, "odbcinst.ini"});
    ScopedSystemCall poll(SystemCalls().poll, &CountedPoll);
    const int looks = g_looks.load();
    const std::uint64_t first = count.Count();
    EXPECT_NE(count.Count(), first);
    EXPECT_EQ(g_looks.load(), looks);
}

}  // namespace
