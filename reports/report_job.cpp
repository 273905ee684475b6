/*
 * Runs one report request, whose parameters CReportRequest holds for a request folder. Run calls
 * Steps, which loads the print engine, opens the report and applies the selection formula, the
 * formulas and the sort fields. Steps then logs the first table on to its data source, exports the
 * report as HTML to a file, moves its pictures out and writes the success answer. A
 * CPrintEngineException or CWebException becomes a written failure answer, after which
 * CloseAfterFailure lets go of the connections and the job; anything else is logged, answered and
 * rethrown as ReportJobFatal. The engine's library names come from CachedReportSettings, which
 * reads them once per process.
 */
#include "reports/report_job.h"

#include "reports/formula_quoting.h"
#include "reports/report_files.h"

#include <cstring>

#include "database/access/data_source_login.h"
#include "database/access/login_store.h"
#include "database/access/request_data_sources.h"
#include "database/odbc/odbc_connect.h"
#include "platform/ascii_text.h"
#include "platform/file_system.h"
#include "platform/path_util.h"
#include "support/registry.h"
#include "support/trace_log.h"
#include "support/web_exception.h"
#include "support/web_message.h"

namespace tessaro::reports {

namespace {

std::string TrimBlanks(const std::string& text) {
    return std::string(platform::TrimAscii(text, " \t\r\n"));
}

// At most size - 1 bytes, always terminated.
void CopyField(char* field, size_t size, const std::string& value) {
    // The whole field is zeroed first, so the copy ends in a terminator and no earlier bytes
    // remain; size must be at least 1. With size 8, "DISK" fills 4 bytes and a 10-byte value fills
    // its first 7.
    std::memset(field, 0, size);
    std::memcpy(field, value.data(), std::min(size - 1, value.size()));
}

// strnlen stops at size, so a field the engine filled without a terminator gives at most size
// bytes.
std::string FieldText(const char* field, size_t size) {
    return std::string(field, strnlen(field, size));
}

}  // namespace

const ReportSettings& CachedReportSettings(CRegistrySettings* settings) {
    // A function-local static built only on the first call, so the settings object of that call
    // decides for the whole process and later arguments are ignored; with no settings object, the
    // fallback names are used.
    static const ReportSettings cached = [settings] {
        auto get = [settings](const char* name, const char* fallback) {
            return settings ? settings->GetString("Reports", name, fallback) : std::string(fallback);
        };
        return ReportSettings{get("CrystalEngineDLL", "libtsprint.so"), get("ODBCConnectDLL", "PDSODBC.DLL"),
                              get("EventLogConnectDLL", "PDSEVT.DLL"), get("DefaultHTMLType", "NETSCAPE")};
    }();
    return cached;
}

CReportJob::CReportJob(std::string folder, CRegistrySettings* settings, CRequestDataSources* dataSources)
    : CReportRequest(std::move(folder)), m_settings(settings), m_dataSources(dataSources) {}

// A job still open here is closed, and anything Close throws is swallowed, because an exception
// leaving a destructor would end the program.
CReportJob::~CReportJob() {
    try {
        if (m_job) m_job->Close();
    } catch (...) {
    }
}

std::string CReportJob::FormulaText(const std::string& current, const std::string& value) {
    auto quotedBy = [](std::string_view t, char q) { return t.size() >= 2 && t.front() == q && t.back() == q; };
    // Only a formula whose current text is quoted at both ends by the same quote takes the value
    // as text; any other formula takes the value as written, so a number formula given 42 gets 42.
    if (!quotedBy(current, '\'') && !quotedBy(current, '"')) return value;
    // Already one text of the language (the engine quotes request values so): kept, a
    // single-quoted one written in double quotes.
    if (IsFormulaTextLiteral(value)) {
        if (value.front() == '"') return value;
        std::string inner;
        // Undoes single-quote doubling: for 'it''s' the loop copies the quote at index 3 and skips
        // the one after it, leaving it's, which FormulaTextLiteral then writes in double quotes.
        for (std::size_t i = 1; i + 1 < value.size(); ++i) {
            inner += value[i];
            if (value[i] == '\'') ++i;
        }
        return FormulaTextLiteral(inner);
    }
    // A quote at either end is the text's own opening or closing quote, each end on its own
    // (a value of one character is that character).
    std::string_view text = value;
    auto isQuote = [](char c) { return c == '\'' || c == '"'; };
    // For "abc (four bytes) the leading quote goes and abc is kept; a lone " is left as it is.
    if (text.size() >= 2) {
        if (isQuote(text.front())) text.remove_prefix(1);
        if (!text.empty() && isQuote(text.back())) text.remove_suffix(1);
    }
    // Whatever else it holds stays one text: each double quote inside is doubled, which the
    // formula language reads as the quote itself, so a value cannot close the text and go
    // on as a formula.
    return FormulaTextLiteral(text);
}

std::vector<std::pair<std::string, short>> CReportJob::SortFields(const std::string& list) {
    std::vector<std::pair<std::string, short>> fields;
    size_t start = 0;
    // start is moved past the end to stop after the last piece, so a trailing comma or ",," gives
    // empty pieces that are skipped, and an empty list gives no fields.
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        std::string piece =
            TrimBlanks(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        start = comma == std::string::npos ? list.size() + 1 : comma + 1;
        if (piece.empty()) continue;
        short direction = PE_SF_ASCENDING;
        // Example: " Name desc, {Age}" gives ("{Name}", descending) and ("{Age}", ascending); a
        // piece with no direction is ascending, and braces are added where they are missing.
        if (platform::EndsWithNoCase(piece, "ASC")) {
            piece.resize(piece.size() - 3);
        } else if (platform::EndsWithNoCase(piece, "DESC")) {
            piece.resize(piece.size() - 4);
            direction = PE_SF_DESCENDING;
        }
        piece = TrimBlanks(piece);
        if (piece.empty() || piece.front() != '{') piece.insert(piece.begin(), '{');
        if (piece.back() != '}') piece.push_back('}');
        fields.emplace_back(piece, direction);
    }
    return fields;
}

// An empty type takes the default; names are compared ignoring case and map STANDARD to 0,
// MICROSOFT to 1 and NETSCAPE to 2; anything else is refused with a page that lists the allowed
// names.
uint32_t CReportJob::HtmlSubtype(const std::string& type, const std::string& defaultType) {
    std::string t = type.empty() ? defaultType : type;
    if (platform::EqualsNoCase(t, "STANDARD")) return 0;
    if (platform::EqualsNoCase(t, "NETSCAPE")) return 2;
    if (platform::EqualsNoCase(t, "MICROSOFT")) return 1;
    throw CPrintEngineException(0, (CWebMessage("The HTMLTYPE you specified (") + t +
                                    ") is invalid. Please use one of the following values for the HTMLTYPE attribute: "
                                    "<UL><LI>STANDARD<LI>NETSCAPE<LI>MICROSOFT</UL>If you do not specify an HTMLTYPE "
                                    "attribute then the default type (" +
                                    defaultType + ") will be used.")
                                       .Html());
}

void CReportJob::Run() {
    try {
        Steps();
    } catch (CPrintEngineException& e) {
        // Number 510 is answered with the name of the formula that was being set when it was
        // thrown, which Steps keeps in m_formulaName.
        std::string text = e.Number() == 510 ? m_formulaName : e.Text();
        WriteFailure(e.Number(), text, CPrintEngine::LibraryLine());
        CloseAfterFailure();
    } catch (CWebException* e) {
        // The data source is added to the exception's detail before the exception is deleted, so
        // the answer names the data source the request used.
        e->AppendDetail(CWebMessage("Data Source = \"") + m_dataSource + "\"");
        std::string text = e->GetMessage() + "<P>" + e->GetDetail();
        e->Delete();
        WriteFailure(0, text, CPrintEngine::LibraryLine());
        CloseAfterFailure();
    } catch (...) {
        std::string text =
            "An unexpected error occurred while processing a Tessaro report file (" + m_reportPath + ") ";
        WriteTraceLog("REPORT", "Error", text + CPrintEngine::LibraryLine());
        WriteFailure(
            0,
            (CWebMessage("An unexpected error occurred while processing a Tessaro report file (") + m_reportPath + ") ")
                .Html(),
            CPrintEngine::LibraryLine());
        // Nothing is closed on this path; the rethrow reaches DoReport, which ends the process on
        // ReportJobFatal.
        throw ReportJobFatal(text);
    }
}

// Each step catches its own exception, so a failure to release the connections does not keep the
// job from closing; m_job is reset so the destructor finds nothing left to close.
void CReportJob::CloseAfterFailure() {
    // The answer is written; a connection or job that will not close must not change it.
    try {
        if (m_dataSources) m_dataSources->ReleaseConnections(true);
    } catch (CException* e) {
        e->Delete();
    }
    try {
        if (m_job) m_job->Close();
    } catch (const CPrintEngineException&) {
    }
    m_job.reset();
}

void CReportJob::Steps() {
    const ReportSettings& settings = CachedReportSettings(m_settings);
    // The answer is cleared before the engine is loaded and the report opened, so any failure
    // after this point writes into a cleared answer.
    ClearResponse();
    CPrintEngine::Load(settings.engineLibrary);
    m_job = std::make_unique<CPrintJob>(m_reportPath);

    m_selection = TrimBlanks(m_selection);
    if (!m_selection.empty()) m_job->SetSelectionFormula(m_selection);

    for (const auto& [name, value] : m_formulas) {
        // Set before GetFormula and SetFormula, so an error 510 from either names this formula in
        // Run; cleared once every formula is set.
        m_formulaName = name;
        // A leading @ is dropped, so "@Total" and "Total" set the same formula.
        std::string bare = !name.empty() && name[0] == '@' ? name.substr(1) : name;
        std::string current = m_job->GetFormula(bare);
        m_job->SetFormula(bare, FormulaText(current, value));
    }
    m_formulaName.clear();

    short n = 0;
    // Sort fields are numbered from 0, in the order the list gives them.
    for (const auto& [field, direction] : SortFields(m_orderBy)) m_job->SetNthSortField(n++, field, direction);

    LogOn();

    uint32_t subtype = HtmlSubtype(m_htmlType, settings.defaultHtmlType);
    std::string output = GetReportOutputPath();
    // Output from an earlier run is removed first, so the page read afterwards is the one this
    // export writes.
    platform::RemoveFile(output);
    m_job->DiscardSavedData();
    m_job->EnableProgressDialog(false);
    // options points to html and disk, which point into output; all of them live on this frame
    // until Start has run.
    PEHtmlOptions html{sizeof(PEHtmlOptions), output.c_str()};
    PEDiskOptions disk{sizeof(PEDiskOptions), output.c_str()};
    PEExportOptions options{};
    options.StructSize = sizeof options;
    CopyField(options.formatDLLName, sizeof options.formatDLLName, "HTML");
    options.formatType = subtype;
    options.formatOptions = &html;
    CopyField(options.destinationDLLName, sizeof options.destinationDLLName, "DISK");
    options.destinationType = 0;
    options.destinationOptions = &disk;
    m_job->ExportTo(options);
    m_job->Start();
    // The page's pictures go where GetGraphic serves them before the engine reads the page.
    std::string pictureError;
    // PublishReportPictures returns true when there is no page; a failure is thrown so that Run
    // writes it as the failure answer.
    if (!PublishReportPictures(Folder(), &pictureError))
        throw CPrintEngineException(0, CWebMessage::Value(pictureError).Html());

    // The success answer is written before connections are released and the job is closed;
    // resetting m_job keeps the destructor from closing it again.
    WriteSuccess();
    if (m_dataSources) m_dataSources->ReleaseConnections(false);
    m_job->Close();
    m_job.reset();
}

// Only the first table (index 0) is looked at. Its library decides whether the job logs on through
// an ODBC connection from the request's data sources or by setting the table's log-on info
// directly; a report that uses the event log library is refused.
void CReportJob::LogOn() {
    const ReportSettings& settings = CachedReportSettings(m_settings);
    PETableType type{};
    m_job->GetNthTableType(0, type);
    std::string library = FieldText(type.DLLName, sizeof type.DLLName);
    bool odbc = platform::EqualsNoCase(library, settings.odbcLibrary);
    if (!odbc && platform::EqualsNoCase(library, settings.eventLogLibrary)) {
        throw CPrintEngineException(0, (CWebMessage("The report file ") + m_reportPath +
                                        " makes use of data from the Windows NT Event Log. NT Event Log based reports "
                                        "cannot be executed using the TSREPORT tag.")
                                           .Html());
    }
    PELogOnInfo info{};
    m_job->GetNthTableLogOnInfo(0, info);
    // A data source named in the request overrides the report's server name; without one, the
    // report's own name is kept in m_dataSource for the stored credentials and the error detail.
    if (!m_dataSource.empty())
        CopyField(info.ServerName, sizeof info.ServerName, m_dataSource);
    else
        m_dataSource = FieldText(info.ServerName, sizeof info.ServerName);
    // Stored credentials are looked up only for ODBC and only when the request gave no user name;
    // a given user name keeps the given password, even an empty one.
    if (m_userName.empty() && odbc) {
        m_userName = GetDataSourceUserID(m_settings, m_dataSource);
        m_password = GetDataSourcePassword(m_settings, m_dataSource);
    }
    CopyField(info.UserID, sizeof info.UserID, m_userName);
    CopyField(info.Password, sizeof info.Password, m_password);
    if (!odbc) {
        m_job->SetNthTableLogOnInfo(0, info, true);
        return;
    }
    if (!m_dataSources) throw CPrintEngineException(0, "No connections are available to the report server.");
    // The engine logs on with the handle of a connection from m_dataSources, matched by data
    // source, user and password.
    odbcCONNECT* connect = m_dataSources->GetConnect(CDataSourceLogin{m_dataSource, m_userName, m_password});
    CPrintEngine::LogOnWithPrivateInfo(library, connect->GetHdbc());
}

}  // namespace tessaro::reports
