#include "platform/service/service_files.h"
#include "platform/system_calls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/service/service_error.h"
#include "platform/win32_error.h"

namespace tessaro::platform {

namespace {

// A service's records are small; what the account writes (status) is read no further than that.
constexpr std::size_t kMaxRecordBytes = 1 << 16;

}  // namespace

OpenedFolder OpenManagerFolder(int parent, const std::string& name) {
    OpenedFolder folder = OpenedFolder::Passable(parent, name);
    if (folder && ::geteuid() == 0 && !folder.OnlyRootMayChangeIt()) {
        folder.Close();
        errno = EACCES;
    }
    return folder;
}

OpenedFolder OpenManagerFolder(const std::string& path) {
    return OpenManagerFolder(AT_FDCWD, path);
}

ServiceFolder::ServiceFolder(const std::string& path)
    : scm(OpenManagerFolder(path.substr(0, path.rfind('/')))),
      dir(OpenManagerFolder(scm ? scm.fd() : -1, ServiceFolderLeaf(path))) {}

std::string ServiceFolderLeaf(const std::string& dir) {
    return dir.substr(dir.rfind('/') + 1);
}

int OpenServiceRecord(int folder, const char* name, int flags, RecordKind kind, mode_t mode) {
    OwnedDescriptor fd(SystemCalls().openat(folder, name, flags | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode));
    if (!fd) return -1;
    struct stat st {};
    if (SystemCalls().fstat(fd.Get(), &st) != 0 || (kind == RecordKind::Fifo ? !S_ISFIFO(st.st_mode) : !S_ISREG(st.st_mode))) {
        errno = EACCES;
        return -1;
    }
    return fd.Release();
}

bool ReadServiceRecord(int folder, const char* name, std::string& text, struct stat* opened) {
    OwnedDescriptor fd(OpenServiceRecord(folder, name, O_RDONLY | O_NONBLOCK));
    if (!fd || (opened && SystemCalls().fstat(fd.Get(), opened) != 0)) return false;
    text.clear();
    char buffer[4096];
    ssize_t n = 0;
    while (text.size() < kMaxRecordBytes &&
           (n = RetryOnInterrupt([&] { return SystemCalls().read(fd.Get(), buffer, sizeof buffer); })) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    // A record grown past the bound is taken cut short: its sum then fails to hold.
    return n == 0 || text.size() >= kMaxRecordBytes;
}

bool MakeServiceRecord(int folder, const char* name, const std::string& text, mode_t mode, uid_t owner, gid_t group) {
    OwnedDescriptor fd(
        SystemCalls().openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return ScmFail(Win32LastErrno());
    long err = WriteAll(fd.Get(), text.data(), text.size());
    if (err == ERROR_SUCCESS && ::geteuid() == 0 && SystemCalls().fchown(fd.Get(), owner, group) != 0)
        err = Win32LastErrno();
    // The mode after the owner: a change of owner clears the set-group bit.
    if (err == ERROR_SUCCESS && SystemCalls().fchmod(fd.Get(), mode) != 0) err = Win32LastErrno();
    return err == ERROR_SUCCESS || ScmFail(err);
}

bool MakeServiceFifo(int folder, const char* name, mode_t mode, uid_t owner, gid_t group) {
    if (SystemCalls().mkfifoat(folder, name, 0600) != 0) return ScmFail(Win32LastErrno());
    // Opened for reading without waiting for a writer, and given its owner and mode by
    // descriptor, whatever the umask.
    OwnedDescriptor fd(OpenServiceRecord(folder, name, O_RDONLY | O_NONBLOCK, RecordKind::Fifo));
    long err = fd ? ERROR_SUCCESS : Win32LastErrno();
    if (err == ERROR_SUCCESS && ::geteuid() == 0 && SystemCalls().fchown(fd.Get(), owner, group) != 0)
        err = Win32LastErrno();
    if (err == ERROR_SUCCESS && SystemCalls().fchmod(fd.Get(), mode) != 0) err = Win32LastErrno();
    return err == ERROR_SUCCESS || ScmFail(err);
}

bool ServiceEntryExists(int folder, const char* name) {
    struct stat st {};
    return SystemCalls().fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool ServiceDirectoryExists(const std::string& path) {
    struct stat st {};
    return SystemCalls().stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace tessaro::platform
