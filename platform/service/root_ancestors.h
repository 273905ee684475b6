// The folders above a root that root works in: root acts in a runtime root (its own placement,
// or a developer's root it makes when a program starts as root) only where no other account
// can put another folder in the root's place.
#pragma once

#include <string>

namespace tessaro::platform {

// Each folder above root is root's alone, or a sticky folder of root's (where no other account
// renames what is not its own). Those missing are made, as mkdir -p makes them, root's alone,
// and judged again once made. False, in words, when another account could put another folder
// in the root's place.
bool AncestorsKeepTheirNames(const std::string& root, std::string* why);

}  // namespace tessaro::platform
