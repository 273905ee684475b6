#include "platform/only_root_may_change.h"

namespace tessaro::platform {

bool OnlyRootMayChange(const struct stat& st) {
    return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool OnlyRootMayChangeEntry(const struct stat& st) {
    return S_ISLNK(st.st_mode) ? st.st_uid == 0 : OnlyRootMayChange(st);
}

uid_t RuntimeRootAccount(const struct stat& rootFolder, const struct stat* stateFolder) {
    // Only a root folder nobody but root may change vouches for the owner of what it holds.
    if (OnlyRootMayChange(rootFolder) && stateFolder != nullptr && S_ISDIR(stateFolder->st_mode))
        return stateFolder->st_uid;
    return rootFolder.st_uid;
}

}  // namespace tessaro::platform
