// What a runtime root's settings make private besides the folders of its table
// (runtime_root_layout.h), wherever they put it: the ODBC files its engine's service reads (as
// the service's config records the environment it was installed with), the mail folder its
// Mail\BaseDirectory names and the log folder its Logging\LogFilePath names. The private-file
// gate refuses them to its templates for its own root and for every other root of its account
// (runtime_private_files.h): a co-tenant's templates reach no more of a root's files where its
// settings put them than where its table puts them.
//
// They are read from what the root keeps them in: its store (state/registry.db, read through a
// connection of its own, for reading only) and its engine service's config (scm/, root's on a
// placed root). Neither is anything a template may write, the other roots' as little as its own.
#pragma once

#include <string>
#include <vector>

#include "platform/name_change_watch.h"

namespace tessaro::platform {

struct RootSettingPaths {
    std::vector<std::string> paths;  // folders end with '/'
    bool read = true;                // false when the store could not be read: nothing is known
};

// The private paths root's settings name now: absolute, '/' for '\', as the root's programs
// take them (a relative one from "/", where a service starts).
RootSettingPaths PrivatePathsOfRootSettings(const std::string& root);

// Watches, before the settings are read, what they are read from: the store's names and
// companions, a write of the store or its log only noted (NameChangeWatch::WatchWrites), for
// the settings to be read again; the service's config by its content, or by its name while it
// is missing. (Every installation as root also writes the list of its account's roots,
// runtime_root_registry.h, which the gate watches by name.) False when a change could go
// unreported.
bool WatchRootSettings(NameChangeWatch& watch, const std::string& root);

}  // namespace tessaro::platform
