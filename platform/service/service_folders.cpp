#include "platform/service/service_folders.h"
#include "platform/system_calls.h"

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/folder_entry_names.h"
#include "platform/service/runtime_root_layout.h"
#include "platform/service/service_error.h"
#include "platform/service/service_files.h"
#include "platform/service/service_locks.h"
#include "platform/win32_error.h"

namespace tessaro::platform {

namespace {

// A removed service's folder, and one being built, until they are deleted.
constexpr const char* kGonePrefix = ".gone-";
constexpr const char* kNewPrefix = ".new-";
// A folder being built that is older than this was left by an installation that did not end.
constexpr long kAbandonedBuildSeconds = 60;

std::string UniqueSuffix() {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    return std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + std::to_string(random());
}

// The table's row of a service folder (name empty) or of an entry of one.
const RootLayoutEntry* ServiceEntryRow(const std::string& name) {
    return RootLayoutFor(name.empty() ? "scm/service" : "scm/service/" + name);
}

// Deletes a folder of scm/ and what it holds, by descriptor: a link in it is deleted as a
// link, and a link in its place is never followed.
void RemoveServiceTree(int scm, const std::string& name) {
    {
        OpenedFolder folder = OpenManagerFolder(scm, name);
        if (!folder) {
            struct stat st {};
            if (SystemCalls().fstatat(scm, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
                SystemCalls().unlinkat(scm, name.c_str(), 0);
            return;
        }
        std::vector<std::string> names;
        if (!FolderEntryNames(folder.fd(), &names)) return;
        for (const std::string& n : names)
            if (SystemCalls().unlinkat(folder.fd(), n.c_str(), 0) != 0 && errno == EISDIR)
                SystemCalls().unlinkat(folder.fd(), n.c_str(), AT_REMOVEDIR);
    }
    SystemCalls().unlinkat(scm, name.c_str(), AT_REMOVEDIR);
}

// Fills the opened folder being built; ERROR_SUCCESS or the failure.
long FillServiceFolder(int folder, const ServiceConfig& config, const AccountIdentity& account, gid_t web) {
    StoredStatus stopped;
    stopped.status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    stopped.status.dwCurrentState = SERVICE_STOPPED;
    const struct {
        const char* name;
        std::string text;
    } records[] = {{kServiceConfigFile, ServiceConfigText(config)},
                   {kServiceStartLockFile, ""},
                   {kServiceStatusFile, ServiceStatusRecord(stopped)},
                   {kServiceLockFile, ""}};
    // The table's one owner rule, for the account and the web server's group scm/ holds.
    const RootPartyIds ids{account.uid, account.gid, web};
    for (const auto& record : records) {
        const RootLayoutEntry* row = ServiceEntryRow(record.name);
        if (!MakeServiceRecord(folder, record.name, record.text, row->mode, RootRowOwner(*row, ids),
                               RootRowGroup(*row, ids)))
            return ScmGetLastError();
    }
    for (const char* fifo : {kServiceControlFifo, kServiceLifeFifo}) {
        const RootLayoutEntry* row = ServiceEntryRow(fifo);
        if (!MakeServiceFifo(folder, fifo, row->mode, RootRowOwner(*row, ids), RootRowGroup(*row, ids)))
            return ScmGetLastError();
    }
    const RootLayoutEntry* self = ServiceEntryRow("");
    const bool asRoot = ::geteuid() == 0;
    if ((asRoot && SystemCalls().fchown(folder, RootRowOwner(*self, ids), RootRowGroup(*self, ids)) != 0) ||
        SystemCalls().fchmod(folder, asRoot ? self->mode : kDeveloperServiceFolderMode) != 0)
        return Win32LastErrno();
    return ERROR_SUCCESS;
}

}  // namespace

mode_t ServiceEntryMode(const char* name) {
    return ServiceEntryRow(name)->mode;
}

bool ServiceInstalled(int folder) {
    if (folder < 0 || !ServiceEntryExists(folder, kServiceConfigFile)) return false;
    return !ServiceEntryExists(folder, kServiceDeletePending) || ServiceLockHeld(folder);
}

bool BuildServiceFolder(int scm, const std::string& folded, const ServiceConfig& config, const AccountIdentity& account) {
    SweepRetiredFolders(scm);
    struct stat scmStat {};
    SystemCalls().fstat(scm, &scmStat);
    // The folder is built whole under a name of its own and then renamed into place: until
    // then the service does not exist, afterwards it exists complete.
    const std::string building = kNewPrefix + UniqueSuffix();
    if (SystemCalls().mkdirat(scm, building.c_str(), 0700) != 0) return ScmFail(Win32LastErrno());
    long err = ERROR_SUCCESS;
    {
        OpenedFolder folder = OpenManagerFolder(scm, building);
        err = folder ? FillServiceFolder(folder.fd(), config, account, scmStat.st_gid) : Win32LastErrno();
    }
    for (int attempt = 0; err == ERROR_SUCCESS; ++attempt) {
        if (SystemCalls().renameat2(scm, building.c_str(), scm, folded.c_str(), RENAME_NOREPLACE) == 0) break;
        if (errno != EEXIST && errno != ENOTEMPTY) {
            err = Win32LastErrno();
            break;
        }
        // A folder by that name: an installed service (perhaps one still running after its
        // removal), or one whose removal has finished, or what an older manager left behind
        // without a config; those two are retired and the rename is tried again.
        OpenedFolder present = OpenManagerFolder(scm, folded);
        if (present && ServiceInstalled(present.fd())) {
            err = ServiceEntryExists(present.fd(), kServiceDeletePending) ? ERROR_SERVICE_MARKED_FOR_DELETE
                                                                         : ERROR_SERVICE_EXISTS;
        } else if (attempt >= 3) {
            err = ERROR_SERVICE_EXISTS;
        } else if (!RetireServiceFolder(scm, folded) && errno != ENOENT) {
            err = Win32LastErrno();
        }
    }
    if (err == ERROR_SUCCESS) return true;
    RemoveServiceTree(scm, building);
    return ScmFail(err);
}

void MakeMissingLifeFifo(const ServiceFolder& folder, const AccountIdentity& account) {
    if (!folder || ServiceEntryExists(folder.dir.fd(), kServiceLifeFifo)) return;
    struct stat scmStat {};
    if (SystemCalls().fstat(folder.scm.fd(), &scmStat) != 0) return;
    const RootPartyIds ids{account.uid, account.gid, scmStat.st_gid};
    const RootLayoutEntry* row = ServiceEntryRow(kServiceLifeFifo);
    // Where this process may not make it, the service runs without: a caller that cannot see
    // its process is told nothing by the folder.
    MakeServiceFifo(folder.dir.fd(), kServiceLifeFifo, row->mode, RootRowOwner(*row, ids), RootRowGroup(*row, ids));
}

bool RetireServiceFolder(int scm, const std::string& name) {
    const std::string gone = kGonePrefix + UniqueSuffix();
    if (SystemCalls().renameat2(scm, name.c_str(), scm, gone.c_str(), RENAME_NOREPLACE) != 0) return false;
    // What a start racing with it still adds to it is deleted by a later sweep.
    RemoveServiceTree(scm, gone);
    return true;
}

void SweepRetiredFolders(int scm) {
    std::vector<std::string> names;
    if (!FolderEntryNames(scm, &names)) return;
    std::vector<std::string> leftovers, finished;
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    for (const std::string& n : names) {
        struct stat st {};
        if (SystemCalls().fstatat(scm, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        OpenedFolder folder = OpenManagerFolder(scm, n);
        if (n.rfind(kGonePrefix, 0) == 0) {
            if (!S_ISDIR(st.st_mode) || !ServiceLockHeld(folder.fd())) leftovers.push_back(n);
        } else if (n.rfind(kNewPrefix, 0) == 0) {
            // Another installation may be building it right now.
            if (now - st.st_mtime > kAbandonedBuildSeconds) leftovers.push_back(n);
        } else if (folder && ServiceEntryExists(folder.fd(), kServiceDeletePending) && !ServiceInstalled(folder.fd())) {
            finished.push_back(n);  // removed while it ran, and it has ended since
        }
    }
    for (const std::string& n : finished) RetireServiceFolder(scm, n);
    for (const std::string& n : leftovers) RemoveServiceTree(scm, n);
}

}  // namespace tessaro::platform
