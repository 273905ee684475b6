// A file opened for writing takes its write share: a lock another process holds on it (anyone
// who may read a file may lock it) refuses the writer at once and leaves the file as it was,
// while readers read on; the process's own writers of a file take turns, so none of them is
// refused; a second writer of the file on the thread that writes it is refused rather than left
// waiting for itself; and a writer waiting for its turn waits no longer once its work is stopped.

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/checked_file.h"
#include "platform/file_ops.h"
#include "platform/thread_lock_waits.h"
#include "platform/win32_error.h"
#include "tests/common/file_text.h"
#include "tests/common/lock_holding_process.h"
#include "tests/common/temp_home.h"

namespace {

using namespace std::chrono_literals;
using namespace tessaro::platform;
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

}  // namespace
