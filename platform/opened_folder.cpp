#include "platform/opened_folder.h"
#include "platform/system_calls.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace tessaro::platform {

bool OnlyRootMayChange(const struct stat& st) {
    return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

OpenedFolder::~OpenedFolder() {
    Close();
}

OpenedFolder::OpenedFolder(OpenedFolder&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

OpenedFolder& OpenedFolder::operator=(OpenedFolder&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

OpenedFolder OpenedFolder::At(int parent, const std::string& name) {
    return Adopt(SystemCalls().openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

OpenedFolder OpenedFolder::AtPath(const std::string& path) {
    return At(AT_FDCWD, path);
}

OpenedFolder OpenedFolder::Adopt(int fd) {
    OpenedFolder folder;
    folder.fd_ = fd;
    return folder;
}

bool OpenedFolder::Look(struct stat* st) const {
    return fd_ >= 0 && SystemCalls().fstat(fd_, st) == 0;
}

bool OpenedFolder::OnlyRootMayChangeIt() const {
    struct stat st {};
    return Look(&st) && OnlyRootMayChange(st);
}

void OpenedFolder::Close() {
    if (fd_ >= 0) SystemCalls().close(fd_);
    fd_ = -1;
}

}  // namespace tessaro::platform
