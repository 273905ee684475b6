/*
 * Builds and runs one report request for the TSREPORT tag, then turns the report server's HTML
 * into a page fragment. The tag's attributes set the report file, timeout, formulas and selection.
 * SetReportPath accepts a report only when it and every [Table] File it names pass the runtime
 * file gate. Run waits for the shared hand-off mutex and writes the request into a fresh folder.
 * HandOff starts the report server if its window is missing, sends it the folder name and waits.
 * Run then reads the output file, and CutReport trims it and rewrites its image links. A failure
 * becomes a web exception whose text depends on the print engine's error number.
 */
#include "engine/templates/tags/report/report_engine.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "engine/expressions/function_result_limit.h"
#include "engine/server/request_reader.h"
#include "interfaces/report_server.h"
#include "platform/file_ops.h"
#include "platform/file_system.h"
#include "platform/private_file.h"
#include "platform/process_spawn.h"
#include "platform/program_path.h"
#include "platform/win32_error.h"
#include "platform/window.h"
#include "reports/formula_quoting.h"
#include "reports/report_files.h"
#include "support/runtime_file_gate.h"
#include "support/server_settings.h"
#include "support/text_helpers.h"
#include "support/web_exception.h"
#include "platform/ascii_text.h"

namespace {

constexpr const char* kRunError = "Error occurred while processing TSREPORT tag";
constexpr const char* kReportError = "Error occurred while processing TSREPORT";

std::string Trim(const std::string& text) {
    return std::string(tessaro::platform::TrimAscii(text, " \t\r\n"));
}

// The definition's [Table] File (relative to the report) that the print engine would read and
// the template may not: a private file, anything but a plain file, or none. Empty when every
// File the definition names may be read (or it names none).
std::string RefusedReportDataFile(const std::string& reportPath, const std::string& definition,
                                  const CRuntimeFileGate& files) {
    // Set by each section header, compared without case, so a later header with any other name
    // ends the [Table] section.
    bool inTable = false;
    std::size_t start = 0;
    // Walks the definition line by line; start moves past each LF, so a last line with no LF is
    // still read.
    while (start < definition.size()) {
        std::size_t end = definition.find('\n', start);
        if (end == std::string::npos) end = definition.size();
        std::string line = Trim(definition.substr(start, end - start));
        start = end + 1;
        // Blank lines and lines starting with ';' or '#' are comments.
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            inTable = UpperCopy(line) == "[TABLE]";
            continue;
        }
        std::size_t eq = line.find('=');
        // Only a File key inside [Table] counts, compared after trimming and without case, so "
        // file = rows.txt" matches.
        if (!inTable || eq == std::string::npos || UpperCopy(Trim(line.substr(0, eq))) != "FILE") continue;
        std::string file = Trim(line.substr(eq + 1));
        if (file.empty()) continue;
        // A relative name is joined to the report's directory: report /data/r/sales.rpt with
        // File=rows.txt gives /data/r/rows.txt. A report path with no slash leaves the name as
        // written.
        if (file[0] != '/') {
            std::size_t slash = reportPath.find_last_of('/');
            file = (slash == std::string::npos ? std::string() : reportPath.substr(0, slash + 1)) + file;
        }
        tessaro::platform::CheckedFile rows;
        // A name with a zero byte is refused before any file call. Otherwise the file must open
        // for reading under the gate's check. The first refused file is returned, and later ones
        // are not looked at.
        if (PathHasNul(file) ||
            tessaro::platform::OpenCheckedFile(file, tessaro::platform::FileAccess::Read, files.Check(), &rows) != 0)
            return file;
    }
    return {};
}

// Releases the folder of one request whatever way Run ends.
struct RequestFolderGuard {
    std::string folder;
    ~RequestFolderGuard() { tessaro::reports::RemoveRequestFolder(folder); }
};

}  // namespace

CReportTag::CReportTag(CServerSettings* settings, CRequestReader* reader, const CRuntimeFileGate& files,
                       ReportServerProcess& reportServer, tessaro::reports::ReportTagSettingsOnce& reportSettings)
    : CReportRequest(std::string()),
      m_settings(settings),
      m_reader(reader),
      m_files(files),
      m_reportServer(reportServer),
      m_reportSettings(reportSettings.Get(settings)) {
    // Only a positive configured default replaces the member's own initial timeout; SetTimeout can
    // still override it later.
    if (m_reportSettings.defaultTimeoutMs > 0) m_timeoutMs = m_reportSettings.defaultTimeoutMs;
}

CReportTag::~CReportTag() = default;

void CReportTag::SetReportPath(const std::string& path) {
    // The report and the rows a definition reads from a file pass the same gate as every
    // other file a template names; a path with a zero byte is refused before any look.
    std::string definition;
    // The zero-byte test comes first so no file call sees such a path. The report must then be a
    // regular file, not private, and readable within the function-result size limit. What is read
    // becomes the definition scanned below.
    if (PathHasNul(path) || tessaro::platform::GetFileKind(path) != tessaro::platform::FileKind::Regular ||
        m_files.IsPrivate(path) ||
        tessaro::platform::ReadCheckedFile(path, ReadMaxFunctionResultBytes(m_settings), m_files.Check(),
                                           &definition) != 0) {
        // Errors in this file are thrown as pointers to CWebException, so a catcher must take a
        // pointer.
        throw new CWebException("Error processing TSREPORT tag",
                                CWebMessage("The report file you have specified (<I>") + path +
                                    "</I>) either does not exist or is not accessible to the Tessaro service.<P>Please "
                                    "verify that the name of the report file is spelled correctly and that the file is "
                                    "located in a directory which is accessible to the Tessaro service.");
    }
    // The report is there: what is missing is the file its rows come from, and the page names it.
    if (std::string file = RefusedReportDataFile(path, definition, m_files); !file.empty()) {
        throw new CWebException(
            "Error processing TSREPORT tag",
            CWebMessage("The data file (<I>") + file + "</I>) of the report file you have specified (<I>" + path +
                "</I>) either does not exist or is not accessible to the Tessaro service.<P>Please verify that the "
                "File of the report's [Table] section (relative to the report file unless it starts with /) is "
                "spelled correctly and that the file is located in a directory which is accessible to the Tessaro "
                "service.");
    }
    // The path is stored only after both checks pass; a call that throws leaves the earlier path
    // in place.
    m_reportPath = path;
}

void CReportTag::SetTimeout(const std::string& value) {
    // atol yields 0 for text that is not a number, and zero or a negative value leaves the timeout
    // unchanged. "30" becomes 30000 ms.
    long seconds = std::atol(value.c_str());
    if (seconds > 0) m_timeoutMs = seconds * 1000;
}

void CReportTag::AddFormula(const std::string& lexeme, const std::string& value) {
    // The key is the lexeme's text before its first '=', trimmed (the whole lexeme when there is
    // none), so "Region =" gives "Region". A repeated key replaces the earlier value.
    std::string key = Trim(lexeme.substr(0, lexeme.find('=')));
    m_formulas[key] = value;
}

void CReportTag::AddFormula(const std::string& lexeme, const CTracedText& value) {
    AddFormula(lexeme, FormulaOf(value));
}

void CReportTag::SetSelection(const CTracedText& body) {
    m_selection = FormulaOf(body);
}

std::string CReportTag::FormulaOf(const CTracedText& text) {
    // Which characters came from a value is known character by character: quotes the author
    // wrote inside an expression ("'" & URL.d & "'", a DE text) stay formula, while every
    // character a value gave, or a function computed from one, is quoted.
    const std::string& characters = text.Text();
    // Splits the text into maximal runs of one origin. For ' then abc from a value then ', that
    // gives three pieces: ' (formula), abc (value) and ' (formula). Empty text gives no pieces.
    std::vector<tessaro::reports::FormulaPiece> pieces;
    for (std::size_t start = 0; start < characters.size();) {
        const bool value = text.IsValueAt(start);
        // end starts one past start, so every piece holds at least one character and the loop
        // always advances.
        std::size_t end = start + 1;
        while (end < characters.size() && text.IsValueAt(end) == value) ++end;
        pieces.push_back({characters.substr(start, end - start), value});
        start = end;
    }
    return tessaro::reports::QuoteFormulaValues(pieces);
}

void CReportTag::Run() {
    // handOff is shared by every request using this report server, so only one report is handed
    // off at a time.
    std::unique_lock<std::timed_mutex> lock(m_reportServer.handOff, std::defer_lock);
    // A negative timeout waits as long as it takes. Otherwise it waits at most m_timeoutMs
    // milliseconds, and with 0 it tries once.
    bool owned = m_timeoutMs < 0 ? (lock.lock(), true) : lock.try_lock_for(std::chrono::milliseconds(m_timeoutMs));
    if (!owned) {
        throw new CWebException("Report not completed (the report server was busy)",
                                "The requested report could not be completed because the server was extremely busy "
                                "serving other report requests. Please notify the site administrator that the default "
                                "TIMEOUT for the report server should be increased.");
    }
    long error = 0;
    // error receives the platform error code when the folder cannot be created, shown in the
    // message below.
    RequestFolderGuard guard{tessaro::reports::CreateRequestFolder(&error)};
    if (guard.folder.empty()) {
        throw new CWebException(kRunError,
                                CWebMessage("Unexpected file output error occurred while sending report parameters (") +
                                    tessaro::platform::ErrorNumberText(error) + ").");
    }
    // The folder must exist before Write fills it, and HandOff sends this same name to the server.
    m_folder = guard.folder;
    if (!Write()) {
        throw new CWebException(kRunError,
                                CWebMessage("Unexpected file output error occurred while sending report parameters (") +
                                    m_errorText + ").");
    }
    // HandOff throws unless the server answers 1, so past this line the server has finished with
    // the folder.
    HandOff();
    // On failure the error number, text and library line are read back and turned into the message
    // by ReportErrorDetail.
    if (!GetReportSucceeded()) {
        short number = 0;
        std::string text, libInfo;
        GetReportError(number, text, libInfo);
        throw new CWebException(kReportError,
                                ReportErrorDetail(number, text, libInfo, m_reportPath, m_selection, m_formulas));
    }
    std::string html;
    // The output is read while the guard still keeps the folder. The read does not follow a
    // symbolic link and takes only a regular file.
    if (long code = tessaro::platform::ReadRegularFileNoFollow(GetReportOutputPath(), &html); code != 0) {
        throw new CWebException(kReportError, CWebMessage("Error occurred while attempting to map the file '") +
                                                  GetReportOutputPath() + "' into memory (" +
                                                  tessaro::platform::ErrorNumberText(code) + ").");
    }
    // Steady-clock milliseconds, cut to long, go into each rewritten image link as Rnd, so links
    // differ from one page to the next.
    long ticks = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
    // Without a request reader the script name is empty, so rewritten links start with
    // "?Action=GetGraphic".
    m_pageText = CutReport(html, m_reportSettings.trailer, m_reportSettings.image,
                           m_reader ? m_reader->GetCgiVariable("SCRIPT_NAME") : "", ticks);
}

void CReportTag::HandOff() {
    using namespace tessaro::platform;
    // The last report server this engine started is collected once it has ended (it only
    // ends early when a report failed beyond answering), so no dead process lingers.
    long& serverPid = m_reportServer.pid;
    // The server is found by its window title; an empty result means none is running.
    std::string window = FindWindow("", tessaro::interfaces::kReportServerWindow);
    if (window.empty()) {
        // The previous server is collected only once it has ended; a still-running pid is left as
        // it is and then overwritten below.
        if (serverPid != 0 && ReapChild(serverPid)) serverPid = 0;
        std::string program = ProgramDirectory() + "tsreports";
        long error = 0;
        // A pid of 0 means the spawn failed, and serverPid is set to it either way.
        long pid = SpawnProgram(program, {program}, &error);
        serverPid = pid;
        if (pid == 0) {
            throw new CWebException(
                kRunError,
                WindowsErrorText(error) +
                    CWebMessage(" while attempting to create the Tessaro Report Server process.<P>"
                                "Please verify that the tsreports executable is located in the same directory "
                                "as the Tessaro service (e.g. C:\\TESSARO\\BIN)."));
        }
        // Polls every 50 ms up to 5000 ms in all, which is 100 looks for the window.
        for (int waited = 0; waited < 5000 && window.empty(); waited += 50) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            window = FindWindow("", tessaro::interfaces::kReportServerWindow);
            // If the new process has already ended, no window will appear, so the wait stops at
            // once.
            if (window.empty() && ReapChild(pid)) break;  // it ended at once
        }
        if (window.empty()) {
            throw new CWebException(kRunError,
                                    "Tessaro timed out while waiting for the Report Server process to start. "
                                    "Please contact Brendlow technical support.");
        }
    }
    bool ok = false;
    const long waitSeconds = m_reportSettings.serverWaitSeconds;
    // Sends the folder name and waits up to serverWaitSeconds. ok is false when the server did not
    // answer in time or ended. A result other than 1 is a refusal.
    std::int64_t done = SendCopyDataWithin(window, 0, tessaro::interfaces::WM_DOREPORT, m_folder, waitSeconds, &ok);
    if (!ok || done != 1) {
        // A report server that hangs or dies must not hold the report mutex for ever.
        throw new CWebException(kRunError, ok ? CWebMessage("The report server refused the report request.")
                                              : CWebMessage("The report server did not finish the report within ") +
                                                    std::to_string(waitSeconds) +
                                                    " seconds, or ended while running it (Reports\\ServerTimeout).");
    }
}

std::string CReportTag::CutReport(const std::string& html, const std::string& trailer, const std::string& image,
                                  const std::string& scriptName, long ticks) {
    // Keeps the text after the '>' closing the first "<BODY" (case-sensitive), or all of it when
    // there is none.
    size_t start = 0;
    size_t body = html.find("<BODY");
    if (body != std::string::npos) {
        size_t close = html.find('>', body);
        if (close != std::string::npos) start = close + 1;
    }
    // The text is cut at the first trailer found after the body start. An empty trailer, or one
    // not found, keeps everything up to the end.
    size_t end = trailer.empty() ? std::string::npos : html.find(trailer, start);
    std::string text = html.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string out;
    size_t pos = 0;
    for (;;) {
        // An empty image is never searched for. Finding "" matches at pos every time, so pos would
        // never advance and the loop would not end.
        size_t img = image.empty() ? std::string::npos : text.find(image, pos);
        size_t src = text.find("SRC=\"", pos);
        if (img == std::string::npos && src == std::string::npos) {
            out.append(text, pos, std::string::npos);
            return out;
        }
        // Whichever match comes first is handled: an image match is dropped from the output, and a
        // SRC=" match is rewritten.
        if (img != std::string::npos && (src == std::string::npos || img < src)) {
            out.append(text, pos, img - pos);
            pos = img + image.size();
            continue;
        }
        // Copies through the five characters of SRC=" so the link value follows directly.
        out.append(text, pos, src + 5 - pos);
        pos = src + 5;
        // A link starting with '/' is left as is. Any other link is routed through the script, so
        // SRC="chart.png" with script /cgi/ts and ticks 123 becomes
        // SRC="/cgi/ts?Action=GetGraphic&Rnd=123&File=chart.png".
        if (pos >= text.size() || text[pos] != '/')
            out += scriptName + "?Action=GetGraphic&Rnd=" + std::to_string(ticks) + "&File=";
    }
}

CWebMessage CReportTag::ReportErrorDetail(short number, const std::string& text, const std::string& libInfo,
                                          const std::string& reportPath, const std::string& selection,
                                          const std::map<std::string, std::string>& formulas) {
    // The report server's own failures (number 0) and its library line are HTML it made,
    // with the values inside escaped; every other text is the print engine's words or a
    // formula name, shown as text.
    CWebMessage detail;
    switch (number) {
        // The selection is shown only when it is not blank. The formulas are listed in the map's
        // key order, each value quoted.
        case 515: {
            detail = CWebMessage(
                         "Either the selection criteria or one of the custom formulas you specified for the "
                         "report ") +
                     reportPath + " is invalid.";
            if (!Trim(selection).empty())
                detail += CWebMessage("<PRE>\nSelection Criteria:\n\n   ") + selection + "\n</PRE>";
            if (!formulas.empty()) {
                detail += "<PRE>\nCustom Formulas:\n\n";
                for (const auto& [key, value] : formulas) detail += CWebMessage("   ") + key + " = \"" + value + "\"\n";
                detail += "</PRE>";
            }
            detail +=
                "<P>Please verify that you have used the correct syntax for your selection criteria and custom "
                "formulas.";
            break;
        }
        case 509:
            detail =
                CWebMessage("One of the fields you specified in your TSREPORT tag is not valid for the report file ") +
                reportPath +
                ".<P>You should verify that you have not misspelled a field name or neglected to include a field "
                "in your report.";
            break;
        case 536:
            detail =
                "The Crystal Reports Engine was unable to successfully log on to the data source. Please that the "
                "username "
                "and password being used to log on are valid.";
            break;
        case 526:
            detail =
                "The Crystal Reports Engine was unable to process your request because no default printer is defined "
                "for "
                "the account which the Tessaro service is running under. This is a bug in the Crystal Engine which "
                "Brendlow has reported and is awaiting a fix for. The bug is known to occur only under beta versions "
                "of "
                "Windows NT 4.0.<P><B>Workaround:</B> There are two possible workarounds to this problem:<OL><LI>Run "
                "the "
                "'Brendlow Tessaro 2.0' service from an account which has a default printer defined (e.g. a user "
                "account "
                "with Administrator privilleges).<LI>Run Tessaro as a desktop application. To do this you run the "
                "Tessaro "
                "executable (TSENGINE.EXE) with the -DESKTOP command line parameter.</OL>";
            break;
        case 400:
            detail =
                "The Crystal Reports Engine (CRPE32.DLL) could not be located on this server. Tessaro's reporting "
                "functionality requires the Crystal Engine. Please verify that you have installed this component "
                "before "
                "using the TSREPORT tag.";
            break;
        case 510:
            // For this number the engine's text is the formula's name.
            detail = CWebMessage("The formula named ") + text + " could not be found within the report '" + reportPath +
                     "'. Please verify that the formula is spelled correctly and is included in your report.";
            break;
        case 0:
            detail = CWebMessage::FromHtml(text);
            break;
        default:
            // Any other number shows the number itself and, when there is one, the engine's text
            // in parentheses.
            detail = CWebMessage("An unexpected error occurred while using the Crystal Engine.<P>Error number ") +
                     std::to_string(number) + " ocurred";
            if (!text.empty()) detail += CWebMessage(" (") + text + ")";
            detail += ".";
    }
    // The library line is appended as HTML after every message, whatever the number.
    return detail + CWebMessage::FromHtml(libInfo);
}
