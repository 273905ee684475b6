// Who owns, who may change and who may read each entry of a runtime root that root installed
// for a service account: the one table the installation places the root by and the census
// holds it against.
//
// The rule behind it: what root writes, runs or reads as configuration lies only in folders
// nobody but root can change (the root folder itself among them), so that no name root acts
// through can be replaced by the account; the account owns only the state it writes, in
// folders of its own directly below the root, which root never acts in by name.
#pragma once

#include <string>
#include <sys/types.h>

namespace tessaro::platform {

enum class RootParty { Root, Account, WebGroup, Everyone };

struct RootLayoutEntry {
    const char* path;      // relative to the root; "*" stands for any one name
    bool folder;
    RootParty owner;       // Root or Account
    RootParty group;       // Root, Account or WebGroup
    mode_t mode;           // 0: the mode is kept (what lies in the account's own folders)
    RootParty mayChange;   // who may change it (or, for a folder, its entries)
    RootParty mayRead;     // the widest party that may read it (Everyone: any account)
    bool credentials;      // holds secrets: never readable by the web group or anyone else
};

// The entries of the table, in the order they are placed.
const RootLayoutEntry* RootLayoutBegin();
const RootLayoutEntry* RootLayoutEnd();

// The entry a relative path falls under (its own row, or the row of the folder it lies in
// when that folder keeps what it holds); null when the table does not know it.
const RootLayoutEntry* RootLayoutFor(const std::string& relative);

// The account's own folders, parents first, made when missing.
inline constexpr const char* kAccountFolders[] = {"state", "run",     "run/EVENT", "run/MUTEX", "run/WND", "run/PIPE",
                                                  "run/PIPE/Tessaro", "gateway", "windows", "log", "tmp", "machines",
                                                  "Mail", "tsr", "data"};

// The account's state folder: its owner is the account the runtime root belongs to.
inline constexpr const char* kStateFolder = "state";

}  // namespace tessaro::platform
