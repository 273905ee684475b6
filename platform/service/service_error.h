// The last failure of the service manager's calls on the calling thread: a Windows error number
// and, where words say more than the number (who holds a lock, which limit a start could not
// give), those words.
#pragma once

#include <string>

namespace tessaro::platform {

long ScmGetLastError();
// The words that came with the last failure; empty when it came with none.
const std::string& ScmGetLastErrorDetail();
void ScmSetLastError(long errorNumber, std::string detail = {});

// Records the failure and answers false, for `return ScmFail(...)`.
bool ScmFail(long errorNumber, std::string detail = {});

}  // namespace tessaro::platform
