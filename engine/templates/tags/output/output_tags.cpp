// TSOUTPUT, and the section body it shares with TSMAIL: the body is collected
// as the template is read and runs once the outermost section closes.
#include "engine/templates/core/output_section.h"
#include "engine/templates/tags/page_tags.h"
#include "engine/templates/interpreter/template_page.h"
#include "engine/templates/tags/tag_family.h"
#include "engine/grammar/template_symbols.h"

namespace p = tessaro::grammar::template_grammar::production;

namespace {

COutputSectionStack& Sections(TagContext& c) {
    return c.tags.Sections();
}
// Returns null when no section is open; every body action below tests for it, so body items read
// outside any open section are not recorded.
COutputSection* Current(TagContext& c) {
    return c.tags.Sections().Current();
}

// Opening a TSOUTPUT pushes a section, and the closing production decides what happens to it. A
// top-level section's close returns text that goes straight to the page. A nested section (an item
// of an enclosing body) closes back into its parent. MaxRows and StartRow are also given the
// current error report, for the messages their values may need.
constexpr TagAction kActions[] = {
    {p::sectionStart_OutputTag, [](TagContext& c) { Sections(c).OpenOutput(Sections(c).ReportBodyOpen()); }},
    {p::item_section, [](TagContext& c) { c.page.WriteText(Sections(c).CloseTopLevel()); }},
    {p::sectionItem_section, [](TagContext& c) { Sections(c).CloseNested(Sections(c).ReportBodyOpen()); }},
    {p::sectionAttribute_OutputQuery_attributeValue,
     [](TagContext& c) { Sections(c).OnQuery(c.page.attributeValue()); }},
    {p::sectionAttribute_OutputGroup_attributeValue,
     [](TagContext& c) { Sections(c).OnGroup(c.page.attributeValue()); }},
    {p::sectionAttribute_OutputMaxRows_attributeValue,
     [](TagContext& c) { Sections(c).OnMaxRows(c.page.attributeValue(), c.page.WriteErrorReport()); }},
    {p::sectionAttribute_OutputStartRow_attributeValue,
     [](TagContext& c) { Sections(c).OnStartRow(c.page.attributeValue(), c.page.WriteErrorReport()); }},
    {p::sectionItem_BodyText,
     [](TagContext& c) {
         // The text is added by view from the current lexeme, not copied here first.
         if (COutputSection* s = Current(c)) s->AddText(c.parse.LexemeView(0));
     }},
    {p::sectionItem_setTag,
     [](TagContext& c) {
         if (COutputSection* s = Current(c)) s->AddSet(c.tags.PendingSet().name, c.tags.PendingSet().value);
         // TSSET's value is read into the same shared buffer as TSIF conditions. Clearing it here,
         // whether or not a section took the tag, keeps the next TSIF or TSELSEIF from starting on
         // leftover text.
         c.tags.ConditionText().clear();
     }},
    {p::sectionItem_ifTag,
     [](TagContext& c) {
         // The condition is recorded for the section to judge when its body runs, not now.
         if (COutputSection* s = Current(c)) s->AddIf(c.tags.ConditionText());
         c.tags.ConditionText().clear();
     }},
    {p::sectionItem_elseIfTag,
     [](TagContext& c) {
         if (COutputSection* s = Current(c)) s->AddElseIf(c.tags.ConditionText());
         c.tags.ConditionText().clear();
     }},
    {p::sectionItem_ElseTag,
     [](TagContext& c) {
         // TSELSE and /TSIF carry no text, so only their place in the body is recorded and the
         // condition buffer is left alone.
         if (COutputSection* s = Current(c)) s->AddElse();
     }},
    {p::sectionItem_EndIfTag,
     [](TagContext& c) {
         if (COutputSection* s = Current(c)) s->AddEndIf();
     }},
    {p::sectionItem_BodyOtherTag_BodyTagRest, [](TagContext& c) { ThrowInvalidSectionTag(c.parse.LexemeAt(0)); }},
};

}  // namespace

// The family keeps no per-page state and has no interceptor; everything it needs lives in the
// page's section stack.
const TagFamily kOutputTags{"TSOUTPUT", kActions};
