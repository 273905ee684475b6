// The private files and folders of the running system, which no file a template names
// may be, lie in or lead to:
// - the runtime root itself and every file directly in it, and every folder of it the table
//   of runtime_root_layout.h marks private: whatever the services, root or the web server
//   read and trust (state/ with the registry store state/registry.db and its companions,
//   odbc/, run/, scm/, windows/, log/, machines/, Mail/, tsr/, earlier/, the programs and
//   libraries of bin/ and lib/, the web server's web/ and the settings it reads in gateway/),
//   and tmp/ but for tmp/templates/; only the templates' own places (site/, data/,
//   tmp/templates/) are open to them;
// - paths its owner adds (the engine's gate adds the mail folder Mail\BaseDirectory
//   names when it is outside the root), handed to each question below;
// - the ODBC configuration files the process was started with;
// - wherever the settings of the root put its files: the ODBC files its engine's service was
//   installed with, its mail folder and its log folder (runtime_root_setting_paths.h);
// - for every other root of the process's account (runtime_root_registry.h) its private
//   folders and what its settings make private, as for the root itself;
// - the kernel's own files (/proc, /sys, /dev and file systems of their kind).
//
// A path is judged by its real path (links resolved, letters compared without regard
// to case below the root); an opened object also by identity: the folders that hold it,
// and, for a file of more than one name, whether another name of it lies in a private
// place. Every program that opens a file for a template asks here, the mailer and the
// print engine as well as the engine.
//
// The real paths and identities of the private files are examined once and kept, by the
// PrivateFileFacts the caller owns, until the system reports a change on the way to one of
// them or to what the settings are read from (name_change_watch.h); where a change could go
// unreported they are examined again for every question. A write of a root's store (which a
// running root makes often) only has its settings read again: the facts go when what they
// name has changed. A question they answer costs one look at the change reports (and at the
// change time of each folder on the way the process may pass but not read), whatever the
// number of private names.
#pragma once

#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "platform/checked_file.h"
#include "platform/name_change_watch.h"

namespace tessaro::platform {

struct PrivateFacts;
struct KeptPrivateFacts;

// What its owner's questions learnt of the private files, keyed by the environment values
// that name them and the owner's added paths; safe for several threads. It keeps facts only
// in the process that made it: a forked child that asks through an inherited one (whose
// lock another thread may have held across the fork, and whose change reports belong to
// the parent) has its facts examined for every question and keeps nothing.
class PrivateFileFacts {
public:
    PrivateFileFacts();
    ~PrivateFileFacts();
    PrivateFileFacts(const PrivateFileFacts&) = delete;
    PrivateFileFacts& operator=(const PrivateFileFacts&) = delete;

    // The facts for the additions under the environment's naming now.
    std::shared_ptr<const PrivateFacts> For(const std::vector<std::string>& added);

    // From now on AsRequestFound takes in the first look of each request, in its preamble
    // (request_looked_reports.h).
    void JoinRequestPreambleLooks();

    // For(), as the calling thread's request found the facts in its preamble: no look of its
    // own while nothing was queued when the request began (once joined). To ask for a verdict
    // kept from before; never to judge what is opened now.
    std::shared_ptr<const PrivateFacts> AsRequestFound(const std::vector<std::string>& added);

private:
    std::shared_ptr<const PrivateFacts> Facts(const std::vector<std::string>& added, bool asRequestFound);

    const unsigned long m_forks;  // ForkGeneration() when it was made
    std::shared_mutex m_mutex;    // shared for the usual answer: facts kept, nothing reported
    NameChangeWatch m_watch;
    std::unique_ptr<KeptPrivateFacts> m_kept;
};

// True when path (as the caller will open it) is, or lies in, a private file or folder;
// added holds the owner's own private folders (ending in '/') and files. A path that
// cannot be resolved is judged by the part that exists; a zero byte in it makes it
// private (the system would see only the part before it).
bool IsPrivatePath(PrivateFileFacts& facts, const std::string& path, const std::vector<std::string>& added = {});

// True when path names (links followed) something that is there, no folder, and not
// private: the existence and the privacy of a file about to be opened by its name, from one
// look at what the name stands for.
bool IsNonPrivateFile(PrivateFileFacts& facts, const std::string& path, const std::vector<std::string>& added = {});

// True when the opened object is private, or cannot be told.
bool IsPrivateObject(PrivateFileFacts& facts, const OpenedObject& object, const std::vector<std::string>& added = {});

// What decides which files are private besides the files themselves: the environment's
// values that name them, the owner's additions, the other roots of the account and what the
// roots' settings name, as facts knows them now (one look at the change reports), as one text.
// A verdict kept under one text holds under the same text while nothing on the way to the
// files judged changes (kept_file_reads.h).
std::string PrivateFilesContext(PrivateFileFacts& facts, const std::vector<std::string>& added);

// The same text from the facts as the calling thread's request found them in its preamble
// (PrivateFileFacts::AsRequestFound): to ask for a kept verdict, never to keep a new one.
std::string PrivateFilesContextAsRequestFound(PrivateFileFacts& facts, const std::vector<std::string>& added);

// The check of a road with no private paths of its own (the mailer): refuses what
// IsPrivateObject calls private, asking through facts, which must outlive the check.
OpenedObjectCheck NotPrivateCheck(PrivateFileFacts& facts);

}  // namespace tessaro::platform
