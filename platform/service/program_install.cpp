#include "platform/service/program_install.h"
#include "platform/system_calls.h"
#include "platform/win32_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/folder_entry_names.h"
#include "platform/opened_folder.h"
#include "platform/service/runtime_root_layout.h"

namespace tessaro::platform {

namespace {

std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

// A set-user-id file is never a link but a copy of root's: a link would share its bits with
// the build.
bool SetUserId(const RootLayoutEntry& row) {
    return (row.mode & S_ISUID) != 0;
}

// Works in the destination folder by descriptor: each file is made under a fresh name with
// O_EXCL and renamed into place inside the opened folder, so no name root acts on leads
// elsewhere, whatever was done to the folder's path meanwhile.
class Installer {
public:
    Installer(bool asRoot, gid_t webGroup, ProgramInstallResult& result)
        : asRoot_(asRoot), ids_{0, 0, webGroup}, result_(result) {}

    // The destination folder in the opened root, made when missing; as root, one only root
    // may change (the placement set aside anything else), given the table's owner and mode.
    bool OpenFolder(int rootFd, const std::string& name, const std::string& path) {
        const RootLayoutEntry* row = RootLayoutFor(name);
        folderPath_ = path;
        folderName_ = name;
        if (SystemCalls().mkdirat(rootFd, name.c_str(), RootLayoutMode(name)) != 0 && errno != EEXIST) return Fail(path);
        folder_ = OpenedFolder::At(rootFd, name);
        if (!folder_) return Fail(path);
        if (asRoot_) {
            if (!folder_.OnlyRootMayChangeIt()) {
                errno = EACCES;
                return Fail(path + " (another account than root may change it)");
            }
            if (SystemCalls().fchown(folder_.fd(), RootRowOwner(*row, ids_), RootRowGroup(*row, ids_)) != 0 ||
                SystemCalls().fchmod(folder_.fd(), row->mode) != 0)
                return Fail(path);
        }
        return true;
    }

    // Every file the table names for this folder from the build's folder `from`.
    bool InstallNamed(const std::string& from, RootSource source, bool withStarter) {
        std::vector<std::string> named;
        for (const std::string& name : RootInstalledNames(source)) {
            const RootLayoutEntry& row = *RootLayoutFor(folderName_ + "/" + name);
            named.push_back(name);
            if (SetUserId(row) && !withStarter) continue;
            const std::string file = from + name;
            if (SystemCalls().access(file.c_str(), F_OK) != 0) {
                if (!SetUserId(row)) continue;
                if (error_.empty()) error_ = file + ": the service starter was not built";
                return false;
            }
            if (!Install(file, name, row)) return false;
        }
        RemoveUnnamed(named);
        return true;
    }

    const std::string& error() const { return error_; }

private:
    bool Install(const std::string& from, const std::string& name, const RootLayoutEntry& row) {
        const std::string to = folderPath_ + "/" + name;
        struct stat source {};
        if (SystemCalls().stat(from.c_str(), &source) != 0) return Fail(from);
        struct stat present {};
        if (SystemCalls().fstatat(folder_.fd(), name.c_str(), &present, AT_SYMLINK_NOFOLLOW) == 0) {
            if (present.st_dev == source.st_dev && present.st_ino == source.st_ino) {
                ++result_.unchanged;
                return true;
            }
            if (Unchanged(source, present) && (!SetUserId(row) || InPlace(present, row))) {
                ++result_.unchanged;
                return true;
            }
        }
        const std::string temporary = name + ".new-" + std::to_string(::getpid());
        SystemCalls().unlinkat(folder_.fd(), temporary.c_str(), 0);
        bool placed = !SetUserId(row) && MayLink(source) &&
                      SystemCalls().linkat(AT_FDCWD, from.c_str(), folder_.fd(), temporary.c_str(), 0) == 0;
        if (!placed && !Copy(from, temporary, to, source, row)) {
            SystemCalls().unlinkat(folder_.fd(), temporary.c_str(), 0);
            return false;
        }
        if (SystemCalls().renameat(folder_.fd(), temporary.c_str(), folder_.fd(), name.c_str()) != 0) {
            int e = errno;
            SystemCalls().unlinkat(folder_.fd(), temporary.c_str(), 0);
            errno = e;
            return Fail(to);
        }
        ++result_.installed;
        result_.placed.push_back(name);
        return true;
    }

    // What the table does not name in the folder: an earlier installation's (a test library,
    // a sample, a file half made) goes. As root, only root's own: anything else is the
    // placement's to set aside.
    void RemoveUnnamed(const std::vector<std::string>& named) {
        std::vector<std::string> names;
        if (!FolderEntryNames(folder_.fd(), &names)) return;
        for (const std::string& name : names) {
            if (std::find(named.begin(), named.end(), name) != named.end()) continue;
            struct stat st {};
            if (SystemCalls().fstatat(folder_.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode))
                continue;
            if (asRoot_ && !OnlyRootMayChangeEntry(st)) continue;
            SystemCalls().unlinkat(folder_.fd(), name.c_str(), 0);
        }
    }

    // A copy made earlier: same size and time, and as root still root's alone.
    bool Unchanged(const struct stat& source, const struct stat& present) const {
        if (!S_ISREG(present.st_mode) || present.st_size != source.st_size ||
            present.st_mtim.tv_sec != source.st_mtim.tv_sec || present.st_mtim.tv_nsec != source.st_mtim.tv_nsec)
            return false;
        return !asRoot_ || OnlyRootMayChange(present);
    }

    // A set-user-id file copied earlier still has the owner, group and mode it was put in place
    // with.
    bool InPlace(const struct stat& present, const RootLayoutEntry& row) const {
        return present.st_uid == RootRowOwner(row, ids_) && present.st_gid == RootRowGroup(row, ids_) &&
               (present.st_mode & 07777) == row.mode;
    }

    // The build's own file serves as it is when nobody but its owner, the installer, can change it.
    bool MayLink(const struct stat& source) const {
        if (asRoot_) return OnlyRootMayChange(source);
        return source.st_uid == ::geteuid();
    }

    bool Copy(const std::string& from, const std::string& temporary, const std::string& to, const struct stat& source,
              const RootLayoutEntry& row) {
        int in = SystemCalls().open(from.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) return Fail(from);
        int out = SystemCalls().openat(folder_.fd(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
        if (out < 0) {
            SystemCalls().close(in);
            return Fail(to);
        }
        bool ok = true;
        char buffer[65536];
        for (;;) {
            ssize_t n = RetryOnInterrupt([&] { return SystemCalls().read(in, buffer, sizeof buffer); });
            if (n < 0) {
                ok = Fail(from);
                break;
            }
            if (n == 0) break;
            if (WriteAll(out, buffer, static_cast<std::size_t>(n)) != ERROR_SUCCESS) {
                ok = Fail(to);
                break;
            }
        }
        // The owner first: a change of owner clears the set-user-id bit.
        if (ok && asRoot_ && SystemCalls().fchown(out, RootRowOwner(row, ids_), RootRowGroup(row, ids_)) != 0) ok = Fail(to);
        if (ok && SystemCalls().fchmod(out, row.mode) != 0) ok = Fail(to);
        if (ok) {
            const timespec times[2] = {source.st_atim, source.st_mtim};
            SystemCalls().futimens(out, times);
        }
        SystemCalls().close(in);
        if (SystemCalls().close(out) != 0 && ok) ok = Fail(to);
        return ok;
    }

    bool Fail(const std::string& path) {
        if (error_.empty()) error_ = path + ": " + std::strerror(errno);
        return false;
    }

    bool asRoot_;
    RootPartyIds ids_;
    ProgramInstallResult& result_;
    OpenedFolder folder_;
    std::string folderPath_, folderName_;
    std::string error_;
};

}  // namespace

bool InstallRuntimePrograms(const std::string& fromBin, const std::string& root, bool withStarter, gid_t webGroup,
                            ProgramInstallResult& result, std::string* error) {
    const std::string from = WithSlash(fromBin);
    const std::string bin = root + "/bin";
    result.binFolder = bin;
    const bool asRoot = ::geteuid() == 0;
    const OpenedFolder rootFolder = OpenedFolder::Adopt(SystemCalls().open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!rootFolder) {
        if (error) *error = root + ": " + std::strerror(errno);
        return false;
    }
    // Root installs only into a root folder nobody else may change, where nobody can swap
    // bin/ or lib/ for something else.
    if (asRoot && !rootFolder.OnlyRootMayChangeIt()) {
        if (error) *error = root + " may be changed by another account than root; its programs are not installed";
        return false;
    }
    Installer installer(asRoot, webGroup, result);
    const bool ok = installer.OpenFolder(rootFolder.fd(), "bin", bin) &&
                    installer.InstallNamed(from, RootSource::BuildPrograms, withStarter) &&
                    installer.OpenFolder(rootFolder.fd(), "lib", root + "/lib") &&
                    installer.InstallNamed(from + "../lib/", RootSource::BuildLibraries, withStarter);
    if (!ok && error) *error = installer.error();
    return ok;
}

}  // namespace tessaro::platform
