// TSREPORT: attributes fill the report request, the body (run once, without a row) is the
// selection criteria, and the end tag runs the report into the page.
#include <memory>

#include "engine/grammar/template_symbols.h"
#include "engine/templates/core/output_section.h"
#include "engine/templates/interpreter/page_section_host.h"
#include "engine/templates/tags/page_tags.h"
#include "engine/templates/interpreter/template_page.h"
#include "engine/templates/tags/report/report_engine.h"
#include "engine/templates/tags/tag_family.h"

namespace p = tessaro::grammar::template_grammar::production;

namespace {

// Holds the tag from the start production to the end production; null before the start and after
// the end takes it.
struct ReportState : TagFamilyState {
    std::unique_ptr<CReportTag> tag;
};

CReportTag* Tag(TagContext& c) {
    return c.Own<ReportState>().tag.get();
}

// A template adapter that turns a capture-free lambda into the plain function pointer
// TagAction::run needs. It skips the lambda when no tag exists.
template <void (*Apply)(CReportTag&, TagContext&)>
void WithTag(TagContext& c) {
    if (CReportTag* tag = Tag(c)) Apply(*tag, c);
}

// The attribute's value with the origin of each character: its own text, and what each
// #...# part gives, as a report body's text is evaluated.
CTracedText TracedAttributeValue(TagContext& c) {
    // Splits the raw attribute into literal runs and #...# expression runs. Expressions are
    // evaluated with row -1 and keep their value origin, so FormulaOf quotes only what they gave.
    CPageSectionHost host(c.page, c.tags);
    CTracedText value;
    const std::shared_ptr<const TextRuns> runs = host.SplitText(c.page.rawAttributeValue());
    for (const auto& [expression, text] : *runs) {
        if (expression)
            value.Append(host.EvaluateTracedExpression(text, -1));
        else
            value.AppendLiteral(text);
    }
    return value;
}

constexpr TagAction kActions[] = {
    {p::reportStart_ReportTag,
     [](TagContext& c) {
         const TemplateServices& services = c.page.Services();
         // Each start builds a new tag, replacing any earlier one. OpenReport starts the section
         // that collects the body as selection text.
         c.Own<ReportState>().tag = std::make_unique<CReportTag>(
             c.page.GetSettings(), c.page.GetReader(), c.page.Files(), services.reportServer, services.reportSettings);
         c.tags.Sections().OpenReport();
     }},
    {p::reportAttribute_ReportReport_attributeValue,
     WithTag<[](CReportTag& t, TagContext& c) { t.SetReportPath(c.page.attributeValue()); }>},
    {p::reportAttribute_ReportTitle_attributeValue,
     WithTag<[](CReportTag& t, TagContext& c) { t.m_title = c.page.attributeValue(); }>},
    {p::reportAttribute_ReportTimeout_attributeValue,
     WithTag<[](CReportTag& t, TagContext& c) { t.SetTimeout(c.page.attributeValue()); }>},
    {p::reportAttribute_ReportHtmlType_attributeValue,
     WithTag<[](CReportTag& t, TagContext& c) { t.m_htmlType = c.page.attributeValue(); }>},
    {p::reportAttribute_ReportParameter_attributeValue, WithTag<[](CReportTag& t, TagContext& c) {
         // Lexeme 0 is the parameter's name text, such as "Region=", which AddFormula reduces to
         // the key "Region".
         std::string lexeme = c.parse.LexemeAt(0);
         t.AddFormula(lexeme, TracedAttributeValue(c));
     }>},
    {p::reportAttribute_ReportOrderBy_attributeValue,
     WithTag<[](CReportTag& t, TagContext& c) { t.m_orderBy = c.page.attributeValue(); }>},
    {p::reportAttribute_ReportDataSource_attributeValue,
     WithTag<[](CReportTag& t, TagContext& c) { t.m_dataSource = c.page.attributeValue(); }>},
    {p::reportAttribute_ReportUserName_attributeValue,
     WithTag<[](CReportTag& t, TagContext& c) { t.m_userName = c.page.attributeValue(); }>},
    {p::reportAttribute_ReportPassword_attributeValue,
     WithTag<[](CReportTag& t, TagContext& c) { t.m_password = c.page.attributeValue(); }>},
    {p::item_reportStart_reportAttributesOpt_sectionBodyOpt_SectionEnd,
     [](TagContext& c) {
         // The tag is moved out first, so the state is empty even if Run throws. The section is
         // closed before the null check, so it is closed even without a tag.
         std::unique_ptr<CReportTag> tag = std::move(c.Own<ReportState>().tag);
         CTracedText body;
         c.tags.Sections().CloseTopLevel(&body);
         if (!tag) return;
         tag->SetSelection(body);
         // When Run throws, nothing is written to the page.
         tag->Run();
         c.page.WriteText(tag->PageText());
     }},
};

}  // namespace

const TagFamily kReportTags{"TSREPORT", kActions, [] { return std::unique_ptr<TagFamilyState>(new ReportState); }};
