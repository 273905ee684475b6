// TSMAIL: a section whose rows become mail messages; the body is TSOUTPUT's.
#include "support/number_parse.h"
#include "engine/templates/core/output_section.h"
#include "engine/templates/tags/page_tags.h"
#include "engine/templates/interpreter/template_page.h"
#include "engine/templates/tags/tag_family.h"
#include "engine/grammar/template_symbols.h"

namespace p = tessaro::grammar::template_grammar::production;

namespace {

// The section stack lives in the page's tags and is shared with TSOUTPUT, whose body this section
// uses.
COutputSectionStack& Sections(TagContext& c) {
    return c.tags.Sections();
}
// May return null, so each setter below checks it and quietly ignores the attribute when there is
// no current section.
COutputSection* Current(TagContext& c) {
    return c.tags.Sections().Current();
}
// Narrows AsciiToLong's long result to int for the port and timeout setters.
int AsInt(const std::string& text) {
    return static_cast<int>(AsciiToLong(text));
}

constexpr TagAction kActions[] = {
    {p::sectionStart_MailTag, [](TagContext& c) { Sections(c).OpenMail(); }},
    {p::sectionAttribute_OutputServer_attributeValue,
     [](TagContext& c) {
         // SERVER is stored only on the current section; with none, the value is dropped.
         if (COutputSection* s = Current(c)) s->SetServer(c.page.attributeValue());
     }},
    {p::sectionAttribute_OutputPort_attributeValue,
     [](TagContext& c) {
         if (COutputSection* s = Current(c)) s->SetPort(AsInt(c.page.attributeValue()));
     }},
    {p::sectionAttribute_OutputTimeout_attributeValue,
     [](TagContext& c) {
         if (COutputSection* s = Current(c)) s->SetTimeout(AsInt(c.page.attributeValue()));
     }},
    {p::sectionAttribute_OutputMimeAttach_attributeValue,
     [](TagContext& c) {
         // The MIME attachment keeps the raw attribute value.
         if (COutputSection* s = Current(c)) s->SetMimeAttach(c.page.rawAttributeValue());
     }},
    {p::sectionAttribute_OutputSubject_attributeValue,
     [](TagContext& c) { Sections(c).OnSubject(c.page.rawAttributeValue()); }},
    {p::sectionAttribute_OutputFrom_attributeValue,
     [](TagContext& c) { Sections(c).OnFrom(c.page.rawAttributeValue()); }},
    {p::sectionAttribute_OutputTo_attributeValue, [](TagContext& c) { Sections(c).OnTo(c.page.rawAttributeValue()); }},
    {p::sectionAttribute_OutputCc_attributeValue, [](TagContext& c) { Sections(c).OnCc(c.page.rawAttributeValue()); }},
    {p::sectionAttribute_OutputType_attributeValue,
     [](TagContext& c) {
         // The value is read and dropped: whatever TYPE says, the current section is switched to
         // HTML mail.
         c.page.rawAttributeValue();
         if (COutputSection* s = Current(c)) s->SetHtmlMail();
     }},
};

}  // namespace

// Only TSMAIL's start and attributes are listed here; the section's body and its end come from
// TSOUTPUT's actions.
const TagFamily kMailTags{"TSMAIL", kActions};
