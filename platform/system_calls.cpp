/*
 * Gives the calls whose C declarations take variable arguments the fixed signatures a table row
 * can hold, defines the one table, and builds WriteAll, WriteAllAt and SendAll on a single loop
 * that differs only in the call writing once, so a row a test swaps reaches them too.
 */
#include "platform/system_calls.h"

#include <sys/syscall.h>
#include <unistd.h>

#include "platform/win32_error.h"

namespace tessaro::platform {

namespace system_call_detail {

// The mode is always passed; open reads it only when the flags ask for a file to be made, which is
// why OpenCall's two-argument form can pass 0.
int Open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int OpenAt(int folder, const char* path, int flags, mode_t mode) { return ::openat(folder, path, flags, mode); }
int Fcntl(int fd, int command, long argument) { return ::fcntl(fd, command, argument); }
int FcntlLock(int fd, int command, struct flock* lock) { return ::fcntl(fd, command, lock); }
int Ioctl(int fd, unsigned long request, void* argument) { return ::ioctl(fd, request, argument); }
int PidfdOpen(pid_t pid, unsigned flags) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, flags)); }
int PidfdSendSignal(int pidfd, int signal, siginfo_t* info, unsigned flags) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, info, flags));
}

}  // namespace system_call_detail

// constinit makes the table ready before any static object's constructor runs, so SQLite's start
// before main already finds every row set.
constinit SystemCallTable systemCallTable;

namespace {

template <typename WriteOnce>
long WriteAllThrough(const void* data, std::size_t len, WriteOnce writeOnce) {
    const char* p = static_cast<const char*>(data);
    while (len > 0) {
        ssize_t n = RetryOnInterrupt([&] { return writeOnce(p, len); });
        if (n < 0) return Win32LastErrno();
        // A write that takes nothing would never end the loop.
        if (n == 0) return ERROR_GEN_FAILURE;
        p += n;
        len -= static_cast<std::size_t>(n);
    }
    return ERROR_SUCCESS;
}

}  // namespace

long WriteAll(int fd, const void* data, std::size_t len) {
    return WriteAllThrough(data, len, [fd](const char* p, std::size_t n) { return systemCallTable.write(fd, p, n); });
}

long WriteAllAt(int fd, const void* data, std::size_t len, off_t offset) {
    const char* start = static_cast<const char*>(data);
    return WriteAllThrough(data, len, [&](const char* p, std::size_t n) {
        // The offset follows the bytes already taken: 10 bytes at offset 100, of which the first
        // pwrite takes 4, go on as 6 bytes at offset 104.
        return systemCallTable.pwrite(fd, p, n, offset + (p - start));
    });
}

long SendAll(int fd, const void* data, std::size_t len) {
    return WriteAllThrough(data, len,
                           [fd](const char* p, std::size_t n) { return systemCallTable.send(fd, p, n, MSG_NOSIGNAL); });
}

}  // namespace tessaro::platform
