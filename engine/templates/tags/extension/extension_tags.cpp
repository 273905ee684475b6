// TSX extension tags (<TSX_NAME ...>): a tag registered under CustomTags\<name>
// collects its attributes and, at its ">", runs the procedure of its library
// through the tag manager.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "support/query_not_executed.h"
#include "support/server_settings.h"
#include "support/text_helpers.h"
#include "support/web_exception.h"
#include "engine/templates/scopes/cookie_scope.h"
#include "engine/templates/tags/page_tags.h"
#include "engine/templates/interpreter/template_page.h"
#include "engine/templates/tags/tag_family.h"
#include "engine/templates/tags/extension/tsx_request.h"
#include "engine/templates/tags/extension/tsx_tag_manager.h"
#include "engine/grammar/template_symbols.h"

namespace p = tessaro::grammar::template_grammar::production;

namespace {

// Fallback for the LibraryPath lookup; getting it back means the tag has no entry in the settings.
constexpr const char* kNotRegistered = "--NOPATH--";

// The tag being read.
struct ExtensionTagState : TagFamilyState {
    // Set only after Begin has found the tag registered; attribute and end actions ignore a tag
    // that never opened.
    bool open = false;
    std::string name;
    // Kept in order of first appearance, with names as written; AddAttribute replaces the value of
    // a repeated name in place.
    std::vector<std::pair<std::string, std::string>> attributes;
    // The executed query named by a QUERY attribute, passed to the request object.
    CTSXQueryImp* query = nullptr;
    bool debug = false;
};

ExtensionTagState& State(TagContext& c) {
    return c.Own<ExtensionTagState>();
}

// Settings key of one tag: tag TSX_MAP gives CustomTags\TSX_MAP.
std::string KeyPath(const std::string& name) {
    return "CustomTags\\" + name;
}

// With no settings object every lookup gives the fallback, so Begin then reports any tag as not
// found.
std::string Setting(CQueryPage& page, const std::string& tag, const std::string& name, const std::string& fallback) {
    CServerSettings* settings = page.GetSettings();
    return settings != nullptr ? settings->GetString(KeyPath(tag), name, fallback) : fallback;
}

// A later value of the same name replaces the earlier one in its place.
void AddAttribute(ExtensionTagState& state, const std::string& name, const std::string& value) {
    // Names are compared upper-cased, so Color and COLOR are one attribute; the first spelling is
    // kept and only the value changes.
    for (auto& attribute : state.attributes)
        if (UpperCopy(attribute.first) == UpperCopy(name)) {
            attribute.second = value;
            return;
        }
    state.attributes.emplace_back(name, value);
}

void Begin(TagContext& c) {
    ExtensionTagState& state = State(c);
    // Resets the state, so nothing from an earlier extension tag on the page carries over. The
    // name is the first lexeme with its < and blanks removed.
    state = ExtensionTagState{};
    std::string name = RemoveWhitespace(RemoveChar(c.parse.LexemeAt(0), '<'));
    if (Setting(c.page, name, "LibraryPath", kNotRegistered) == kNotRegistered)
        throw new CWebException(
            "Error processing TSX custom tag",
            CWebMessage("The TSX custom tag '") + name +
                "' was not found in the custom tag database (the database is stored under the "
                "'Brendlow\\Tessaro\\CurrentVersion\\CustomTags' Registry key).<P>Please be sure to add custom tags to "
                "the database before using them. If you have added your tag to the database then you should check the "
                "spelling of the tag within your template to insure that it matches the database entry.");
    state.name = name;
    state.open = true;
}

void ValueAttribute(TagContext& c) {
    std::string lexeme = c.parse.LexemeAt(0);
    std::string value = c.page.attributeValue();
    ExtensionTagState& state = State(c);
    std::size_t equals = lexeme.find('=');
    // An attribute that arrives while no tag is open, or a lexeme with no =, is dropped.
    if (!state.open || equals == std::string::npos) return;
    std::string name = RemoveWhitespace(lexeme.substr(0, equals));
    // QUERY is not passed on as an attribute. It picks an executed query by its upper-cased name
    // and throws when none is found.
    if (UpperCopy(name) != "QUERY") {
        AddAttribute(state, name, value);
        return;
    }
    std::string queryName = UpperCopy(value);
    state.query = c.tags.FindQuery(queryName);
    if (state.query == nullptr)
        throw new CWebException("Invalid QUERY name specified", QueryNotYetExecutedText(queryName));
}

void FlagAttribute(TagContext& c) {
    ExtensionTagState& state = State(c);
    if (!state.open) return;
    std::string name = UpperCopy(RemoveWhitespace(c.parse.LexemeAt(0)));
    // DEBUG only sets the flag. Any other bare flag becomes an attribute with an empty value,
    // stored under its upper-cased name, while value attributes keep their spelling.
    if (name == "DEBUG")
        state.debug = true;
    else
        AddAttribute(state, name, "");
}

void End(TagContext& c) {
    // The state is moved out and reset before anything can throw, so a failing library still
    // leaves the family ready for the next tag.
    ExtensionTagState tag = std::move(State(c));
    State(c) = ExtensionTagState{};
    if (!tag.open) return;
    CQueryPage& page = c.page;
    // The host gives the library output, cookie-scope variables and this tag's own settings
    // through callbacks that capture the page by reference. The tag name is copied into the
    // settings callback, because tag.name is not otherwise kept.
    TSXRequestHost host;
    host.queries = &c.tags.Queries();
    host.write = [&page](const std::string& text) { page.WriteText(text); };
    host.setVariable = [&page](const std::string& name, const std::string& value) {
        page.GetCookieScope()->SetVariable(name, value);
    };
    host.getSetting = [&page, name = tag.name](const std::string& setting) { return Setting(page, name, setting, ""); };
    CTSXRequestImp request(std::move(host), std::move(tag.attributes), tag.query, tag.debug);
    try {
        // The clock starts before the manager check and the call, so the debug line reports the
        // whole call in milliseconds.
        std::int64_t start = tessaro::platform::MonotonicMilliseconds();
        CTSCustomTagManager* manager = page.Services().customTags.get();
        if (manager == nullptr)
            throw new CTSXExceptionImp("Error in TSX custom tag manager",
                                       "The Tessaro engine has no custom tag manager.");
        manager->CallTag(tag.name, request);
        if (request.IsDebug())
            page.WriteText("<HR><B>" + tag.name + "</B> Execution Time = " +
                           std::to_string(tessaro::platform::MonotonicMilliseconds() - start) + " ms <BR>" +
                           request.GetDebugText() + "<HR>");
    } catch (CTSXExceptionImp* e) {
        // The library throws heap pointers; the unique_ptr frees this one even while a new
        // CWebException is thrown in its place. Exceptions of any other type pass through
        // unchanged.
        std::unique_ptr<CTSXExceptionImp> owned(e);
        // The library's own texts, HTML as the extension interface says.
        throw new CWebException(CWebMessage::FromHtml(owned->GetTitle()), CWebMessage::FromHtml(owned->GetDetail()));
    }
}

// Binds the start, the value attribute, the bare flag and the closing > of an extension tag to
// their actions.
constexpr TagAction kActions[] = {
    {p::extensionStart_ExtensionTag, Begin},
    {p::extensionAttribute_ObjectAttribute_attributeValue, ValueAttribute},
    {p::extensionAttribute_ObjectFlag, FlagAttribute},
    {p::item_extensionStart_extensionAttributesOpt_ObjectEnd, End},
};

// Passed to the family as the maker of its ExtensionTagState.
std::unique_ptr<TagFamilyState> MakeState() {
    return std::make_unique<ExtensionTagState>();
}

}  // namespace

const TagFamily kExtensionTags{"TSX", kActions, MakeState};
