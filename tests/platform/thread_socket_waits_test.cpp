// A thread asleep on a socket that never answers (a read, a receive, a poll, a select) is woken
// by EndSocketWaitsOf from another thread, and finds its link ended; what it is not waiting on
// (another socket of the process, a pipe, a listening socket) is never touched, and a thread
// asleep elsewhere is left alone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/syscall.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "platform/thread_socket_waits.h"
#include "tests/common/file_text.h"
#include "tests/common/socket_pair.h"
#include "tests/common/wait_until.h"

using namespace tessaro::platform;
using tessaro::test::WaitUntil;

namespace {

using tessaro::test::SocketPair;

// A wait on fd that only its link's end ends; gives what the call returned.
using Wait = std::function<long(int fd)>;

struct WaitCase {
    const char* name;
    Wait wait;
};

const WaitCase kWaits[] = {
    {"read", [](int fd) { char c; return static_cast<long>(::read(fd, &c, 1)); }},
    {"recv", [](int fd) { char c; return static_cast<long>(::recv(fd, &c, 1, 0)); }},
    {"poll",
     [](int fd) {
         pollfd looks[2] = {{-1, 0, 0}, {fd, POLLIN, 0}};
         return static_cast<long>(::poll(looks, 2, -1));
     }},
    {"select",
     [](int fd) {
         fd_set read;
         FD_ZERO(&read);
         FD_SET(fd, &read);
         return static_cast<long>(::select(fd + 1, &read, nullptr, nullptr, nullptr));
     }},
};

TEST(ThreadSocketWaits, EveryKindOfWaitOnASilentSocketEndsAndNothingElseIsTouched) {
    for (const WaitCase& kind : kWaits) {
        SCOPED_TRACE(kind.name);
        SocketPair waited, bystander;
        std::atomic<int> task{0};
        std::atomic<bool> returned{false};
        long result = -2;
        std::thread sleeper([&] {
            task = ThisThreadsTask();
            result = kind.wait(waited.fd[0]);
            returned = true;
        });
        ASSERT_TRUE(WaitUntil([&] { return task.load() != 0; }));
        // Nothing is ended until the thread sleeps in its wait; then exactly its socket.
        int ended = 0;
        EXPECT_TRUE(WaitUntil([&] { return (ended = EndSocketWaitsOf(task)) != 0; }));
        EXPECT_EQ(ended, 1);
        sleeper.join();
        EXPECT_TRUE(returned);
        EXPECT_GE(result, 0) << "the wait ended as a link that ended does, not in error";
        // The other socket of the process still carries bytes both ways.
        EXPECT_EQ(::write(bystander.fd[1], "x", 1), 1);
        char c = 0;
        EXPECT_EQ(::read(bystander.fd[0], &c, 1), 1);
        EXPECT_EQ(::write(bystander.fd[0], "y", 1), 1);
        EXPECT_EQ(::read(bystander.fd[1], &c, 1), 1);
    }
}

TEST(ThreadSocketWaits, AThreadAsleepOnAPipeOrAListeningSocketOrRunningIsLeftAlone) {
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);

    std::atomic<int> task{0};
    std::atomic<int> phase{0};
    std::thread sleeper([&] {
        task = ThisThreadsTask();
        char c;
        EXPECT_EQ(::read(pipeFds[0], &c, 1), 1);  // until the test writes
        phase = 1;
        pollfd look{listener, POLLIN, 0};
        EXPECT_EQ(::poll(&look, 1, -1), 1);  // until the test connects
        phase = 2;
        while (phase.load() != 3) {
        }  // running
    });
    ASSERT_TRUE(WaitUntil([&] { return task.load() != 0; }));
    const std::string syscallFile = "/proc/self/task/" + std::to_string(task.load()) + "/syscall";
    auto sleepsIn = [&](long number) {
        // "running" names no call.
        return tessaro::test::ReadFileText(syscallFile).rfind(std::to_string(number) + " ", 0) == 0;
    };
    ASSERT_TRUE(WaitUntil([&] { return sleepsIn(SYS_read); }));
    EXPECT_EQ(EndSocketWaitsOf(task), 0);
    ASSERT_EQ(::write(pipeFds[1], "x", 1), 1);
    ASSERT_TRUE(WaitUntil([&] { return phase.load() == 1 && (sleepsIn(SYS_poll) || sleepsIn(SYS_ppoll)); }));
    EXPECT_EQ(EndSocketWaitsOf(task), 0);
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    socklen_t size = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_TRUE(WaitUntil([&] { return phase.load() == 2; }));
    EXPECT_EQ(EndSocketWaitsOf(task), 0);
    phase = 3;
    sleeper.join();
    // The listener still takes connections.
    const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    EXPECT_GE(accepted, 0);
    for (int fd : {accepted, client, listener, pipeFds[0], pipeFds[1]})
        if (fd >= 0) ::close(fd);
    EXPECT_EQ(EndSocketWaitsOf(0), 0);
}

}  // namespace
