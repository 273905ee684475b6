#include "platform/folder_entry_names.h"
#include "platform/system_calls.h"

#include <dirent.h>

namespace tessaro::platform {

bool FolderEntryNames(int folder, std::vector<std::string>* names) {
    names->clear();
    // Read through a copy of the descriptor: closing the listing closes the copy alone.
    const int listing = SystemCalls().dup(folder);
    DIR* dir = listing >= 0 ? SystemCalls().fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0) SystemCalls().close(listing);
        return false;
    }
    while (dirent* entry = SystemCalls().readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names->push_back(std::move(name));
    }
    SystemCalls().closedir(dir);
    return true;
}

}  // namespace tessaro::platform
