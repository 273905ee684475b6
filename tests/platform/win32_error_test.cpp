#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

#include "platform/win32_error.h"

using namespace tessaro::platform;

TEST(Win32ErrorTest, ErrnoMapsToTheWindowsNumbers) {
    struct Case {
        int errnoValue;
        long expected;
    } cases[] = {
        {0, 0},       {ENOENT, 2},   {EACCES, 5},  {EPERM, 5},        {ENOMEM, 8},
        {EEXIST, 80}, {ENOSPC, 112}, {EPIPE, 109}, {ECONNRESET, 109}, {EAGAIN, 231},
        {EMFILE, 4},  {EBADF, 6},    {EINVAL, 87}, {ENOTEMPTY, 145},  {EXDEV, 17},
        // What accepting and connecting sockets meet.
        {ENOBUFS, 1450}, {EPROTO, 59}, {ECONNREFUSED, 1225}, {ECONNABORTED, 1236}, {ETIMEDOUT, 1460},
        {ENOTCONN, 1229}, {EHOSTUNREACH, 1232}, {EADDRINUSE, 1227}, {EFAULT, 998},
    };
    for (const Case& c : cases) EXPECT_EQ(Win32ErrorFromErrno(c.errnoValue), c.expected) << c.errnoValue;
}

// An errno without a Windows number of its own is never passed off as one (ENOSTR is 60, a
// Windows number of another meaning): it is a system error, told in the system's words.
TEST(Win32ErrorTest, AnUnknownErrnoIsASystemErrorInItsOwnWords) {
    const long number = Win32ErrorFromErrno(ENOSTR);
    EXPECT_TRUE(IsSystemErrorNumber(number));
    EXPECT_EQ(SystemErrnoOf(number), ENOSTR);
    EXPECT_EQ(WindowsErrorText(number), "System error number " + std::to_string(ENOSTR) + " (Device not a stream) occurred");
    for (int known : {0, ENOENT, ENOBUFS, EPROTO}) EXPECT_FALSE(IsSystemErrorNumber(Win32ErrorFromErrno(known))) << known;
    for (long windows : {2L, 60L, 105L, 1450L}) EXPECT_FALSE(IsSystemErrorNumber(windows)) << windows;
}

TEST(Win32ErrorTest, LastErrorIsPerThread) {
    SetLastError(1722);
    long other = -1;
    std::thread([&] { other = GetLastError(); }).join();
    EXPECT_EQ(other, 0);
    EXPECT_EQ(GetLastError(), 1722);
}

TEST(Win32ErrorTest, MessageKeepsTheWindowsWording) {
    EXPECT_EQ(WindowsErrorText(2), "Windows NT error number 2 occurred");
    // A message that names the number in words of its own keeps them for a Windows number.
    EXPECT_EQ(ErrorNumberText(109, "Error number "), "Error number 109");
    EXPECT_EQ(ErrorNumberText(5, "Error "), "Error 5");
    EXPECT_EQ(ErrorNumberText(Win32ErrorFromErrno(ENOSTR), "Error number "),
              "System error number " + std::to_string(ENOSTR) + " (Device not a stream)");
}
