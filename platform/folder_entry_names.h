// The names in a folder opened by descriptor, read once: for the steps that then act on each
// name relative to that descriptor (placing a runtime root, removing and listing services).
#pragma once

#include <string>
#include <vector>

namespace tessaro::platform {

// Every name in the opened folder but "." and ".."; false (errno set) when it cannot be read.
// The descriptor stays the caller's; it is read once, from a fresh open's place.
bool FolderEntryNames(int folder, std::vector<std::string>* names);

}  // namespace tessaro::platform
