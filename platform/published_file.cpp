#include "platform/published_file.h"
#include "platform/system_calls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/checked_file.h"
#include "platform/file_ops.h"
#include "platform/win32_error.h"

namespace tessaro::platform {

long PublishFile(const std::string& folder, const std::string& name, const std::string& text, mode_t mode) {
    const int dir = SystemCalls().open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return errno == ENOENT ? ERROR_PATH_NOT_FOUND : Win32LastErrno();
    // Hidden, and never a name a reader asks for.
    std::string fresh;
    int fd = -1;
    long err = UniqueFileAt(dir, "." + name + ".", "", &fresh, &fd);
    if (err == ERROR_SUCCESS) {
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
    // Whoever may read it: nothing is judged but that it is a regular file.
    return ReadCheckedFile(path, limit, {}, text);
}

}  // namespace tessaro::platform
