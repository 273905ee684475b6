#include "platform/only_root_may_change.h"

namespace tessaro::platform {

bool OnlyRootMayChange(const struct stat& st) {
    return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool OnlyRootMayChangeEntry(const struct stat& st) {
    return S_ISLNK(st.st_mode) ? st.st_uid == 0 : OnlyRootMayChange(st);
}

}  // namespace tessaro::platform
