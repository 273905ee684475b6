// A file read through a check is kept while reading it again would give the same: every change
// of its bytes, its entry or the names on its way must show at the next read, whichever name
// it is made through; until one comes, a read opens nothing. The oracle is the file's bytes as
// the test wrote them, and the opening calls the system sees.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/kept_file_reads.h"
#include "platform/request_looked_reports.h"
#include "platform/system_calls.h"
#include "platform/win32_error.h"
#include "tests/common/file_text.h"
#include "tests/common/request_looks.h"
#include "tests/common/temp_home.h"

using namespace tessaro::platform;

namespace {

namespace fs = std::filesystem;
using tessaro::test::RequestLooks;
using tessaro::test::WriteFileText;

std::atomic<int> g_opens{0};

// Writes bytes over the start of the file through a shared mapping of it, as no call reports.
void WriteThroughMapping(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0) << path;
    void* mapped = ::mmap(nullptr, bytes.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    ASSERT_NE(mapped, MAP_FAILED) << path;
    std::copy(bytes.begin(), bytes.end(), static_cast<char*>(mapped));
    EXPECT_EQ(::msync(mapped, bytes.size(), MS_SYNC), 0);
    ::munmap(mapped, bytes.size());
}

int CountedOpen(const char* path, int flags, mode_t mode) {
    ++g_opens;
    return SystemCalls().open.Real()(path, flags, mode);
}

int CountedOpenAt(int folder, const char* path, int flags, mode_t mode) {
    ++g_opens;
    return SystemCalls().openat.Real()(folder, path, flags, mode);
}

class KeptFileReadsTest : public TempFolderTest {
protected:
    // d/way/page.tsm, reached as d/link/page.tsm through d/link -> way; d/elsewhere/copy.tsm is
    // another name of the same file.
    std::string MakeTree(const std::string& d) {
        fs::create_directories(d + "/way");
        fs::create_directories(d + "/elsewhere");
        WriteFileText(d + "/way/page.tsm", "one");
        fs::create_directory_symlink("way", d + "/link");
        fs::create_hard_link(d + "/way/page.tsm", d + "/elsewhere/copy.tsm");
        return d + "/link/page.tsm";
    }
    long Read(const std::string& path, std::string* bytes, const std::string& context = "c", std::size_t limit = 1000) {
        FileStamp stamp;
        return reads.Read(path, limit, check, context, bytes, &stamp);
    }
    // The bytes a read gives, and whether it opened anything.
    std::pair<std::string, bool> ReadCounted(const std::string& path, const std::string& context = "c") {
        ScopedSystemCall open(SystemCalls().open, &CountedOpen);
        ScopedSystemCall openat(SystemCalls().openat, &CountedOpenAt);
        g_opens = 0;
        std::string bytes;
        EXPECT_EQ(Read(path, &bytes, context), ERROR_SUCCESS) << path;
        return {bytes, g_opens > 0};
    }

    KeptFileReads reads;
    OpenedObjectCheck check = [](const OpenedObject&) { return true; };
};

TEST_F(KeptFileReadsTest, AReadIsKeptUntilAChangeOfTheFileOrItsWayAndEveryChangeShows) {
    const struct {
        const char* what;
        std::function<void(const std::string&)> make;
        std::string after;
    } changes[] = {
        {"written in place, same size", [](const std::string& d) { WriteFileText(d + "/way/page.tsm", "two"); }, "two"},
        {"written through its other name",
         [](const std::string& d) { WriteFileText(d + "/elsewhere/copy.tsm", "three"); }, "three"},
        {"cut short", [](const std::string& d) { fs::resize_file(d + "/way/page.tsm", 1); }, "o"},
        {"replaced by a rename",
         [](const std::string& d) {
             WriteFileText(d + "/way/new.tsm", "renamed");
             fs::rename(d + "/way/new.tsm", d + "/way/page.tsm");
         },
         "renamed"},
        {"the link on the way pointed elsewhere",
         [](const std::string& d) {
             fs::create_directories(d + "/other");
             WriteFileText(d + "/other/page.tsm", "other");
             fs::remove(d + "/link");
             fs::create_directory_symlink("other", d + "/link");
         },
         "other"},
        {"a folder on the way replaced",
         [](const std::string& d) {
             fs::rename(d + "/way", d + "/old");
             fs::create_directories(d + "/way");
             WriteFileText(d + "/way/page.tsm", "again");
         },
         "again"},
        // The change no call reports, made visible as the README says: a touch.
        {"written through a shared mapping, then touched",
         [](const std::string& d) {
             WriteThroughMapping(d + "/way/page.tsm", "six");
             EXPECT_EQ(::utimensat(AT_FDCWD, (d + "/way/page.tsm").c_str(), nullptr, 0), 0);
         },
         "six"},
        {"its times set (no byte changed)",
         [](const std::string& d) {
             fs::last_write_time(d + "/way/page.tsm", fs::last_write_time(d + "/way/page.tsm") - std::chrono::hours(1));
         },
         "one"},
    };
    int n = 0;
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        const std::string d = dir_ + "/" + std::to_string(++n);
        const std::string page = MakeTree(d);
        EXPECT_EQ(ReadCounted(page), std::make_pair(std::string("one"), true));
        EXPECT_EQ(ReadCounted(page), std::make_pair(std::string("one"), false));
        change.make(d);
        EXPECT_EQ(ReadCounted(page), std::make_pair(change.after, true));
        EXPECT_EQ(ReadCounted(page), std::make_pair(change.after, false));
    }
}

TEST_F(KeptFileReadsTest, OnlyAReadUnderTheSameContextAndLimitThatTheCheckPassedIsKept) {
    const std::string page = MakeTree(dir_ + "/tree");
    EXPECT_TRUE(ReadCounted(page, "first").second);
    EXPECT_TRUE(ReadCounted(page, "second").second);
    EXPECT_FALSE(ReadCounted(page, "second").second);
    std::string bytes;
    FileStamp stamp;
    EXPECT_EQ(reads.Read(page, 2, check, "second", &bytes, &stamp), ERROR_FILE_TOO_LARGE);
    EXPECT_FALSE(reads.Kept(page, 2, "second", &bytes, &stamp));
    EXPECT_TRUE(reads.Kept(page, 3, "second", &bytes, &stamp));
    EXPECT_EQ(bytes, "one");

    // A refused file is refused again, from a fresh look.
    int looks = 0;
    OpenedObjectCheck refusing = [&looks](const OpenedObject&) { return ++looks, false; };
    EXPECT_EQ(reads.Read(dir_ + "/tree/way/page.tsm", 1000, refusing, "c", &bytes, &stamp), ERROR_ACCESS_DENIED);
    EXPECT_EQ(reads.Read(dir_ + "/tree/way/page.tsm", 1000, refusing, "c", &bytes, &stamp), ERROR_ACCESS_DENIED);
    EXPECT_GE(looks, 2);
    // A missing file is missing until it is made.
    EXPECT_EQ(Read(dir_ + "/tree/way/none.tsm", &bytes), ERROR_FILE_NOT_FOUND);
    WriteFileText(dir_ + "/tree/way/none.tsm", "made");
    EXPECT_EQ(ReadCounted(dir_ + "/tree/way/none.tsm").first, "made");
}

// In a request's preamble (before it runs anything of its own) a kept read takes in the
// request's first look at the change reports: a change made before the request began shows,
// one made during the preamble shows once the preamble is over, and from then on the keep
// looks for itself, so that what the request's own work changes shows at the next read. A
// request has one preamble, and a keep that did not join the looks always looks itself.
TEST_F(KeptFileReadsTest, InARequestsPreambleAKeptReadTakesInTheRequestsFirstLookAndAfterItLooksItself) {
    const std::string store = dir_ + "/registry.db", file = dir_ + "/tree/way/page.tsm";
    WriteFileText(store, "");
    const std::string page = MakeTree(dir_ + "/tree");
    KeptFileReads alone;
    reads.JoinRequestPreambleLooks();
    RequestLooks requests(store);
    // The kept answer, and the looks it took.
    auto kept = [&](KeptFileReads& keep) -> std::pair<std::string, int> {
        std::string bytes;
        FileStamp stamp;
        const int looks = RequestLooks::LooksOf([&] {
            if (!keep.Kept(page, 1000, "c", &bytes, &stamp)) bytes = "(none)";
        });
        return {bytes, looks};
    };
    requests.Request([] {});  // the thread's first look at the store is not a request's look
    EXPECT_EQ(ReadCounted(page).first, "one");
    std::string bytes;
    FileStamp stamp;
    ASSERT_EQ(alone.Read(page, 1000, check, "c", &bytes, &stamp), ERROR_SUCCESS);

    auto quiet = [&] { return kept(reads) == std::make_pair(std::string("one"), 0); };
    requests.InQuietPreamble(quiet, [&] {
        EXPECT_EQ(kept(alone), std::make_pair(std::string("one"), 1));
        WriteFileText(file, "two");
        EXPECT_EQ(kept(reads), std::make_pair(std::string("one"), 0)) << "the preamble answers as the request found it";
        EndRequestPreamble();
        EXPECT_EQ(kept(reads).first, "(none)");
        EXPECT_EQ(ReadCounted(page).first, "two");
        // Written by the request's own work: the next read shows it.
        WriteFileText(file, "six");
        EXPECT_EQ(kept(reads).first, "(none)");
        EXPECT_EQ(ReadCounted(page).first, "six");
        // One preamble a request.
        RequestPreamble again;
        EXPECT_EQ(kept(reads), std::make_pair(std::string("six"), 1));
    });
    WriteFileText(file, "ten");
    requests.Request([&] {
        RequestPreamble preamble;
        EXPECT_EQ(kept(reads).first, "(none)") << "a change made before the request began was not seen";
        EXPECT_EQ(ReadCounted(page).first, "ten");
    });
    // A request without a preamble.
    requests.Request([&] { EXPECT_EQ(kept(reads), std::make_pair(std::string("ten"), 1)); });
}

}  // namespace
