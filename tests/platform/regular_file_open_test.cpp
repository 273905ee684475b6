// What stands at a name that another account may replace is opened only when it is a regular
// file, and never waited on: a FIFO nobody writes, a link, a device or a socket is refused at
// once (the private-file opener), and SQLite's own opening of a database or its WAL refuses a
// FIFO as at once (which would otherwise hold the first read for ever). Each wait is bounded
// here by a child process the test ends, so that a fault shows as a failure, not a hang.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/private_file.h"
#include "platform/sqlite_start.h"
#include "platform/win32_error.h"
#include "tests/common/file_text.h"
#include "tests/common/temp_home.h"
#include "tests/common/wait_until.h"

using namespace tessaro::platform;

namespace {

// Runs body in a child; its exit status, or -1 when it had not ended within the bound (it is
// then killed).
int EndsWithin(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(body());
    int status = 0;
    const bool ended = tessaro::test::WaitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; },
                                                std::chrono::seconds(10));
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class RegularFileOpenTest : public TempFolderTest {};

}  // namespace

TEST_F(RegularFileOpenTest, OnlyARegularFileIsOpenedAndNothingElseIsWaitedOn) {
    const std::string file = dir_ + "/file", fifo = dir_ + "/fifo", link = dir_ + "/link", sock = dir_ + "/sock";
    tessaro::test::WriteFileText(file, "text");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    sock.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const struct {
        std::string path;
        int flags;
        long error;
    } cases[] = {
        {file, O_RDONLY, ERROR_SUCCESS},
        {file, O_RDWR, ERROR_SUCCESS},
        {fifo, O_RDONLY, ERROR_CANT_ACCESS_FILE},
        {fifo, O_RDWR, ERROR_CANT_ACCESS_FILE},
        {fifo, O_WRONLY, ERROR_CANT_ACCESS_FILE},
        {link, O_RDONLY, ERROR_CANT_ACCESS_FILE},
        {"/dev/zero", O_RDONLY, ERROR_CANT_ACCESS_FILE},
        {sock, O_RDONLY, ERROR_CANT_ACCESS_FILE},
        {dir_, O_RDONLY, ERROR_CANT_ACCESS_FILE},
        {dir_ + "/missing", O_RDONLY, ERROR_FILE_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " flags " + std::to_string(c.flags));
        EXPECT_EQ(EndsWithin([&] {
                      long error = -1;
                      const int fd = OpenRegularFile(c.path, c.flags, &error);
                      if ((fd >= 0) != (c.error == ERROR_SUCCESS) || error != c.error) return 1;
                      // Opened, it blocks as an ordinary descriptor does.
                      if (fd >= 0 && (::fcntl(fd, F_GETFL) & O_NONBLOCK)) return 2;
                      return 0;
                  }),
                  0);
    }
    ::close(listener);
}

TEST_F(RegularFileOpenTest, SqliteRefusesAFifoForADatabaseOrItsWalAtOnce) {
    ASSERT_TRUE(StartSqlite());
    const std::string fifo = dir_ + "/fifo.db", wal = dir_ + "/wal.db";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(wal.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA journal_mode=WAL; CREATE TABLE t (x); INSERT INTO t VALUES (1)", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    ::unlink((wal + "-wal").c_str());
    ASSERT_EQ(::mkfifo((wal + "-wal").c_str(), 0600), 0);
    for (const std::string& path : {fifo, wal}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(EndsWithin([&] {
                      sqlite3* opened = nullptr;
                      const int rc = sqlite3_open_v2(path.c_str(), &opened, SQLITE_OPEN_READWRITE, nullptr);
                      const int ran = rc == SQLITE_OK ? sqlite3_exec(opened, "SELECT * FROM t", nullptr, nullptr, nullptr)
                                                      : rc;
                      sqlite3_close(opened);
                      return ran == SQLITE_OK ? 1 : 0;
                  }),
                  0);
    }
}

// SQLite's source of random bytes is the one device its opens may reach: its randomness is
// drawn from it still, while any other device is refused.
TEST_F(RegularFileOpenTest, SqliteStillReadsItsRandomBytesButNoOtherDevice) {
    ASSERT_TRUE(StartSqlite());
    sqlite3_vfs* files = sqlite3_vfs_find("unix");
    ASSERT_NE(files, nullptr);
    using Open = int (*)(const char*, int, int);
    const auto open = reinterpret_cast<Open>(files->xGetSystemCall(files, "open"));
    ASSERT_NE(open, nullptr);
    const int random = open("/dev/urandom", O_RDONLY | O_CLOEXEC, 0);
    EXPECT_GE(random, 0);
    if (random >= 0) ::close(random);
    errno = 0;
    EXPECT_EQ(open("/dev/null", O_RDONLY | O_CLOEXEC, 0), -1);
    EXPECT_EQ(errno, ENXIO);
}
