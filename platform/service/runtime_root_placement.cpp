#include "platform/service/runtime_root_placement.h"
#include "platform/system_calls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/child_wait.h"
#include "platform/clock.h"
#include "platform/descriptor.h"
#include "platform/folder_entry_names.h"
#include "platform/home.h"
#include "platform/opened_folder.h"
#include "platform/process_environment.h"
#include "platform/random_bytes.h"
#include "platform/service/root_ancestors.h"
#include "platform/service/runtime_root_layout.h"
#include "platform/service/service_commands.h"
#include "platform/service/service_manager.h"
#include "platform/service/service_stop.h"

namespace tessaro::platform {

namespace {

constexpr const char* kAsideFolder = "earlier";
constexpr const char* kServicesFolder = "scm";
constexpr const char* kServiceFolderRow = "scm/*";
// The whole hand-over's bound: the account's earlier services stopping (kServiceStopWait for
// all of them together), then a few renames.
constexpr std::chrono::milliseconds kHandOverBound{30000};
// How the hand-over child ends.
enum HandOverStatus { kHandedOver = 0, kNotTheAccount = 1, kServicesStillRun = 2 };
// A list of what was set aside names this many entries, then counts the rest.
constexpr std::size_t kNamesListed = 20;

std::string Child(const std::string& relative, const std::string& name) {
    return relative.empty() ? name : relative + "/" + name;
}

// A relative path's folder ("" for an entry directly in the root) and its last name.
std::pair<std::string, std::string> SplitRelative(const std::string& relative) {
    const std::size_t slash = relative.rfind('/');
    if (slash == std::string::npos) return {std::string(), relative};
    return {relative.substr(0, slash), relative.substr(slash + 1)};
}

// The folder at a relative path below the opened folder `from` ("" for that folder itself),
// each name opened by descriptor and never through a link; with make, a missing one is made
// (root's alone) on the way.
OpenedFolder OpenBelow(int from, const std::string& relative, bool make) {
    OpenedFolder folder = OpenedFolder::Adopt(SystemCalls().dup(from));
    for (std::size_t start = 0; folder && start < relative.size();) {
        const std::size_t slash = std::min(relative.find('/', start), relative.size());
        const std::string name = relative.substr(start, slash - start);
        if (make) SystemCalls().mkdirat(folder.fd(), name.c_str(), 0700);
        folder = OpenedFolder::At(folder.fd(), name);
        start = slash + 1;
    }
    return folder;
}

// What an entry is, as lstat saw it, in words.
const char* EntryKindWords(const struct stat& st) {
    if (S_ISLNK(st.st_mode)) return "a link";
    if (S_ISDIR(st.st_mode)) return "a folder";
    if (S_ISREG(st.st_mode)) return "a file";
    if (S_ISFIFO(st.st_mode)) return "a fifo";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    return "a device";
}

constexpr const char* kOthersMayChange = "could be changed by another account than root";

bool KindFits(RootEntryKind kind, const struct stat& st) {
    switch (kind) {
        case RootEntryKind::Folder:
            return S_ISDIR(st.st_mode);
        case RootEntryKind::File:
            return S_ISREG(st.st_mode);
        case RootEntryKind::Fifo:
            return S_ISFIFO(st.st_mode);
        case RootEntryKind::Anything:
            break;
    }
    return true;
}

// The account's own state, handed over by the account itself: a child that has given root up
// stops the services of the earlier scm/ (which may still run as the account) and moves the
// registry store an earlier version kept in the root into state/. Whatever the account did
// to those names, this child has only the account's rights; and since the account may stop
// or slow it at will, root waits for it no longer than kHandOverBound, then ends it. False,
// with words naming the step and why, when it did not hand everything over: nothing of the
// root is taken then.
bool HandOverAsAccount(const std::string& root, int rootFd, const AccountIdentity& account, std::string* why) {
    const std::string step =
        "the hand-over of the account's own state (its earlier services stopped, its registry "
        "store moved into state/) ";
    const pid_t child = SystemCalls().fork();
    if (child < 0) {
        *why = step + "could not begin: " + std::strerror(errno);
        return false;
    }
    if (child == 0) {
        if (BecomeAccount(account) != 0) ::_exit(kNotTheAccount);
        SetEnvironmentValue(kRuntimeRootVariable, root);
        const std::int64_t deadline = MonotonicMilliseconds() + kServiceStopWait.count();
        bool inTime = true;
        for (const InstalledService& service : EnumInstalledServices()) {
            SERVICE_STATUS status{};
            // Asked until it takes the control: one still starting accepts no stop yet.
            for (bool asked = false;
                 inTime && QueryServiceByName(service.name, status) && status.dwCurrentState != SERVICE_STOPPED;) {
                if (!asked) asked = ControlServiceByName(service.name, SERVICE_CONTROL_STOP);
                inTime = MonotonicMilliseconds() < deadline;
                if (inTime) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        SystemCalls().mkdirat(rootFd, "state", RootLayoutMode("state"));
        MoveEarlierStoreIntoStateFolder(rootFd);
        ::_exit(inTime ? kHandedOver : kServicesStillRun);
    }
    const ChildEnd end = WaitForChildWithin(child, kHandOverBound);
    if (ChildSucceeded(end)) return true;
    if (end.withinBound && WIFEXITED(end.status) && WEXITSTATUS(end.status) == kServicesStillRun)
        *why = step + "gave up: the services of the earlier scm/ did not all stop within " +
               std::to_string(kServiceStopWait.count() / 1000) + " s (stop them as the account '" + account.name +
               "', and install again)";
    else if (end.withinBound && WIFEXITED(end.status) && WEXITSTATUS(end.status) == kNotTheAccount)
        *why = step + "gave up: it could not become the account '" + account.name + "'";
    else
        *why = step + "gave up: its " + ChildEndWords(child, account.name, kHandOverBound, end);
    *why += "; nothing of the root was taken for root's";
    return false;
}

class Placer {
public:
    Placer(int rootFd, const RootPartyIds& ids, bool rootFolderTaken, RootPlacement& report)
        : rootFd_(rootFd), ids_(ids), taken_(rootFolderTaken), report_(report) {}

    // Every entry directly in the root, then what the table makes that is missing.
    bool PlaceRoot() {
        // earlier/ first: what is set aside goes there, so it is root's alone or goes aside itself.
        if (StrayAsideFolder() && !MakeAsideFolder()) return false;
        std::vector<std::string> names;
        if (!FolderEntryNames(rootFd_, &names)) return Fail("");
        for (const std::string& name : names) {
            if (aside_ && name == kAsideFolder) continue;
            const RootLayoutEntry* row = RootLayoutFor(name);
            struct stat st {};
            if (SystemCalls().fstatat(rootFd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (!row) {
                // What the table does not know: root's own is left as it is (nothing else can
                // have put it into a folder only root may change); anything else goes aside.
                if (taken_ || !OnlyRootMayChangeEntry(st))
                    SetAside(rootFd_, name, name, taken_ ? "" : "which " + std::string(kOthersMayChange));
                continue;
            }
            if (row->owner == RootParty::Root) {
                // Nothing of root's is taken from a root folder another account could change.
                if (taken_)
                    SetAside(rootFd_, name, name);
                else
                    PlaceRootsEntry(rootFd_, name, name, *row);
            } else {
                PlaceAccountsFolder(name, *row);
            }
        }
        for (const std::string& folder : RootFoldersMade(kMadeAtPlacement)) MakeFolder(folder);
        return error_.empty();
    }

    const std::string& error() const { return error_; }

private:
    // An entry where the table keeps one of root's, in a folder only root may change: kept
    // when it is what its row says and nobody else could change it, else set aside whole.
    void PlaceRootsEntry(int parent, const std::string& name, const std::string& relative, const RootLayoutEntry& row) {
        struct stat st {};
        if (SystemCalls().fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
        if (const std::string fault = RootsEntryFault(row, st); !fault.empty()) {
            SetAside(parent, name, relative, "which " + fault);
            return;
        }
        // A link, socket or device of root's is left as it is: nothing to give it.
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) return;
        if (!S_ISDIR(st.st_mode)) {
            const int fd =
                SystemCalls().openat(parent, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (fd < 0) return;
            Apply(fd, row);
            SystemCalls().close(fd);
            return;
        }
        OpenedFolder folder = OpenedFolder::At(parent, name);
        if (!folder) return;
        std::vector<std::string> names;
        if (!FolderEntryNames(folder.fd(), &names)) {
            Fail(relative);
            return;
        }
        // A service folder stands or falls whole: its config is what a start runs, as whom.
        if (row.path == std::string_view(kServiceFolderRow)) {
            if (const std::string fault = ServiceFolderFault(folder.fd(), relative, names); !fault.empty()) {
                SetAside(parent, name, relative, fault);
                return;
            }
        }
        Apply(folder.fd(), row);
        // Below a folder of root's, as deep as it goes: root made all of it.
        for (const std::string& entry : names) {
            const std::string below = Child(relative, entry);
            const RootLayoutEntry* inner = RootLayoutFor(below);
            if (!inner) {
                SetAside(folder.fd(), entry, below, "which is none root keeps there");
            } else if (inner->owner == RootParty::Root) {
                PlaceRootsEntry(folder.fd(), entry, below, *inner);
            } else if (inner->owner == RootParty::Account) {
                PlaceAccountsEntryInRootsFolder(folder.fd(), entry, below, *inner);
            }
            // A Writer's entry (what an earlier placement set aside) stays as it was left.
        }
    }

    // Why an entry of root's may not stay where its row puts it (empty when it may).
    static std::string RootsEntryFault(const RootLayoutEntry& row, const struct stat& st) {
        if (!KindFits(row.kind, st))
            return std::string("is ") + EntryKindWords(st) + " where root keeps a " + RootEntryKindWord(row.kind);
        if (!OnlyRootMayChangeEntry(st)) return kOthersMayChange;
        return {};
    }

    // Why what root made in a folder of its own for the account to write in place (a
    // service's status, lock and control) may not stay: it must be what its row says, and a
    // single file of the account's (or root's, made for it). Empty when it may.
    std::string AccountsEntryFault(const RootLayoutEntry& row, const struct stat& st) const {
        if (!KindFits(row.kind, st) || S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode))
            return std::string("is ") + EntryKindWords(st) + " where root keeps a " + RootEntryKindWord(row.kind);
        if (st.st_uid != 0 && st.st_uid != ids_.account)
            return "belongs to another account (uid " + std::to_string(st.st_uid) + ")";
        if (st.st_nlink != 1) return "has " + std::to_string(st.st_nlink) + " names";
        return {};
    }

    // The first entry of a service folder that is not what its row says, or may not stay,
    // with why ("its status has 2 names"); empty when every entry holds.
    std::string ServiceFolderFault(int folder, const std::string& relative,
                                   const std::vector<std::string>& names) const {
        for (const std::string& name : names) {
            const RootLayoutEntry* row = RootLayoutFor(Child(relative, name));
            struct stat st {};
            if (SystemCalls().fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            const std::string fault = !row                            ? std::string("is none a service folder holds")
                                      : row->owner == RootParty::Root ? RootsEntryFault(*row, st)
                                                                      : AccountsEntryFault(*row, st);
            if (!fault.empty()) return "whose " + name + " " + fault;
        }
        return {};
    }

    // What root made in a folder of its own for the account to write in place: the account's,
    // or set aside when it may not stay.
    void PlaceAccountsEntryInRootsFolder(int parent, const std::string& name, const std::string& relative,
                                         const RootLayoutEntry& row) {
        struct stat st {};
        if (SystemCalls().fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
        if (const std::string fault = AccountsEntryFault(row, st); !fault.empty()) {
            SetAside(parent, name, relative, "which " + fault);
            return;
        }
        const int fd =
            SystemCalls().openat(parent, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return;
        Apply(fd, row);
        SystemCalls().close(fd);
    }

    // A folder of the account's directly in the root: a real folder, the account's. A link or
    // anything else under its name goes aside, and so does another account's folder, or root's
    // when the root folder was not root's alone; a fresh one is made.
    void PlaceAccountsFolder(const std::string& name, const RootLayoutEntry& row) {
        struct stat st {};
        if (SystemCalls().fstatat(rootFd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
        const bool fits = S_ISDIR(st.st_mode) && (st.st_uid == ids_.account || (st.st_uid == 0 && !taken_));
        if (!fits) {
            SetAside(rootFd_, name, name,
                     !S_ISDIR(st.st_mode)
                         ? std::string("which is ") + EntryKindWords(st) + " where the account keeps a folder"
                     : st.st_uid != 0 ? "which belongs to another account (uid " + std::to_string(st.st_uid) + ")"
                                      : std::string());
            return;
        }
        OpenedFolder folder = OpenedFolder::At(rootFd_, name);
        if (!folder) return;
        Apply(folder.fd(), &row);
        GiveRootsLeftovers(folder.fd(), name);
    }

    // What root itself left in the account's folders (an earlier version's programs run as
    // root, a test's files) becomes the account's, and the folders the table names there get
    // their owner and mode. Anything that changes under root, or is not what it was when
    // looked at, is left to the account; a file with another name elsewhere is not root's to
    // give away. A folder root made is followed to any depth (only root could have made the
    // chain); one of the account's only to a depth no program of ours writes below, so that a
    // chain the account builds cannot exhaust root's stack or descriptors. What root left
    // deeper stays root's, and the account, owning the folder, may still remove it.
    static constexpr int kAccountsFoldersWalked = 32;

    void GiveRootsLeftovers(int folder, const std::string& relative, int accountsDepth = 0) {
        std::vector<std::string> names;
        if (!FolderEntryNames(folder, &names)) return;
        for (const std::string& name : names) {
            const std::string below = Child(relative, name);
            const RootLayoutEntry* row = RootLayoutFor(below);
            struct stat st {};
            if (SystemCalls().fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                OpenedFolder inner = OpenedFolder::At(folder, name);
                struct stat opened {};
                if (!inner || !inner.Look(&opened) || (opened.st_uid != 0 && opened.st_uid != ids_.account)) continue;
                const bool tableRow = row && row->kind == RootEntryKind::Folder && row->mode != 0 &&
                                      std::string_view(row->path).find('*') == std::string_view::npos;
                const bool roots = opened.st_uid == 0;
                if (roots || tableRow) Apply(inner.fd(), row);
                if (!roots && accountsDepth + 1 >= kAccountsFoldersWalked) continue;
                GiveRootsLeftovers(inner.fd(), below, roots ? accountsDepth : accountsDepth + 1);
                continue;
            }
            if (st.st_uid != 0) continue;
            // Through a descriptor of what is there now, judged again.
            const int fd = SystemCalls().openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) continue;
            struct stat opened {};
            if (SystemCalls().fstat(fd, &opened) == 0 && opened.st_uid == 0 && opened.st_nlink == 1 &&
                !S_ISDIR(opened.st_mode))
                SystemCalls().fchownat(fd, "", ids_.account, row ? RootRowGroup(*row, ids_) : ids_.accountGroup,
                                       AT_EMPTY_PATH);
            SystemCalls().close(fd);
        }
    }

    // A folder the table makes at placement, when missing: made by root, then given its owner
    // and mode. One in the account's folders is made there by descriptor; whatever the account
    // put under its name meanwhile is left to it.
    void MakeFolder(const std::string& relative) {
        const RootLayoutEntry* row = RootLayoutFor(relative);
        if (!row) return;
        const auto [folderPath, name] = SplitRelative(relative);
        OpenedFolder parent = OpenBelow(rootFd_, folderPath, false);
        if (!parent) return;
        if (SystemCalls().mkdirat(parent.fd(), name.c_str(), 0700) != 0) return;
        OpenedFolder made = OpenedFolder::At(parent.fd(), name);
        struct stat st {};
        if (!made || !made.Look(&st) || st.st_uid != 0) return;
        if (!Apply(made.fd(), row) && folderPath.empty()) Fail(relative);
    }

    // The owner, group and mode of the opened entry, by its row.
    bool Apply(int fd, const RootLayoutEntry* row) { return !row || Apply(fd, *row); }

    bool Apply(int fd, const RootLayoutEntry& row) {
        struct stat st {};
        if (SystemCalls().fstat(fd, &st) != 0) return false;
        if (SystemCalls().fchown(fd, RootRowOwner(row, ids_, st.st_uid), RootRowGroup(row, ids_, st.st_gid)) != 0)
            return false;
        // The mode goes on after the owner: a change of owner clears the set-group bit.
        if (row.mode != 0) return SystemCalls().fchmod(fd, row.mode) == 0;
        // An entry of root's whose mode the table keeps keeps no set-id bit.
        if (row.owner == RootParty::Root && (st.st_mode & 06000) != 0)
            return SystemCalls().fchmod(fd, st.st_mode & 07777 & ~06000) == 0;
        return true;
    }

    // Moves the entry, whole and unopened, into this placement's folder below earlier/, under
    // its path relative to the root, and records why it went (empty: the root folder itself
    // could be changed by another account). Never followed, never given another owner or mode.
    // A folder of services is stopped first: no service is left running from a folder the
    // service manager no longer finds.
    void SetAside(int parent, const std::string& name, const std::string& relative, const std::string& why = {}) {
        const auto [folderPath, leaf] = SplitRelative(relative);
        std::vector<OpenedFolder> services = ServiceFoldersOf(parent, name, relative);
        if (!StopServices(services, relative, why, false)) return;
        OpenedFolder into = AsideFolder(folderPath);
        if (!into) return;
        if (SystemCalls().renameat2(parent, name.c_str(), into.fd(), leaf.c_str(), RENAME_NOREPLACE) != 0) {
            if (errno != ENOENT)
                Fail(relative,
                     std::string("could not be set aside into ") + kAsideFolder + ": " + std::strerror(errno));
            return;
        }
        report_.setAside.push_back(relative);
        if (!why.empty()) report_.reasons[relative] = why;
        // One the account started again meanwhile is stopped where it lies now, out of its reach.
        StopServices(services, relative, why, true);
    }

    // The service folders an entry about to go aside holds: the entry itself in scm/, or every
    // folder of scm/. None in a root folder another account could change: the account's own
    // hand-over stopped those.
    std::vector<OpenedFolder> ServiceFoldersOf(int parent, const std::string& name, const std::string& relative) const {
        std::vector<OpenedFolder> services;
        if (taken_) return services;
        const RootLayoutEntry* row = RootLayoutFor(relative);
        if (relative == kServicesFolder) {
            OpenedFolder scm = OpenedFolder::At(parent, name);
            std::vector<std::string> names;
            if (!scm || !FolderEntryNames(scm.fd(), &names)) return services;
            for (const std::string& service : names)
                if (OpenedFolder folder = OpenedFolder::At(scm.fd(), service)) services.push_back(std::move(folder));
        } else if (row && row->path == std::string_view(kServiceFolderRow)) {
            if (OpenedFolder folder = OpenedFolder::At(parent, name)) services.push_back(std::move(folder));
        }
        return services;
    }

    // Stops what runs from each of the folders, within kServiceStopWait; false (the placement
    // failed, naming the entry and why it goes) when one did not stop. moved: the entry lies
    // in the aside folder already.
    bool StopServices(const std::vector<OpenedFolder>& services, const std::string& relative, const std::string& why,
                      bool moved) {
        for (const OpenedFolder& folder : services) {
            if (!ServiceRunsFrom(folder.fd())) continue;
            if (StopServiceRunningFrom(folder.fd(), kServiceStopWait)) {
                if (!moved) report_.stopped.push_back(relative);
                continue;
            }
            // One that did not stop within its bound (stopped by its account, say) is ended, named,
            // and the placement goes on.
            if (const pid_t ended = EndServiceRunningFrom(folder.fd(), kServiceEndWait);
                ended != 0 && !ServiceRunsFrom(folder.fd())) {
                if (!moved) report_.stopped.push_back(relative);
                report_.ended.push_back(relative + " (its process " + std::to_string(ended) + " did not stop within " +
                                        std::to_string(kServiceStopWait.count() / 1000) + " s and was ended)");
                continue;
            }
            const std::string within = " did not stop within " + std::to_string(kServiceStopWait.count() / 1000) + " s";
            const std::string entry = relative + (why.empty() ? std::string() : ", " + why + ",");
            return Fail("", moved ? entry + " was set aside, and a service started from it again meanwhile" + within +
                                        "; it runs from " + report_.asideFolder + "/" + relative + ": end it"
                                  : entry + " was to be set aside, but the service running from it" + within +
                                        "; nothing was moved: stop it (tsscm stop) and install again");
        }
        return true;
    }

    // The folder below this placement's aside folder that stands for the root's folder of that
    // relative path (made when missing, root's alone like all of it).
    OpenedFolder AsideFolder(const std::string& folderPath) {
        if (!aside_ && !MakeAsideFolder()) return {};
        OpenedFolder into = OpenBelow(aside_.fd(), folderPath, true);
        if (!into) Fail(Child(report_.asideFolder, folderPath), std::strerror(errno));
        return into;
    }

    // An earlier/ root may not put anything into: not a folder of root's alone, or found in a
    // root folder another account could change.
    bool StrayAsideFolder() const {
        struct stat st {};
        return SystemCalls().fstatat(rootFd_, kAsideFolder, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
               (taken_ || !S_ISDIR(st.st_mode) || !OnlyRootMayChange(st));
    }

    // earlier/<time>/, made fresh. A stray earlier/ goes into it, under a name root chooses in
    // a folder only root can write: the new earlier/ is made under a name nobody can guess, its
    // <time>/ in it, the stray one moved there as earlier, and then the new one takes the name.
    bool MakeAsideFolder() {
        struct stat strayStat {};
        const bool stray =
            StrayAsideFolder() && SystemCalls().fstatat(rootFd_, kAsideFolder, &strayStat, AT_SYMLINK_NOFOLLOW) == 0;
        std::string made = kAsideFolder;
        if (stray) {
            if (!MakeUnguessableFolder(&made))
                return Fail("",
                            "a folder in place of earlier/ could not be made: " + std::string(std::strerror(errno)));
        } else {
            SystemCalls().mkdirat(rootFd_, kAsideFolder, RootLayoutMode(kAsideFolder));
        }
        OpenedFolder earlier = OpenedFolder::At(rootFd_, made);
        if (!earlier || !earlier.OnlyRootMayChangeIt()) return Fail(kAsideFolder, "is not a folder of root's alone");
        const std::string stamp = FormatLocalTimeNow("%Y%m%d-%H%M%S");
        std::string name = stamp;
        for (int n = 2; SystemCalls().mkdirat(earlier.fd(), name.c_str(), RootLayoutMode("earlier/*")) != 0; ++n) {
            if (errno != EEXIST || n > 1000) return Fail(Child(kAsideFolder, name));
            name = stamp + "-" + std::to_string(n);
        }
        aside_ = OpenedFolder::At(earlier.fd(), name);
        if (!aside_) return Fail(Child(kAsideFolder, name));
        report_.asideFolder = Child(kAsideFolder, name);
        if (!stray) return true;
        if (SystemCalls().renameat2(rootFd_, kAsideFolder, aside_.fd(), kAsideFolder, RENAME_NOREPLACE) != 0) {
            Fail(kAsideFolder, "could not be set aside into " + report_.asideFolder + ": " + std::strerror(errno));
            // What was made for it goes again, empty as it is.
            SystemCalls().unlinkat(earlier.fd(), name.c_str(), AT_REMOVEDIR);
            SystemCalls().unlinkat(rootFd_, made.c_str(), AT_REMOVEDIR);
            aside_.Close();
            report_.asideFolder.clear();
            return false;
        }
        report_.setAside.push_back(kAsideFolder);
        if (!taken_) {
            report_.reasons[kAsideFolder] =
                S_ISDIR(strayStat.st_mode)
                    ? "which " + std::string(kOthersMayChange)
                    : std::string("which is ") + EntryKindWords(strayStat) + " where root keeps a folder";
        }
        if (SystemCalls().renameat2(rootFd_, made.c_str(), rootFd_, kAsideFolder, RENAME_NOREPLACE) != 0)
            return Fail(made, std::string("could not be named ") + kAsideFolder + ": " + std::strerror(errno));
        return true;
    }

    // A new folder of root's alone directly in the root, under a name nobody can guess (in a
    // root folder another account could change until now, it may have made any name it could
    // guess).
    bool MakeUnguessableFolder(std::string* name) const {
        for (int attempt = 0; attempt < 8; ++attempt) {
            unsigned char bytes[8];
            if (!FillRandomBytes(bytes, sizeof bytes)) return false;
            std::string candidate = std::string(".") + kAsideFolder + "-";
            for (unsigned char byte : bytes) {
                constexpr char kHex[] = "0123456789abcdef";
                candidate += kHex[byte >> 4];
                candidate += kHex[byte & 15];
            }
            if (SystemCalls().mkdirat(rootFd_, candidate.c_str(), RootLayoutMode(kAsideFolder)) == 0) {
                *name = candidate;
                return true;
            }
            if (errno != EEXIST) return false;
        }
        return false;
    }

    // The first failure, naming the entry (relative to the root) and what went wrong (the
    // system's words for errno when none are given).
    bool Fail(const std::string& relative, const std::string& words = {}) {
        const std::string what = words.empty() ? std::string(std::strerror(errno)) : words;
        if (error_.empty()) error_ = (relative.empty() ? "" : "/" + relative) + ": " + what;
        return false;
    }

    int rootFd_;
    RootPartyIds ids_;
    bool taken_;
    RootPlacement& report_;
    OpenedFolder aside_;
    std::string error_;
};

bool SameEntry(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool GiveRuntimeRoot(const std::string& root, const AccountIdentity& account, gid_t webGroup, std::string* error,
                     RootPlacement* placement, const std::function<bool(std::string* why)>& onceRootsAlone) {
    auto refuse = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (account.uid == 0) return refuse("a runtime root is never given to root");
    RootPlacement ignored;
    RootPlacement& report = placement ? *placement : ignored;
    report = RootPlacement{};
    std::string why;
    if (!AncestorsKeepTheirNames(root, &why)) return refuse(why);
    SystemCalls().mkdir(root.c_str(), RootLayoutMode(""));
    OpenedFolder rootFolder = OpenedFolder::AtPath(root);
    struct stat rootStat {};
    if (!rootFolder || !rootFolder.Look(&rootStat)) return refuse(root + ": " + std::strerror(errno));
    const RootPartyIds ids{account.uid, account.gid, webGroup};
    const bool taken = !OnlyRootMayChange(rootStat);
    if (taken) {
        report.rootFolderTaken = true;
        if (!HandOverAsAccount(root, rootFolder.fd(), account, &why)) return refuse(why);
    }
    // From here on no other account can add, rename or remove anything directly in the root.
    if (SystemCalls().fchown(rootFolder.fd(), 0, RootRowGroup(*RootLayoutFor(""), ids)) != 0 ||
        SystemCalls().fchmod(rootFolder.fd(), RootLayoutMode("")) != 0)
        return refuse(root + ": " + std::strerror(errno));
    // And the folder root took is the one the root's name leads to.
    struct stat named {};
    if (SystemCalls().fstatat(AT_FDCWD, root.c_str(), &named, 0) != 0 || !SameEntry(named, rootStat))
        return refuse(root + " was replaced while it was placed; nothing in it was placed");
    if (onceRootsAlone && !onceRootsAlone(&why)) return refuse(why);
    Placer placer(rootFolder.fd(), ids, taken, report);
    if (!placer.PlaceRoot()) return refuse(root + placer.error());
    return true;
}

std::string DescribeRootPlacement(const std::string& root, const RootPlacement& placement) {
    if (placement.setAside.empty()) return {};
    const std::string aside = root + "/" + placement.asideFolder;
    // The entries in groups that went for one reason (in the order they went), each with why,
    // where that is not the root folder's own fault.
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;
    bool odbc = false, scm = false;
    for (const std::string& entry : placement.setAside) {
        odbc = odbc || entry == "odbc" || entry.rfind("odbc/", 0) == 0;
        scm = scm || entry == "scm" || entry.rfind("scm/", 0) == 0;
        const auto reason = placement.reasons.find(entry);
        const std::string why = reason == placement.reasons.end() ? std::string() : reason->second;
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == why; });
        if (group == groups.end()) group = groups.insert(groups.end(), {why, {}});
        group->second.push_back(entry);
    }
    std::string names;
    for (const auto& [why, entries] : groups) {
        names += names.empty() ? "" : "; ";
        for (std::size_t i = 0; i < entries.size() && i < kNamesListed; ++i) names += (i ? ", " : "") + entries[i];
        if (entries.size() > kNamesListed)
            names += " and " + std::to_string(entries.size() - kNamesListed) + " more";
        names += why.empty() ? "" : ", " + why;
    }
    std::string text = (placement.rootFolderTaken
                            ? "The runtime root " + root +
                                  " could be changed by another account than root (an earlier version gave it to the "
                                  "service's account): what stood where root keeps its own entries and was not root's "
                                  "alone"
                            : std::string("What stood where root keeps its own entries and could not stay there")) +
                       " was set aside, unopened, in " + aside +
                       ", which only root may read; root neither reads nor runs anything there, and built its own "
                       "entries afresh. Set aside: " +
                       names + ".";
    for (const std::string& entry : placement.stopped)
        text += " The service running from " + entry + " was stopped before it was set aside.";
    for (const std::string& entry : placement.ended) text += " The service of " + entry + ".";
    if (scm)
        text +=
            " The services installed there are not taken over: install each again (tsengine -INSTALL, tsexec "
            "-INSTALL).";
    if (odbc)
        text += " The ODBC files another account could change are in " + aside +
                "/odbc: read them before you copy any entry back into " + root +
                "/odbc (an entry may name a driver library, which would run as root in isql and as the service's "
                "account in the engine).";
    return text;
}

}  // namespace tessaro::platform
