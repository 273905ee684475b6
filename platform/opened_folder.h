// The folder every step of root's works in (the placement, the program install, the service
// manager): opened once, by descriptor, never through a link in its own name, and closed by
// its one owner; it is judged by the one rule for what root may trust (only_root_may_change.h).
#pragma once

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

#include "platform/descriptor.h"
#include "platform/only_root_may_change.h"

namespace tessaro::platform {

class OpenedFolder {
public:
    OpenedFolder() = default;

    // The folder name in the opened parent; a link or anything else than a folder is not
    // opened (errno says why).
    static OpenedFolder At(int parent, const std::string& name);
    // As At, but a folder this process may pass and not list (an account in a folder of
    // root's) is opened as a path: enough to open what it holds, not to list it.
    static OpenedFolder Passable(int parent, const std::string& name);
    // The folder a path names, as its caller gave it, but for a link in its last name.
    static OpenedFolder AtPath(const std::string& path);
    // Takes a descriptor this object then owns.
    static OpenedFolder Adopt(int fd);

    int fd() const { return fd_.Get(); }
    explicit operator bool() const { return static_cast<bool>(fd_); }
    // What it is now; false (errno set) when it cannot be looked at.
    bool Look(struct stat* st) const;
    // Looked at now: only root can change it.
    bool OnlyRootMayChangeIt() const;
    void Close() { fd_.Reset(); }

private:
    OwnedDescriptor fd_;
};

}  // namespace tessaro::platform
