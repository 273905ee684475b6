// The one table of a runtime root: every entry, who owns it, who may change and read it, when
// it is made, whether a template may ever open it, and what the installation copies into it
// from the build. Every maker asks it for a mode and an owner (the placement, the program
// install, the service manager, the developer's root), the private-file gate asks it which
// folders are private, `tsscm layout` prints it for the scripts, the README's listing is held
// to it, and the census holds a placed root to it. Adding an entry to the runtime root is
// adding its row here (docs/architecture.md says the steps).
//
// The rule behind it: what root writes, runs or reads as configuration lies only in folders
// nobody but root can change (the root folder itself among them), so that no name root acts
// through can be replaced by the account; the account owns only the state it writes, in
// folders of its own directly below the root, which root never acts in by name.
#pragma once

#include <iterator>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "platform/shared_file.h"

namespace tessaro::platform {

// Who a row names. Writer: whoever wrote the entry (what the placement set aside, which root
// keeps out of everyone's reach and never reads or runs).
enum class RootParty { Root, Account, WebGroup, Everyone, Writer };

enum class RootEntryKind { Folder, File, Fifo, Anything };

// When an entry is made (bits); an entry with none is made by the program that writes it.
enum RootMade : unsigned {
    kMadeByItsWriter = 0,
    kMadeAtPlacement = 1,      // by root, when it places the root for the service's account
    kMadeInDeveloperRoot = 2,  // when a program starts in a developer's own root
};

// Where the installation takes a file of bin/ or lib/ from.
enum class RootSource { None, BuildPrograms, BuildLibraries };

struct RootLayoutEntry {
    const char* path;      // relative to the root; "*" stands for any one name, "**" for anything below
    RootEntryKind kind;
    RootParty owner;       // Root, Account or Writer
    RootParty group;       // Root, Account, WebGroup or Writer
    mode_t mode;           // 0: the mode is kept (what the account's folders hold, what root copies in)
    RootParty mayChange;   // who may change it (or, for a folder, its entries)
    RootParty mayRead;     // the widest party that may read it (Everyone: any account)
    bool credentials;      // holds secrets: never readable by the web group or anyone else
    unsigned made;         // RootMade bits
    bool privateToTemplates;  // no template road opens it (for a folder: nor anything below it but
                              // the rows below it that say otherwise)
    RootSource source;     // installed from the build (bin/ and lib/)
};

namespace root_layout_rows {
using P = RootParty;
using K = RootEntryKind;
constexpr unsigned kPlaced = kMadeAtPlacement;
constexpr unsigned kBoth = kMadeAtPlacement | kMadeInDeveloperRoot;
constexpr unsigned kWriter = kMadeByItsWriter;
constexpr RootSource kNo = RootSource::None;
constexpr RootSource kBin = RootSource::BuildPrograms;
constexpr RootSource kLib = RootSource::BuildLibraries;

// The first row that matches wins, so a folder's particular entries come before "*" and "**".
// A mode of 0 keeps what the writer gave: in the account's folders, which only the account may
// pass, and in web/ and site/, where root keeps it (an entry of root's loses what would let
// another account change it).
inline constexpr RootLayoutEntry kRows[] = {
    // path                    kind       owner       group        mode    change      read         creds  made     private source
    // The account may list it (so that its programs can follow changes of it; the system
    // reports changes only of what the process may read), and only pass it to the rest.
    {"",                       K::Folder, P::Root,    P::Account,  0751,   P::Root,    P::Account,  false, kBoth,   true,  kNo},
    {"bin",                    K::Folder, P::Root,    P::Root,     0755,   P::Root,    P::Everyone, false, kPlaced, true,  kNo},
    {"bin/tsengine",           K::File,   P::Root,    P::Root,     0755,   P::Root,    P::Everyone, false, kPlaced, true,  kBin},
    {"bin/tsexec",             K::File,   P::Root,    P::Root,     0755,   P::Root,    P::Everyone, false, kPlaced, true,  kBin},
    {"bin/tsreports",          K::File,   P::Root,    P::Root,     0755,   P::Root,    P::Everyone, false, kPlaced, true,  kBin},
    {"bin/tsscm",              K::File,   P::Root,    P::Root,     0755,   P::Root,    P::Everyone, false, kPlaced, true,  kBin},
    {"bin/tsreg",              K::File,   P::Root,    P::Root,     0755,   P::Root,    P::Everyone, false, kPlaced, true,  kBin},
    {"bin/tsevent",            K::File,   P::Root,    P::Root,     0755,   P::Root,    P::Everyone, false, kPlaced, true,  kBin},
    {"bin/ksml",               K::File,   P::Root,    P::Root,     0755,   P::Root,    P::Everyone, false, kPlaced, true,  kBin},
    // The service starter: set-user-id root, run by root and the web server's group only
    // (platform/service/service_starter.cpp); installed when root installs.
    {"bin/tsstart",            K::File,   P::Root,    P::WebGroup, 04750,  P::Root,    P::WebGroup, false, kPlaced, true,  kBin},
    // The libraries the engine and the report server look for beside themselves.
    {"bin/libtshdmlgen.so",    K::File,   P::Root,    P::Root,     0755,   P::Root,    P::Everyone, false, kPlaced, true,  kBin},
    {"bin/libtsprint.so",      K::File,   P::Root,    P::Root,     0755,   P::Root,    P::Everyone, false, kPlaced, true,  kBin},
    {"lib",                    K::Folder, P::Root,    P::Root,     0755,   P::Root,    P::Everyone, false, kPlaced, true,  kNo},
    // The libraries looked for in ../lib (the mailer, and the compiler the deck generator links).
    {"lib/libtssmtp.so",       K::File,   P::Root,    P::Root,     0755,   P::Root,    P::Everyone, false, kPlaced, true,  kLib},
    {"lib/libtshdmlc.so",      K::File,   P::Root,    P::Root,     0755,   P::Root,    P::Everyone, false, kPlaced, true,  kLib},
    {"scm",                    K::Folder, P::Root,    P::WebGroup, 0751,   P::Root,    P::WebGroup, false, kBoth,   true,  kNo},
    {"scm/*",                  K::Folder, P::Root,    P::WebGroup, 0751,   P::Root,    P::WebGroup, false, kWriter, true,  kNo},
    {"scm/*/config",           K::File,   P::Root,    P::WebGroup, 0644,   P::Root,    P::Everyone, false, kWriter, true,  kNo},
    {"scm/*/delete-pending",   K::File,   P::Root,    P::Root,     0644,   P::Root,    P::Everyone, false, kWriter, true,  kNo},
    {"scm/*/status",           K::File,   P::Account, P::WebGroup, 0640,   P::Account, P::WebGroup, false, kWriter, true,  kNo},
    // The locks only the service manager and the service take: no other account may open them.
    {"scm/*/start.lock",       K::File,   P::Account, P::Account,  0600,   P::Account, P::Account,  false, kWriter, true,  kNo},
    {"scm/*/lock",             K::File,   P::Account, P::Account,  0600,   P::Account, P::Account,  false, kWriter, true,  kNo},
    {"scm/*/control",          K::Fifo,   P::Account, P::Account,  0600,   P::Account, P::Account,  false, kWriter, true,  kNo},
    // Held open by the running service for its whole life; the web server's group may only read
    // it, which tells whether a process of the account holds it and takes nothing.
    {"scm/*/alive",            K::Fifo,   P::Account, P::WebGroup, 0640,   P::Account, P::WebGroup, false, kWriter, true,  kNo},
    {"odbc",                   K::Folder, P::Root,    P::Account,  0750,   P::Root,    P::Account,  true,  kPlaced, true,  kNo},
    // Made by the installation when the service's ODBC files are the root's own (ODBCSYSINI
    // names odbc/): the data sources, and the drivers (at first a copy of the system's).
    {"odbc/odbc.ini",          K::File,   P::Root,    P::Account,  0640,   P::Root,    P::Account,  true,  kPlaced, true,  kNo},
    {"odbc/odbcinst.ini",      K::File,   P::Root,    P::Account,  0640,   P::Root,    P::Account,  true,  kPlaced, true,  kNo},
    {"odbc/*",                 K::File,   P::Root,    P::Account,  0640,   P::Root,    P::Account,  true,  kWriter, true,  kNo},
    {"web",                    K::Folder, P::Root,    P::Root,     0755,   P::Root,    P::Everyone, false, kPlaced, true,  kNo},
    {"web/**",                 K::Anything, P::Root,  P::Root,     0,      P::Root,    P::Everyone, false, kWriter, true,  kNo},
    // The install's copy of a site the account could not read: the account reads it through its
    // group, anyone else only what the original let everyone read (the modes are the copy's).
    {"site",                   K::Folder, P::Root,    P::Account,  0,      P::Root,    P::Everyone, false, kWriter, false, kNo},
    {"site/**",                K::Anything, P::Root,  P::Account,  0,      P::Root,    P::Everyone, false, kWriter, false, kNo},
    // What stood where root keeps its own entries and was not root's alone, set aside whole by
    // a placement (one folder per placement): kept for an administrator to read, never read
    // or run by root, out of every other account's reach.
    {"earlier",                K::Folder, P::Root,    P::Root,     0700,   P::Root,    P::Root,     true,  kWriter, true,  kNo},
    {"earlier/*",              K::Folder, P::Root,    P::Root,     0700,   P::Root,    P::Root,     true,  kWriter, true,  kNo},
    {"earlier/**",             K::Anything, P::Writer, P::Writer,  0,      P::Writer,  P::Root,     true,  kWriter, true,  kNo},
    {"state",                  K::Folder, P::Account, P::Account,  0700,   P::Account, P::Account,  true,  kBoth,   true,  kNo},
    {"state/**",               K::Anything, P::Account, P::Account, 0,     P::Account, P::Account,  true,  kWriter, true,  kNo},
    {"run",                    K::Folder, P::Account, P::WebGroup, 0710,   P::Account, P::Account,  false, kBoth,   true,  kNo},
    {"run/EVENT",              K::Folder, P::Account, P::Account,  0700,   P::Account, P::Account,  false, kBoth,   true,  kNo},
    {"run/MUTEX",              K::Folder, P::Account, P::Account,  0700,   P::Account, P::Account,  false, kBoth,   true,  kNo},
    {"run/WND",                K::Folder, P::Account, P::Account,  0700,   P::Account, P::Account,  false, kPlaced, true,  kNo},
    {"run/PIPE",               K::Folder, P::Account, P::WebGroup, 0710,   P::Account, P::Account,  false, kPlaced, true,  kNo},
    // Hands its group down, so that the request socket made in it is the web server's to
    // connect to.
    {"run/PIPE/Tessaro",       K::Folder, P::Account, P::WebGroup, 02710,  P::Account, P::Account,  false, kPlaced, true,  kNo},
    {"run/PIPE/Tessaro/**",    K::Anything, P::Account, P::WebGroup, 0,    P::Account, P::WebGroup, false, kWriter, true,  kNo},
    {"run/**",                 K::Anything, P::Account, P::Account, 0,     P::Account, P::Account,  false, kWriter, true,  kNo},
    // What the web server's account may know of the settings (support/web_server_settings.h):
    // the folder hands the web server's group down to the file the account publishes there.
    {"gateway",                K::Folder, P::Account, P::WebGroup, 02710,  P::Account, P::Account,  false, kPlaced, true,  kNo},
    {"gateway/*",              K::File,   P::Account, P::WebGroup, 0640,   P::Account, P::WebGroup, false, kWriter, true,  kNo},
    {"windows",                K::Folder, P::Account, P::Account,  0700,   P::Account, P::Account,  true,  kBoth,   true,  kNo},
    {"windows/**",             K::Anything, P::Account, P::Account, 0,     P::Account, P::Account,  true,  kWriter, true,  kNo},
    {"log",                    K::Folder, P::Account, P::Account,  0700,   P::Account, P::Account,  true,  kBoth,   true,  kNo},
    {"log/**",                 K::Anything, P::Account, P::Account, 0,     P::Account, P::Account,  true,  kWriter, true,  kNo},
    {"tmp",                    K::Folder, P::Account, P::Account,  0700,   P::Account, P::Account,  true,  kBoth,   true,  kNo},
    // The templates' own temporary folder (GetTempDirectory): the one place of tmp/ a
    // template may reach.
    {"tmp/templates",          K::Folder, P::Account, P::Account,  0,      P::Account, P::Account,  true,  kWriter, false, kNo},
    {"tmp/templates/**",       K::Anything, P::Account, P::Account, 0,     P::Account, P::Account,  true,  kWriter, false, kNo},
    {"tmp/**",                 K::Anything, P::Account, P::Account, 0,     P::Account, P::Account,  true,  kWriter, true,  kNo},
    {"machines",               K::Folder, P::Account, P::Account,  0700,   P::Account, P::Account,  true,  kBoth,   true,  kNo},
    {"machines/**",            K::Anything, P::Account, P::Account, 0,     P::Account, P::Account,  true,  kWriter, true,  kNo},
    {"Mail",                   K::Folder, P::Account, P::Account,  0700,   P::Account, P::Account,  true,  kPlaced, true,  kNo},
    {"Mail/**",                K::Anything, P::Account, P::Account, 0,     P::Account, P::Account,  true,  kWriter, true,  kNo},
    {"tsr",                    K::Folder, P::Account, P::Account,  0700,   P::Account, P::Account,  true,  kPlaced, true,  kNo},
    {"tsr/**",                 K::Anything, P::Account, P::Account, 0,     P::Account, P::Account,  true,  kWriter, true,  kNo},
    {"data",                   K::Folder, P::Account, P::Account,  0700,   P::Account, P::Account,  true,  kBoth,   false, kNo},
    {"data/**",                K::Anything, P::Account, P::Account, 0,     P::Account, P::Account,  true,  kWriter, false, kNo},
};

// A relative path (names joined by '/') against a row's pattern.
constexpr bool PatternMatches(std::string_view pattern, std::string_view path) {
    if (pattern.empty() || path.empty()) return pattern.empty() && path.empty();
    for (;;) {
        const std::size_t p = pattern.find('/');
        const std::string_view head = pattern.substr(0, p);
        if (head == "**") return !path.empty();
        const std::size_t q = path.find('/');
        const std::string_view name = path.substr(0, q);
        if (head != "*" && head != name) return false;
        if (p == std::string_view::npos || q == std::string_view::npos) return p == q;
        pattern.remove_prefix(p + 1);
        path.remove_prefix(q + 1);
    }
}
}  // namespace root_layout_rows

// The rows, in the order they are placed.
constexpr const RootLayoutEntry* RootLayoutBegin() { return std::begin(root_layout_rows::kRows); }
constexpr const RootLayoutEntry* RootLayoutEnd() { return std::end(root_layout_rows::kRows); }

// The row a relative path falls under; null when the table does not know it.
constexpr const RootLayoutEntry* RootLayoutFor(std::string_view relative) {
    for (const RootLayoutEntry& entry : root_layout_rows::kRows)
        if (root_layout_rows::PatternMatches(entry.path, relative)) return &entry;
    return nullptr;
}

// A developer's own root is one account's, made where its programs start (PrepareDeveloperRoot)
// rather than placed by root for a service's account, whose modes the rows give. There every
// folder the table makes in a developer's root, the root folder among them, is the
// developer's and its group's (made by root, its group may only pass and read), and a service
// folder the developer builds hands its group down to its records. The developer root's makers
// ask these, as a placement's ask the rows.
inline constexpr mode_t kDeveloperRootFolderMode = kSharedDirectoryMode;
inline constexpr mode_t kDeveloperServiceFolderMode = 02750;
constexpr mode_t DeveloperRootFolderMode(bool madeByRoot) {
    return madeByRoot ? kDeveloperRootFolderMode & ~mode_t{020} : kDeveloperRootFolderMode;
}

// The mode the table gives a path (0 when it keeps what the writer gave, or knows no row):
// what a maker of that entry asks.
constexpr mode_t RootLayoutMode(std::string_view relative) {
    // By index: the sanitizers' pointer checks are no constant expressions.
    for (std::size_t i = 0; i < std::size(root_layout_rows::kRows); ++i)
        if (root_layout_rows::PatternMatches(root_layout_rows::kRows[i].path, relative)) return root_layout_rows::kRows[i].mode;
    return 0;
}

// What holds credentials in a developer's root (the service's ODBC files) is the developer's
// alone: its row's mode, kept to the owner.
constexpr mode_t DeveloperRootCredentialsMode(std::string_view relative) {
    return RootLayoutMode(relative) & 0700;
}

// The numbers a placed root's parties stand for.
struct RootPartyIds {
    uid_t account = 0;
    gid_t accountGroup = 0;
    gid_t webGroup = 0;
};

// The one owner rule: the owner and group a row gives its entry in a root placed for these
// parties (root for Root; a Writer row keeps what is there, which the caller passes).
uid_t RootRowOwner(const RootLayoutEntry& row, const RootPartyIds& ids, uid_t present = 0);
gid_t RootRowGroup(const RootLayoutEntry& row, const RootPartyIds& ids, gid_t present = 0);

// Filters of the table: the relative paths of the folder rows (no pattern) made when, in
// the order they are placed (parents first).
std::vector<std::string> RootFoldersMade(unsigned made);
// The folders directly in the root that no template may open (with everything below them,
// but for the rows below that say otherwise), and those rows.
std::vector<std::string> RootPrivateFolders();
std::vector<std::string> RootTemplatesOwnFolders();
// The files the installation copies from the build into bin/ (BuildPrograms) or lib/.
std::vector<std::string> RootInstalledNames(RootSource source);

// A row's kind in one word, as the listing below prints it: "folder", "file", "fifo" ("any"
// for a row that takes any kind).
const char* RootEntryKindWord(RootEntryKind kind);

// The table as `tsscm layout` prints it, one row a line, tab-separated: path (folders end in
// '/'), kind, owner, group, mode (octal, "kept" for 0), made ("placement", "developer",
// "writer"), "private" or "-". Owners and groups are names when given (the root's account and
// the web server's group), else the party's words.
struct RootPartyNames {
    std::string account, webGroup;
};
std::string RootLayoutListing(const RootPartyNames& names);

}  // namespace tessaro::platform
