/*
 * Carries out the TSFILE tag: the ACTION attribute picks upload, write, append, read, move or
 * rename, copy, or delete, and the results are published as file status variables through Set.
 * CFileTag holds the tag's attributes together with a FileTagHost, which supplies the request, the
 * file gate, the variable setter, the read limit and the logging switch. Every path the tag
 * touches passes CheckPath before use. File work goes through platform calls that take the gate's
 * check and return Windows-style error numbers, which Fail turns into a thrown CWebException.
 * Uploads run Upload and then Save, which settles name conflicts inside one opened folder.
 */
#include "engine/templates/tags/file/file_engine.h"

#include <cstring>
#include <ctime>

#include "support/file_exception_text.h"
#include "support/file_helpers.h"
#include "engine/server/form_field_list.h"
#include "engine/server/request_reader.h"
#include "support/runtime_file_gate.h"
#include "support/text_helpers.h"
#include "support/timestamp_literal.h"
#include "support/quoted_excerpt.h"
#include "support/trace_log.h"
#include "engine/server/uploaded_file.h"
#include "support/web_exception.h"
#include "engine/templates/tags/file/upload_name.h"
#include "engine/templates/core/tag_file_path.h"
#include "platform/clock.h"
#include "platform/file_ops.h"
#include "platform/framework_exception.h"
#include "platform/home.h"
#include "platform/path_util.h"
#include "platform/win32_error.h"

namespace plat = tessaro::platform;

namespace {

// Title given to the shared path check when a path is refused.
constexpr const char* kTitle = "Error processing TSFILE tag";
// The title of the two upload errors that name what the form or the folder lacks.
constexpr const char* kUploadInputTitle = "Error in TSFILE tag";
constexpr const char* kLogName = "TSFILE";

// The constructor sets each of these to empty, so a page can read any of them even after an action
// that sets none.
const char* const kResultVariables[] = {
    "ContentType",         "ContentSubType",     "ClientDirectory",  "ClientFileName", "ClientFileExt", "ClientFile",
    "AttemptedServerFile", "ServerDirectory",    "ServerFile",       "ServerFileName", "ServerFileExt", "FileExisted",
    "FileWasSaved",        "FileWasOverwritten", "FileWasAppended",  "FileWasRenamed", "FileSize",      "OldFileSize",
    "TimeCreated",         "TimeLastModified",   "DateLastAccessed",
};

// Both separator styles count everywhere in this file, so paths may mix / and \.
bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// Why a file was left as it is, when the error number alone does not say it in words.
CWebMessage LeftAsItWasReason(long error) {
    if (error == plat::ERROR_BAD_FILE_TYPE)
        return CWebMessage(
            " The destination is not a regular file (a device, a FIFO, a socket, a link or a folder); only a regular "
            "file is replaced.");
    // Opened for writing, the file denies others the right to write: another process's lock
    // refuses the action at once rather than keeping the page waiting for it.
    if (error == plat::ERROR_SHARING_VIOLATION)
        return CWebMessage(" ") + FileInUseText();
    return {};
}

// Builds "<system text> while attempting to <attempt>." and then any extra reason. The system text
// goes in through CWebMessage::Value, not as HTML.
CWebMessage WindowsError(long error, const CWebMessage& attempt) {
    return CWebMessage::Value(plat::WindowsErrorText(error)) + " while attempting to " + attempt + "." +
           LeftAsItWasReason(error);
}

// Leading bytes of the types whose content can be told from its start.
struct Signature {
    const char* type;
    const char* subtype;
    const char* bytes;
    std::size_t length;
};
// Both JPEG subtypes share one start. A type not listed here passes with no content check.
constexpr Signature kSignatures[] = {
    {"IMAGE", "GIF", "GIF8", 4},          {"IMAGE", "PNG", "\x89PNG\r\n\x1a\n", 8},
    {"IMAGE", "JPEG", "\xff\xd8\xff", 3}, {"IMAGE", "PJPEG", "\xff\xd8\xff", 3},
    {"APPLICATION", "PDF", "%PDF-", 5},
};

// False when the declared type has a known signature the file does not start with.
bool ContentMatchesDeclaredType(const CUploadedFile& upload, const std::string& type, const std::string& subtype) {
    // The first entry matching both type and subtype decides. A temp file that cannot be read
    // counts as a mismatch.
    for (const Signature& signature : kSignatures) {
        if (type != signature.type || subtype != signature.subtype) continue;
        // Only the bytes compared: an upload may be of any size.
        std::string head;
        if (plat::ReadFileStart(upload.TempFilePath, signature.length, &head) != plat::ERROR_SUCCESS) return false;
        return head.size() >= signature.length && std::memcmp(head.data(), signature.bytes, signature.length) == 0;
    }
    return true;
}

}  // namespace

// Splits at the last separator of either kind, then at the last dot of what remains. Example:
// C:/data/report.txt gives dir C:/data, name report, ext txt; /x.y gives dir /, and C:\a.b gives
// dir C:\. A name with no dot has an empty ext, and .htaccess gives an empty name with ext
// htaccess.
SplitFilePath SplitFileTagPath(const std::string& path) {
    SplitFilePath split;
    std::size_t slash = path.find_last_of("/\\");
    std::string name = path;
    if (slash != std::string::npos) {
        split.dir = path.substr(0, slash);
        // The root keeps its separator.
        if (split.dir.empty() || (split.dir.size() == 2 && split.dir[1] == ':')) split.dir = path.substr(0, slash + 1);
        name = path.substr(slash + 1);
    }
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) {
        split.name = name;
    } else {
        split.name = name.substr(0, dot);
        split.ext = name.substr(dot + 1);
    }
    return split;
}

// No dot is added when ext is empty, so name report with no extension stays report.
std::string JoinNameAndExtension(const std::string& name, const std::string& ext) {
    return ext.empty() ? name : name + "." + ext;
}

// Adds a forward slash only when dir does not already end in a separator; an empty dir leaves the
// name on its own.
std::string JoinDirectoryAndName(const std::string& dir, const std::string& name) {
    if (dir.empty() || IsSeparator(dir.back())) return dir + name;
    return dir + "/" + name;
}

CFileTag::CFileTag(FileTagHost host) : m_host(std::move(host)) {
    for (const char* name : kResultVariables) Set(name, "");
}

void CFileTag::Fail(const CWebMessage& detail, const CWebMessage& title) const {
    throw new CWebException(title, detail);
}

void CFileTag::SetAccept(const std::string& value) {
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = value.find(',', start);
        std::string entry = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        std::size_t slash = entry.find('/');
        if (slash == std::string::npos)
            Fail(CWebMessage("Invalid MIME type specification (") + entry +
                 ") used in ACCEPT attribute of the TSFILE tag. <P> The correct format for MIME types is "
                 "'type/sub-type' (e.g., 'text/plain' or 'image/gif').");
        m_acceptTypes.push_back(UpperCopy(TrimmedCopy(entry.substr(0, slash))));
        m_acceptSubTypes.push_back(UpperCopy(TrimmedCopy(entry.substr(slash + 1))));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
}

// Matched after trimming and upper-casing; an unknown value is quoted in its upper-cased form.
void CFileTag::SetNameConflict(const std::string& value) {
    std::string upper = UpperCopy(TrimmedCopy(value));
    if (upper == "ERROR")
        m_nameConflict = kError;
    else if (upper == "SKIP")
        m_nameConflict = kSkip;
    else if (upper == "OVERWRITE")
        m_nameConflict = kOverwrite;
    else if (upper == "MAKEUNIQUE")
        m_nameConflict = kMakeUnique;
    else
        throw new CWebException("Invalid TSFILE tag",
                                CWebMessage("The value you have specified for the NAMECONFLICT attribute (") + upper +
                                    ") is invalid. You must specify one of the following values for this attribute: "
                                    "<UL><LI>ERROR <LI>SKIP <LI>OVERWRITE <LI>MAKEUNIQUE </UL>");
}

// The action is compared upper-cased, and MOVE and RENAME take one path. Every failure throws, so
// logging runs only after an action has succeeded.
void CFileTag::Execute() {
    std::string action = UpperCopy(m_action);
    if (action == "UPLOAD")
        Upload();
    else if (action == "WRITE")
        WriteText(false);
    else if (action == "APPEND")
        WriteText(true);
    else if (action == "MOVE" || action == "RENAME")
        MoveOrRename();
    else if (action == "COPY")
        Copy();
    else if (action == "DELETE")
        Delete();
    else if (action == "READ")
        ReadText();
    else
        Fail(CWebMessage("The ACTION attribute of the TSFILE tag is invalid. The attribute you specified was '") +
             m_action + "' (valid attributes are UPLOAD, WRITE, APPEND, READ, COPY, MOVE, RENAME, and DELETE).");
    if (m_host.logActions) LogAction();
}

// An empty FILE value fails, naming the action as the page wrote it.
void CFileTag::RequireFile() const {
    if (m_file.empty())
        Fail(CWebMessage("The FILE attribute is required when ACTION=\"") + m_action +
             "\". Please be sure that you have specified this attribute.");
}

// Runs the shared path check, and runs it again on the URL-decoded form whenever decoding changes
// the text. It then asks the file gate whether the Unix-style form is private, which is reported
// as access denied.
void CFileTag::CheckPath(const std::string& path) const {
    CheckTagFilePath(path, kTitle);
    // A value decoded once more must not climb out either.
    std::string decoded = UrlDecode(path);
    if (decoded != path) CheckTagFilePath(decoded, kTitle);
    if (m_host.files->IsPrivate(plat::ToUnixPath(path)))
        Fail(WindowsError(plat::ERROR_ACCESS_DENIED, CWebMessage("access the file '") + path + "'"));
}

void CFileTag::CheckFileExists(const std::string& path) const {
    if (!FileExists(path))
        Fail(CWebMessage("The file, '<i>") + path +
             "</i>', was not found.Please verify that the source file exists "
             "before using it in a " +
             m_action + " action.");
}

// The directory part of FILE must already exist. m_output is written with one newline added,
// replacing the file or appending to it, and the platform call gets the gate's check.
void CFileTag::WriteText(bool append) {
    RequireFile();
    CheckPath(m_file);
    std::string dir = SplitFileTagPath(m_file).dir;
    if (!PathExists(dir))
        Fail(CWebMessage("The directory you have specified in the FILE attribute'") + dir +
             "' does not correspond to a valid Windows NT path. Please verify that the directory which you have "
             "specified exists and is accessible by the Tessaro service.");
    long err = plat::WriteTextFile(m_file, m_output + "\n", append, m_host.files->Check());
    if (err != plat::ERROR_SUCCESS)
        Fail(WindowsError(err,
                          (append ? CWebMessage("append to") : CWebMessage("write")) + " the file '" + m_file + "'"));
}

// Checks run in order: FILE present, path allowed, file exists, VARIABLE present. Only then is the
// file read.
void CFileTag::ReadText() {
    RequireFile();
    CheckPath(m_file);
    CheckFileExists(m_file);
    if (m_variable.empty())
        Fail(CWebMessage("The VARIABLE attribute of the TSFILE tag is required when ACTION=\"") + m_action +
             "\". This attribute specifies the name of the Tessaro variable into which you wish to read the file "
             "specified in the FILE attribute.");
    std::string bytes;
    // Bounded as a function result is: a huge file (or a device) cannot fill the engine's memory.
    const std::size_t limit = m_host.maxReadBytes;
    long err = plat::ReadCheckedFile(m_file, limit, m_host.files->Check(), &bytes);
    // The limit comes from the host; the message names the setting it stands for.
    if (err == plat::ERROR_FILE_TOO_LARGE)
        Fail(CWebMessage("The file '") + m_file + "' is larger than the " + std::to_string(limit) +
             " bytes a variable may hold (Server\\MaxFunctionResultBytes).");
    if (err != plat::ERROR_SUCCESS) Fail(WindowsError(err, CWebMessage("read the file '") + m_file + "'"));
    // The variable's text ends at the first zero byte.
    std::size_t zero = bytes.find('\0');
    if (zero != std::string::npos) bytes.resize(zero);
    m_host.setVariable(m_variable, bytes);
}

// The paths are checked as given and checked again after joining, since the joined forms are what
// the platform calls receive. Example: SOURCE=/d/a.txt with DESTINATION=b.txt gives /d/b.txt;
// DESTINATION=/e/ gives /e/a.txt.
void CFileTag::ResolveSourceAndDestination() {
    if (m_source.empty())
        Fail(CWebMessage("The SOURCE attribute of the TSFILE tag is required when ACTION=\"") + m_action + "\".");
    if (m_destination.empty())
        Fail(CWebMessage("The DESTINATION attribute of the TSFILE tag is required when ACTION=\"") + m_action + "\".");
    CheckPath(m_source);
    CheckPath(m_destination);
    SplitFilePath src = SplitFileTagPath(m_source);
    std::string srcFile = JoinNameAndExtension(src.name, src.ext);
    // Only a closing separator makes the destination a folder: a bare name stays in the
    // source's folder whatever the engine's working folder holds, and an existing folder
    // named without the separator is no name the file can take.
    SplitFilePath dst = SplitFileTagPath(m_destination);
    std::string dstFile = JoinNameAndExtension(dst.name, dst.ext);
    if (dst.dir.empty()) dst.dir = src.dir;
    if (dstFile.empty()) dstFile = srcFile;
    m_source = JoinDirectoryAndName(src.dir, srcFile);
    CheckPath(m_source);
    CheckFileExists(m_source);
    m_destination = JoinDirectoryAndName(dst.dir, dstFile);
    CheckPath(m_destination);
}

// MOVE and RENAME both end here; a failure names both resolved paths.
void CFileTag::MoveOrRename() {
    ResolveSourceAndDestination();
    long err = plat::MoveFileReplacing(m_source, m_destination, m_host.files->Check());
    if (err != plat::ERROR_SUCCESS)
        Fail(WindowsError(err, CWebMessage("move file '") + m_source + "' to the path '" + m_destination + "'"));
}

void CFileTag::Copy() {
    ResolveSourceAndDestination();
    long err = plat::CopyFileReplacing(m_source, m_destination, m_host.files->Check());
    if (err != plat::ERROR_SUCCESS)
        Fail(WindowsError(err, CWebMessage("copy file '") + m_source + "' to the path '" + m_destination + "'"));
}

// TSFILE.LOG is looked for anywhere in the upper-cased FILE value, so any path containing that
// text is refused. This test runs even before FILE is checked for being present.
void CFileTag::Delete() {
    if (UpperCopy(m_file).find("TSFILE.LOG") != std::string::npos)
        Fail(
            "You have attempted to delete a file with the name TSFILE.LOG. Tessaro does not allow deletion of files "
            "with that name.");
    RequireFile();
    CheckPath(m_file);
    CheckFileExists(m_file);
    long err = plat::DeleteCheckedFile(m_file, m_host.files->Check());
    if (err != plat::ERROR_SUCCESS) Fail(WindowsError(err, CWebMessage("delete the file '") + m_file + "'"));
}

void CFileTag::CheckAccepted(const CUploadedFile& upload) const {
    if (m_acceptTypes.empty()) return;
    std::string type = UpperCopy(upload.ContentType), subtype = UpperCopy(upload.ContentSubType);
    bool accepted = false;
    for (std::size_t i = 0; i < m_acceptTypes.size() && !accepted; ++i)
        accepted = (m_acceptTypes[i] == "*" || m_acceptTypes[i] == type) &&
                   (m_acceptSubTypes[i] == "*" || m_acceptSubTypes[i] == subtype);
    // A declared type whose content says otherwise is not the type accepted.
    if (accepted) accepted = ContentMatchesDeclaredType(upload, type, subtype);
    if (!accepted)
        Fail(CWebMessage("The MIME type of the uploaded file (") + upload.ContentType + "/" + upload.ContentSubType +
             ") was not accepted by the server. Please verify that you are uploading a file of the appropriate type.");
}

// True when any ACCEPT subtype names a template type; only then may Save store a file under a
// template name.
bool CFileTag::AcceptsTemplates() const {
    for (const std::string& subtype : m_acceptSubTypes)
        if (subtype == "X-TSML" || subtype == "X-KSML") return true;
    return false;
}

// An upload needs FILEFIELD naming a form field that holds a file. The type check runs before any
// status variable is set, so a refused file leaves them empty.
void CFileTag::Upload() {
    if (m_fileField.empty())
        Fail(
            "In order to upload a file from a form submission you must specify a FILEFIELD attribute to indicate "
            "which form field contains the uploaded file.<P>For example, if the input file containing the uploaded "
            "file is named 'FileContents' you would use the syntax: FILEFIELD=\"FileContents\"");
    CFormFieldList& fields = m_host.request->GetFormFields();
    CUploadedFile* upload = fields.IsFileField(m_fileField) ? fields.GetFilePath(m_fileField) : nullptr;
    if (upload == nullptr)
        Fail(CWebMessage("The form field specified in the TSFILE tag (") + m_fileField +
                 ") does not contain an uploaded file. Please be sure that you have specified the correct form field "
                 "name.",
             kUploadInputTitle);
    CheckAccepted(*upload);
    Set("ContentType", upload->ContentType);
    Set("ContentSubType", upload->ContentSubType);
    Set("ClientDirectory", upload->ClientDirectory);
    Set("ClientFileName", upload->ClientFileName);
    Set("ClientFileExt", upload->ClientFileExt);
    // As the name is saved under: a name without extension gets no dot.
    Set("ClientFile", JoinNameAndExtension(upload->ClientFileName, upload->ClientFileExt));

    // The trimmed destination is written back, so later error texts and the log show the trimmed
    // form.
    std::string destination = TrimmedCopy(m_destination);
    m_destination = destination;
    // A folder: an existing one, or a last component without a dot.
    if (!destination.empty() && !IsSeparator(destination.back())) {
        std::size_t slash = destination.find_last_of("/\\");
        std::string last = slash == std::string::npos ? destination : destination.substr(slash + 1);
        if (PathExists(destination) || last.find('.') == std::string::npos) destination += "/";
    }
    SplitFilePath split = SplitFileTagPath(destination);
    std::string file =
        split.name.empty() && split.ext.empty() ? std::string() : JoinNameAndExtension(split.name, split.ext);
    // A destination with no separator at all, such as out.txt, has no directory and fails here.
    if (split.dir.empty())
        Fail(
            "No directory was specified in the DESTINATION attribute. This attribute is required for processing "
            "uploaded files.");
    CheckPath(destination);
    if (!PathExists(split.dir))
        Fail(CWebMessage("The directory specified in the DESTINATION attribute of the TSFILE tag (") + m_destination +
                 ") is not valid. The directory either does not exist or is not accessible by the Tessaro service.",
             kUploadInputTitle);
    Save(*upload, split.dir, file);
}

void CFileTag::SetServerFile(const std::string& dir, const std::string& file, std::uint64_t size) {
    SplitFilePath split = SplitFileTagPath(file);
    Set("ServerDirectory", dir);
    Set("ServerFile", file);
    Set("ServerFileName", split.name);
    Set("ServerFileExt", split.ext);
    Set("FileSize", std::to_string(size));
}

// Returns false when NAMECONFLICT=SKIP leaves a taken name alone, and true once the copy is
// stored; every other outcome throws through Fail.
bool CFileTag::Save(const CUploadedFile& upload, std::string dir, std::string file) {
    // The outcome flags start at No, so a skipped or failed save still leaves them readable.
    for (const char* flag : {"FileWasSaved", "FileWasOverwritten", "FileWasAppended", "FileWasRenamed"})
        Set(flag, "No");
    // A trailing separator is dropped unless dir is a single character, such as /.
    if (dir.size() > 1 && IsSeparator(dir.back())) dir.pop_back();
    Set("ServerDirectory", dir);
    // AttemptedServerFile keeps the name taken from DESTINATION, which is empty when the client's
    // name will be used.
    Set("AttemptedServerFile", file);
    if (file.empty()) file = JoinNameAndExtension(upload.ClientFileName, upload.ClientFileExt);
    // An empty temp path or a zero size refuses the upload before the folder is opened.
    if (upload.TempFilePath.empty() || GetFileSizeByName(upload.TempFilePath) == 0)
        Fail(CWebMessage("No data was received in the uploaded file '") + upload.ClientDirectory + "\\" +
             upload.ClientFileName + "." + upload.ClientFileExt +
             "' Saving empty (zero-length) files is prohibitted. Please make sure you specified the correct file. ");
    std::string path = JoinDirectoryAndName(dir, file);
    CheckPath(path);
    // A name the system would store with a line end or a tab in it is no name to save under.
    auto checkControls = [&](const std::string& name) {
        if (HasControlCharacter(name))
            Fail(CWebMessage("The file '") + name +
                 "' could not be uploaded because its name holds a control character.");
    };
    checkControls(file);
    auto fail = [&](long error, const std::string& target) {
        Fail(CWebMessage("Error attempting to save uploaded file to path '") + target + "' (" +
             plat::WindowsErrorText(error) + ")." + LeftAsItWasReason(error));
    };
    auto alreadyExists = [&] {
        Fail(CWebMessage("The file '") + file +
             "' could not be uploaded because a file of that name already exists (note: you can use the "
             "NAMECONFLICT attribute of the TSFILE tag to prevent this error from occurring).");
    };
    // The folder is opened and judged once; everything after happens inside it.
    plat::CheckedFolder folder;
    if (long err = plat::OpenCheckedFolder(dir, m_host.files->Check(), &folder); err != plat::ERROR_SUCCESS)
        fail(err, path);

    // What NAMECONFLICT makes of a name that is taken: false when nothing is to be saved.
    bool replace = false, unique = false;
    // SKIP gives false. OVERWRITE refuses a directory of that name as access denied and otherwise
    // marks the file for replacing. MAKEUNIQUE switches save to a generated name. Any other rule
    // throws the already-exists error.
    auto takeTakenName = [&](bool isDirectory) {
        switch (m_nameConflict) {
            case kSkip:
                return false;
            case kOverwrite:
                if (isDirectory) fail(plat::ERROR_ACCESS_DENIED, path);
                replace = true;
                Set("FileWasOverwritten", "Yes");
                return true;
            case kMakeUnique:
                unique = true;
                Set("FileWasRenamed", "Yes");
                return true;
            default:
                alreadyExists();
                return false;
        }
    };
    plat::FileStatus existing;
    // Only not-found means the name is free; any other failure throws. For an existing entry, its
    // times and size are recorded before the conflict rule is applied.
    long statError = plat::GetEntryStatus(folder, file, &existing);
    if (statError == plat::ERROR_FILE_NOT_FOUND) {
        Set("FileExisted", "No");
    } else if (statError != plat::ERROR_SUCCESS) {
        fail(statError, path);
    } else {
        Set("FileExisted", "Yes");
        Set("TimeCreated", LocalTimestampLiteral(existing.created));
        Set("TimeLastModified", LocalTimestampLiteral(existing.modified));
        Set("DateLastAccessed", plat::FormatLocalTime(existing.accessed, "{d '%Y-%m-%d'}"));
        Set("OldFileSize", std::to_string(existing.size));
        if (!takeTakenName(existing.isDirectory)) return false;
    }
    // A name that would run as a template is saved only when ACCEPT asked for templates:
    // a declared type and a matching first few bytes say nothing about what the engine runs.
    auto save = [&] {
        // A unique save is judged by the generated name, built from BTS and the client's
        // extension, so the template check sees the extension the stored file will really carry.
        const std::string name = unique ? JoinNameAndExtension("BTS", upload.ClientFileExt) : file;
        checkControls(name);
        if (NamesATemplate(name) && !AcceptsTemplates())
            Fail(CWebMessage("The file '") + name +
                 "' could not be uploaded because its name is that of a template. Name a template type (for "
                 "example 'text/x-tsml') in the ACCEPT attribute of the TSFILE tag to accept templates.");
        if (!unique)
            // Only OVERWRITE replaces a file; otherwise the name is taken only while it is free.
            return plat::SaveCopyInFolder(upload.TempFilePath, folder, file, replace, m_host.files->Check());
        // The platform picks the final name, and it replaces file so the status variables report
        // what was stored.
        std::string chosen;
        const long err =
            plat::SaveCopyUnderUniqueName(upload.TempFilePath, folder, "BTS", upload.ClientFileExt, &chosen);
        if (err == plat::ERROR_SUCCESS) file = chosen;
        return err;
    };
    long err = save();
    // Only a plain save can report a taken name here, and the retry runs at most once.
    if (err == plat::ERROR_FILE_EXISTS && !replace && !unique) {
        // Another request took the name since it was looked at (two uploads of one name at
        // once): the conflict rule decides as if the file had been there.
        Set("FileExisted", "Yes");
        if (!takeTakenName(false)) return false;
        err = save();
    }
    if (err != plat::ERROR_SUCCESS) fail(err, path);
    Set("FileWasSaved", "Yes");
    plat::FileStatus placed;
    // The size is read back from the stored entry, and is 0 when that read fails.
    SetServerFile(dir, file, plat::GetEntryStatus(folder, file, &placed) == plat::ERROR_SUCCESS ? placed.size : 0);
    return true;
}

// The action is upper-cased again here, because m_action keeps the page's spelling.
void CFileTag::LogAction() const {
    std::string action = UpperCopy(m_action);
    std::string line = action;
    // The names may be the request's.
    if (action == "UPLOAD")
        line += " (Destination: " + LoggedExcerpt(m_destination);
    else if (action == "MOVE" || action == "RENAME" || action == "COPY")
        line += " (Source: " + LoggedExcerpt(m_source) + ", Destionation: " + LoggedExcerpt(m_destination);
    else
        line += " (File: " + LoggedExcerpt(m_file);
    // The remote address comes from the request's REMOTE_ADDR variable; the template path is taken
    // from the host.
    line += ", Remote Address: " + LoggedExcerpt(m_host.request->GetCgiVariable("REMOTE_ADDR")) +
            ", Template: " + m_host.templatePath + ")";
    WriteTraceLog(kLogName, "Information", line);
}
