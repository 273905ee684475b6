#include "engine/templates/pages/wdb_base_page.h"

#include "database/access/request_data_sources.h"
#include "engine/server/field_rules.h"
#include "engine/server/reply_writer.h"
#include "engine/server/request_budget.h"
#include "engine/server/request_dispatcher.h"
#include "engine/server/request_limiter.h"
#include "engine/server/request_reader.h"
#include "engine/templates/scopes/cookie_scope.h"
#include "support/runtime_file_gate.h"
#include "support/number_parse.h"
#include "support/server_settings.h"
#include "support/web_exception.h"

CWDBBasePage::CWDBBasePage(const TemplateServices& services) : m_services(services) {}

CWDBBasePage::~CWDBBasePage() = default;

const CRuntimeFileGate& CWDBBasePage::Files() const {
    if (m_services.files != nullptr) return *m_services.files;
    // A page without an engine behind it (the tests') judges by a gate of its own.
    if (!m_ownFiles) m_ownFiles = std::make_unique<CRuntimeFileGate>();
    return *m_ownFiles;
}

void CWDBBasePage::Setup() {
    m_closeConnections = false;
    if (m_services.connections != nullptr)
        m_dataSources = std::make_unique<CRequestDataSources>(
            GetSettings() != nullptr ? GetSettings()->GetRegistrySettings() : nullptr, m_services.connections.get());
    if (m_dataSources) m_dataSources->SetLogOnRunner([this](const std::function<void(long)>& logOn) { RunLogOn(logOn); });
    m_rules = CFieldRuleSet::CreateStandard();
    m_cookieScope = std::make_unique<CCookieScope>(GetReader());
}

void CWDBBasePage::Finish() {
    if (m_dataSources) {
        // A page stopped in the middle of its work may have left a call's link ended.
        const CRequestBudget* budget = Budget();
        const bool stopped = budget != nullptr && budget->StoppedBy() != RequestStop::None;
        m_dataSources->ReleaseConnections(m_closeConnections || stopped);
        m_dataSources.reset();
    }
    m_rules.reset();
    m_cookieScope.reset();
}

void CWDBBasePage::RunLogOn(const std::function<void(long)>& logOn) {
    CRequestBudget* budget = Budget();
    if (budget == nullptr) {
        logOn(0);
        return;
    }
    budget->Check();
    try {
        // While the server is awaited, the request's stop ends the wait.
        CRequestBudget::CancelScope cancel(*budget, nullptr);
        logOn(budget->SecondsLeft());
    } catch (CWebException* error) {
        // A log-on that failed as the time ran out failed for want of it.
        CWebException* stop = nullptr;
        try {
            budget->Check();
        } catch (CWebException* stopped) {
            stop = stopped;
        }
        if (stop == nullptr) throw;
        error->Delete();
        throw stop;
    }
}

bool CWDBBasePage::ValidateForm() {
    std::string list, page;
    if (BuildErrorPage("", list, "", page)) return true;
    GetWriter()->BeginEnginePage();
    GetWriter()->GetCurrentChannel()->WriteText(page);
    return false;
}

bool CWDBBasePage::BuildErrorPage(const std::string& textAfterIntro, std::string& listText,
                                  const std::string& textAfterBack, std::string& page) {
    if (!m_rules) return true;
    return m_rules->WriteErrorPage(GetReader()->GetFormFields(), textAfterIntro, listText, textAfterBack, page);
}

CFieldRule* CWDBBasePage::FindValidationRule(const std::string& name) const {
    return m_rules ? m_rules->FindRule(name) : nullptr;
}

bool CWDBBasePage::IsDebugClient() const {
    return ::IsDebugClient(GetReader(), GetSettings());
}

CRequestBudget* CWDBBasePage::Budget() const {
    return GetWriter() != nullptr ? &GetWriter()->Budget() : nullptr;
}

void CWDBBasePage::StartRequestClock() {
    CRequestBudget* budget = Budget();
    if (budget == nullptr) return;
    CServerSettings* settings = GetSettings();
    long limit = 0;
    if (settings == nullptr || settings->GetNumber("Server", "LimitTime", 1) != 0) {
        const long serverLimit = RequestLimiter::UsableMaxSeconds(
            settings == nullptr ? RequestLimiter::kDefaultMaxSeconds
                                : settings->GetNumber("Server", "MaxSeconds", RequestLimiter::kDefaultMaxSeconds));
        limit = serverLimit;
        std::string requested = GetReader()->GetUrlParameter("REQUESTTIMEOUT");
        // Zero, negative or non-numeric values fall back to the server's limit. Anyone may ask
        // for less time; only a debug client for more, or one request could hold a worker past
        // the limit that keeps the others served.
        const long asked = requested.empty() ? 0 : AsciiToLong(requested);
        if (asked > 0 && (serverLimit <= 0 || asked <= serverLimit || IsDebugClient())) limit = asked;
    }
    budget->StartClock(limit);
}

bool CWDBBasePage::IsSQLDebugOn() const {
    return m_dataSources && m_dataSources->WriteSQLInfo() != 0 && IsDebugClient();
}
