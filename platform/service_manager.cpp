#include "platform/service_manager.h"
#include "platform/system_calls.h"

#include "platform/child_program.h"
#include "platform/folder_entry_names.h"
#include "platform/home.h"
#include "platform/opened_folder.h"
#include "platform/service/runtime_root_layout.h"
#include "platform/service_account.h"
#include "platform/win32_error.h"
#include "platform/ascii_text.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <poll.h>
#include <random>
#include <sstream>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tessaro::platform {

struct ScHandleData {
    bool isManager = false;
    std::string name;  // service name as given
    std::string dir;   // service folder
};

struct ServiceStatusHandleData {
    std::string dir;
};

namespace {

thread_local long t_lastError = 0;

bool Fail(long number) {
    t_lastError = number;
    return false;
}

long ErrnoToWindows(int e) {
    return Win32ErrorFromErrno(e);
}

// Environment captured at install time and handed to the service.
const char* const kCapturedEnv[] = {
    "TESSARO_HOME", "TMPDIR", "TESSARO_EVENTLOG", "TESSARO_WIN95", "LD_LIBRARY_PATH", "PATH",
    "LANG",         "TZ",     "ASAN_OPTIONS",     "UBSAN_OPTIONS", "ODBCSYSINI",      "ODBCINI",
    "TESSARO_KEPT_STEPS"};

// The modes of a service's files. When root installs for an account, the service folder and
// what root writes there (config, start.lock, delete-pending) are root's, so the account can
// neither replace nor rename anything in it; status, lock and the control FIFO are made by root
// for the account, which writes them in place. The web server's gateway (the folder's group)
// reads config, status and lock to learn the service's state, and nothing else.
constexpr mode_t kServiceFolderMode = RootLayoutMode("scm/*");
constexpr mode_t kRootsFile = RootLayoutMode("scm/*/config");
constexpr mode_t kReadableByGroup = RootLayoutMode("scm/*/status");
constexpr mode_t kOwnerOnly = RootLayoutMode("scm/*/control");
// A removed service's folder, and one being built, until they are deleted.
constexpr const char* kGonePrefix = ".gone-";
constexpr const char* kNewPrefix = ".new-";
// What the started process reports when it could not become the service's account.
constexpr std::int32_t kBecomeAccountFailed = INT32_MIN;
// A status record ends with the sum of what precedes it: it is rewritten in place, and a
// reader that met a write half done reads again.
constexpr const char* kSumKey = "Sum=";
constexpr int kStatusReadAttempts = 100;

using KeyValues = std::map<std::string, std::string>;

// A folder root acts in: opened without following a link and, when root acts, root's and
// changeable by nobody else (a folder another account could change is refused: its entries
// could be swapped under root's feet).
class Folder {
public:
    Folder() = default;
    Folder(int parent, const std::string& name) { Open(parent, name); }
    explicit Folder(const std::string& path) { Open(AT_FDCWD, path); }
    int fd() const { return folder_.fd(); }
    explicit operator bool() const { return static_cast<bool>(folder_); }

private:
    // A folder this process may pass but not list (the service's account in a folder of
    // root's) is opened as a path: enough to open what it holds.
    void Open(int parent, const std::string& name) {
        folder_ = OpenedFolder::At(parent, name);
        if (!folder_ && errno == EACCES)
            folder_ = OpenedFolder::Adopt(
                SystemCalls().openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folder_ && ::geteuid() == 0 && !folder_.OnlyRootMayChangeIt()) {
            folder_.Close();
            errno = EACCES;
        }
    }
    OpenedFolder folder_;
};

// The file name of a service folder's path, and the scm/ folder it lies in.
std::string LeafOf(const std::string& dir) {
    return dir.substr(dir.rfind('/') + 1);
}

// A service's folder, opened inside an opened scm/.
struct ServiceFolder {
    Folder scm;
    Folder dir;
    explicit ServiceFolder(const std::string& path)
        : scm(path.substr(0, path.rfind('/'))), dir(scm ? scm.fd() : -1, LeafOf(path)) {}
    explicit operator bool() const { return static_cast<bool>(dir); }
};

// A regular file (or, with fifo, a FIFO) of an opened folder, never through a link.
int OpenIn(int folder, const char* name, int flags, bool fifo = false, mode_t mode = 0) {
    int fd = SystemCalls().openat(folder, name, flags | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0) return -1;
    struct stat st {};
    if (SystemCalls().fstat(fd, &st) != 0 || (fifo ? !S_ISFIFO(st.st_mode) : !S_ISREG(st.st_mode))) {
        SystemCalls().close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

// A service's records are small; what the account writes (status) is read no further than that.
constexpr std::size_t kMaxRecordBytes = 1 << 16;

bool ReadText(int folder, const char* name, std::string& text) {
    int fd = OpenIn(folder, name, O_RDONLY | O_NONBLOCK);
    if (fd < 0) return false;
    text.clear();
    char buffer[4096];
    ssize_t n = 0;
    while (text.size() < kMaxRecordBytes &&
           (n = RetryOnInterrupt([&] { return SystemCalls().read(fd, buffer, sizeof buffer); })) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() >= kMaxRecordBytes) n = 0;
    SystemCalls().close(fd);
    return n == 0;
}

void ParseKeyValues(const std::string& text, KeyValues& out) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        out[line.substr(0, eq)] = line.substr(eq + 1);
    }
}

bool ReadKeyValues(int folder, const char* name, KeyValues& out) {
    std::string text;
    if (!ReadText(folder, name, text)) return false;
    ParseKeyValues(text, out);
    return true;
}

// Values are single-line; a CR or LF would split a record, so they are dropped.
std::string OneLine(const std::string& v) {
    std::string s;
    for (char c : v)
        if (c != '\n' && c != '\r') s += c;
    return s;
}

std::string UniqueSuffix() {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    return std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + std::to_string(random());
}

// Makes a new file in an opened folder (never one that was there) with its owner and mode.
bool MakeFile(int folder, const char* name, const std::string& text, mode_t mode, uid_t owner, gid_t group) {
    int fd = SystemCalls().openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kOwnerOnly);
    if (fd < 0) return Fail(ErrnoToWindows(errno));
    long err = WriteAll(fd, text.data(), text.size());
    if (err == ERROR_SUCCESS && ::geteuid() == 0 && SystemCalls().fchown(fd, owner, group) != 0)
        err = ErrnoToWindows(errno);
    // The mode after the owner: a change of owner clears the set-group bit.
    if (err == ERROR_SUCCESS && SystemCalls().fchmod(fd, mode) != 0) err = ErrnoToWindows(errno);
    SystemCalls().close(fd);
    return err == ERROR_SUCCESS || Fail(err);
}

std::uint32_t ToU32(const std::string& s) {
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(s.c_str(), &end, 10);
    if (errno != 0 || end == s.c_str() || v > 0xFFFFFFFFull) return 0;
    return static_cast<std::uint32_t>(v);
}

std::string SumOf(std::string_view text) {
    std::uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
    return std::to_string(hash);
}

std::string StatusText(const SERVICE_STATUS& s, pid_t pid) {
    std::ostringstream o;
    o << "ServiceType=" << s.dwServiceType << "\n"
      << "CurrentState=" << s.dwCurrentState << "\n"
      << "ControlsAccepted=" << s.dwControlsAccepted << "\n"
      << "Win32ExitCode=" << s.dwWin32ExitCode << "\n"
      << "ServiceSpecificExitCode=" << s.dwServiceSpecificExitCode << "\n"
      << "Checkpoint=" << s.dwCheckPoint << "\n"
      << "WaitHint=" << s.dwWaitHint << "\n"
      << "Pid=" << pid << "\n";
    std::string text = o.str();
    return text + kSumKey + SumOf(text) + "\n";
}

// The record up to its sum when the sum holds; a record without a sum (an earlier version
// replaced the whole file) is taken as it is.
bool WholeRecord(const std::string& text, std::string& record) {
    std::size_t at = text.rfind(std::string("\n") + kSumKey);
    if (at == std::string::npos) {
        if (text.find(kSumKey) == 0) return false;
        record = text;
        return true;
    }
    record = text.substr(0, at + 1);
    std::size_t end = text.find('\n', at + 1 + std::strlen(kSumKey));
    if (end == std::string::npos) return false;
    return text.substr(at + 1 + std::strlen(kSumKey), end - at - 1 - std::strlen(kSumKey)) == SumOf(record);
}

struct StoredStatus {
    SERVICE_STATUS status;
    pid_t pid = 0;
};

constexpr const char* kDeletePending = "delete-pending";

bool ReadStatus(int folder, StoredStatus& out) {
    std::string text, record;
    bool whole = false;
    for (int attempt = 0; attempt < kStatusReadAttempts && !whole; ++attempt) {
        if (!ReadText(folder, "status", text)) return false;
        whole = WholeRecord(text, record);
        if (!whole) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!whole) return Fail(ERROR_SERVICE_REQUEST_TIMEOUT);
    KeyValues kv;
    ParseKeyValues(record, kv);
    out.status.dwServiceType = ToU32(kv["ServiceType"]);
    out.status.dwCurrentState = ToU32(kv["CurrentState"]);
    out.status.dwControlsAccepted = ToU32(kv["ControlsAccepted"]);
    out.status.dwWin32ExitCode = ToU32(kv["Win32ExitCode"]);
    out.status.dwServiceSpecificExitCode = ToU32(kv["ServiceSpecificExitCode"]);
    out.status.dwCheckPoint = ToU32(kv["Checkpoint"]);
    out.status.dwWaitHint = ToU32(kv["WaitHint"]);
    out.pid = static_cast<pid_t>(ToU32(kv["Pid"]));
    return true;
}

// Written in place: whoever writes it (root at a start, the service later) may not replace
// names in the service's folder.
bool WriteStatus(int folder, const StoredStatus& s) {
    int fd = OpenIn(folder, "status", O_WRONLY | O_NONBLOCK);
    if (fd < 0) return Fail(ErrnoToWindows(errno));
    const std::string text = StatusText(s.status, s.pid);
    long err = WriteAllAt(fd, text.data(), text.size(), 0);
    if (err == ERROR_SUCCESS && SystemCalls().ftruncate(fd, static_cast<off_t>(text.size())) != 0)
        err = ErrnoToWindows(errno);
    SystemCalls().close(fd);
    return err == ERROR_SUCCESS || Fail(err);
}

// The whole-file lock the running service holds. An open-file-description lock: testing it
// (as the gateway does) takes nothing, so no reader can keep a service from starting.
struct flock WholeFileLock(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return lock;
}

bool TakeServiceLock(int fd) {
    struct flock lock = WholeFileLock(F_WRLCK);
    return SystemCalls().fcntl_lock(fd, F_OFD_SETLK, &lock) == 0;
}

// True when some process holds the service's lock.
bool LockHeld(int folder) {
    int fd = OpenIn(folder, "lock", O_RDONLY | O_NONBLOCK);
    if (fd < 0) return false;
    struct flock lock = WholeFileLock(F_WRLCK);
    bool held = SystemCalls().fcntl_lock(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    SystemCalls().close(fd);
    return held;
}

bool ProcessAlive(pid_t pid);

// The lock is held, and not only by the last threads of a service process that has died
// (the pid its status names): such a service is not running any more.
bool LockHeldByTheLiving(int folder, pid_t pid) {
    return LockHeld(folder) && (pid <= 0 || ProcessAlive(pid));
}

// A live, non-zombie process.
bool ProcessAlive(pid_t pid) {
    if (pid <= 0 || SystemCalls().kill(pid, 0) != 0) return errno == EPERM && pid > 0;
    std::ifstream status("/proc/" + std::to_string(pid) + "/stat");
    std::string all;
    std::getline(status, all);
    auto nameEnd = all.rfind(')');
    if (nameEnd != std::string::npos && nameEnd + 2 < all.size()) return all[nameEnd + 2] != 'Z';
    return true;
}

bool DirectoryExists(const std::string& path) {
    struct stat st {};
    return SystemCalls().stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool EntryExists(int folder, const char* name) {
    struct stat st {};
    return SystemCalls().fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Deletes a folder of scm/ and what it holds, by descriptor: a link in it is deleted as a
// link, and a link in its place is never followed.
void RemoveTree(int scm, const std::string& name) {
    {
        Folder folder(scm, name);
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

// A service is installed while its folder has a config and no finished removal: a removal
// asked for while it ran is finished once nothing holds its lock.
bool Installed(int folder) {
    if (folder < 0 || !EntryExists(folder, "config")) return false;
    return !EntryExists(folder, kDeletePending) || LockHeld(folder);
}

// Renames a service folder out of the way in one step and deletes what it held. What a start
// racing with it still adds to it is deleted by a later sweep.
bool RetireServiceFolder(int scm, const std::string& name) {
    const std::string gone = kGonePrefix + UniqueSuffix();
    if (SystemCalls().renameat2(scm, name.c_str(), scm, gone.c_str(), RENAME_NOREPLACE) != 0) return false;
    RemoveTree(scm, gone);
    return true;
}

// Deletes what removals and interrupted installations left in scm/.
void SweepRetiredFolders(int scm) {
    std::vector<std::string> names;
    if (!FolderEntryNames(scm, &names)) return;
    std::vector<std::string> leftovers, finished;
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    for (const std::string& n : names) {
        struct stat st {};
        if (SystemCalls().fstatat(scm, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        Folder folder(scm, n);
        if (n.rfind(kGonePrefix, 0) == 0) {
            if (!S_ISDIR(st.st_mode) || !LockHeld(folder.fd())) leftovers.push_back(n);
        } else if (n.rfind(kNewPrefix, 0) == 0) {
            // Another installation may be building it right now.
            if (now - st.st_mtime > 60) leftovers.push_back(n);
        } else if (folder && EntryExists(folder.fd(), kDeletePending) && !Installed(folder.fd())) {
            finished.push_back(n);  // removed while it ran, and it has ended since
        }
    }
    for (const std::string& n : finished) RetireServiceFolder(scm, n);
    for (const std::string& n : leftovers) RemoveTree(scm, n);
}

// Serialises StartService against itself so that two starters spawn one process. The file is
// root's when root installed: a lock needs only a descriptor opened for reading.
class StartLock {
public:
    explicit StartLock(int folder) {
        fd_ = OpenIn(folder, "start.lock", O_RDONLY | O_NONBLOCK);
        if (fd_ < 0 && errno == ENOENT) fd_ = OpenIn(folder, "start.lock", O_RDONLY | O_CREAT | O_NONBLOCK, false, kRootsFile);
        if (fd_ < 0) return;
        SystemCalls().flock(fd_, LOCK_EX);
    }
    ~StartLock() {
        if (fd_ >= 0) SystemCalls().close(fd_);
    }
    StartLock(const StartLock&) = delete;
    StartLock& operator=(const StartLock&) = delete;

private:
    int fd_ = -1;
};

// The account a service runs as; an older config without one runs as the folder's owner.
bool ServiceAccountOf(int folder, const KeyValues& cfg, AccountIdentity& account) {
    auto it = cfg.find("Account");
    if (it != cfg.end() && !it->second.empty()) return LookUpAccount(it->second, account);
    struct stat st {};
    return SystemCalls().fstat(folder, &st) == 0 && LookUpAccountById(st.st_uid, account);
}

// A caller that is neither root nor the service's account asks the runtime root's starter,
// which runs the start as the account. Its last line names the failure: "... error N ...".
bool StartThroughStarter(const std::string& name) {
    if (std::getenv(kScmStarterEnv)) return Fail(ERROR_SERVICE_LOGON_FAILED);
    const std::string starter = ScmStarterPath();
    if (SystemCalls().access(starter.c_str(), X_OK) != 0) return Fail(ERROR_ACCESS_DENIED);
    const std::vector<std::string> environment{"PATH=/usr/bin:/bin"};
    ProgramOutcome outcome = RunProgramForOutput({starter, name}, 120, &environment);
    if (!outcome.started) return Fail(ERROR_ACCESS_DENIED);
    if (outcome.exitStatus == 0) return true;
    if (outcome.timedOut) return Fail(ERROR_SERVICE_REQUEST_TIMEOUT);
    long number = ERROR_SERVICE_LOGON_FAILED;
    std::size_t at = outcome.output.rfind("error ");
    if (at != std::string::npos) {
        long said = std::strtol(outcome.output.c_str() + at + 6, nullptr, 10);
        if (said > 0) number = said;
    }
    return Fail(number);
}

// The limits a service starts with, whatever its starter had: those the system gives its
// first process. Read before fork; a caller that may not read them keeps its own.
struct ServiceLimits {
    std::vector<std::pair<int, struct rlimit>> limits;
    ServiceLimits() {
        for (int resource = 0; resource < RLIM_NLIMITS; ++resource) {
            struct rlimit limit {};
            if (SystemCalls().prlimit(1, static_cast<__rlimit_resource>(resource), nullptr, &limit) == 0)
                limits.emplace_back(resource, limit);
        }
    }
    // Only system calls: it runs between fork and exec. A hard limit the process may not raise
    // (no CAP_SYS_RESOURCE) bounds the soft one.
    void Apply() const {
        for (const auto& [resource, limit] : limits) {
            const auto which = static_cast<__rlimit_resource>(resource);
            if (SystemCalls().prlimit(0, which, &limit, nullptr) == 0) continue;
            struct rlimit now {};
            if (SystemCalls().prlimit(0, which, nullptr, &now) != 0) continue;
            const struct rlimit bounded {std::min(limit.rlim_cur, now.rlim_max), now.rlim_max};
            SystemCalls().prlimit(0, which, &bounded, nullptr);
        }
    }
};

// The rest of what a service starts with: default signal dispositions, no blocked signal,
// normal priority, its own umask and folder. Only system calls (between fork and exec).
void ResetProcessForService() {
    struct sigaction dflt {};
    dflt.sa_handler = SIG_DFL;
    sigemptyset(&dflt.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal)
        if (signal != SIGKILL && signal != SIGSTOP) SystemCalls().sigaction(signal, &dflt, nullptr);
    sigset_t none;
    sigemptyset(&none);
    SystemCalls().sigprocmask(SIG_SETMASK, &none, nullptr);
    SystemCalls().setpriority(PRIO_PROCESS, 0, 0);
    SystemCalls().umask(077);
}

}  // namespace

long ScmGetLastError() {
    return t_lastError;
}
void ScmSetLastError(long errorNumber) {
    t_lastError = errorNumber;
}

std::string ScmRootDirectory() {
    return HomePath("scm");
}

std::string ScmStarterPath() {
    return HomePath("bin") + "/" + "tsstart";
}

bool ScmStarterInstalled() {
    return SystemCalls().access(ScmStarterPath().c_str(), F_OK) == 0;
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
    std::string root = ScmRootDirectory();
    if (!DirectoryExists(root)) {
        std::string home = root.substr(0, root.rfind('/'));
        SystemCalls().mkdir(home.c_str(), 0775);
        SystemCalls().mkdir(root.c_str(), ::geteuid() == 0 ? RootLayoutMode("scm") : 02775);
    }
    if (desiredAccess & SC_MANAGER_CREATE_SERVICE) {
        Folder scm(root);
        if (!scm || SystemCalls().faccessat(scm.fd(), ".", W_OK, 0) != 0) {
            Fail(kErrorAccessDenied);
            return nullptr;
        }
    }
    auto* h = new ScHandleData;
    h->isManager = true;
    h->dir = root;
    return h;
}

SC_HANDLE OpenService(SC_HANDLE manager, const std::string& name, std::uint32_t) {
    if (!manager || !manager->isManager) {
        Fail(6);  // ERROR_INVALID_HANDLE
        return nullptr;
    }
    std::string dir = ScmServiceDirectory(name);
    ServiceFolder folder(dir);
    if (name.empty() || !folder || !Installed(folder.dir.fd())) {
        // A folder that cannot be opened at all, or that root may not trust, is not "missing".
        Fail(!folder && DirectoryExists(dir) ? kErrorAccessDenied : kErrorServiceDoesNotExist);
        return nullptr;
    }
    auto* h = new ScHandleData;
    h->name = name;
    h->dir = dir;
    return h;
}

SC_HANDLE CreateService(SC_HANDLE manager, const std::string& name, const std::string& displayName, std::uint32_t,
                        std::uint32_t serviceType, std::uint32_t startType, std::uint32_t errorControl,
                        const std::string& binaryPath, const std::vector<std::string>& arguments,
                        const std::string& account) {
    if (!manager || !manager->isManager) {
        Fail(6);
        return nullptr;
    }
    if (name.empty() || name.size() > 256) {
        Fail(123);  // ERROR_INVALID_NAME
        return nullptr;
    }
    AccountIdentity runAs;
    if (!(account.empty() ? LookUpAccountById(::geteuid(), runAs) : LookUpAccount(account, runAs))) {
        Fail(ERROR_NONE_MAPPED);
        return nullptr;
    }
    Folder scm(ScmRootDirectory());
    if (!scm) {
        Fail(kErrorAccessDenied);
        return nullptr;
    }
    struct stat scmStat {};
    SystemCalls().fstat(scm.fd(), &scmStat);
    SweepRetiredFolders(scm.fd());
    const std::string folded = ScmFoldServiceName(name);
    const std::string dir = ScmServiceDirectory(name);
    // The folder is built whole under a name of its own and then renamed into place: until
    // then the service does not exist, afterwards it exists complete.
    const std::string building = kNewPrefix + UniqueSuffix();
    if (SystemCalls().mkdirat(scm.fd(), building.c_str(), 0700) != 0) {
        Fail(ErrnoToWindows(errno));
        return nullptr;
    }
    std::ostringstream cfg;
    cfg << "ServiceName=" << OneLine(name) << "\n"
        << "DisplayName=" << OneLine(displayName) << "\n"
        << "BinaryPath=" << OneLine(binaryPath) << "\n"
        << "StartType=" << startType << "\n"
        << "ServiceType=" << serviceType << "\n"
        << "ErrorControl=" << errorControl << "\n"
        << "Account=" << OneLine(runAs.name) << "\n";
    cfg << "ArgumentCount=" << arguments.size() << "\n";
    for (size_t i = 0; i < arguments.size(); ++i) cfg << "Argument" << i << "=" << OneLine(arguments[i]) << "\n";
    for (const char* var : kCapturedEnv)
        if (const char* v = std::getenv(var)) cfg << "Env." << var << "=" << OneLine(v) << "\n";
    StoredStatus st;
    st.status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    st.status.dwCurrentState = SERVICE_STOPPED;
    // Root's files are root's and the scm folder's group; what the service writes is its
    // account's. The writers record their own failure; the thread's last error may be older.
    const gid_t web = scmStat.st_gid;
    long err = ERROR_SUCCESS;
    {
        Folder folder(scm.fd(), building);
        if (!folder ||
            !MakeFile(folder.fd(), "config", cfg.str(), kRootsFile, 0, web) ||
            !MakeFile(folder.fd(), "start.lock", "", kRootsFile, 0, 0) ||
            !MakeFile(folder.fd(), "status", StatusText(st.status, 0), kReadableByGroup, runAs.uid, web) ||
            !MakeFile(folder.fd(), "lock", "", kReadableByGroup, runAs.uid, web)) {
            err = folder ? t_lastError : ErrnoToWindows(errno);
        } else if (SystemCalls().mkfifoat(folder.fd(), "control", kOwnerOnly) != 0 ||
                   (::geteuid() == 0 &&
                    SystemCalls().fchownat(folder.fd(), "control", runAs.uid, runAs.gid, AT_SYMLINK_NOFOLLOW) != 0) ||
                   (::geteuid() == 0 && SystemCalls().fchown(folder.fd(), 0, web) != 0) ||
                   SystemCalls().fchmod(folder.fd(), ::geteuid() == 0 ? kServiceFolderMode : 02750) != 0) {
            err = ErrnoToWindows(errno);
        }
    }
    for (int attempt = 0; err == ERROR_SUCCESS; ++attempt) {
        if (SystemCalls().renameat2(scm.fd(), building.c_str(), scm.fd(), folded.c_str(), RENAME_NOREPLACE) == 0) break;
        if (errno != EEXIST && errno != ENOTEMPTY) {
            err = ErrnoToWindows(errno);
            break;
        }
        // A folder by that name: an installed service (perhaps one still running after its
        // removal), or one whose removal has finished, or what an older manager left behind
        // without a config; those two are retired and the rename is tried again.
        Folder present(scm.fd(), folded);
        if (present && Installed(present.fd())) {
            err = EntryExists(present.fd(), kDeletePending) ? ERROR_SERVICE_MARKED_FOR_DELETE : kErrorServiceExists;
        } else if (attempt >= 3) {
            err = kErrorServiceExists;
        } else if (!RetireServiceFolder(scm.fd(), folded) && errno != ENOENT) {
            err = ErrnoToWindows(errno);
        }
    }
    if (err != ERROR_SUCCESS) {
        RemoveTree(scm.fd(), building);
        Fail(err);
        return nullptr;
    }
    auto* h = new ScHandleData;
    h->name = name;
    h->dir = dir;
    return h;
}

bool CloseServiceHandle(SC_HANDLE handle) {
    if (!handle) return Fail(6);
    delete handle;
    return true;
}

bool DeleteService(SC_HANDLE service) {
    if (!service || service->isManager) return Fail(6);
    ServiceFolder folder(service->dir);
    if (!folder) return Fail(DirectoryExists(service->dir) ? kErrorAccessDenied : kErrorServiceDoesNotExist);
    if (!Installed(folder.dir.fd())) return Fail(kErrorServiceDoesNotExist);
    SweepRetiredFolders(folder.scm.fd());
    if (LockHeld(folder.dir.fd())) {
        int fd = OpenIn(folder.dir.fd(), kDeletePending, O_WRONLY | O_CREAT | O_NONBLOCK, false, kRootsFile);
        if (fd < 0) return Fail(ErrnoToWindows(errno));
        SystemCalls().close(fd);
        // The service may have ended before it could see the mark; then the removal is ours.
        if (LockHeld(folder.dir.fd())) return true;
    }
    if (!RetireServiceFolder(folder.scm.fd(), LeafOf(service->dir)) && errno != ENOENT)
        return Fail(ErrnoToWindows(errno));
    return true;
}

void ScmCompleteRemovals() {
    Folder scm(ScmRootDirectory());
    if (scm) SweepRetiredFolders(scm.fd());
}

bool QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status) {
    if (!service || service->isManager || !status) return Fail(6);
    StoredStatus st;
    ServiceFolder folder(service->dir);
    if (!folder) return Fail(DirectoryExists(service->dir) ? kErrorAccessDenied : kErrorServiceDoesNotExist);
    if (!ReadStatus(folder.dir.fd(), st)) {
        if (EntryExists(folder.dir.fd(), "status")) return Fail(ErrnoToWindows(errno));
        return Fail(kErrorServiceDoesNotExist);
    }
    if (!LockHeldByTheLiving(folder.dir.fd(), st.pid)) {
        // A start in progress has a live process that has not taken the lock yet.
        bool starting = st.status.dwCurrentState == SERVICE_START_PENDING && ProcessAlive(st.pid);
        if (!starting) {
            st.status.dwCurrentState = SERVICE_STOPPED;
            st.status.dwControlsAccepted = 0;
            st.status.dwCheckPoint = 0;
            st.status.dwWaitHint = 0;
        }
    }
    *status = st.status;
    return true;
}

bool StartService(SC_HANDLE service) {
    if (!service || service->isManager) return Fail(6);
    ServiceFolder folder(service->dir);
    if (!folder) return Fail(DirectoryExists(service->dir) ? kErrorAccessDenied : kErrorServiceDoesNotExist);
    const int dirFd = folder.dir.fd();
    KeyValues cfg;
    if (!ReadKeyValues(dirFd, "config", cfg)) {
        if (EntryExists(dirFd, "config")) {
            // Not readable here: the caller is not the service's account; the starter is asked.
            return StartThroughStarter(service->name);
        }
        return Fail(kErrorServiceDoesNotExist);
    }
    AccountIdentity account;
    if (!ServiceAccountOf(dirFd, cfg, account)) return Fail(ERROR_SERVICE_LOGON_FAILED);
    const bool asRoot = ::geteuid() == 0;
    // Root starts the service as its account; the account starts it itself; anyone else
    // through the starter.
    if (!asRoot && !ProcessRunsAs(account)) return StartThroughStarter(cfg["ServiceName"]);
    StartLock guard(dirFd);
    cfg.clear();
    if (!ReadKeyValues(dirFd, "config", cfg) || !Installed(dirFd)) {
        // A service marked for removal is not started again; its folder goes when it stops.
        if (EntryExists(dirFd, kDeletePending)) return Fail(ERROR_SERVICE_MARKED_FOR_DELETE);
        return Fail(kErrorServiceDoesNotExist);
    }
    StoredStatus old;
    const bool haveOld = ReadStatus(dirFd, old);
    if (LockHeld(dirFd)) {
        // A process that has died holds its lock until the last of its threads has ended.
        for (int i = 0; i < 200 && haveOld && !ProcessAlive(old.pid) && LockHeld(dirFd); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (LockHeld(dirFd)) return Fail(kErrorServiceAlreadyRunning);
    }
    if (EntryExists(dirFd, kDeletePending)) return Fail(ERROR_SERVICE_MARKED_FOR_DELETE);
    if (haveOld && old.status.dwCurrentState == SERVICE_START_PENDING && ProcessAlive(old.pid))
        return Fail(kErrorServiceAlreadyRunning);

    // Everything the child needs is built before fork: no allocation after it.
    std::string binary = cfg["BinaryPath"];
    if (binary.empty()) return Fail(kErrorFileNotFound);
    std::vector<std::string> args{binary};
    std::uint32_t argc = std::min<std::uint32_t>(ToU32(cfg["ArgumentCount"]), 256);
    for (std::uint32_t i = 0; i < argc; ++i) args.push_back(cfg["Argument" + std::to_string(i)]);
    std::vector<std::string> env;
    for (const auto& [k, v] : cfg)
        if (k.rfind("Env.", 0) == 0) env.push_back(k.substr(4) + "=" + v);
    env.push_back(std::string(kScmServiceEnv) + "=" + cfg["ServiceName"]);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const ServiceLimits limits;
    // Root hands the service over to its account (a service installed for root stays root's).
    const bool becomeAccount = asRoot && account.uid != 0;

    int report[2];
    if (SystemCalls().pipe2(report, O_CLOEXEC) != 0) return Fail(ErrnoToWindows(errno));
    // The service waits until its START_PENDING is on record, so that this record can never
    // overwrite the RUNNING the service reports itself.
    int go[2];
    if (SystemCalls().pipe2(go, O_CLOEXEC) != 0) {
        int e = errno;
        SystemCalls().close(report[0]);
        SystemCalls().close(report[1]);
        return Fail(ErrnoToWindows(e));
    }

    pid_t child = SystemCalls().fork();
    if (child < 0) {
        int e = errno;
        SystemCalls().close(report[0]);
        SystemCalls().close(report[1]);
        SystemCalls().close(go[0]);
        SystemCalls().close(go[1]);
        return Fail(ErrnoToWindows(e));
    }
    if (child == 0) {
        SystemCalls().setsid();
        pid_t grandchild = SystemCalls().fork();
        if (grandchild != 0) {
            std::int32_t pid32 = grandchild;
            if (SystemCalls().write(report[1], &pid32, sizeof pid32) < 0) _exit(1);
            _exit(grandchild < 0 ? 1 : 0);
        }
        SystemCalls().close(go[1]);
        char released;
        RetryOnInterrupt([&] { return SystemCalls().read(go[0], &released, 1); });
        SystemCalls().close(go[0]);
        // The service's own limits, priority, signals and umask, whatever its starter had;
        // the limits while still root, which may raise them.
        limits.Apply();
        ResetProcessForService();
        if (becomeAccount) {
            if (BecomeAccount(account) != 0) {
                std::int32_t err = kBecomeAccountFailed;
                if (SystemCalls().write(report[1], &err, sizeof err) < 0) _exit(126);
                _exit(126);
            }
        }
        // The service: no descriptor of the starter survives (a CGI starter's
        // stdout must not be held open by a long-running engine).
        int devnull = SystemCalls().open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            SystemCalls().dup2(devnull, 0);
            SystemCalls().dup2(devnull, 1);
            SystemCalls().dup2(devnull, 2);
        }
        if (report[1] > 3) SystemCalls().close_range(3, static_cast<unsigned>(report[1] - 1), 0);
        SystemCalls().close_range(static_cast<unsigned>(report[1] + 1), ~0u, 0);
        if (SystemCalls().chdir("/") != 0) _exit(127);
        SystemCalls().execve(argv[0], argv.data(), envp.data());
        std::int32_t err = -errno;
        if (SystemCalls().write(report[1], &err, sizeof err) < 0) _exit(127);
        _exit(127);
    }
    SystemCalls().close(report[1]);
    SystemCalls().close(go[0]);
    int ws = 0;
    RetryOnInterrupt([&] { return SystemCalls().waitpid(child, &ws, 0); });
    std::int32_t pid32 = 0;
    long got = RetryOnInterrupt([&] { return SystemCalls().read(report[0], &pid32, sizeof pid32); });
    if (got != sizeof pid32 || pid32 <= 0) {
        SystemCalls().close(report[0]);
        SystemCalls().close(go[1]);
        return Fail(31);
    }
    StoredStatus st;
    st.status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    st.status.dwCurrentState = SERVICE_START_PENDING;
    st.pid = pid32;
    WriteStatus(dirFd, st);
    SystemCalls().close(go[1]);  // releases the service
    std::int32_t execErr = 0;
    got = RetryOnInterrupt([&] { return SystemCalls().read(report[0], &execErr, sizeof execErr); });
    SystemCalls().close(report[0]);
    if (got == sizeof execErr && execErr < 0) {
        st.status.dwCurrentState = SERVICE_STOPPED;
        st.pid = 0;
        WriteStatus(dirFd, st);
        return Fail(execErr == kBecomeAccountFailed ? ERROR_SERVICE_LOGON_FAILED : ErrnoToWindows(-execErr));
    }
    return true;
}

bool ControlService(SC_HANDLE service, std::uint32_t control, SERVICE_STATUS* status) {
    if (!service || service->isManager) return Fail(6);
    ServiceFolder folder(service->dir);
    if (!folder) return Fail(DirectoryExists(service->dir) ? kErrorAccessDenied : kErrorServiceDoesNotExist);
    SERVICE_STATUS current;
    if (!QueryServiceStatus(service, &current)) return false;
    if (!LockHeld(folder.dir.fd())) {
        if (status) *status = current;
        return Fail(kErrorServiceNotActive);
    }
    if (control == SERVICE_CONTROL_STOP && !(current.dwControlsAccepted & SERVICE_ACCEPT_STOP)) {
        if (status) *status = current;
        return Fail(kErrorInvalidServiceControl);
    }
    if (control != SERVICE_CONTROL_INTERROGATE) {
        int fd = OpenIn(folder.dir.fd(), "control", O_WRONLY | O_NONBLOCK, true);
        if (fd < 0) return Fail(ErrnoToWindows(errno));
        std::uint32_t code = control;
        ssize_t n = SystemCalls().write(fd, &code, sizeof code);
        int e = errno;
        SystemCalls().close(fd);
        if (n != sizeof code) return Fail(ErrnoToWindows(e));
    }
    if (status) *status = current;
    return true;
}

bool GetInstalledService(const std::string& name, InstalledService& service) {
    ServiceFolder folder(ScmServiceDirectory(name));
    KeyValues cfg;
    if (!folder || !Installed(folder.dir.fd()) || !ReadKeyValues(folder.dir.fd(), "config", cfg))
        return Fail(kErrorServiceDoesNotExist);
    service = {cfg["ServiceName"], cfg["DisplayName"], cfg["BinaryPath"], ToU32(cfg["StartType"]), cfg["Account"]};
    return true;
}

std::vector<InstalledService> EnumInstalledServices() {
    std::vector<InstalledService> out;
    Folder scm(ScmRootDirectory());
    if (!scm) return out;
    std::vector<std::string> names;
    if (!FolderEntryNames(scm.fd(), &names)) return out;
    for (const std::string& n : names) {
        // Removed services and installations under way.
        if (n[0] == '.') continue;
        Folder folder(scm.fd(), n);
        KeyValues cfg;
        if (!folder || !Installed(folder.fd()) || !ReadKeyValues(folder.fd(), "config", cfg)) continue;
        out.push_back(
            {cfg["ServiceName"], cfg["DisplayName"], cfg["BinaryPath"], ToU32(cfg["StartType"]), cfg["Account"]});
    }
    std::sort(out.begin(), out.end(),
              [](const auto& a, const auto& b) { return ScmFoldServiceName(a.name) < ScmFoldServiceName(b.name); });
    return out;
}

// --- service process side ---------------------------------------------------

namespace {

struct DispatcherState {
    std::mutex mutex;
    std::string name;
    std::string dir;
    ServiceHandlerFunction handler = nullptr;
};

DispatcherState& Dispatcher() {
    static DispatcherState state;
    return state;
}

}  // namespace

SERVICE_STATUS_HANDLE RegisterServiceCtrlHandler(const std::string& name, ServiceHandlerFunction handler) {
    DispatcherState& d = Dispatcher();
    std::lock_guard lock(d.mutex);
    if (d.dir.empty() || ScmFoldServiceName(name) != ScmFoldServiceName(d.name)) {
        Fail(kErrorServiceDoesNotExist);
        return nullptr;
    }
    d.handler = handler;
    static ServiceStatusHandleData handle;
    handle.dir = d.dir;
    return &handle;
}

bool SetServiceStatus(SERVICE_STATUS_HANDLE handle, const SERVICE_STATUS& status) {
    if (!handle) return Fail(6);
    StoredStatus st;
    st.status = status;
    st.pid = getpid();
    Folder folder(handle->dir);
    return folder ? WriteStatus(folder.fd(), st) : Fail(ErrnoToWindows(errno));
}

bool StartServiceCtrlDispatcher(const std::vector<SERVICE_TABLE_ENTRY>& table) {
    const char* wanted = std::getenv(kScmServiceEnv);
    if (!wanted || !*wanted) return Fail(kErrorFailedServiceControllerConnect);
    const SERVICE_TABLE_ENTRY* entry = nullptr;
    for (const auto& e : table)
        if (ScmFoldServiceName(e.serviceName) == ScmFoldServiceName(wanted)) entry = &e;
    if (!entry || !entry->serviceProc) return Fail(kErrorFailedServiceControllerConnect);

    std::string dir = ScmServiceDirectory(entry->serviceName);
    Folder folder(dir);
    int lockFd = folder ? OpenIn(folder.fd(), "lock", O_RDWR | O_NONBLOCK) : -1;
    if (lockFd < 0) return Fail(kErrorFailedServiceControllerConnect);
    // A process that started a moment ago may still be ending (a stop and a start in quick
    // succession), so the lock is tried for a while before giving up.
    bool locked = false;
    for (int attempt = 0; attempt < 200 && !locked; ++attempt) {
        locked = TakeServiceLock(lockFd);
        if (!locked) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!locked) {
        SystemCalls().close(lockFd);
        return Fail(kErrorServiceAlreadyRunning);
    }
    int controlFd = OpenIn(folder.fd(), "control", O_RDWR | O_NONBLOCK, true);
    if (controlFd < 0) {
        SystemCalls().close(lockFd);
        return Fail(kErrorFailedServiceControllerConnect);
    }
    // SIGTERM means STOP; it is blocked here so that every thread started later
    // inherits the mask and the signal arrives only through the signalfd.
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    SystemCalls().pthread_sigmask(SIG_BLOCK, &term, nullptr);
    int sigFd = SystemCalls().signalfd(-1, &term, SFD_CLOEXEC | SFD_NONBLOCK);
    int doneFd = SystemCalls().eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

    {
        DispatcherState& d = Dispatcher();
        std::lock_guard lock(d.mutex);
        d.name = entry->serviceName;
        d.dir = dir;
    }
    std::string argv0 = entry->serviceName;
    ServiceMainFunction proc = entry->serviceProc;
    std::thread main([proc, &argv0, doneFd] {
        char* argv[] = {argv0.data(), nullptr};
        proc(1, argv);
        std::uint64_t one = 1;
        if (SystemCalls().write(doneFd, &one, sizeof one) < 0) {
        }
    });

    // Codes that came before ServiceMain registered its handler wait for it: a stop sent
    // during start-up must not be lost.
    std::vector<std::uint32_t> codes;
    for (;;) {
        pollfd fds[3] = {{controlFd, POLLIN, 0}, {sigFd, POLLIN, 0}, {doneFd, POLLIN, 0}};
        int n = SystemCalls().poll(fds, 3, codes.empty() ? -1 : 20);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[2].revents & POLLIN) break;
        if (fds[0].revents & POLLIN) {
            std::uint32_t code = 0;
            while (SystemCalls().read(controlFd, &code, sizeof code) == sizeof code) codes.push_back(code);
        }
        if (fds[1].revents & POLLIN) {
            signalfd_siginfo info;
            while (SystemCalls().read(sigFd, &info, sizeof info) == sizeof info) codes.push_back(SERVICE_CONTROL_STOP);
        }
        ServiceHandlerFunction handler;
        {
            std::lock_guard lock(Dispatcher().mutex);
            handler = Dispatcher().handler;
        }
        if (!handler) continue;
        for (std::uint32_t code : codes) handler(code);
        codes.clear();
    }
    main.join();

    SystemCalls().close(controlFd);
    if (sigFd >= 0) SystemCalls().close(sigFd);
    if (doneFd >= 0) SystemCalls().close(doneFd);
    // A removal asked for meanwhile is complete once the lock is free: the folder is no longer
    // a service, and the next installation or removal retires it.
    SystemCalls().close(lockFd);
    return true;
}

}  // namespace tessaro::platform
