/*
 * Tests the Unix-socket channel between a gateway and an engine: taking the lock, listening,
 * connecting and accepting, framed messages both ways, half-close detection, bounded waits, and
 * replacing a socket file a killed engine left behind. Each RequestSocketTest runs in a temporary
 * home; Listen must come before Accept, and TearDown closes the listener and the lock whatever the
 * test did. Descriptor closes a client or accepted descriptor when it leaves scope. The last test
 * swaps bind, listen and chmod for wrappers that record the state of the socket's name after each
 * call, until their ScopedSystemCall objects leave scope.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <sys/stat.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/descriptor.h"
#include "platform/pipe_frame.h"
#include "platform/request_socket.h"
#include "platform/system_calls.h"
#include "platform/win32_error.h"
#include "tests/common/temp_home.h"

using namespace tessaro::platform;

namespace {

class RequestSocketTest : public TempHomeTest {
protected:
    // Runs even when Listen stopped early, so the fields may still be -1; a test that closes the
    // listener itself sets listenFd_ to -1 first.
    void TearDown() override {
        CloseRequestSocket(listenFd_, path_);
        CloseDescriptor(lockFd_);
        TempHomeTest::TearDown();
    }
    // Locks and listens on the socket below the test's runtime root.
    void Listen() {
        path_ = RequestSocketPath();
        long error = 0;
        // The lock comes before listening: a second server asking for it gets ERROR_PIPE_BUSY, as
        // SecondServerFindsTheSocketBusy shows. An ASSERT here returns only from Listen, not from
        // the test.
        ASSERT_TRUE(LockRequestSocket(path_, &lockFd_, &error)) << error;
        listenFd_ = ListenOnRequestSocket(path_, &error);
        ASSERT_GE(listenFd_, 0) << error;
    }
    int Accept() {
        int client = -1;
        long error = 0;
        // Up to 50 tries of 100 ms each, so about five seconds at most; it stops at the first
        // accepted client and yields -1 if none came, ignoring the status and error.
        for (int i = 0; i < 50 && client < 0; ++i) AcceptRequestConnection(listenFd_, 100, &client, &error);
        return client;
    }
    std::string path_;
    int lockFd_ = -1;
    int listenFd_ = -1;
};

// Owns one descriptor and closes it at scope end; the default -1 is what it holds when nothing was
// opened.
struct Descriptor {
    explicit Descriptor(int f = -1) : fd(f) {}
    ~Descriptor() { CloseDescriptor(fd); }
    int fd;
};

}  // namespace

TEST_F(RequestSocketTest, PathLiesBelowTheRuntimeRoot) {
    EXPECT_EQ(RequestSocketPath(), home() + "/run/PIPE/Tessaro/StubToServer20");
}

TEST_F(RequestSocketTest, FramesTravelBothWaysOverOneConnection) {
    Listen();
    struct stat st {};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0660u);

    Descriptor gateway;
    long error = 0;
    ASSERT_EQ(ConnectRequestSocket(path_, &gateway.fd, &error), ConnectStatus::Connected) << error;
    Descriptor engine(Accept());
    ASSERT_GE(engine.fd, 0);

    // The explicit length of 16 (7 letters, the NUL, then 8 more) keeps the embedded NUL, which
    // the plain const char* constructor would stop at, leaving only "REQUEST".
    const std::string request = std::string("REQUEST\0with nul", 16);
    ASSERT_TRUE(WritePipeMessage(gateway.fd, request));
    PipeReadResult in = ReadPipeFrame(engine.fd, 1 << 20, 5000);
    ASSERT_EQ(in.status, PipeReadStatus::Ok);
    EXPECT_EQ(in.payload, request);

    ASSERT_TRUE(WritePipeMessage(engine.fd, "reply"));
    // An empty message must arrive as its own Ok frame with an empty payload, not be taken for the
    // end of the stream.
    ASSERT_TRUE(WritePipeMessage(engine.fd, ""));
    ASSERT_TRUE(WritePipeDisconnect(engine.fd));
    // With the engine's sending side shut, the three frames arrive in order and the fourth read
    // reports Eof.
    ShutdownSending(engine.fd);
    PipeReadResult a = ReadPipeFrame(gateway.fd);
    PipeReadResult b = ReadPipeFrame(gateway.fd);
    PipeReadResult c = ReadPipeFrame(gateway.fd);
    PipeReadResult end = ReadPipeFrame(gateway.fd);
    EXPECT_EQ(a.payload, "reply");
    EXPECT_EQ(b.status, PipeReadStatus::Ok);
    EXPECT_EQ(b.payload, "");
    EXPECT_EQ(c.kind, PipeFrameKind::Disconnect);
    EXPECT_EQ(end.status, PipeReadStatus::Eof);
}

// The engine asks, without waiting, whether the gateway still waits for the reply: a gateway
// that only ended its sending side still does, one that closed (or died) does not.
TEST_F(RequestSocketTest, PeerHasClosedTellsAGoneGatewayFromAHalfClosedOne) {
    Listen();
    Descriptor gateway;
    long error = 0;
    ASSERT_EQ(ConnectRequestSocket(path_, &gateway.fd, &error), ConnectStatus::Connected) << error;
    Descriptor engine(Accept());
    ASSERT_GE(engine.fd, 0);
    EXPECT_FALSE(PeerHasClosed(engine.fd));
    ASSERT_TRUE(WritePipeMessage(gateway.fd, "request"));
    ShutdownSending(gateway.fd);
    EXPECT_FALSE(PeerHasClosed(engine.fd));
    // Reset to -1 so the Descriptor's destructor does not close the number again after it may have
    // been reused.
    CloseDescriptor(gateway.fd);
    gateway.fd = -1;
    EXPECT_TRUE(PeerHasClosed(engine.fd));
    // An invalid descriptor is reported as not closed.
    EXPECT_FALSE(PeerHasClosed(-1));
}

TEST_F(RequestSocketTest, SecondServerFindsTheSocketBusy) {
    Listen();
    int otherLock = -1;
    long error = 0;
    EXPECT_FALSE(LockRequestSocket(path_, &otherLock, &error));
    EXPECT_EQ(error, ERROR_PIPE_BUSY);
    CloseDescriptor(otherLock);
}

TEST_F(RequestSocketTest, ConnectWithoutListenerReportsMissing) {
    Descriptor fd;
    long error = 0;
    // No Listen here, so nothing exists at the path, and the descriptor is left at -1.
    EXPECT_EQ(ConnectRequestSocket(RequestSocketPath(), &fd.fd, &error), ConnectStatus::Missing);
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(fd.fd, -1);
}

TEST_F(RequestSocketTest, ClosingRemovesTheSocketAndClientsSeeItMissing) {
    Listen();
    CloseRequestSocket(listenFd_, path_);
    listenFd_ = -1;
    // The socket file itself is gone, not only the listening descriptor.
    EXPECT_NE(::access(path_.c_str(), F_OK), 0);
    Descriptor fd;
    long error = 0;
    EXPECT_EQ(ConnectRequestSocket(path_, &fd.fd, &error), ConnectStatus::Missing);
}

TEST_F(RequestSocketTest, PathsTooLongForASocketAreRefusedOnBothSides) {
    // 200 characters after the home folder is more than sockaddr_un's sun_path can hold.
    const std::string path = home() + "/" + std::string(200, 'p');
    long error = 0;
    EXPECT_EQ(ListenOnRequestSocket(path, &error), -1);
    EXPECT_EQ(error, ERROR_FILENAME_EXCED_RANGE);
    int fd = -1;
    error = 0;
    EXPECT_EQ(ConnectRequestSocket(path, &fd, &error), ConnectStatus::Failed);
    EXPECT_EQ(error, ERROR_FILENAME_EXCED_RANGE);
}

TEST_F(RequestSocketTest, AcceptWithoutCallerIsIdle) {
    Listen();
    int client = -1;
    long error = 0;
    EXPECT_EQ(AcceptRequestConnection(listenFd_, 20, &client, &error), AcceptStatus::Idle);
    EXPECT_EQ(client, -1);
}

TEST_F(RequestSocketTest, ShutdownWakesAWaitingAccept) {
    Listen();
    // The 50 ms sleep lets the main thread enter its 10-second wait first, so Closed well before
    // that bound shows the shutdown woke it.
    std::thread stopper([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ShutdownSocket(listenFd_);
    });
    int client = -1;
    long error = 0;
    AcceptStatus status = AcceptRequestConnection(listenFd_, 10000, &client, &error);
    stopper.join();
    EXPECT_EQ(status, AcceptStatus::Closed);
}

// A thread waits in accept itself: the wait ends with a connection, after its bound (so that
// the thread looks at its flags), or at a shutdown.
TEST_F(RequestSocketTest, AWaitInAcceptEndsWithAConnectionAfterItsBoundOrAtAShutdown) {
    Listen();
    int client = -1;
    long error = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(AcceptNextConnection(listenFd_, &client, &error), AcceptStatus::Idle);
    // The idle wait must have lasted at least half the slice, proving it waited rather than
    // returned at once; half leaves slack for timer granularity.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kAcceptSliceMilliseconds / 2));
    Descriptor gateway;
    ASSERT_EQ(ConnectRequestSocket(path_, &gateway.fd, &error), ConnectStatus::Connected);
    ASSERT_EQ(AcceptNextConnection(listenFd_, &client, &error), AcceptStatus::Accepted);
    Descriptor engine(client);
    std::thread stopper([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ShutdownSocket(listenFd_);
    });
    EXPECT_EQ(AcceptNextConnection(listenFd_, &client, &error), AcceptStatus::Closed);
    stopper.join();
}

TEST_F(RequestSocketTest, ReceiveTimeoutEndsASilentReadAsBusy) {
    // The gateway tells a reply that never came from a broken connection by this error.
    Listen();
    Descriptor gateway;
    long error = 0;
    ASSERT_EQ(ConnectRequestSocket(path_, &gateway.fd, &error), ConnectStatus::Connected);
    Descriptor engine(Accept());
    // 100 ms with the engine writing nothing: the read must end as Error with ERROR_PIPE_BUSY, and
    // well within five seconds.
    SetReceiveTimeout(gateway.fd, 100);
    auto start = std::chrono::steady_clock::now();
    PipeReadResult r = ReadPipeFrame(gateway.fd);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(r.status, PipeReadStatus::Error);
    EXPECT_EQ(r.errorNumber, ERROR_PIPE_BUSY);
}

TEST_F(RequestSocketTest, WaitForInputSeesDataAndSilence) {
    Listen();
    Descriptor gateway;
    long error = 0;
    ASSERT_EQ(ConnectRequestSocket(path_, &gateway.fd, &error), ConnectStatus::Connected);
    Descriptor engine(Accept());
    // A bound of 0 polls without waiting.
    EXPECT_EQ(WaitForInput(engine.fd, 0), InputWait::TimedOut);
    ASSERT_TRUE(WritePipeMessage(gateway.fd, "x"));
    EXPECT_EQ(WaitForInput(engine.fd, 5000), InputWait::Ready);
}

namespace {

// What the socket's name was after each step of an engine taking it: "missing", or its mode.
std::vector<std::string> g_namedAfterEachStep;
// Globals because the wrappers are plain function pointers and cannot capture.
std::string g_watchedPath;

void NoteTheName() {
    struct stat st {};
    // Records "missing", "no socket" or the permission bits as a decimal string: mode 0660 becomes
    // "432", matched by std::to_string(0660) in the test.
    g_namedAfterEachStep.push_back(::stat(g_watchedPath.c_str(), &st) != 0 ? std::string("missing")
                                   : !S_ISSOCK(st.st_mode)                 ? std::string("no socket")
                                                                           : std::to_string(st.st_mode & 0777));
}
int NotedBind(int fd, const sockaddr* address, socklen_t length) {
    // The real call runs first, so the note shows the name as that step left it.
    const int rc = SystemCalls().bind.Real()(fd, address, length);
    NoteTheName();
    return rc;
}
int NotedListen(int fd, int backlog) {
    const int rc = SystemCalls().listen.Real()(fd, backlog);
    NoteTheName();
    return rc;
}
int NotedChmod(const char* path, mode_t mode) {
    const int rc = SystemCalls().chmod.Real()(path, mode);
    NoteTheName();
    return rc;
}

}  // namespace

// An engine that takes the socket over from one that was killed (its file left behind) never
// leaves the name without a socket, nor with one the web server's group may not connect to:
// a gateway connecting meanwhile finds the old one (refused: the engine is starting) or the
// new one, ready.
TEST_F(RequestSocketTest, AnEngineTakesTheSocketsNameInOneStepReadyForTheWebServersGroup) {
    Listen();
    ::close(listenFd_);  // killed: the file stays
    listenFd_ = -1;
    g_watchedPath = path_;
    g_namedAfterEachStep.clear();
    // Under umask 077 a socket created by bind gets no group bits, so 0660 at every step cannot
    // come from the umask and must be set by ListenOnRequestSocket itself.
    const mode_t umask = ::umask(077);
    {
        // Each replacement holds until this block ends, so only ListenOnRequestSocket's calls are
        // noted.
        ScopedSystemCall bind(SystemCalls().bind, &NotedBind);
        ScopedSystemCall listen(SystemCalls().listen, &NotedListen);
        ScopedSystemCall chmod(SystemCalls().chmod, &NotedChmod);
        long error = 0;
        listenFd_ = ListenOnRequestSocket(path_, &error);
        ASSERT_GE(listenFd_, 0) << error;
    }
    ::umask(umask);
    ASSERT_FALSE(g_namedAfterEachStep.empty());
    // Every note, even the one right after bind, must read 0660: the name never went missing or
    // lost its group access; the later check that path_ + ".new" does not exist shows no side name
    // is left behind.
    for (const std::string& named : g_namedAfterEachStep)
        EXPECT_EQ(named, std::to_string(0660)) << ::testing::PrintToString(g_namedAfterEachStep);
    struct stat st {};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    EXPECT_NE(::access((path_ + ".new").c_str(), F_OK), 0);
    Descriptor client;
    long error = 0;
    ASSERT_EQ(ConnectRequestSocket(path_, &client.fd, &error), ConnectStatus::Connected);
    Descriptor engine(Accept());
    EXPECT_GE(engine.fd, 0);
}
