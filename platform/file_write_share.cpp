#include "platform/file_write_share.h"
#include "platform/system_calls.h"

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
    if (SystemCalls().flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Interrupted, the try counts as not taken.
        const long error = errno == EWOULDBLOCK || errno == EINTR ? ERROR_SHARING_VIOLATION : Win32LastErrno();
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
