// TSAPPLICATION: names the application and switches client management.
#include "engine/server/client_scope.h"
#include "support/text_helpers.h"
#include "support/web_exception.h"
#include "engine/templates/scopes/page_scopes.h"
#include "engine/templates/interpreter/template_page.h"
#include "engine/templates/tags/tag_family.h"
#include "engine/grammar/template_symbols.h"

namespace p = tessaro::grammar::template_grammar::production;

namespace {

// Only YES or NO is accepted, in any case; any other value throws before the client store is
// touched.
void SetClientManagement(TagContext& c) {
    std::string value = UpperCopy(c.page.attributeValue());
    if (value != "YES" && value != "NO")
        throw new CWebException(
            "The CLIENTMANAGEMENT attribute of the TSAPPLICATION tag must be either \"YES\" or \"NO\".",
            "Invalid attribute value.");
    // With no client store, NO is accepted and nothing happens, while YES throws because there is
    // no store to enable.
    if (CClientScope* clients = c.page.GetScopes().Clients()) {
        clients->EnableClientManagement(value == "YES");
    } else if (value == "YES") {
        throw new CWebException("Unable to enable client management.",
                                "The client variable store could not be opened.");
    }
}

// Binds each grammar production to its action; the application name is stored upper-cased.
constexpr TagAction kActions[] = {
    {p::applicationAttribute_ApplicationName_attributeValue,
     [](TagContext& c) { c.page.SetApplicationName(UpperCopy(c.page.attributeValue())); }},
    {p::applicationAttribute_ApplicationClientManagement_attributeValue, SetClientManagement},
};

}  // namespace

// The family is registered under the tag name TSAPPLICATION and needs no state of its own between
// productions.
const TagFamily kApplicationTags{"TSAPPLICATION", kActions};
