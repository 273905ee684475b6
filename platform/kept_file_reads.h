// Whole files read through a check (checked_file.h), kept with the check's verdict while
// nothing that decided either can have changed: no name on the way to the file (links
// followed), no mount, and not the file itself (written, cut, its mode, owner or names
// changed, removed, by whatever name). The system reports each such change by the time the
// call that made it returns (name_change_watch.h, mount_table_changes.h), so a kept read is
// what reading again would give, and a file read every request (a template) costs one look
// at the reports instead of an opening, a judgement and a read. Where a change could go
// unreported nothing is kept (a file system another machine may change). One change is made
// by no call, and so never reported: bytes written through a shared mapping of the file. They
// move its times, but the keep goes on answering with what it read until a reported change
// comes after them (a touch of the file, its times set by a call, as the README tells
// authors); comparing the file's times at every answer would cost each request a call.
//
// The check's verdict may depend on more than the file (the private files, named by the
// environment and the owner's additions): the owner says what, as a context text each kept
// read must match. Safe for several threads; the common question takes a shared lock.
//
// An owner that asks in requests' preambles (the engine's gate, for the requested template) may
// have the keep take in the requests' first looks (request_looked_reports.h): a kept answer in a
// preamble then costs no look of its own while nothing was queued when the request began.
#pragma once

#include <cstddef>
#include <map>
#include <shared_mutex>
#include <string>

#include "platform/checked_file.h"
#include "platform/name_change_watch.h"

namespace tessaro::platform {

class KeptFileReads {
public:
    // A bound on what is kept: past it the keep starts afresh.
    static constexpr std::size_t kMaxFiles = 256;
    static constexpr std::size_t kMaxBytes = std::size_t(32) << 20;

    KeptFileReads() = default;
    KeptFileReads(const KeptFileReads&) = delete;
    KeptFileReads& operator=(const KeptFileReads&) = delete;

    // ReadCheckedFile(path, limit, check, bytes, stamp) (file_ops.h), answered from the keep
    // when it holds path read under the same context and nothing has changed since; a read
    // that succeeds is kept.
    long Read(const std::string& path, std::size_t limit, const OpenedObjectCheck& check, const std::string& context,
              std::string* bytes, FileStamp* stamp);
    // Only the kept answer: true (with the bytes and stamp) when the keep holds it.
    bool Kept(const std::string& path, std::size_t limit, const std::string& context, std::string* bytes,
              FileStamp* stamp);

    // From now on a kept answer in a request's preamble takes in the request's first look.
    void JoinRequestPreambleLooks();

private:
    struct Entry {
        std::string context;
        std::string bytes;
        FileStamp stamp;
    };
    bool Find(const std::string& path, std::size_t limit, const std::string& context, std::string* bytes,
              FileStamp* stamp) const;

    mutable std::shared_mutex m_mutex;
    NameChangeWatch m_watch;
    std::map<std::string, Entry> m_entries;
    std::size_t m_bytes = 0;
};

}  // namespace tessaro::platform
