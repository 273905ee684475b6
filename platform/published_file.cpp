#include "platform/published_file.h"
#include "platform/system_calls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/checked_file.h"
#include "platform/random_bytes.h"
#include "platform/win32_error.h"

namespace tessaro::platform {

namespace {

constexpr int kNameAttempts = 10;

// ".<name>.<12 hexadecimal digits>": hidden, and never a name a reader asks for.
bool FreshName(const std::string& name, std::string* fresh) {
    unsigned char bytes[6];
    if (!FillRandomBytes(bytes, sizeof bytes)) return false;
    static constexpr char kHex[] = "0123456789abcdef";
    *fresh = "." + name + ".";
    for (unsigned char b : bytes) {
        *fresh += kHex[b >> 4];
        *fresh += kHex[b & 15];
    }
    return true;
}

}  // namespace

long PublishFile(const std::string& folder, const std::string& name, const std::string& text, mode_t mode) {
    const int dir = SystemCalls().open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return errno == ENOENT ? ERROR_PATH_NOT_FOUND : Win32LastErrno();
    std::string fresh;
    int fd = -1;
    long err = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < kNameAttempts && fd < 0 && err == ERROR_FILE_EXISTS; ++attempt) {
        if (!FreshName(name, &fresh)) {
            err = Win32LastErrno();
            break;
        }
        fd = SystemCalls().openat(dir, fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) err = Win32LastErrno();
    }
    if (fd >= 0) {
        err = WriteAll(fd, text.data(), text.size());
        // The mode whatever the umask; the group is the one the folder handed down.
        if (err == ERROR_SUCCESS && SystemCalls().fchmod(fd, mode) != 0) err = Win32LastErrno();
        if (SystemCalls().close(fd) != 0 && err == ERROR_SUCCESS) err = Win32LastErrno();
        if (err == ERROR_SUCCESS && SystemCalls().renameat(dir, fresh.c_str(), dir, name.c_str()) != 0)
            err = Win32LastErrno();
        if (err != ERROR_SUCCESS) SystemCalls().unlinkat(dir, fresh.c_str(), 0);
    }
    SystemCalls().close(dir);
    return err;
}

long ReadPublishedFile(const std::string& path, std::size_t limit, std::string* text) {
    text->clear();
    const int fd = SystemCalls().open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno == ELOOP ? ERROR_ACCESS_DENIED : Win32LastErrno();
    struct stat st {};
    long err = SystemCalls().fstat(fd, &st) != 0 ? Win32LastErrno()
               : S_ISREG(st.st_mode)             ? ERROR_SUCCESS
                                                 : ERROR_ACCESS_DENIED;
    char buffer[4096];
    while (err == ERROR_SUCCESS) {
        const ssize_t n = RetryOnInterrupt([&] { return SystemCalls().read(fd, buffer, sizeof buffer); });
        if (n <= 0) {
            if (n < 0) err = Win32LastErrno();
            break;
        }
        if (text->size() + static_cast<std::size_t>(n) > limit)
            err = ERROR_FILE_TOO_LARGE;
        else
            text->append(buffer, static_cast<std::size_t>(n));
    }
    if (err != ERROR_SUCCESS) text->clear();
    SystemCalls().close(fd);
    return err;
}

}  // namespace tessaro::platform
