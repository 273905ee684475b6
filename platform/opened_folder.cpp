/*
 * Opens folders by descriptor, never through a link in the last name, holding each descriptor in
 * an OwnedDescriptor, and judges the opened folder by fstat of that descriptor.
 */
#include "platform/opened_folder.h"
#include "platform/system_calls.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tessaro::platform {

OpenedFolder OpenedFolder::At(int parent, const std::string& name) {
    return Adopt(SystemCalls().openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

OpenedFolder OpenedFolder::Passable(int parent, const std::string& name) {
    OpenedFolder folder = At(parent, name);
    // Only EACCES retries with O_PATH, for a folder that may be passed but not listed; any other
    // failure is kept.
    if (!folder && errno == EACCES)
        folder = Adopt(SystemCalls().openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return folder;
}

OpenedFolder OpenedFolder::AtPath(const std::string& path) {
    return At(AT_FDCWD, path);
}

OpenedFolder OpenedFolder::Adopt(int fd) {
    OpenedFolder folder;
    folder.fd_.Reset(fd);
    return folder;
}

bool OpenedFolder::Look(struct stat* st) const {
    // An unopened folder gives false without a system call.
    return fd_ && SystemCalls().fstat(fd_.Get(), st) == 0;
}

bool OpenedFolder::OnlyRootMayChangeIt() const {
    struct stat st {};
    return Look(&st) && OnlyRootMayChange(st);
}

}  // namespace tessaro::platform
