// TSFILE: the tag object is made at the opening, takes its attributes in any
// order, and acts at the closing ">".
#include "support/server_settings.h"
#include "support/text_helpers.h"
#include "support/web_exception.h"
#include "engine/templates/scopes/cookie_scope.h"
#include "engine/templates/scopes/page_scopes.h"
#include "engine/templates/interpreter/template_page.h"
#include "engine/templates/tags/tag_family.h"
#include "engine/templates/tags/file/file_engine.h"
#include "engine/grammar/template_symbols.h"

namespace p = tessaro::grammar::template_grammar::production;

namespace {

// Holds the tag object from Open until Close moves it out; it is null whenever no TSFILE tag is
// open.
struct FileTagState : TagFamilyState {
    std::unique_ptr<CFileTag> tag;
};

// Every attribute action reaches the tag through here, so Open must have run first; an attribute
// with no open tag throws a heap-allocated CWebException instead of creating one.
CFileTag& Tag(TagContext& c) {
    std::unique_ptr<CFileTag>& tag = c.Own<FileTagState>().tag;
    if (!tag)
        throw new CWebException("Error processing TSFILE tag", "A TSFILE attribute arrived outside a TSFILE tag.");
    return *tag;
}

void Open(TagContext& c) {
    CQueryPage& page = c.page;
    CServerSettings* settings = page.GetSettings();
    // The default of 1 keeps the tag enabled unless the setting is exactly 0; a page with no
    // settings object also leaves it enabled.
    if (settings != nullptr && settings->GetNumber("Server", "EnableTSFILE", 1) == 0)
        throw new CWebException("TSFILE tag disabled for this server",
                                "The use of the TSFILE tag has been disabled by the administrator of this server.");
    // The host gathers what the tag needs from the page, so CFileTag works through these fields
    // and callbacks rather than through the page itself.
    FileTagHost host;
    host.request = page.GetReader();
    host.files = &page.Files();
    host.maxReadBytes = page.GetScopes().MaxFunctionResultBytes();
    // Both callbacks capture the page by reference, so they are valid only while the page lives;
    // the tag is dropped at Close, before the page ends.
    host.setFileVariable = [&page](const std::string& name, const std::string& value) {
        page.GetScopes().SetFileVariable(name, value);
    };
    host.setVariable = [&page](const std::string& name, const std::string& value) {
        // Variable names are upper-cased before they reach the cookie scope, so "name" and "NAME"
        // set the same variable.
        page.GetCookieScope()->SetVariable(UpperCopy(name), value);
    };
    // Unlike the enable switch, logging defaults to 0 and is off unless set to a nonzero number.
    host.logActions = settings != nullptr && settings->GetNumber("Logging", "LogTSFILEActions", 0) != 0;
    host.templatePath = page.templateFileName();
    // Any tag still held from an earlier open is replaced and discarded here.
    c.Own<FileTagState>().tag = std::make_unique<CFileTag>(std::move(host));
}

void Close(TagContext& c) {
    // The object goes whether the action succeeds or not.
    std::unique_ptr<CFileTag> tag = std::move(c.Own<FileTagState>().tag);
    // A closing ">" with no open tag does nothing.
    if (!tag) return;
    tag->Execute();
}

// Maps each grammar production to its action; attributes may come in any order because each setter
// only stores its value until Close.
constexpr TagAction kActions[] = {
    {p::fileStart_FileTag, Open},
    {p::fileAttribute_FileAction_attributeValue, [](TagContext& c) { Tag(c).SetAction(c.page.attributeValue()); }},
    {p::fileAttribute_FileFile_attributeValue, [](TagContext& c) { Tag(c).SetFile(c.page.attributeValue()); }},
    {p::fileAttribute_FileFileField_attributeValue,
     [](TagContext& c) { Tag(c).SetFileField(c.page.attributeValue()); }},
    {p::fileAttribute_FileSource_attributeValue, [](TagContext& c) { Tag(c).SetSource(c.page.attributeValue()); }},
    {p::fileAttribute_FileDestination_attributeValue,
     [](TagContext& c) { Tag(c).SetDestination(c.page.attributeValue()); }},
    {p::fileAttribute_FileOutput_attributeValue, [](TagContext& c) { Tag(c).SetOutput(c.page.attributeValue()); }},
    {p::fileAttribute_FileVariable_attributeValue, [](TagContext& c) { Tag(c).SetVariable(c.page.attributeValue()); }},
    {p::fileAttribute_FileAccept_attributeValue, [](TagContext& c) { Tag(c).SetAccept(c.page.attributeValue()); }},
    {p::fileAttribute_FileNameConflict_attributeValue,
     [](TagContext& c) { Tag(c).SetNameConflict(c.page.attributeValue()); }},
    {p::item_fileStart_fileAttributesOpt_AbortTag, Close},
};

std::unique_ptr<TagFamilyState> MakeState() {
    return std::make_unique<FileTagState>();
}

}  // namespace

const TagFamily kFileTags{"TSFILE", kActions, MakeState};
