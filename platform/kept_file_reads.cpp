/*
 * Keeps whole checked-file reads by path, each with its context text, bytes and stamp, and answers
 * repeats while the name-change watch reports nothing. Kept tries a shared lock first and takes an
 * exclusive one only to confirm with Unchanged, or to drop everything on a change. On a miss, Read
 * opens the file through the check. It keeps the result only when the path was watched before the
 * open, the content watch was added under the same generation, and the stamp and generation still
 * match after the read.
 */
#include "platform/kept_file_reads.h"

#include <mutex>

#include "platform/win32_error.h"

namespace tessaro::platform {

bool KeptFileReads::Find(const std::string& path, std::size_t limit, const std::string& context, std::string* bytes,
                         FileStamp* stamp) const {
    const auto kept = m_entries.find(path);
    // A kept read answers only under the same context and when its bytes fit the caller's limit.
    if (kept == m_entries.end() || kept->second.context != context || kept->second.bytes.size() > limit) return false;
    *bytes = kept->second.bytes;
    *stamp = kept->second.stamp;
    return true;
}

bool KeptFileReads::Kept(const std::string& path, std::size_t limit, const std::string& context, std::string* bytes,
                         FileStamp* stamp) {
    {
        std::shared_lock lock(m_mutex);
        if (m_entries.empty()) return false;
        // Nothing reported: what is kept is current (the usual answer, one look, or none in a
        // request's preamble).
        if (m_watch.QuietAsRequestFound()) return Find(path, limit, context, bytes, stamp);
    }
    std::unique_lock lock(m_mutex);
    // A reported change drops every entry at once, not just this path.
    if (!m_watch.Unchanged()) {
        m_entries.clear();
        m_bytes = 0;
        return false;
    }
    return Find(path, limit, context, bytes, stamp);
}

void KeptFileReads::JoinRequestPreambleLooks() {
    std::unique_lock lock(m_mutex);
    m_watch.JoinRequestPreambleLooks();
}

long KeptFileReads::Read(const std::string& path, std::size_t limit, const OpenedObjectCheck& check,
                         const std::string& context, std::string* bytes, FileStamp* stamp) {
    if (Kept(path, limit, context, bytes, stamp)) return ERROR_SUCCESS;
    unsigned long generation = 0;
    bool keep = false;
    {
        std::unique_lock lock(m_mutex);
        if (!m_watch.Unchanged()) {
            m_entries.clear();
            m_bytes = 0;
        }
        // Watched before it is opened: a change from now on is reported.
        keep = m_watch.Watch({path});
        generation = m_watch.Generation();
    }
    bytes->clear();
    CheckedFile file;
    if (long error = OpenCheckedFile(path, FileAccess::Read, check, &file); error != ERROR_SUCCESS) return error;
    *stamp = file.OpenedStamp();
    if (keep) {
        std::unique_lock lock(m_mutex);
        keep = m_watch.Generation() == generation && m_watch.WatchContent(file.Descriptor());
    }
    if (long error = file.ReadAsOpened(limit, bytes); error != ERROR_SUCCESS) return error;
    // A change between the opening and the file's watch shows in its stamp; one after, in
    // the reports.
    FileStamp now;
    if (!keep || !file.Stamp(&now) || !(now == *stamp)) return ERROR_SUCCESS;
    std::unique_lock lock(m_mutex);
    if (!m_watch.Unchanged()) {
        m_entries.clear();
        m_bytes = 0;
        return ERROR_SUCCESS;
    }
    // When the generation has moved since the watch was set, the read is returned but not kept.
    if (m_watch.Generation() != generation) return ERROR_SUCCESS;
    // Reaching either bound clears every entry rather than evicting one. The old size is
    // subtracted because an existing path's entry is replaced; a new entry has none.
    if (m_entries.size() >= kMaxFiles || m_bytes + bytes->size() > kMaxBytes) {
        m_entries.clear();
        m_bytes = 0;
    }
    Entry& entry = m_entries[path];
    m_bytes -= entry.bytes.size();
    entry = Entry{context, *bytes, *stamp};
    m_bytes += entry.bytes.size();
    return ERROR_SUCCESS;
}

}  // namespace tessaro::platform
