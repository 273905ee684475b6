// The rights of a file the template file actions put into a folder (written, copied, moved or
// uploaded there): the folder decides them, so that a folder made for the web server to serve
// from serves what lands in it, and a private folder keeps it private. That is for a new file
// only: where the file stays the same file it keeps its rights (a file renamed within its
// folder, a file written to), and a file that takes the place of another under its name (a
// copy, a move or an upload that replaces it) takes the rights of the file replaced.
//
// The file is its writer's (read and write), of the folder's group (as a set-group-id folder
// gives it), and readable by the folder's group, or by others, only where that class may
// both list and enter the folder. Nothing more is ever given: no write or execute beyond the
// owner's read and write, no read to a group the file could not be given, and none to others
// in a folder everyone may write (a shared scratch folder such as /tmp).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace tessaro::platform {

struct FolderFileRights {
    gid_t group = 0;
    unsigned mode = 0600;
};

// The rights for a file in a folder of this mode (st_mode) and group.
FolderFileRights RightsForFileIn(unsigned folderMode, gid_t folderGroup);

// The rights a file keeps of its own, or passes on to the file that replaces it: its group and
// its permission bits (never a set-id or sticky bit).
FolderFileRights RightsOfFile(const struct stat& file);

// Gives the opened file these rights. A group the process may not give (it is not one of its
// groups) leaves the file's group and gives that group nothing. Best effort: a file of another
// owner keeps its rights.
void GiveRights(int fileDescriptor, FolderFileRights rights);

// GiveRights with the rights of the opened folder the file is in.
void GiveFolderRights(int fileDescriptor, int folderDescriptor);

}  // namespace tessaro::platform
