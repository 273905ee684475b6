#include "platform/file_write_share.h"
#include "platform/system_calls.h"

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/thread_lock_waits.h"
#include "platform/win32_error.h"

namespace tessaro::platform {

namespace {

// How often a writer waiting for its turn looks whether its work was stopped.
constexpr std::chrono::milliseconds kStopLook{20};

struct Writer {
    std::uint64_t device;
    std::uint64_t inode;
    std::thread::id thread;
};

// The files the process's writers hold a turn of.
struct WriteTurns {
    std::mutex mutex;
    std::condition_variable given;
    std::vector<Writer> writing;
};

WriteTurns& Turns() {
    static WriteTurns turns;
    return turns;
}

// A lock on the whole file.
struct flock WholeFile(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return lock;
}

// Takes fd's locks of the file against every other holder: flock, as others' flock sees it, and
// an open-file-description lock, as others' record locks (fcntl, lockf) and open-file-description
// locks see it. Held by the open file description, they go with its last descriptor. A
// descriptor open for reading only holds a read lock, which keeps others' write locks off; a
// read lock another holds is found by asking. ERROR_SUCCESS, ERROR_SHARING_VIOLATION when
// another holds a lock, else why a lock could not be asked for (nothing held then).
long LockAgainstOthers(int fd) {
    // Interrupted, a try counts as not taken.
    auto refusal = [](int error) {
        return error == EWOULDBLOCK || error == EAGAIN || error == EACCES || error == EINTR ? ERROR_SHARING_VIOLATION
                                                                                         : Win32ErrorFromErrno(error);
    };
    if (SystemCalls().flock(fd, LOCK_EX | LOCK_NB) != 0) return refusal(errno);
    long verdict = ERROR_SUCCESS;
    struct flock write = WholeFile(F_WRLCK);
    if (SystemCalls().fcntl_lock(fd, F_OFD_SETLK, &write) != 0) {
        if (errno == EINVAL || errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS) {
            // A system or a file system without such locks: none is held there, and flock decides.
        } else if (errno != EBADF) {
            verdict = refusal(errno);
        } else {
            // Open for reading only: any lock another holds conflicts with a write lock.
            struct flock asked = WholeFile(F_WRLCK);
            struct flock read = WholeFile(F_RDLCK);
            if (SystemCalls().fcntl_lock(fd, F_OFD_GETLK, &asked) != 0)
                verdict = Win32LastErrno();
            else if (asked.l_type != F_UNLCK)
                verdict = ERROR_SHARING_VIOLATION;
            else if (SystemCalls().fcntl_lock(fd, F_OFD_SETLK, &read) != 0)
                verdict = refusal(errno);
        }
    }
    if (verdict != ERROR_SUCCESS) SystemCalls().flock(fd, LOCK_UN);
    return verdict;
}

std::vector<Writer>::iterator WriterOf(std::vector<Writer>& writing, std::uint64_t device, std::uint64_t inode) {
    return std::find_if(writing.begin(), writing.end(),
                        [&](const Writer& w) { return w.device == device && w.inode == inode; });
}

void GiveBack(std::uint64_t device, std::uint64_t inode) {
    WriteTurns& turns = Turns();
    {
        std::lock_guard<std::mutex> hold(turns.mutex);
        auto it = WriterOf(turns.writing, device, inode);
        if (it != turns.writing.end()) turns.writing.erase(it);
    }
    turns.given.notify_all();
}

}  // namespace

FileWriteShare::FileWriteShare(FileWriteShare&& other) noexcept
    : m_device(other.m_device), m_inode(other.m_inode), m_held(std::exchange(other.m_held, false)) {}

FileWriteShare& FileWriteShare::operator=(FileWriteShare&& other) noexcept {
    if (this != &other) {
        Release();
        m_device = other.m_device;
        m_inode = other.m_inode;
        m_held = std::exchange(other.m_held, false);
    }
    return *this;
}

long FileWriteShare::Take(int fd, std::uint64_t device, std::uint64_t inode) {
    Release();
    WriteTurns& turns = Turns();
    {
        std::unique_lock<std::mutex> hold(turns.mutex);
        for (;;) {
            auto it = WriterOf(turns.writing, device, inode);
            if (it == turns.writing.end()) break;
            // A second writer of the file on the thread that writes it would wait for itself; a
            // thread whose work was stopped (its page past its time, its visitor gone) waits no
            // longer for a turn, as it waits for no other lock.
            if (it->thread == std::this_thread::get_id() || ThisThreadsLockWaitsStopped())
                return ERROR_SHARING_VIOLATION;
            turns.given.wait_for(hold, kStopLook);
        }
        turns.writing.push_back({device, inode, std::this_thread::get_id()});
    }
    // The process's other writers are done with the file: a lock on it now is another process's.
    if (const long error = LockAgainstOthers(fd); error != ERROR_SUCCESS) {
        GiveBack(device, inode);
        return error;
    }
    m_device = device;
    m_inode = inode;
    m_held = true;
    return ERROR_SUCCESS;
}

void FileWriteShare::Release() {
    if (!std::exchange(m_held, false)) return;
    GiveBack(m_device, m_inode);
}

}  // namespace tessaro::platform
