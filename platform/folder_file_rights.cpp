/*
 * Works out the group and permission bits a file gets in a folder, reads the rights an existing
 * file has, and applies rights to an opened file. GiveFolderRights chains these: fstat of the
 * folder, RightsForFileIn, then GiveRights.
 */
#include "platform/folder_file_rights.h"

#include <sys/stat.h>

#include "platform/system_calls.h"

namespace tessaro::platform {

FolderFileRights RightsForFileIn(unsigned folderMode, gid_t folderGroup) {
    FolderFileRights rights;
    rights.group = folderGroup;
    rights.mode = S_IRUSR | S_IWUSR;
    // Group read needs both read and execute on the folder: folder 0750 gives 0640, folder 0710
    // gives 0600.
    if ((folderMode & (S_IRGRP | S_IXGRP)) == (S_IRGRP | S_IXGRP)) rights.mode |= S_IRGRP;
    // Others get read only when the folder is not writable by others: folder 0755 gives 0644,
    // folder 01777 gives 0600.
    if ((folderMode & (S_IROTH | S_IXOTH)) == (S_IROTH | S_IXOTH) && (folderMode & S_IWOTH) == 0)
        rights.mode |= S_IROTH;
    return rights;
}

FolderFileRights RightsOfFile(const struct stat& file) {
    FolderFileRights rights;
    rights.group = file.st_gid;
    // The mask drops the file type, set-id and sticky bits.
    rights.mode = file.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO);
    return rights;
}

void GiveRights(int fileDescriptor, FolderFileRights rights) {
    struct stat file {};
    if (SystemCalls().fstat(fileDescriptor, &file) != 0) return;
    // If the group cannot be changed, the group bits are cleared so that the file's current group
    // gets nothing.
    if (file.st_gid != rights.group && SystemCalls().fchown(fileDescriptor, static_cast<uid_t>(-1), rights.group) != 0)
        rights.mode &= ~static_cast<unsigned>(S_IRWXG);
    // The result is ignored, so a file of another owner keeps its rights.
    SystemCalls().fchmod(fileDescriptor, rights.mode);
}

void GiveFolderRights(int fileDescriptor, int folderDescriptor) {
    struct stat folder {};
    if (SystemCalls().fstat(folderDescriptor, &folder) != 0) return;
    GiveRights(fileDescriptor, RightsForFileIn(folder.st_mode, folder.st_gid));
}

}  // namespace tessaro::platform
