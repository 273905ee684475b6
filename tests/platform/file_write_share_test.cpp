// A file opened for writing takes its write share: a lock another process holds on it (anyone
// who may read a file may lock it) refuses the writer at once and leaves the file as it was,
// while readers read on; the process's own writers of a file take turns, so none of them is
// refused; a second writer of the file on the thread that writes it is refused rather than left
// waiting for itself; and a writer waiting for its turn waits no longer once its work is stopped.
// A file replaced (copied, moved or saved onto) is written the same way: every kind of lock or
// lease another process holds refuses every writing road at once, the file's bytes, identity
// and name as they were; the process's writers take turns with the replacement, and one that
// waited for its turn writes the file that took the name's place, so that no line is lost.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/checked_file.h"
#include "platform/file_ops.h"
#include "platform/thread_lock_waits.h"
#include "platform/win32_error.h"
#include "tests/common/file_lock_kinds.h"
#include "tests/common/file_text.h"
#include "tests/common/lock_holding_process.h"
#include "tests/common/temp_home.h"

namespace {

using namespace std::chrono_literals;
using namespace tessaro::platform;
using tessaro::test::FileLockKind;
using tessaro::test::ReadFileText;
using tessaro::test::WriteFileText;

// Far beyond a refusal's moment: a writer that has not answered by then waits for the lock.
constexpr auto kAnswerBound = 60s;

// What another process takes: a lock (flock: how) on the file, opened for reading.
std::function<bool()> FlockOn(const std::string& path, int how) {
    return [path, how] {
        const int fd = ::open(path.c_str(), O_RDONLY);
        return fd >= 0 && ::flock(fd, how | LOCK_NB) == 0;
    };
}

class FileWriteShareTest : public TempFolderTest {};

TEST_F(FileWriteShareTest, ALockAnotherProcessHoldsRefusesTheWriterAtOnceAndReadersReadOn) {
    const std::string path = dir_ + "/log.txt";
    for (int how : {LOCK_SH, LOCK_EX}) {
        for (bool append : {true, false}) {
            SCOPED_TRACE(std::string(how == LOCK_SH ? "shared" : "exclusive") + (append ? ", append" : ", write"));
            WriteFileText(path, "kept\n");
            tessaro::test::LockHoldingProcess lock(FlockOn(path, how));
            ASSERT_TRUE(lock.Holding());
            auto writer = std::async(std::launch::async, [&] { return WriteTextFile(path, "lost\n", append); });
            const bool answered = writer.wait_for(kAnswerBound) == std::future_status::ready;
            EXPECT_TRUE(answered) << "the writer waited for another process's lock";
            if (!answered) lock.LetGo();
            EXPECT_EQ(writer.get(), ERROR_SHARING_VIOLATION);
            EXPECT_EQ(ReadFileText(path), "kept\n");
            std::string read;
            EXPECT_EQ(ReadCheckedFile(path, 1000, {}, &read), ERROR_SUCCESS);
            EXPECT_EQ(read, "kept\n");
            lock.LetGo();
            EXPECT_EQ(WriteTextFile(path, "now\n", append), ERROR_SUCCESS);
            EXPECT_EQ(ReadFileText(path), append ? "kept\nnow\n" : "now\n");
        }
    }
}

TEST_F(FileWriteShareTest, TheProcesssOwnWritersOfAFileTakeTurns) {
    const std::string path = dir_ + "/log.txt";
    constexpr int kThreads = 8, kLines = 200;
    std::vector<std::future<int>> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.push_back(std::async(std::launch::async, [&, t] {
            int refused = 0;
            for (int i = 0; i < kLines; ++i)
                refused += WriteTextFile(path, "writer " + std::to_string(t) + " line " + std::to_string(i) + "\n",
                                         true) != ERROR_SUCCESS;
            return refused;
        }));
    for (auto& writer : writers) EXPECT_EQ(writer.get(), 0);
    const std::string text = ReadFileText(path);
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; ++at) ++lines;
    EXPECT_EQ(lines, static_cast<std::size_t>(kThreads * kLines));
    for (int t = 0; t < kThreads; ++t)
        EXPECT_NE(text.find("writer " + std::to_string(t) + " line " + std::to_string(kLines - 1) + "\n"),
                  std::string::npos);
}

TEST_F(FileWriteShareTest, ASecondWriterOfTheFileOnTheThreadThatWritesItIsRefused) {
    const std::string path = dir_ + "/log.txt";
    WriteFileText(path, "kept\n");
    CheckedFile first;
    ASSERT_EQ(OpenCheckedFile(path, FileAccess::Append, {}, &first), ERROR_SUCCESS);
    CheckedFile second;
    EXPECT_EQ(OpenCheckedFile(path, FileAccess::Write, {}, &second), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(ReadFileText(path), "kept\n");
    // Another thread of the process waits for its turn, and has it once the first is closed.
    auto other = std::async(std::launch::async, [&] { return WriteTextFile(path, "next\n", true); });
    EXPECT_EQ(other.wait_for(300ms), std::future_status::timeout);
    EXPECT_EQ(first.Close(), ERROR_SUCCESS);
    EXPECT_EQ(other.get(), ERROR_SUCCESS);
    EXPECT_EQ(ReadFileText(path), "kept\nnext\n");
}

TEST_F(FileWriteShareTest, AWriterWaitingForItsTurnEndsWhenItsWorkIsStopped) {
    const std::string path = dir_ + "/log.txt";
    WriteFileText(path, "kept\n");
    CheckedFile first;
    ASSERT_EQ(OpenCheckedFile(path, FileAccess::Append, {}, &first), ERROR_SUCCESS);
    LockWaitStop stop;
    auto other = std::async(std::launch::async, [&] {
        const ThreadLockWaitsEndWith endsWith(&stop);
        return WriteTextFile(path, "late\n", true);
    });
    EXPECT_EQ(other.wait_for(300ms), std::future_status::timeout);
    stop.Stop();
    ASSERT_EQ(other.wait_for(kAnswerBound), std::future_status::ready);
    EXPECT_EQ(other.get(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(first.Close(), ERROR_SUCCESS);
    EXPECT_EQ(ReadFileText(path), "kept\n");
}

// The identity of what path names now (0 when nothing).
ino_t InodeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A writing road onto target, the file whose share it takes.
struct WritingRoad {
    const char* name;
    std::function<long(const std::string& dir, const std::string& target)> write;
    bool movesSource;  // the road takes its source's name away
};

const std::vector<WritingRoad>& WritingRoads() {
    static const std::vector<WritingRoad> roads{
        {"append", [](const std::string&, const std::string& target) { return WriteTextFile(target, "new\n", true); },
         false},
        {"write", [](const std::string&, const std::string& target) { return WriteTextFile(target, "new\n", false); },
         false},
        {"copy onto", [](const std::string& dir, const std::string& target) {
             return CopyFileReplacing(dir + "/source.txt", target);
         }, false},
        {"move onto", [](const std::string& dir, const std::string& target) {
             return MoveFileReplacing(dir + "/source.txt", target);
         }, true},
        {"save onto (an upload that overwrites)", [](const std::string& dir, const std::string& target) {
             CheckedFolder folder;
             if (long err = OpenCheckedFolder(dir, {}, &folder); err != ERROR_SUCCESS) return err;
             return SaveCopyInFolder(dir + "/source.txt", folder, target.substr(target.rfind('/') + 1), true, {});
         }, false},
    };
    return roads;
}

// The names of the folder's entries, hidden ones too.
std::vector<std::string> EntriesOf(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(FileWriteShareTest, EveryWritingRoadIsRefusedAtOnceUnderEveryKindOfLockOrLeaseAndLeavesTheFileAsItWas) {
    const std::string target = dir_ + "/journal.txt", source = dir_ + "/source.txt";
    std::vector<FileLockKind> kinds = tessaro::test::FileLockKinds();
    kinds.push_back(FileLockKind::ReadLease);
    for (const WritingRoad& road : WritingRoads()) {
        for (FileLockKind kind : kinds) {
            SCOPED_TRACE(std::string(road.name) + " under " + tessaro::test::FileLockKindName(kind));
            WriteFileText(target, "kept\n");
            WriteFileText(source, "copied\n");
            const ino_t inode = InodeOf(target);
            const std::vector<std::string> entries = EntriesOf(dir_);
            tessaro::test::LockHoldingProcess holder(tessaro::test::TakeFileLock(target, kind));
            ASSERT_TRUE(holder.Holding());
            auto writer = std::async(std::launch::async, [&] { return road.write(dir_, target); });
            const bool answered = writer.wait_for(kAnswerBound) == std::future_status::ready;
            EXPECT_TRUE(answered) << "the writer waited for another process's lock";
            if (!answered) holder.LetGo();
            EXPECT_EQ(writer.get(), ERROR_SHARING_VIOLATION);
            EXPECT_EQ(ReadFileText(target), "kept\n");
            EXPECT_EQ(InodeOf(target), inode);
            // Nothing else changed either: the source where it was, no copy left beside the file.
            EXPECT_EQ(ReadFileText(source), "copied\n");
            EXPECT_EQ(EntriesOf(dir_), entries);
            // Once the holder is gone, the same road writes the file: the refusal gave everything back.
            holder.LetGo();
            EXPECT_EQ(road.write(dir_, target), ERROR_SUCCESS);
            EXPECT_NE(ReadFileText(target), "kept\n");
            if (road.movesSource) {
                EXPECT_FALSE(std::filesystem::exists(source));
            }
        }
    }
}

TEST_F(FileWriteShareTest, AReplacementTakesItsTurnAndAWriterThatWaitedWritesTheFileThatTookTheNamesPlace) {
    const std::string target = dir_ + "/journal.txt", source = dir_ + "/source.txt";
    WriteFileText(target, "kept\n");
    WriteFileText(source, "copied\n");
    // A copy onto the file waits while a writer of the process writes it.
    CheckedFile appender;
    ASSERT_EQ(OpenCheckedFile(target, FileAccess::Append, {}, &appender), ERROR_SUCCESS);
    auto copy = std::async(std::launch::async, [&] { return CopyFileReplacing(source, target); });
    EXPECT_EQ(copy.wait_for(300ms), std::future_status::timeout);
    ASSERT_EQ(::write(appender.Descriptor(), "appended\n", 9), 9);
    EXPECT_EQ(appender.Close(), ERROR_SUCCESS);
    EXPECT_EQ(copy.get(), ERROR_SUCCESS);
    EXPECT_EQ(ReadFileText(target), "copied\n");

    // A writer waiting for its turn while the file is replaced writes the file under the name.
    const int old = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(old, 0);
    CheckedFolder folder;
    ASSERT_EQ(OpenCheckedFolder(dir_, {}, &folder), ERROR_SUCCESS);
    ReplacedFileShare share;
    ASSERT_EQ(TakeReplacedFileShare(folder, "journal.txt", &share), ERROR_SUCCESS);
    auto late = std::async(std::launch::async, [&] { return WriteTextFile(target, "late\n", true); });
    EXPECT_EQ(late.wait_for(300ms), std::future_status::timeout);
    WriteFileText(dir_ + "/next.txt", "next\n");
    ASSERT_EQ(::rename((dir_ + "/next.txt").c_str(), target.c_str()), 0);
    share.Release();
    EXPECT_EQ(late.get(), ERROR_SUCCESS);
    EXPECT_EQ(ReadFileText(target), "next\nlate\n");
    char bytes[64] = {};
    EXPECT_EQ(::pread(old, bytes, sizeof bytes, 0), 7) << "written into the file that has no name: " << bytes;
    ::close(old);
}

TEST_F(FileWriteShareTest, WritersAndCopiesOfTheFileOntoItselfLoseNoLine) {
    const std::string target = dir_ + "/journal.txt";
    WriteFileText(target, "");
    constexpr int kWriters = 6, kLines = 150, kCopiers = 2;
    // Lines long enough that a write and a copy meet often.
    const std::string padding(4000, 'x');
    auto lineOf = [&](int t, int i) { return "writer " + std::to_string(t) + " line " + std::to_string(i) + padding + "\n"; };
    std::atomic<int> writing{kWriters};
    std::vector<std::future<int>> refusals;
    for (int t = 0; t < kWriters; ++t)
        refusals.push_back(std::async(std::launch::async, [&, t] {
            int refused = 0;
            for (int i = 0; i < kLines; ++i) {
                const long err = WriteTextFile(target, lineOf(t, i), true);
                if (err != ERROR_SUCCESS) ADD_FAILURE() << "writer " << t << " line " << i << ": " << err;
                refused += err != ERROR_SUCCESS;
            }
            --writing;
            return refused;
        }));
    std::atomic<int> copies{0};
    for (int c = 0; c < kCopiers; ++c)
        refusals.push_back(std::async(std::launch::async, [&] {
            int refused = 0;
            while (writing.load() > 0) {
                const long err = CopyFileReplacing(target, target);
                if (err != ERROR_SUCCESS) ADD_FAILURE() << "copy: " << err;
                refused += err != ERROR_SUCCESS;
                ++copies;
            }
            return refused;
        }));
    for (auto& refused : refusals) EXPECT_EQ(refused.get(), 0);
    EXPECT_GT(copies.load(), 0);
    const std::string text = ReadFileText(target);
    int lost = 0;
    for (int t = 0; t < kWriters; ++t)
        for (int i = 0; i < kLines; ++i) lost += text.find(lineOf(t, i)) == std::string::npos;
    EXPECT_EQ(lost, 0) << "lines lost of " << kWriters * kLines << ", with " << copies.load() << " copies";
}

}  // namespace
