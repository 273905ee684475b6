/*
 * Routes one request to the page registered for its action and turns every failure on the way into
 * a logged error page. Init or InitWith must run first to supply the settings and log that
 * HandleRequest, ReportError and the footers read, and RegisterAction fills the upper-cased action
 * map. HandleRequest binds the writer to this dispatcher's deck generator and error page, then
 * picks and runs the page. It reports any exception through ReportError, adds the benchmark and
 * debug footers for debug clients, and finishes the writer.
 */
#include "engine/server/request_dispatcher.h"

#include <vector>

#include "engine/server/current_exception.h"
#include "support/debug_clients.h"
#include "support/html_escape.h"
#include "support/registry.h"
#include "engine/server/reply_writer.h"
#include "engine/server/request_reader.h"
#include "support/server_settings.h"
#include "support/text_helpers.h"
#include "support/web_exception.h"
#include "support/web_log.h"
#include "platform/framework_exception.h"

// Shown instead of the detail whenever ReportError gets a detail shorter than ten characters; the
// log line still carries the original detail.
const char* const kUnknownCauseText =
    "Error occurred for unknown cause.<P>Normally the reason for this error is that a critical system resource "
    "(such as memory or disk space) has been expended. You should check the available disk space on all of your "
    "drives to make sure you have not run out. You should also make sure that you are not running out of memory by "
    "running the Performance Monitor and observing the effect of your application on free system memory.<P>Another "
    "reason for this error may be that your ODBC driver is generating a general protection fault. To help verify "
    "that your driver is funtioning properly you should attempt to submit the query which is causing this error to "
    "the data source using another ODBC application (such as MS Access or MS Query). <P>";

namespace {

// Detail of the error HandleRequest raises when the URL has no action parameter and no default
// action is registered.
const char kNoActionDetail[] =
    "The URL parameter 'action' was not specified. This parameter must be provided to inform the script how to "
    "process the request.<P>This error is very often the result of not using METHOD=\"POST\" in your FORM "
    "submission. If you do not specify METHOD=\"POST\" (or fail to enclose POST in quotes) then the browser will "
    "overwrite the URL parameters you have specified (such as Action) with the contents of the FORM.<P>";

}  // namespace

CRequestDispatcher::CRequestDispatcher() = default;
CRequestDispatcher::~CRequestDispatcher() = default;

// The order matters: the root key is opened first because the registry settings are built on it,
// and the server settings are built on those. Members are destroyed in reverse declaration order,
// so the key outlives the settings that use it. The rest of the class reads only the raw pointers,
// which InitWith can point at outside objects instead.
void CRequestDispatcher::Init() {
    m_rootKey = OpenTessaroRootKey();
    m_ownedRegistrySettings = std::make_unique<CRegistrySettings>(m_rootKey.get());
    m_ownedServerSettings = std::make_unique<CServerSettings>(m_ownedRegistrySettings.get());
    m_serverSettings = m_ownedServerSettings.get();
    // A non-zero Logging\UseNTEventLog setting asks CreateWebLog for the event-log kind of log.
    m_ownedWebLog = CreateWebLog(m_serverSettings->GetNumber("Logging", "UseNTEventLog", 0) != 0);
    m_webLog = m_ownedWebLog.get();
}

// Nothing is owned here: the caller keeps both objects alive while requests are dispatched. Either
// may be null, which HandleRequest and ReportError check before use.
void CRequestDispatcher::InitWith(CServerSettings* settings, CWebLog* webLog) {
    m_serverSettings = settings;
    m_webLog = webLog;
}

// Keys are upper-cased, so "Edit" and "EDIT" name one action, and a second registration replaces
// the first factory. The default name is kept as given and upper-cased only when it is looked up;
// a later isDefault call replaces an earlier one.
void CRequestDispatcher::RegisterAction(const std::string& name, PageFactory factory, bool isDefault) {
    m_actions[UpperCopy(name)] = std::move(factory);
    if (isDefault) m_defaultAction = name;
}

void CRequestDispatcher::ClearActions() {
    m_actions.clear();
    m_defaultAction.clear();
}

// Case-insensitive, because RegisterAction stores upper-cased keys.
bool CRequestDispatcher::HasAction(const std::string& name) const {
    return m_actions.count(UpperCopy(name)) != 0;
}

void CRequestDispatcher::HandleRequest(CRequestReader* reader, CReplyWriter* writer) {
    // Read before the page runs, so whether the footers appear depends on the URL and not on
    // anything the page does.
    const bool debugMode = reader && reader->GetUrlParameter("MODE") == "DEBUG";
    const bool benchmark = m_serverSettings && m_serverSettings->GetNumber("Debug", "WriteBenchmarkingInfo", 0) != 0;
    // Taken before the lookup, so the benchmark footer covers the lookup, the page run and its
    // finish.
    const auto start = std::chrono::steady_clock::now();

    if (writer) {
        writer->SetDeckGenerator(&m_decks);
        // A header the reply cannot carry is refused like any failed request: logged, and
        // answered with the error page.
        writer->SetErrorPageWriter([this, reader, writer](const std::string& title, const CWebMessage& detail) {
            const CWebException error(CWebMessage::FromHtml(title), detail);
            ReportError(reader, writer, error.GetTypeName(), error.GetErrorMessage(), std::string());
        });
    }
    std::unique_ptr<CDispatchedPage> page;
    bool failed = false;
    // Errors from Finish are swallowed: finishing is cleanup and must not replace the outcome
    // already chosen.
    auto finishPage = [&page] {
        if (!page) return;
        try {
            page->Finish();
        } catch (...) {
        }
    };
    // On failure the page is finished before the error page is written, and failed keeps
    // finishPage from running a second time below.
    auto report = [&](const ExceptionReport& error) {
        failed = true;
        finishPage();
        ReportError(reader, writer, error.title, error.detail, error.pageText, error.httpStatus, error.logDetail);
    };
    try {
        // Without a reader there are no URL parameters, so only a registered default action lets
        // such a request go on.
        if ((!reader || !reader->HasUrlParameter("action")) && m_defaultAction.empty()) {
            if (writer) writer->BeginOutput();
            throw new CWebException("Action parameter not found in the URL.", kNoActionDetail, "");
        }
        // An action that is absent, empty or names no registered page runs the default page:
        // "action" is a name templates use for their own parameters too (page.tsm?action=edit).
        const std::string given = reader ? UpperCopy(reader->GetUrlParameter("action")) : std::string();
        // Example: with actions EDIT and LIST and default LIST, "?action=edit" runs EDIT, while
        // "?action=" or "?action=foo" both run LIST.
        auto it = given.empty() ? m_actions.end() : m_actions.find(given);
        if (it == m_actions.end()) it = m_actions.find(UpperCopy(m_defaultAction));
        if (it == m_actions.end()) {
            // Only without a default page: the error names the action the URL gave.
            if (writer) writer->BeginOutput();
            throw new CWebException("Invalid action specified.",
                                    CWebMessage("The action '") + given + "' is not recognized by this script.", "");
        }
        page = it->second();
        // A factory that returns null is reported as a memory exception.
        if (!page) throw new CMemoryException();
        // Exceptions thrown as pointers (throw new) also land in catch (...);
        // DescribeCurrentException turns whichever one is current into the title, detail, page
        // text and status that report passes on.
        page->Run(m_webLog, m_serverSettings, reader, writer);
    } catch (...) {
        report(DescribeCurrentException());
    }
    if (!failed) finishPage();
    // Read before the page is destroyed, because the footers are written only for a page that ran,
    // after it is gone.
    const bool ran = page && page->HasRun();
    page.reset();

    // Footers run inside their own guard: a registry failure must not cost the reply.
    try {
        // Any failure in here is dropped, so writer->Finish below still runs.
        if (ran && m_serverSettings && reader && writer) {
            if ((debugMode || benchmark) && IsDebugClient(reader, m_serverSettings))
                WriteBenchmarkingInfo(start, writer);
            if ((m_serverSettings->GetNumber("Debug", "WriteDebugInfo", 0) != 0 || debugMode) &&
                IsDebugClient(reader, m_serverSettings))
                WriteDebugInfo(reader, writer);
        }
    } catch (CException* e) {
        e->Delete();
    } catch (...) {
    }
    if (writer) {
        try {
            writer->Finish();
        } catch (CException* e) {
            e->Delete();
        } catch (...) {
        }
    }
}

// A registry error while reading the list is deleted and leaves the list empty, which
// IsListedDebugClient then gets exactly as it would get an unset list.
bool IsDebugClient(CRequestReader* reader, CServerSettings* settings) {
    if (!reader || !settings) return false;
    std::vector<std::string> list;
    try {
        if (CRegistrySettings* rs = settings->GetRegistrySettings()) rs->Enumerate(kDebugClientListKey, list);
    } catch (CException* e) {
        e->Delete();
        list.clear();
    }
    // The client is judged by CGI variables that the lambda fetches from the reader on demand.
    return IsListedDebugClient(list, [reader](const char* name) { return reader->GetCgiVariable(name); });
}

void CRequestDispatcher::WriteBenchmarkingInfo(std::chrono::steady_clock::time_point start,
                                               CReplyWriter* writer) const {
    CReplyChannel* out = writer ? writer->GetCurrentChannel() : nullptr;
    if (!out) return;
    // duration_cast truncates: a request that took 1.2345 seconds is shown as "1234 milliseconds".
    long ms = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    out->WriteText("\n<P><HR><B>Execution Time</B>");
    out->WriteText("<P><PRE>");
    out->WriteText(std::to_string(ms) + " milliseconds");
    out->WriteText("</PRE>");
}

// After this heading, DumpRequest writes to the writer's current channel; a null reader or channel
// writes nothing at all.
void CRequestDispatcher::WriteDebugInfo(CRequestReader* reader, CReplyWriter* writer) const {
    CReplyChannel* out = writer ? writer->GetCurrentChannel() : nullptr;
    if (!out || !reader) return;
    out->WriteText("\n<P><HR><B>Parameters</B>");
    reader->DumpRequest(*writer);
}

void CRequestDispatcher::ReportError(CRequestReader* reader, CReplyWriter* writer, const std::string& title,
                                     const std::string& detail, const std::string& pageText, int httpStatus,
                                     const std::string& logDetail) {
    // Example: a detail of "" or "Failed." (7 characters) is shown as kUnknownCauseText, while
    // "Disk full!" (10 characters) is shown as it is.
    std::string shown = detail.size() < 10 ? std::string(kUnknownCauseText) : detail;
    if (m_webLog) {
        std::string addr = reader ? reader->GetCgiVariable("REMOTE_ADDR") : std::string();
        std::string agent = reader ? reader->GetCgiVariable("HTTP_USER_AGENT") : std::string();
        try {
            // A failing log must not stop the error page, so any exception from Write is dropped.
            // logDetail is appended to the logged detail only and never shown.
            m_webLog->Write(WEBLOG_ERROR, addr, agent, logDetail.empty() ? detail : detail + " " + logDetail, title);
        } catch (...) {
        }
    }
    // Without settings no page is written, only the log line above.
    if (!writer || !m_serverSettings) return;
    std::string admin = m_serverSettings->GetString("Logging", "AdminEMail", "");
    // Set before either kind of page begins, so the status goes with whichever page follows.
    writer->SetStatus(httpStatus);
    // What the page wrote before the error goes: the error page is a whole page of its own,
    // not a second <HTML> after the first one's end.
    if (!pageText.empty()) {
        // The application's own error page (TSERROR) keeps the type its template declared.
        writer->CreateOutputBuffer();
        // pageText is written as it is, with no engine HTML around it.
        writer->BeginOutput();
        if (CReplyChannel* out = writer->GetCurrentChannel()) out->WriteText(pageText);
        return;
    }
    writer->BeginEnginePage();
    CReplyChannel* out = writer->GetCurrentChannel();
    if (!out) return;
    out->WriteText("<HTML><HEAD><TITLE>Error Occurred While Processing Request</TITLE></HEAD>");
    out->WriteText("<BODY><HR><H3>Error Occurred While Processing Request</H3><P> ");
    out->WriteText("<TABLE BORDER><TR><TD><H4>Error Diagnostic Information</H4><P>");
    out->WriteText(shown + "</TD></TR></TABLE><P>");
    // The address is HTML-escaped because it lands inside an attribute; without a
    // Logging\AdminEMail setting the mailto sentence is left out.
    if (!admin.empty()) {
        out->WriteText("Please inform the <a href=\"mailto:" + HtmlEscape(admin));
        out->WriteText("\">site administrator</a> that this error has occurred (be sure to ");
        out->WriteText("include the contents of this page in your message to the administrator).<P>");
    }
    out->WriteText("<HR>\n</BODY></HTML>");
}
