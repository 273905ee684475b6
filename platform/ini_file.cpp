/*
 * Reads and edits profile files made of bracketed sections and Key=Value lines. Each call opens
 * the file by a name matched without regard to case, takes a flock (shared to read, exclusive to
 * write) and reads it whole into a LockedFile's lines. FindSection picks the first header whose
 * trimmed name equals the asked one ignoring case, and KeyLine parses each line of its body.
 * Writers edit the lines in memory, and Save rewrites the whole file while the same exclusive lock
 * is still held, so edits made by other LockedFiles cannot interleave. Nothing is kept between
 * calls.
 */
#include "platform/ini_file.h"
#include "platform/system_calls.h"
#include "platform/win32_error.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/path_util.h"
#include "platform/shared_file.h"

namespace tessaro::platform {

namespace {

// A profile line ends at LF: blanks, tabs and a CR around its parts are not part of them.
std::string Trim(std::string_view text) {
    return std::string(TrimAscii(text, " \t\r"));
}

// An open, locked profile file. Lines are kept without their '\n'.
class LockedFile {
public:
    // On any failure to open or lock, fd_ is -1, ok() is false and lines_ stays empty. The file is
    // read only after the lock is held, so another LockedFile's Save is never seen half done.
    LockedFile(const std::string& file, bool write, bool create = false) {
        path_ = ResolvePathNoCase(file);
        fd_ = OpenShared(path_, write ? O_RDWR | (create ? O_CREAT : 0) : O_RDONLY);
        if (fd_ < 0) return;
        if (RetryOnInterrupt([&] { return SystemCalls().flock(fd_, write ? LOCK_EX : LOCK_SH); }) != 0) {
            SystemCalls().close(fd_);
            fd_ = -1;
            return;
        }
        std::string content;
        char buffer[8192];
        for (ssize_t n; (n = RetryOnInterrupt([&] { return SystemCalls().read(fd_, buffer, sizeof buffer); })) > 0;)
            content.append(buffer, static_cast<std::size_t>(n));
        std::size_t pos = 0;
        // A byte-order mark written by Windows editors is kept but never read as text.
        if (content.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            bom_ = true;
            pos = 3;
        }
        // A last line without '\n' is still kept, while a final '\n' adds no empty line:
        // "a=1\nb=2\n" gives two lines.
        while (pos < content.size()) {
            std::size_t nl = content.find('\n', pos);
            if (nl == std::string::npos) nl = content.size();
            lines_.push_back(content.substr(pos, nl - pos));
            pos = nl + 1;
        }
    }
    ~LockedFile() {
        if (fd_ >= 0) SystemCalls().close(fd_);  // closing releases the lock
    }
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    bool ok() const { return fd_ >= 0; }
    std::vector<std::string>& lines() { return lines_; }

    // Every line is written back ending in '\n', after the mark when one was read, so a file that
    // lacked a final newline gains one. The lock stays held until destruction.
    bool Save() {
        std::string content = bom_ ? "\xEF\xBB\xBF" : "";
        for (const std::string& line : lines_) content += line + "\n";
        if (SystemCalls().ftruncate(fd_, 0) != 0) return false;
        return WriteAllAt(fd_, content.data(), content.size(), 0) == ERROR_SUCCESS;
    }

private:
    std::string path_;
    int fd_ = -1;
    std::vector<std::string> lines_;
    bool bom_ = false;
};

// "[Name]" -> Name; false for other lines.
bool SectionHeader(const std::string& line, std::string* name) {
    // Text after the first ']' is ignored and the name is trimmed: "[ Main ] ;note" gives Main,
    // "[]" gives an empty name, and "[Main" is no header.
    std::string t = Trim(line);
    if (t.size() < 2 || t.front() != '[') return false;
    std::size_t close = t.find(']');
    if (close == std::string::npos) return false;
    *name = Trim(std::string_view(t).substr(1, close - 1));
    return true;
}

// "Key=Value" -> Key, Value; false for comments, blanks and other lines.
bool KeyLine(const std::string& line, std::string* key, std::string* value) {
    std::string t = Trim(line);
    // A line starting with '[' is never a key, even when it holds '='. The split is at the first
    // '=', so "a=b=c" gives key a and value b=c.
    if (t.empty() || t[0] == ';' || t[0] == '#' || t[0] == '[') return false;
    std::size_t eq = t.find('=');
    if (eq == std::string::npos) return false;
    *key = Trim(std::string_view(t).substr(0, eq));
    *value = Trim(std::string_view(t).substr(eq + 1));
    // One pair of matching quotes is stripped after trimming: "x = 'a b' " gives a b, while "'a"
    // stays as it is.
    if (value->size() >= 2 && (value->front() == '"' || value->front() == '\'') && value->back() == value->front()) {
        *value = value->substr(1, value->size() - 2);
    }
    return true;
}

// The range [begin, end) of a section's body lines; begin = header line index.
bool FindSection(const std::vector<std::string>& lines, const std::string& section, std::size_t* header,
                 std::size_t* end) {
    std::string name;
    // Only the first matching section is found. Its body runs to the next header of any name or to
    // the end, so blank and comment lines before that header belong to it.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (SectionHeader(lines[i], &name) && EqualsNoCase(name, Trim(section))) {
            std::size_t j = i + 1;
            while (j < lines.size() && !SectionHeader(lines[j], &name)) ++j;
            *header = i;
            *end = j;
            return true;
        }
    }
    return false;
}

bool HasLineBreak(const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
}

}  // namespace

std::string IniGetString(const std::string& file, const std::string& section, const std::string& key,
                         const std::string& defaultValue, std::size_t bufferSize) {
    // The first matching key in the first matching section wins; a missing file, section or key
    // leaves the default.
    std::string result = defaultValue;
    LockedFile f(file, false);
    if (f.ok()) {
        std::size_t header, end;
        if (FindSection(f.lines(), section, &header, &end)) {
            std::string k, v;
            for (std::size_t i = header + 1; i < end; ++i) {
                if (KeyLine(f.lines()[i], &k, &v) && EqualsNoCase(k, Trim(key))) {
                    result = v;
                    break;
                }
            }
        }
    }
    // Room is left for a terminator: bufferSize 4 turns "hello" (or a default that long) into
    // "hel", and 0 gives an empty string.
    if (bufferSize == 0) return std::string();
    if (result.size() > bufferSize - 1) result.resize(bufferSize - 1);
    return result;
}

long IniGetInt(const std::string& file, const std::string& section, const std::string& key, long defaultValue) {
    // The sentinel tells a missing key from one whose value is empty.
    static const std::string kMissing = "\x01missing";
    std::string text = IniGetString(file, section, key, kMissing);
    if (text == kMissing) return defaultValue;
    errno = 0;
    // strtol takes the leading decimal digits, so "42abc" gives 42, and "abc" or an empty value
    // gives 0. Only an out-of-range number falls back to the default.
    long value = std::strtol(text.c_str(), nullptr, 10);
    return errno == ERANGE ? defaultValue : value;
}

bool IniWriteString(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& value) {
    // A line break, an '=' in the key or a ']' in the section would write a line that reads back
    // as something else, so such input is refused before the file is opened or created.
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value) || key.find('=') != std::string::npos ||
        section.find(']') != std::string::npos || Trim(key).empty()) {
        return false;
    }
    LockedFile f(file, true, true);
    if (!f.ok()) return false;
    std::vector<std::string>& lines = f.lines();
    std::string entry = Trim(key) + "=" + value;
    std::size_t header, end;
    // A missing section is appended at the end, after one blank line when the file's last line is
    // not blank.
    if (!FindSection(lines, section, &header, &end)) {
        if (!lines.empty() && !Trim(lines.back()).empty()) lines.emplace_back();
        lines.push_back("[" + Trim(section) + "]");
        lines.push_back(entry);
        return f.Save();
    }
    std::string k, v;
    for (std::size_t i = header + 1; i < end; ++i) {
        // An existing key keeps its place, but its line is rewritten with the trimmed key as
        // given, so its case and spacing may change.
        if (KeyLine(lines[i], &k, &v) && EqualsNoCase(k, Trim(key))) {
            lines[i] = entry;
            return f.Save();
        }
    }
    // After the section's last non-blank line.
    std::size_t at = end;
    while (at > header + 1 && Trim(lines[at - 1]).empty()) --at;
    // With lines "[A]", "x=1", "", "[B]", end is 3 and at steps back to 2, so y=2 lands before the
    // blank line that parts the sections.
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), entry);
    return f.Save();
}

bool IniDeleteKey(const std::string& file, const std::string& section, const std::string& key) {
    LockedFile f(file, true);
    // A file that cannot be opened counts as done only when it does not exist; it is never created
    // just to delete from it.
    if (!f.ok()) return errno == ENOENT;
    std::vector<std::string>& lines = f.lines();
    std::size_t header, end;
    if (!FindSection(lines, section, &header, &end)) return true;
    std::string k, v;
    for (std::size_t i = header + 1; i < end; ++i) {
        if (KeyLine(lines[i], &k, &v) && EqualsNoCase(k, Trim(key))) {
            // Only the first matching key in the first matching section goes; later duplicates
            // stay.
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
            return f.Save();
        }
    }
    return true;
}

bool IniDeleteSection(const std::string& file, const std::string& section) {
    LockedFile f(file, true);
    if (!f.ok()) return errno == ENOENT;
    std::vector<std::string>& lines = f.lines();
    std::size_t header, end;
    bool changed = false;
    // Every section of that name is removed with its body up to the next header, and the file is
    // rewritten only when one was found.
    while (FindSection(lines, section, &header, &end)) {
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(header),
                    lines.begin() + static_cast<std::ptrdiff_t>(end));
        changed = true;
    }
    return changed ? f.Save() : true;
}

std::vector<std::pair<std::string, std::string>> IniSectionEntries(const std::string& file,
                                                                   const std::string& section) {
    std::vector<std::pair<std::string, std::string>> entries;
    LockedFile f(file, false);
    if (!f.ok()) return entries;
    std::size_t header, end;
    if (!FindSection(f.lines(), section, &header, &end)) return entries;
    std::string k, v;
    for (std::size_t i = header + 1; i < end; ++i) {
        // Entries come in file order, with duplicates kept, from the first section of that name
        // only.
        if (KeyLine(f.lines()[i], &k, &v)) entries.emplace_back(k, v);
    }
    return entries;
}

bool IniReplaceSection(const std::string& file, const std::string& section,
                       const std::vector<std::pair<std::string, std::string>>& entries) {
    if (HasLineBreak(section) || section.find(']') != std::string::npos) return false;
    for (const auto& [key, value] : entries) {
        if (HasLineBreak(key) || HasLineBreak(value) || key.find('=') != std::string::npos || Trim(key).empty())
            return false;
    }
    // The file is created only when there is something to write; a missing file with no entries
    // counts as success.
    LockedFile f(file, true, !entries.empty());
    if (!f.ok()) return entries.empty() && errno == ENOENT;
    std::vector<std::string>& lines = f.lines();
    std::size_t header, end;
    std::size_t at = lines.size();
    bool found = false;
    // Every copy of the section goes, and the new block takes the first copy's place, else the
    // end. Later copies lie at or after that index once the first is erased, so at stays valid.
    while (FindSection(lines, section, &header, &end)) {
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(header), lines.begin() + static_cast<std::ptrdiff_t>(end));
        if (!found) at = header;
        found = true;
    }
    if (!entries.empty()) {
        std::vector<std::string> block;
        // Replacing A in "[A]", "a=1", "[B]" with x=9 gives "[A]", "x=9", "", "[B]". A blank line
        // is added before an appended block or after one inserted ahead of other lines.
        if (at == lines.size() && !lines.empty() && !Trim(lines.back()).empty()) block.emplace_back();
        block.push_back("[" + Trim(section) + "]");
        for (const auto& [key, value] : entries) block.push_back(Trim(key) + "=" + value);
        if (at < lines.size()) block.emplace_back();
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), block.begin(), block.end());
    } else if (!found) {
        return true;
    }
    return f.Save();
}

std::vector<std::string> IniSectionNames(const std::string& file) {
    std::vector<std::string> names;
    LockedFile f(file, false);
    if (!f.ok()) return names;
    std::string name;
    for (const std::string& line : f.lines()) {
        // Every header in file order, duplicates included.
        if (SectionHeader(line, &name)) names.push_back(name);
    }
    return names;
}

std::vector<std::string> IniKeyNames(const std::string& file, const std::string& section) {
    std::vector<std::string> names;
    LockedFile f(file, false);
    if (!f.ok()) return names;
    std::size_t header, end;
    if (!FindSection(f.lines(), section, &header, &end)) return names;
    std::string k, v;
    for (std::size_t i = header + 1; i < end; ++i) {
        // Keys of the first matching section only, in order, duplicates included.
        if (KeyLine(f.lines()[i], &k, &v)) names.push_back(k);
    }
    return names;
}

}  // namespace tessaro::platform
