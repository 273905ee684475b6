#include "engine/templates/interpreter/page_section_host.h"

#include <algorithm>
#include <unordered_map>

#include "engine/expressions/expression_driver.h"
#include "engine/expressions/expression_exception.h"
#include "support/quoted_excerpt.h"
#include "support/server_settings.h"
#include "engine/templates/interpreter/page_evaluation.h"
#include "engine/templates/scopes/page_scopes.h"
#include "engine/templates/tags/page_tags.h"
#include "engine/templates/interpreter/template_page.h"
#include "engine/templates/core/loop_stack.h"
#include "engine/templates/core/section_mail.h"
#include "engine/templates/interpreter/template_parser.h"
#include "engine/templates/interpreter/template_parser_pool.h"

std::string CPageSectionHost::EvaluateExpression(const std::string& expression, int row) {
    return EvaluateOnPage(m_page, expression, row, 0, kEvaluateExpression);
}

CTracedText CPageSectionHost::EvaluateTracedExpression(const std::string& expression, int row) {
    return EvaluateTracedOnPage(m_page, expression, row);
}

std::string CPageSectionHost::EvaluateField(const std::string& text, int row) {
    return EvaluateOnPage(m_page, text, row, 0, kEvaluateTemplateText);
}

bool CPageSectionHost::EvaluateCondition(const std::string& condition, int row) {
    return EvaluateConditionOnPage(m_page, condition, row);
}

void CPageSectionHost::SetVariableFromExpression(const std::string& name, const std::string& expression, int row) {
    m_page.GetScopes().AssignVariable(name, EvaluateExpression(expression, row));
}

namespace {

// How much of its line the error page quotes on either side of the "#" it blames.
constexpr std::size_t kPoundExcerptReach = 40;

// What the error page adds to the evaluator's words on a text that does not split.
constexpr const char* kDoubledPoundHint =
    "<BR>Here a \"#\" begins an expression that the next \"#\" ends: write \"##\" for a \"#\" that stands "
    "for itself (a colour in a style sheet, say: color: ##333 shows color: #333).";

// Where a text that does not split went wrong: the "#" the author most likely meant as text
// (PoundToBlame), by the line feeds in front of it (the error page names the line that "#"
// stands on, not the text's first) and a short excerpt of its line (a TSOUTPUT around a whole
// page is not quoted whole as "the expression").
struct BlamedPound {
    long lineFeeds = 0;
    std::string excerpt;
};

BlamedPound BlamePound(const std::string& text) {
    const std::size_t at = PoundToBlame(text.c_str());
    if (at == std::string::npos) return {0, QuotedExcerptAround(text, 0, kPoundExcerptReach)};
    return {static_cast<long>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n')),
            QuotedExcerptAround(text, at, kPoundExcerptReach)};
}

// The runs of the texts this thread split: a text's runs depend on nothing but the text.
struct KeptRuns {
    std::unordered_map<std::string, std::shared_ptr<const TextRuns>> byText;
    std::size_t bytes = 0;
};
thread_local KeptRuns t_keptRuns;

}  // namespace

std::shared_ptr<const TextRuns> CPageSectionHost::SplitText(const std::string& text) {
    KeptRuns& kept = t_keptRuns;
    if (auto found = kept.byText.find(text); found != kept.byText.end()) return found->second;
    auto runs = std::make_shared<TextRuns>();
    ExpressionSegmentList* segments = nullptr;
    try {
        segments = SplitPoundExpressions(text.c_str());
    } catch (CExpressionException* e) {
        const std::string reason = e->GetText() + kDoubledPoundHint;
        delete e;
        const BlamedPound blamed = BlamePound(text);
        const long textLine = m_page.SetRunningLine(0);
        m_page.SetRunningLine(textLine > 0 ? textLine + blamed.lineFeeds : 0);
        ReportExpressionError(m_page.GetScopes(), blamed.excerpt, reason);
    }
    for (const ExpressionSegment& segment : *segments) runs->push_back({segment.kind != 0, segment.text});
    FreeExpressionSegments(segments);
    // Only what split: a text in error is reported wherever it stands.
    if (text.size() <= kKeptTextBytes) {
        if (kept.bytes + text.size() > kKeptBytes) {
            kept.byText.clear();
            kept.bytes = 0;
        }
        kept.bytes += text.size();
        kept.byText.emplace(text, runs);
    }
    return runs;
}

SectionResolution CPageSectionHost::ResolveParameter(const std::string& name, int row) {
    CParameterResolution r = m_page.GetScopes().ResolveParameter(name, row);
    SectionResolution out;
    out.value = std::move(r.value);
    out.fixed = r.fixedValue != 0;
    out.currentColumn = r.currentColumn != 0;
    out.query = r.query;
    out.column = r.column;
    return out;
}

CTSXQueryImp* CPageSectionHost::FindQuery(const std::string& name) {
    return m_tags.FindQuery(name);
}

void CPageSectionHost::CheckRequestTime() {
    m_page.CheckRequestTimeout();
}

bool CPageSectionHost::LoopQueryRow(int& row) {
    return m_tags.Loops().FindCurrentQueryRow(row);
}

std::string CPageSectionHost::SetRunningSectionQuery(const std::string& name) {
    return m_tags.SetSectionQuery(name);
}

std::string CPageSectionHost::DefaultMailServer() {
    CServerSettings* settings = m_page.GetSettings();
    return settings != nullptr ? settings->GetString("Mail", "MailServer", "") : std::string();
}

void CPageSectionHost::SpoolMail(const SectionMailMessage& message) {
    SpoolSectionMail(m_page.Services().mail.get(), message);
}

void CPageSectionHost::MailPosted() {
    NotifySectionMailPosted(m_page.Services().mail.get());
}

const CRuntimeFileGate& CPageSectionHost::PrivateFiles() {
    return m_page.Files();
}

long CPageSectionHost::CurrentLine() {
    CTemplateParser* parser = CurrentTemplateParser(m_page);
    return parser != nullptr ? parser->ErrorLine(false) : 0;
}

long CPageSectionHost::SetRunningLine(long line) {
    return m_page.SetRunningLine(line);
}

std::string CPageSectionHost::PositionReport() {
    return m_page.WriteErrorReport();
}
