// The folder every step of root's works in: opened once, by descriptor, never through a link
// in its own name, and closed by its one owner; and the one rule for a folder (or file) root
// may trust, that nobody but root can change it.
#pragma once

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace tessaro::platform {

// Root's, and neither its group nor any other account may write it (group 0 included: a
// member of root's group is not root).
bool OnlyRootMayChange(const struct stat& st);

class OpenedFolder {
public:
    OpenedFolder() = default;
    ~OpenedFolder();
    OpenedFolder(OpenedFolder&& other) noexcept;
    OpenedFolder& operator=(OpenedFolder&& other) noexcept;
    OpenedFolder(const OpenedFolder&) = delete;
    OpenedFolder& operator=(const OpenedFolder&) = delete;

    // The folder name in the opened parent; a link or anything else than a folder is not
    // opened (errno says why).
    static OpenedFolder At(int parent, const std::string& name);
    // The folder a path names, as its caller gave it, but for a link in its last name.
    static OpenedFolder AtPath(const std::string& path);
    // Takes a descriptor this object then owns.
    static OpenedFolder Adopt(int fd);

    int fd() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // What it is now; false (errno set) when it cannot be looked at.
    bool Look(struct stat* st) const;
    // Looked at now: only root can change it.
    bool OnlyRootMayChangeIt() const;
    void Close();

private:
    int fd_ = -1;
};

}  // namespace tessaro::platform
