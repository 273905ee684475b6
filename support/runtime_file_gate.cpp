/*
 * Gates a runtime's file checks and reads on a list of private paths. Paths added at run time are
 * kept in m_added under m_mutex, and every check or read passes a copy of that list, taken by
 * Added(), along with m_facts. ReadFile reads through m_reads with m_check, which refuses any
 * opened object IsPrivateObject reports private. ReadKeptFile only asks m_reads for what it keeps.
 */
#include "support/runtime_file_gate.h"

#include "platform/home.h"
#include "platform/path_util.h"

namespace {

constexpr const char* kTemplateTempFolder = "tmp/templates";

}  // namespace

bool PathHasNul(const std::string& path) {
    return path.find('\0') != std::string::npos;
}

CRuntimeFileGate::CRuntimeFileGate()
    : m_check([this](const tessaro::platform::OpenedObject& object) {
          // Added() is called at each check, so paths added after construction count too.
          return !tessaro::platform::IsPrivateObject(m_facts, object, Added());
      }) {
    // The requested template is asked for in each request's preamble: the request's first look
    // stands for the keeps' own there.
    m_facts.JoinRequestPreambleLooks();
    m_reads.JoinRequestPreambleLooks();
}

// Returns a copy, so a check runs against a fixed list while other threads add paths.
std::vector<std::string> CRuntimeFileGate::Added() const {
    std::lock_guard lock(m_mutex);
    return m_added;
}

bool CRuntimeFileGate::IsPrivate(const std::string& path) const {
    return tessaro::platform::IsPrivatePath(m_facts, path, Added());
}

bool CRuntimeFileGate::IsNonPrivateFile(const std::string& path) const {
    return tessaro::platform::IsNonPrivateFile(m_facts, path, Added());
}

long CRuntimeFileGate::ReadFile(const std::string& path, std::size_t limit, std::string* bytes,
                                tessaro::platform::FileStamp* stamp) const {
    return m_reads.Read(path, limit, m_check, tessaro::platform::PrivateFilesContext(m_facts, Added()), bytes, stamp);
}

bool CRuntimeFileGate::ReadKeptFile(const std::string& path, std::size_t limit, std::string* bytes,
                                    tessaro::platform::FileStamp* stamp) const {
    return m_reads.Kept(path, limit, tessaro::platform::PrivateFilesContextAsRequestFound(m_facts, Added()), bytes,
                        stamp);
}

void CRuntimeFileGate::AddPrivatePath(const std::string& path) {
    std::string unix = tessaro::platform::ToUnixPath(path);
    // Paths are kept in Unix form, so a duplicate is found by comparing texts. An empty path, or
    // one holding a NUL, is dropped silently.
    if (unix.empty() || PathHasNul(unix)) return;
    std::lock_guard lock(m_mutex);
    for (const std::string& added : m_added)
        if (added == unix) return;
    m_added.push_back(unix);
}

std::string TemplateTempDirectory() {
    std::string directory = tessaro::platform::HomePath(kTemplateTempFolder);
    tessaro::platform::EnsureDirectory(directory);
    // The trailing slash lets callers append a file name directly.
    return directory + "/";
}
