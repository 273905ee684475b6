// The share a writer takes of a file it opened, as a file opened for writing that denies others
// the right to write: the process's own writers of the same file take turns (each holds it only
// while it writes it, and waits for nothing else meanwhile), and a lock another process holds on
// the file refuses the writer at once with ERROR_SHARING_VIOLATION: flock, a record lock (fcntl,
// lockf) or an open-file-description lock, shared or exclusive (anyone who may read the file may
// take one). Such a holder may keep its lock for as long as it likes; no writer waits for it.
// While the share is held, the writer holds such locks itself (a write lock where it may write
// the file, else a read lock): another program that asks for a lock on the file is refused, or
// waits, until the writer is done.
#pragma once

#include <cstdint>

namespace tessaro::platform {

class FileWriteShare {
public:
    FileWriteShare() = default;
    ~FileWriteShare() { Release(); }
    FileWriteShare(FileWriteShare&& other) noexcept;
    FileWriteShare& operator=(FileWriteShare&& other) noexcept;
    FileWriteShare(const FileWriteShare&) = delete;
    FileWriteShare& operator=(const FileWriteShare&) = delete;

    // Takes the share of fd, the file (device, inode) opened for writing: ERROR_SUCCESS, else
    // ERROR_SHARING_VIOLATION when another process holds a lock on it, this thread is writing
    // it already, or the thread's work is stopped while it waits for its turn
    // (thread_lock_waits.h); else why its lock could not be asked for (nothing is held then).
    long Take(int fd, std::uint64_t device, std::uint64_t inode);
    // Gives the turn back. The file's lock goes with the descriptor, which is closed first.
    void Release();

private:
    std::uint64_t m_device = 0;
    std::uint64_t m_inode = 0;
    bool m_held = false;
};

}  // namespace tessaro::platform
