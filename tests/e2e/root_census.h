#pragma once
// The census of a runtime root root placed: every entry held against the one table of
// platform/service/runtime_root_layout.h, read back from the file system.

#include <string>
#include <vector>

namespace e2e {

// Every entry of the root (but those whose relative path begins with one of the test's own)
// has a row, the owner, group and mode the row gives, nothing root acts on may be changed by
// the service account or the web server's group, nothing with credentials may be read by
// the web server's group or any other account, and bin/ and lib/ hold exactly what the table
// installs there. Recorded as test failures.
void ExpectRootIsWhatTheTableSays(const std::string& root, const std::vector<std::string>& testsOwn);

}  // namespace e2e
