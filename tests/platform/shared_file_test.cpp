#include <gmock/gmock.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/home.h"
#include "platform/named_event.h"
#include "platform/shared_file.h"
#include "tests/common/file_text.h"
#include "tests/common/temp_home.h"

using namespace tessaro::platform;

namespace {

class SharedFileTest : public TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        oldMask_ = umask(077);
    }
    void TearDown() override {
        umask(oldMask_);
        TempHomeTest::TearDown();
    }
    static unsigned ModeOf(const std::string& path) {
        struct stat st;
        return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
    mode_t oldMask_ = 0;
};

TEST_F(SharedFileTest, GroupKeepsItsAccessWhateverTheUmask) {
    std::string path = home() + "/shared.log";
    ASSERT_TRUE(AppendShared(path, "a\n"));
    ASSERT_TRUE(AppendShared(path, "b\n"));
    EXPECT_EQ(ModeOf(path), 0660u);
    ASSERT_EQ(EnsureDirectory(home() + "/x/y"), 0);
    EXPECT_EQ(ModeOf(home() + "/x"), 0770u);
    EXPECT_EQ(ModeOf(home() + "/x/y"), 0770u);
    auto event = NamedEvent::Create("Mode");
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(ModeOf(NamedEvent::PathOf("Mode")), 0620u);
}

TEST_F(SharedFileTest, ExclusiveCreationRefusesAnExistingFile) {
    std::string path = home() + "/once";
    int fd = OpenShared(path, O_WRONLY | O_CREAT | O_EXCL);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(OpenShared(path, O_WRONLY | O_CREAT | O_EXCL), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(OpenShared(home() + "/absent", O_RDONLY), -1);
}

TEST_F(SharedFileTest, AppendToExistingNeverCreatesAndTouchKeepsContent) {
    std::string path = home() + "/web.log";
    EXPECT_FALSE(AppendToExisting(path, "lost\n"));
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
    ASSERT_TRUE(TouchShared(path));
    EXPECT_EQ(ModeOf(path), 0660u);
    EXPECT_TRUE(AppendToExisting(path, "one\n"));
    ASSERT_TRUE(TouchShared(path));
    EXPECT_TRUE(AppendToExisting(path, "two\n"));
    std::string text = tessaro::test::ReadFileText(path);
    EXPECT_EQ(text, "one\ntwo\n");
    EXPECT_FALSE(TouchShared(home() + "/no/folder/file"));
}

// A log that reaches its bound is set aside (replacing the copy set aside before) and started
// afresh; a log that is not to be created is made again when it is set aside.
TEST_F(SharedFileTest, ALogIsSetAsideAtItsBound) {
    const std::string path = home() + "/SERVER.LOG";
    const std::string aside = SetAsideLogName(path);
    EXPECT_EQ(aside, home() + "/SERVER.LOG.1");
    ASSERT_TRUE(AppendToLog(path, "12345\n", 12, true));
    EXPECT_FALSE(::access(aside.c_str(), F_OK) == 0);
    ASSERT_TRUE(AppendToLog(path, "67890\n", 12, true));  // 12 bytes: set aside
    EXPECT_EQ(tessaro::test::ReadFileText(aside), "12345\n67890\n");
    EXPECT_EQ(tessaro::test::ReadFileText(path), "");
    EXPECT_EQ(ModeOf(path), 0660u);
    ASSERT_TRUE(AppendToLog(path, "abcdefghijklm\n", 12, false));
    EXPECT_EQ(tessaro::test::ReadFileText(aside), "abcdefghijklm\n");
    EXPECT_EQ(tessaro::test::ReadFileText(path), "");
    ASSERT_TRUE(AppendToLog(path, "kept\n", 0, false));
    ASSERT_TRUE(AppendToLog(path, std::string(100, 'x') + "\n", 0, false));  // no bound
    EXPECT_EQ(tessaro::test::ReadFileText(path).size(), 106u);
    EXPECT_FALSE(AppendToLog(home() + "/absent.log", "lost\n", 12, false));
}

// Many writers at once (each line is its own open file, as another process's is): every line
// is whole, in the log or in its set-aside copy, and none is lost while the writers together
// stay under twice the bound (the copy is replaced only at the second setting aside).
TEST_F(SharedFileTest, WritersAtOnceLoseNoLineWhenTheLogIsSetAside) {
    const std::string path = home() + "/KSML.LOG";
    constexpr int kWriters = 8;
    constexpr int kLines = 150;
    constexpr unsigned long long kBound = 100000;  // the writers write 8 * 150 * 100 bytes
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; i < kLines; ++i) {
                char line[101];
                std::snprintf(line, sizeof line, "w%d-%04d ", w, i);
                std::string text(line);
                text.resize(99, '.');
                EXPECT_TRUE(AppendToLog(path, text + "\n", kBound, true));
            }
        });
    for (std::thread& writer : writers) writer.join();
    std::set<std::string> seen;
    for (const std::string& file : {SetAsideLogName(path), path}) {
        std::istringstream lines(tessaro::test::ReadFileText(file));
        for (std::string line; std::getline(lines, line);) {
            EXPECT_EQ(line.size(), 99u) << file;
            EXPECT_TRUE(seen.insert(line.substr(0, 8)).second) << line;
        }
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kWriters * kLines));
    EXPECT_GE(tessaro::test::ReadFileText(SetAsideLogName(path)).size(), kBound);
    EXPECT_LT(tessaro::test::ReadFileText(path).size(), kBound);
}

// The engine's request log is never created by its writers: a setting aside must not leave
// its name missing for a moment. Writers in several processes, each with several threads,
// write lines of their own across one setting aside: every line is whole and there once, in
// the log or in its set-aside copy, and no stray file is left beside them.
TEST_F(SharedFileTest, WritersThatDoNotCreateTheLogLoseNoLineWhenItIsSetAside) {
    constexpr int kProcesses = 4;
    constexpr int kThreads = 4;
    constexpr int kLines = 40;
    constexpr std::size_t kLineBytes = 100;
    // 16 writers write 64,000 bytes: one setting aside, and less than the bound after it.
    constexpr unsigned long long kBound = 40000;
    for (int round = 0; round < 5; ++round) {
        const std::string folder = home() + "/round" + std::to_string(round);
        ASSERT_EQ(EnsureDirectory(folder), 0);
        const std::string path = folder + "/TSENGINE.LOG";
        ASSERT_TRUE(TouchShared(path));
        std::vector<pid_t> children;
        for (int p = 0; p < kProcesses; ++p) {
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                int failed = 0;
                std::vector<std::thread> writers;
                for (int t = 0; t < kThreads; ++t)
                    writers.emplace_back([&, t] {
                        for (int i = 0; i < kLines; ++i) {
                            char head[32];
                            std::snprintf(head, sizeof head, "p%d-t%d-%03d ", p, t, i);
                            std::string line(head);
                            line.resize(kLineBytes - 1, '.');
                            if (!AppendToLog(path, line + "\n", kBound, false)) ++failed;
                        }
                    });
                for (std::thread& writer : writers) writer.join();
                ::_exit(failed == 0 ? 0 : 1);
            }
            children.push_back(child);
        }
        for (pid_t child : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a line found no log, round " << round;
        }
        std::map<std::string, int> seen;
        for (const std::string& file : {SetAsideLogName(path), path}) {
            std::istringstream lines(tessaro::test::ReadFileText(file));
            for (std::string line; std::getline(lines, line);) {
                EXPECT_EQ(line.size(), kLineBytes - 1) << file;
                ++seen[line.substr(0, line.find(' '))];
            }
        }
        for (int p = 0; p < kProcesses; ++p)
            for (int t = 0; t < kThreads; ++t)
                for (int i = 0; i < kLines; ++i) {
                    char head[32];
                    std::snprintf(head, sizeof head, "p%d-t%d-%03d", p, t, i);
                    EXPECT_EQ(seen[head], 1) << head << ", round " << round;
                }
        EXPECT_GE(tessaro::test::ReadFileText(SetAsideLogName(path)).size(), kBound) << "round " << round;
        EXPECT_LT(tessaro::test::ReadFileText(path).size(), kBound) << "round " << round;
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
        EXPECT_THAT(names, ::testing::UnorderedElementsAre("TSENGINE.LOG", "TSENGINE.LOG.1")) << "round " << round;
    }
}

// A stranger who holds a lock on the log for good: each line waits a short bounded time for its
// turn and is written all the same; the log is set aside once the stranger lets go.
TEST_F(SharedFileTest, AStrangersLockOnTheLogDelaysALineOnlyBriefly) {
    const std::string path = home() + "/TSENGINE.LOG";
    ASSERT_TRUE(TouchShared(path));
    const int stranger = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(stranger, 0);
    ASSERT_EQ(::flock(stranger, LOCK_EX), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(AppendToLog(path, "one\n", 6, false));
    EXPECT_TRUE(AppendToLog(path, "two\n", 6, false));  // past the bound: not set aside yet
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(tessaro::test::ReadFileText(path), "one\ntwo\n");
    ::close(stranger);
    EXPECT_TRUE(AppendToLog(path, "three\n", 6, false));
    EXPECT_EQ(tessaro::test::ReadFileText(SetAsideLogName(path)), "one\ntwo\nthree\n");
    EXPECT_EQ(tessaro::test::ReadFileText(path), "");
}

}  // namespace
