/*
 * Implements the template page's request life and wires its parts together. The constructor gives
 * the variable scopes callbacks into the tag families, so named queries, the current query's name
 * and the loop row all come from the tags. Setup must run before any TSIF is judged, because it
 * builds the if stack on a PageConditions host that evaluates on this page. Finish rolls back an
 * open transaction before the base page finishes, then writes the query debug block and releases
 * the if stack, scope clients and parsers. Attribute text is gathered piece by piece, set aside by
 * FinishAttribute and taken once by attributeValue or rawAttributeValue.
 */
#include "engine/templates/interpreter/template_page.h"

#include <ctime>

#include "engine/expressions/function_result_limit.h"
#include "engine/server/reply_writer.h"
#include "engine/server/request_reader.h"
#include "engine/templates/scopes/cookie_scope.h"
#include "engine/templates/interpreter/page_evaluation.h"
#include "engine/templates/scopes/page_scopes.h"
#include "engine/templates/core/if_block_stack.h"
#include "engine/templates/core/loop_stack.h"
#include "engine/templates/core/transaction_window.h"
#include "engine/templates/tags/page_tags.h"
#include "engine/templates/interpreter/template_parser.h"
#include "engine/templates/interpreter/template_parser_pool.h"
#include "platform/clock.h"
#include "platform/path_util.h"
#include "support/server_settings.h"
#include "support/text_helpers.h"
#include "support/web_exception.h"

// Two-digit month, day and year, then 24-hour time, in local time.
std::string ErrorPageDateTime() {
    return tessaro::platform::FormatLocalTimeNow("%m/%d/%y %H:%M:%S");
}

CQueryPage::CQueryPage(const TemplateServices& services)
    : CWDBBasePage(services),
      m_parsers(std::make_unique<CPageParsers>()),
      m_scopes(std::make_unique<CPageScopes>(*this)),
      m_tags(std::make_unique<CPageTags>(*this)) {
    m_scopes->SetNamedQueries(&m_tags->Queries());
    m_scopes->SetCurrentQueryNameSource([this] { return m_tags->CurrentQueryName(); });
    m_scopes->SetLoopRowSource([this] {
        // The tags' row is turned into a zero-based index: row 3 gives 2, and -1 means no loop
        // runs over a query.
        int row = 0;
        return m_tags->Loops().FindCurrentQueryRow(row) ? row - 1 : -1;
    });
    // Before any name is looked up in the scopes, the tags finish the query of that name.
    m_scopes->SetBeforeLookup([this](const std::string& name) { m_tags->FinishQueryNamedBy(name); });
}

bool CQueryPage::IsSkippingLoop() const {
    return m_tags->IsSkippingLoop();
}

bool CQueryPage::IsInsideQuery() const {
    return m_tags->IsQueryPending();
}

// The page's TSIF blocks evaluate on the page, and name the parse's place where a TSIF opens.
class CQueryPage::PageConditions final : public CIfBlockStack::Host {
public:
    explicit PageConditions(CQueryPage& page) : m_page(page) {}
    bool EvaluateCondition(const std::string& condition) override {
        return EvaluateConditionOnPage(m_page, condition, -1);
    }
    Place Where() override {
        CTemplateParser* parser = m_page.currentTemplateParser();
        // Outside any parse the place is empty.
        if (parser == nullptr) return {};
        const long line = parser->Line();
        return {line, &parser->File()};
    }

private:
    CQueryPage& m_page;
};

CQueryPage::~CQueryPage() = default;

void CQueryPage::Setup() {
    CWDBBasePage::Setup();
    // Both result-size limits come from the settings on each Setup.
    m_scopes->SetMaxFunctionResultBytes(ReadMaxFunctionResultBytes(GetSettings()));
    if (GetWriter() != nullptr) GetWriter()->Budget().ReadResultByteLimit(GetSettings());
    // Without settings, or when WriteQueryInfo is 0 or the client is no debug client, no query
    // debug block is written.
    m_queryDebug =
        GetSettings() != nullptr && GetSettings()->GetNumber("Debug", "WriteQueryInfo", 0) != 0 && IsDebugClient();
    // The conditions host is made once per page, but the if stack is rebuilt on each Setup, so no
    // TSIF state carries over.
    if (!m_conditions) m_conditions = std::make_unique<PageConditions>(*this);
    m_ifStack = std::make_unique<CIfBlockStack>(*m_conditions);
    StartRequestClock();
}

bool CQueryPage::HoldsTransactionOpen() const {
    return m_tags != nullptr && m_tags->Transaction().IsOpen();
}

void CQueryPage::CheckRequestTimeout() {
    // Also where a page nobody waits for any more, or one the engine's shutdown stopped, ends.
    if (CRequestBudget* budget = Budget()) budget->Check();
}

void CQueryPage::EndRequest(bool error) {
    // An error closes the connection, and Set-Cookie headers are only sent when the request ended
    // without one.
    if (error) SetCloseConnections(true);
    destroyTemplateParsers();
    if (!error && GetCookieScope() != nullptr) {
        std::string headers = GetCookieScope()->BuildSetCookieHeaders();
        if (!headers.empty()) GetWriter()->AddHeader(headers);
    }
}

void CQueryPage::WriteQueryDebug() {
    // The lines are cleared once written, so a second call writes nothing.
    if (m_queryDebugLines.empty() || !HasRun() || !IsDebugClient()) return;
    GetWriter()->BeginOutput();
    CReplyChannel* channel = GetWriter()->GetCurrentChannel();
    channel->WriteText("\n<P><HR><B>Queries</B><P><PRE>");
    for (const std::string& line : m_queryDebugLines) channel->WriteText(line);
    channel->WriteText("</PRE>");
    m_queryDebugLines.clear();
}

void CQueryPage::Finish() {
    // Connections go back to the pool only after a commit or a rollback.
    RollbackOpenTransaction();
    CWDBBasePage::Finish();
    // A redirect or a file reply has no page for the debug block.
    if (HasRun() && !m_tags->ReplacedReply()) WriteQueryDebug();
    m_ifStack.reset();
    m_scopes->ReleaseClients();
    destroyTemplateParsers();
}

std::string CQueryPage::templateFileName() const {
    // Empty when no template file is being processed.
    return m_templateChain.empty() ? std::string() : m_templateChain.back();
}

CTemplateParser* CQueryPage::currentTemplateParser() const {
    return m_parsers->Current();
}

CTemplateParser* CurrentTemplateParser(const CQueryPage& page) {
    return page.currentTemplateParser();
}

void CQueryPage::destroyTemplateParsers() {
    m_parsers->Clear();
}

void CQueryPage::WriteText(std::string_view text) {
    if (!text.empty()) GetWriter()->GetCurrentChannel()->Write(text.data(), text.size());
}

void CQueryPage::FinishAttribute() {
    // The finished attribute replaces any unread text, and the accumulator is left empty for the
    // next attribute.
    m_attributeText.clear();
    m_attributeText.swap(m_attributeAccumulator);
}

std::string CQueryPage::attributeValue() {
    std::string text;
    text.swap(m_attributeText);
    // Only text holding '#' goes through the evaluator. Either way the stored text is taken, so a
    // second call returns empty.
    if (text.find('#') != std::string::npos) return EvaluateOnPage(*this, text, -1, 0, kEvaluateTemplateText);
    return text;
}

std::string CQueryPage::rawAttributeValue() {
    std::string text;
    text.swap(m_attributeText);
    return text;
}

void CQueryPage::SetVariable(const std::string& name, const std::string& value) {
    m_scopes->AssignVariable(name, value);
}

CExpressionEvaluationDriver& CQueryPage::Expressions() const {
    // Thrown as a pointer, the form the parser's handlers catch.
    if (Services().expressions == nullptr)
        throw new CWebException("Expression evaluator not loaded",
                                "The expression evaluator could not be loaded by the Tessaro engine.");
    return *Services().expressions;
}
