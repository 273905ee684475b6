#include "platform/service/service_manager.h"
#include "platform/system_calls.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/ascii_text.h"
#include "platform/descriptor.h"
#include "platform/folder_entry_names.h"
#include "platform/home.h"
#include "platform/service/service_files.h"
#include "platform/service/service_folders.h"
#include "platform/service/service_launch.h"
#include "platform/service/service_life.h"
#include "platform/service/service_locks.h"
#include "platform/service/service_records.h"
#include "platform/service/service_stop.h"
#include "platform/service_account.h"
#include "platform/win32_error.h"

namespace tessaro::platform {

struct ScHandleData {
    bool isManager = false;
    std::string name;  // service name as given
    std::string dir;   // service folder
};

namespace {

// A process that has died holds the service's lock until the last of its threads has ended.
constexpr int kDyingLockChecks = 200;
constexpr std::chrono::milliseconds kDyingLockPause{10};

// A service folder that cannot be opened at all, or that root may not trust, is not "missing".
long FolderFailure(const std::string& dir) {
    return ServiceDirectoryExists(dir) ? kErrorAccessDenied : kErrorServiceDoesNotExist;
}

// The account a service runs as; an earlier config without one runs as the folder's owner.
bool ServiceAccountOf(int folder, const ServiceConfig& config, AccountIdentity& account) {
    if (!config.account.empty()) return LookUpAccount(config.account, account);
    struct stat st {};
    return SystemCalls().fstat(folder, &st) == 0 && LookUpAccountById(st.st_uid, account);
}

InstalledService Listed(const ServiceConfig& config) {
    return {config.serviceName, config.displayName, config.binaryPath, config.startType, config.account};
}

SC_HANDLE NewHandle(bool isManager, const std::string& name, const std::string& dir) {
    auto* h = new ScHandleData;
    h->isManager = isManager;
    h->name = name;
    h->dir = dir;
    return h;
}

// Everything of a start after the caller was found to be root or the service's account: under
// the start lock, the service is judged again and launched.
bool StartUnderStartLock(const ServiceFolder& folder, const std::string& dir, const AccountIdentity& account) {
    const int dirFd = folder.dir.fd();
    StartLock lock(dirFd, dir, account.uid, account.gid, kStartLockWait);
    if (!lock.Held()) return false;
    ServiceConfig config;
    if (!ReadServiceConfig(dirFd, config) || !ServiceInstalled(dirFd)) {
        // A service marked for removal is not started again; its folder goes when it stops.
        if (ServiceEntryExists(dirFd, kServiceDeletePending)) return ScmFail(ERROR_SERVICE_MARKED_FOR_DELETE);
        return ScmFail(kErrorServiceDoesNotExist);
    }
    MakeMissingLifeFifo(folder, account);
    StoredStatus old;
    const bool haveOld = ReadServiceStatus(dirFd, old);
    for (int i = 0; i < kDyingLockChecks && haveOld && JudgeServiceProcess(dirFd, old) != ServiceLife::Lives &&
                    ServiceLockHeld(dirFd);
         ++i)
        std::this_thread::sleep_for(kDyingLockPause);
    if (ServiceLockHeld(dirFd)) return ScmFail(kErrorServiceAlreadyRunning);
    if (ServiceEntryExists(dirFd, kServiceDeletePending)) return ScmFail(ERROR_SERVICE_MARKED_FOR_DELETE);
    if (haveOld && old.status.dwCurrentState == SERVICE_START_PENDING &&
        JudgeServiceProcess(dirFd, old) == ServiceLife::Lives)
        return ScmFail(kErrorServiceAlreadyRunning);
    DetachedProcess launch;
    if (!BuildServiceLaunch(config, account, launch)) return ScmFail(kErrorFileNotFound);
    // A run that ended of itself is told to the service's log by the next one.
    if (haveOld && EndedUnexpectedly(old, ReportedServiceStatus(dirFd, old)))
        launch.environment.push_back(std::string(kScmEndedUnexpectedlyEnv) + "=" + std::to_string(old.process.pid));
    return LaunchService(dirFd, launch);
}

}  // namespace

std::string ScmRootDirectory() {
    return HomePath("scm");
}

std::string ScmFoldServiceName(const std::string& name) {
    std::string out;
    for (char c : name) {
        const char lower = AsciiLower(c);
        if ((lower >= 'a' && lower <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-')
            out += lower;
        else
            out += '_';
    }
    if (out.empty() || out == "." || out == "..") out = "_" + out;
    return out;
}

std::string ScmServiceDirectory(const std::string& name) {
    return ScmRootDirectory() + "/" + ScmFoldServiceName(name);
}

SC_HANDLE OpenSCManager(std::uint32_t desiredAccess) {
    const std::string root = ScmRootDirectory();
    // Opening the manager makes nothing: scm/ is made where a program starts in a developer's
    // root (PrepareDeveloperRoot) and when root places a root for a service's account. Without
    // it there is no manager to reach; a folder this caller may not look into is told later, by
    // what it cannot open.
    struct stat st {};
    if (SystemCalls().stat(root.c_str(), &st) == 0 ? !S_ISDIR(st.st_mode) : (errno == ENOENT || errno == ENOTDIR)) {
        ScmFail(ERROR_DATABASE_DOES_NOT_EXIST,
                "there is no service manager in the runtime root " + RuntimeRootPath() + ": it has no folder " +
                    root + ", so no service is installed there (tsengine -INSTALL installs one)");
        return nullptr;
    }
    if (desiredAccess & SC_MANAGER_CREATE_SERVICE) {
        OpenedFolder scm = OpenManagerFolder(root);
        if (!scm || SystemCalls().faccessat(scm.fd(), ".", W_OK, 0) != 0) {
            ScmFail(kErrorAccessDenied);
            return nullptr;
        }
    }
    return NewHandle(true, {}, root);
}

bool NoSuchServiceInstalled(long error) {
    return error == ERROR_SERVICE_DOES_NOT_EXIST || error == ERROR_DATABASE_DOES_NOT_EXIST;
}

SC_HANDLE OpenService(SC_HANDLE manager, const std::string& name, std::uint32_t) {
    if (!manager || !manager->isManager) {
        ScmFail(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    const std::string dir = ScmServiceDirectory(name);
    ServiceFolder folder(dir);
    if (name.empty() || !folder || !ServiceInstalled(folder.dir.fd())) {
        ScmFail(!folder ? FolderFailure(dir) : kErrorServiceDoesNotExist);
        return nullptr;
    }
    return NewHandle(false, name, dir);
}

SC_HANDLE CreateService(SC_HANDLE manager, const std::string& name, const std::string& displayName, std::uint32_t,
                        std::uint32_t serviceType, std::uint32_t startType, std::uint32_t errorControl,
                        const std::string& binaryPath, const std::vector<std::string>& arguments,
                        const std::string& account) {
    if (!manager || !manager->isManager) {
        ScmFail(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (name.empty() || name.size() > 256) {
        ScmFail(ERROR_INVALID_NAME);
        return nullptr;
    }
    AccountIdentity runAs;
    if (!(account.empty() ? LookUpAccountById(::geteuid(), runAs) : LookUpAccount(account, runAs))) {
        ScmFail(ERROR_NONE_MAPPED);
        return nullptr;
    }
    OpenedFolder scm = OpenManagerFolder(ScmRootDirectory());
    if (!scm) {
        ScmFail(kErrorAccessDenied);
        return nullptr;
    }
    ServiceConfig config;
    config.serviceName = name;
    config.displayName = displayName;
    config.binaryPath = binaryPath;
    config.startType = startType;
    config.serviceType = serviceType;
    config.errorControl = errorControl;
    config.account = runAs.name;
    config.arguments = arguments;
    config.environment = ServiceEnvironmentAtInstall();
    if (!BuildServiceFolder(scm.fd(), ScmFoldServiceName(name), config, runAs)) {
        // A folder kept from an earlier version gets its life FIFO now, not at its next start:
        // until then, a caller that cannot see the service's process is told nothing by it, and
        // a process of another account at the recorded id would pass for the service. One running
        // without it (which would not hold it) is stopped first, within its bound, or ended; the
        // next request starts it with the FIFO, and with the programs just installed.
        if (ScmGetLastError() == kErrorServiceExists) {
            const ServiceFolder kept(ScmServiceDirectory(name));
            ServiceConfig present;
            AccountIdentity owner;
            if (kept && !ServiceEntryExists(kept.dir.fd(), kServiceLifeFifo) &&
                ReadServiceConfig(kept.dir.fd(), present) && ServiceAccountOf(kept.dir.fd(), present, owner)) {
                if (ServiceRunsFrom(kept.dir.fd()) && !StopServiceRunningFrom(kept.dir.fd(), kServiceStopWait))
                    EndServiceRunningFrom(kept.dir.fd(), kServiceEndWait);
                if (!ServiceRunsFrom(kept.dir.fd())) MakeMissingLifeFifo(kept, owner);
            }
            ScmFail(kErrorServiceExists);
        }
        return nullptr;
    }
    return NewHandle(false, name, ScmServiceDirectory(name));
}

bool CloseServiceHandle(SC_HANDLE handle) {
    if (!handle) return ScmFail(ERROR_INVALID_HANDLE);
    delete handle;
    return true;
}

bool DeleteService(SC_HANDLE service) {
    if (!service || service->isManager) return ScmFail(ERROR_INVALID_HANDLE);
    ServiceFolder folder(service->dir);
    if (!folder) return ScmFail(FolderFailure(service->dir));
    if (!ServiceInstalled(folder.dir.fd())) return ScmFail(kErrorServiceDoesNotExist);
    SweepRetiredFolders(folder.scm.fd());
    if (ServiceLockHeld(folder.dir.fd())) {
        OwnedDescriptor mark(OpenServiceRecord(folder.dir.fd(), kServiceDeletePending, O_WRONLY | O_CREAT | O_NONBLOCK,
                                               RecordKind::File, ServiceEntryMode(kServiceDeletePending)));
        if (!mark) return ScmFail(Win32LastErrno());
        // The service may have ended before it could see the mark; then the removal is ours.
        if (ServiceLockHeld(folder.dir.fd())) return true;
    }
    if (!RetireServiceFolder(folder.scm.fd(), ServiceFolderLeaf(service->dir)) && errno != ENOENT)
        return ScmFail(Win32LastErrno());
    return true;
}

void ScmCompleteRemovals() {
    OpenedFolder scm = OpenManagerFolder(ScmRootDirectory());
    if (scm) SweepRetiredFolders(scm.fd());
}

pid_t EndServiceProcess(SC_HANDLE service) {
    if (!service || service->isManager) return 0;
    ServiceFolder folder(service->dir);
    return folder ? EndServiceRunningFrom(folder.dir.fd(), kServiceEndWait) : 0;
}

bool ServiceLifeUntold(SC_HANDLE service) {
    if (!service || service->isManager) return false;
    ServiceFolder folder(service->dir);
    StoredStatus st;
    return folder && ReadServiceStatus(folder.dir.fd(), st) && st.status.dwCurrentState != SERVICE_STOPPED &&
           JudgeServiceProcess(folder.dir.fd(), st) == ServiceLife::Untold;
}

bool QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status) {
    if (!service || service->isManager || !status) return ScmFail(ERROR_INVALID_HANDLE);
    ServiceFolder folder(service->dir);
    if (!folder) return ScmFail(FolderFailure(service->dir));
    StoredStatus st;
    if (!ReadServiceStatus(folder.dir.fd(), st)) {
        if (ServiceEntryExists(folder.dir.fd(), kServiceStatusFile)) return ScmFail(Win32LastErrno());
        return ScmFail(kErrorServiceDoesNotExist);
    }
    // The service's own process says it runs; a record whose process has ended is a service
    // that stopped without saying so (killed, say).
    *status = ReportedServiceStatus(folder.dir.fd(), st);
    return true;
}

bool StartService(SC_HANDLE service) {
    if (!service || service->isManager) return ScmFail(ERROR_INVALID_HANDLE);
    ServiceFolder folder(service->dir);
    if (!folder) return ScmFail(FolderFailure(service->dir));
    const int dirFd = folder.dir.fd();
    ServiceConfig config;
    if (!ReadServiceConfig(dirFd, config)) {
        // Not readable here: the caller is not the service's account; the starter is asked.
        if (ServiceEntryExists(dirFd, kServiceConfigFile)) return StartThroughStarter(service->name);
        return ScmFail(kErrorServiceDoesNotExist);
    }
    AccountIdentity account;
    if (!ServiceAccountOf(dirFd, config, account)) return ScmFail(ERROR_SERVICE_LOGON_FAILED);
    // Root starts the service as its account; the account starts it itself; anyone else
    // through the starter.
    if (::geteuid() != 0 && !ProcessRunsAs(account)) return StartThroughStarter(config.serviceName);
    return StartUnderStartLock(folder, service->dir, account);
}

bool ControlService(SC_HANDLE service, std::uint32_t control, SERVICE_STATUS* status) {
    if (!service || service->isManager) return ScmFail(ERROR_INVALID_HANDLE);
    ServiceFolder folder(service->dir);
    if (!folder) return ScmFail(FolderFailure(service->dir));
    SERVICE_STATUS current;
    if (!QueryServiceStatus(service, &current)) return false;
    if (status) *status = current;
    if (current.dwCurrentState == SERVICE_STOPPED) return ScmFail(kErrorServiceNotActive);
    if (control == SERVICE_CONTROL_STOP && !(current.dwControlsAccepted & SERVICE_ACCEPT_STOP))
        return ScmFail(kErrorInvalidServiceControl);
    if (control == SERVICE_CONTROL_INTERROGATE) return true;
    OwnedDescriptor fifo(OpenServiceRecord(folder.dir.fd(), kServiceControlFifo, O_WRONLY | O_NONBLOCK, RecordKind::Fifo));
    if (!fifo) return ScmFail(Win32LastErrno());
    const std::uint32_t code = control;
    if (SystemCalls().write(fifo.Get(), &code, sizeof code) != sizeof code) return ScmFail(Win32LastErrno());
    return true;
}

bool GetInstalledService(const std::string& name, InstalledService& service) {
    ServiceFolder folder(ScmServiceDirectory(name));
    ServiceConfig config;
    if (!folder || !ServiceInstalled(folder.dir.fd()) || !ReadServiceConfig(folder.dir.fd(), config))
        return ScmFail(kErrorServiceDoesNotExist);
    service = Listed(config);
    return true;
}

std::vector<InstalledService> EnumInstalledServices() {
    std::vector<InstalledService> out;
    OpenedFolder scm = OpenManagerFolder(ScmRootDirectory());
    std::vector<std::string> names;
    if (!scm || !FolderEntryNames(scm.fd(), &names)) return out;
    for (const std::string& n : names) {
        // Removed services and installations under way.
        if (n[0] == '.') continue;
        OpenedFolder folder = OpenManagerFolder(scm.fd(), n);
        ServiceConfig config;
        if (!folder || !ServiceInstalled(folder.fd()) || !ReadServiceConfig(folder.fd(), config)) continue;
        out.push_back(Listed(config));
    }
    std::sort(out.begin(), out.end(),
              [](const auto& a, const auto& b) { return ScmFoldServiceName(a.name) < ScmFoldServiceName(b.name); });
    return out;
}

}  // namespace tessaro::platform
