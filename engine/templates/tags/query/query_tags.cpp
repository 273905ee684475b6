// TSQUERY, TSSQL and /TSQUERY. The block stays open while text and the tags
// allowed inside it are read; any other production runs the query first.
#include "support/server_settings.h"
#include "engine/templates/interpreter/page_evaluation.h"
#include "engine/templates/core/query_block.h"
#include "engine/templates/tags/page_tags.h"
#include "engine/templates/interpreter/template_page.h"
#include "engine/templates/tags/tag_family.h"
#include "engine/grammar/template_symbols.h"

namespace p = tessaro::grammar::template_grammar::production;

namespace {

CQueryTag& Query(TagContext& c) {
    return c.tags.QueryTag();
}

// Where the TSQUERY tag stands: the same tag may enter its name again.
std::string QueryOrigin(TagContext& c) {
    const TagParse::Place at = c.parse.LookaheadPlace();
    return c.page.templateFileName() + ":" + std::to_string(at.line) + ":" + std::to_string(at.offset);
}

// Query info is written only when settings exist, Debug/WriteQueryInfo is nonzero and the client
// is a debug client. Missing settings count as off.
void Begin(TagContext& c) {
    CQueryPage& page = c.page;
    Query(c).OnBegin(page.IsSQLDebugOn(),
                     page.GetSettings() != nullptr &&
                         page.GetSettings()->GetNumber("Debug", "WriteQueryInfo", 0) != 0 && page.IsDebugClient(),
                     c.parse.Where());
}

// Only a value holding '#' is evaluated as template text. For example, "SELECT * FROM t" reaches
// OnSql unchanged.
void Sql(TagContext& c) {
    std::string raw = c.page.rawAttributeValue();
    Query(c).OnSql(raw.find('#') != std::string::npos ? EvaluateOnPage(c.page, raw, -1, 1, kEvaluateTemplateText)
                                                      : raw);
}

// This is called only while output is on and BlockOpen holds. Text is appended to the block and
// consumed. Any production that cannot stay inside the block runs the query first, then returns
// false, so that production still goes on to its own action.
bool InterceptBlock(TagContext& c, std::uint32_t production) {
    CQueryTag& query = Query(c);
    if (!query.IsPending()) return false;
    if (production == p::item_Text) {
        query.OnText(c.parse.LexemeAt(0));
        return true;
    }
    if (!KeepsQueryBlockOpen(production)) query.Finish();
    return false;
}

constexpr TagAction kActions[] = {
    {p::queryStart_QueryTag, Begin},
    {p::queryAttribute_QueryName_attributeValue,
     [](TagContext& c) { Query(c).OnName(c.page.attributeValue(), QueryOrigin(c)); }},
    {p::queryAttribute_QueryDataSource_attributeValue,
     [](TagContext& c) { Query(c).OnDataSource(c.page.attributeValue()); }},
    {p::queryAttribute_QueryMaxRows_attributeValue, [](TagContext& c) { Query(c).OnMaxRows(c.page.attributeValue()); }},
    {p::queryAttribute_QueryTimeout_attributeValue, [](TagContext& c) { Query(c).OnTimeout(c.page.attributeValue()); }},
    {p::queryAttribute_querySqlName_attributeValue, Sql},
    {p::item_sqlStart_SqlAttribute_attributeValue_SqlEnd, Sql},
    {p::queryAttribute_QueryUserName_attributeValue,
     [](TagContext& c) { Query(c).OnUserName(c.page.attributeValue()); }},
    {p::queryAttribute_QueryPassword_attributeValue,
     [](TagContext& c) { Query(c).OnPassword(c.page.attributeValue()); }},
    {p::queryAttribute_QueryDebug, [](TagContext& c) { Query(c).OnDebug(c.page.IsDebugClient()); }},
    {p::item_EndQueryTag, [](TagContext& c) { Query(c).OnEnd(); }},
};

// This serves as the interceptor's gate, so InterceptBlock is skipped entirely when no block is
// pending.
bool BlockOpen(CPageTags& tags) {
    return tags.QueryTag().IsPending();
}

}  // namespace

// The family has no per-page state; the block itself lives in the page's shared core.
const TagFamily kQueryTags{"TSQUERY TSSQL /TSQUERY", kActions, nullptr, InterceptBlock, BlockOpen};
