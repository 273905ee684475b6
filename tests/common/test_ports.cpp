#include "tests/common/test_ports.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <string>

namespace tessaro::test {
namespace {

constexpr int kFirstPort = 20000;
constexpr int kPortsAfterFirst = 12000;  // up to 31999, below the ephemeral range (32768)
constexpr time_t kHeldSeconds = 60;
constexpr const char* kReservations = "/tmp/tessaro-test-ports";

// The folder of the reservations, opened once, not followed where it is a link: root's tests use
// it too, and another account may make the name. -1 when it cannot be opened.
int OpenReservations() {
    if (::mkdir(kReservations, 01777) == 0) ::chmod(kReservations, 01777);  // whatever the umask
    return ::open(kReservations, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// A port's reservation is the time of its file, looked at and moved under the file's lock; the
// files are every account's to write, for tests run by root and by a developer alike.
bool Reserve(int folder, int port) {
    const std::string file = std::to_string(port);
    // Opened without O_CREAT first: in a sticky folder another account's file cannot be opened
    // with it where the system protects such files.
    int fd = ::openat(folder, file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    bool made = false;
    if (fd < 0 && errno == ENOENT) {
        fd = ::openat(folder, file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
        made = fd >= 0;
        if (made) ::fchmod(fd, 0666);  // whatever the umask
        if (fd < 0 && errno == EEXIST) fd = ::openat(folder, file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    }
    if (fd < 0) return false;
    bool reserved = false;
    // Only a plain file of one name is a reservation (opened without waiting: another account
    // may have put a FIFO or a link to one of its files there). The lock is not waited for
    // either: any account may hold it, and a file being looked at is being reserved by its holder.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        if (made || ::time(nullptr) - st.st_mtime >= kHeldSeconds) reserved = ::futimens(fd, nullptr) == 0;
    }
    ::close(fd);  // the lock goes with it
    return reserved;
}

bool FreeNow(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);  // as the servers bind
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return free;
}

}  // namespace

int ReserveLoopbackPort() {
    // Processes start their search at different places, so that they seldom meet.
    const auto now = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    const int start = static_cast<int>((now ^ (static_cast<unsigned long long>(::getpid()) * 2654435761ull)) %
                                       kPortsAfterFirst);
    const int folder = OpenReservations();
    if (folder < 0) return 0;
    int found = 0;
    for (int i = 0; i < kPortsAfterFirst && found == 0; ++i) {
        const int port = kFirstPort + (start + i) % kPortsAfterFirst;
        if (FreeNow(port) && Reserve(folder, port)) found = port;
    }
    ::close(folder);
    return found;
}

}  // namespace tessaro::test
