/*
 * Answers questions about the runtime root's layout by scanning the kRows table in order, from
 * RootLayoutBegin to RootLayoutEnd. The filters pick folder or installed-file rows by their made
 * bits, privacy and source. The owner and group helpers turn a row's parties into ids, and Writer
 * rows take the present value the caller passes. RootLayoutListing renders every row as one
 * tab-separated line, using the word helpers.
 */
#include "platform/service/runtime_root_layout.h"

#include <cstdio>
#include <string_view>

namespace tessaro::platform {

namespace {

bool IsPattern(std::string_view path) {
    return path.find('*') != std::string_view::npos;
}

bool TopLevel(std::string_view path) {
    return !path.empty() && path.find('/') == std::string_view::npos;
}

std::string PartyWord(RootParty party, const RootPartyNames& names) {
    switch (party) {
        case RootParty::Root:
            return "root";
        case RootParty::Account:
            return names.account.empty() ? "account" : names.account;
        case RootParty::WebGroup:
            return names.webGroup.empty() ? "web-group" : names.webGroup;
        case RootParty::Everyone:
            return "everyone";
        case RootParty::Writer:
            break;
    }
    // Writer falls out of the switch to this word.
    return "writer";
}

std::string MadeWords(unsigned made) {
    std::string words;
    if (made & kMadeAtPlacement) words += "placement";
    if (made & kMadeInDeveloperRoot) words += std::string(words.empty() ? "" : ",") + "developer";
    // kBoth gives "placement,developer"; no bits at all (kMadeByItsWriter) gives "writer".
    return words.empty() ? "writer" : words;
}

}  // namespace

const char* RootEntryKindWord(RootEntryKind kind) {
    switch (kind) {
        case RootEntryKind::Folder:
            return "folder";
        case RootEntryKind::File:
            return "file";
        case RootEntryKind::Fifo:
            return "fifo";
        case RootEntryKind::Anything:
            break;
    }
    return "any";
}

uid_t RootRowOwner(const RootLayoutEntry& row, const RootPartyIds& ids, uid_t present) {
    switch (row.owner) {
        case RootParty::Account:
            return ids.account;
        case RootParty::Writer:
            return present;
        default:
            // Any other party, Root among them, gives uid 0.
            return 0;
    }
}

gid_t RootRowGroup(const RootLayoutEntry& row, const RootPartyIds& ids, gid_t present) {
    switch (row.group) {
        case RootParty::Account:
            return ids.accountGroup;
        case RootParty::WebGroup:
            return ids.webGroup;
        case RootParty::Writer:
            return present;
        default:
            return 0;
    }
}

std::vector<std::string> RootFoldersMade(unsigned made) {
    std::vector<std::string> folders;
    for (const RootLayoutEntry* row = RootLayoutBegin(); row != RootLayoutEnd(); ++row)
        if (row->kind == RootEntryKind::Folder && (row->made & made) && *row->path && !IsPattern(row->path))
            folders.emplace_back(row->path);
    return folders;
}

std::vector<std::string> RootPrivateFolders() {
    std::vector<std::string> folders;
    for (const RootLayoutEntry* row = RootLayoutBegin(); row != RootLayoutEnd(); ++row)
        if (row->kind == RootEntryKind::Folder && row->privateToTemplates && TopLevel(row->path)) folders.emplace_back(row->path);
    return folders;
}

std::vector<std::string> RootTemplatesOwnFolders() {
    std::vector<std::string> folders;
    for (const RootLayoutEntry* row = RootLayoutBegin(); row != RootLayoutEnd(); ++row) {
        const std::string_view path = row->path;
        if (row->kind != RootEntryKind::Folder || row->privateToTemplates || IsPattern(path) || TopLevel(path)) continue;
        // A folder a template may reach inside a private one.
        const RootLayoutEntry* top = RootLayoutFor(path.substr(0, path.find('/')));
        if (top && top->privateToTemplates) folders.emplace_back(path);
    }
    return folders;
}

std::vector<std::string> RootInstalledNames(RootSource source) {
    std::vector<std::string> names;
    for (const RootLayoutEntry* row = RootLayoutBegin(); row != RootLayoutEnd(); ++row)
        if (row->source == source && source != RootSource::None) {
            const std::string_view path = row->path;
            // Keeps the last name; for a path without '/', rfind's npos plus one wraps to 0, so
            // the path is kept whole.
            names.emplace_back(path.substr(path.rfind('/') + 1));
        }
    return names;
}

std::string RootLayoutListing(const RootPartyNames& names) {
    std::string listing;
    for (const RootLayoutEntry* row = RootLayoutBegin(); row != RootLayoutEnd(); ++row) {
        char mode[16] = "kept";
        // Mode 0 prints "kept"; otherwise four octal digits, so 04750 prints "4750" and 0751
        // prints "0751".
        if (row->mode != 0) std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(row->mode));
        std::string path = row->path;
        // The root folder's empty path prints as "/".
        if (row->kind == RootEntryKind::Folder) path += "/";
        listing += path + "\t" + RootEntryKindWord(row->kind) + "\t" + PartyWord(row->owner, names) + "\t" +
                   PartyWord(row->group, names) + "\t" + mode + "\t" + MadeWords(row->made) + "\t" +
                   (row->privateToTemplates ? "private" : "-") + "\n";
    }
    return listing;
}

}  // namespace tessaro::platform
