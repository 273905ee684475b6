/*
 * CPageTags is the hub between the parser and the tag families of one page. The constructor builds
 * every shared engine in one Core and looks up the dispatch table once. Reduce then sends each
 * production through the table, gated by its phase, the loop stack's skipping and the if-stack's
 * output flag, and offers it to interceptors such as an open TSQUERY block before its own action
 * runs. Each family's private state is made lazily, on the first action that needs it.
 */
#include "engine/templates/tags/page_tags.h"

#include "engine/templates/core/registered_error_page.h"
#include "engine/templates/core/if_block_stack.h"
#include "engine/templates/core/loop_stack.h"
#include "engine/templates/core/output_section.h"
#include "engine/templates/interpreter/page_loop_host.h"
#include "engine/templates/interpreter/page_query_host.h"
#include "engine/templates/interpreter/page_section_host.h"
#include "engine/templates/interpreter/page_transaction_host.h"
#include "engine/templates/core/query_block.h"
#include "engine/templates/core/query_results.h"
#include "engine/templates/core/transaction_window.h"
#include "engine/templates/tags/tag_dispatch.h"
#include "engine/templates/interpreter/template_page.h"
#include "support/text_helpers.h"

// The core objects of one page, in one allocation.
struct CPageTags::Core {
    // Members are built in declaration order, not in the order of this list. The hosts and queries
    // are declared before the engines that keep references to them, so moving a member in Core can
    // hand an engine an unbuilt object.
    Core(CQueryPage& page, CPageTags& tags)
        : queryHost(page),
          sectionHost(page, tags),
          loopHost(page, tags),
          transactionHost(page),
          queryTag(queryHost, queries),
          sections(sectionHost),
          loops(loopHost),
          transaction(transactionHost) {}

    // The hosts come first: the tag engines below keep references to them.
    CPageQueryHost queryHost;
    CPageSectionHost sectionHost;
    CPageLoopHost loopHost;
    CPageTransactionHost transactionHost;
    // This must stay declared before queryTag, which is given a reference to it.
    CNamedQueries queries;
    CQueryTag queryTag;
    COutputSectionStack sections;
    CLoopStack loops;
    CTransactionTag transaction;
    CErrorPageSpec requestErrorPage;
    CErrorPageSpec validationErrorPage;
};

// m_queryTag and m_interceptors read m_core and m_table, which the header declares earlier, so
// both exist here. m_states starts with one empty slot per family.
CPageTags::CPageTags(CQueryPage& page)
    : m_page(page),
      m_table(CTagDispatchTable::Instance()),
      m_core(std::make_unique<Core>(page, *this)),
      m_queryTag(&m_core->queryTag),
      m_interceptors(&m_table.Interceptors()),
      m_states(m_table.Families().size()) {}

// Defaulted here rather than in the header, because deleting Core through unique_ptr needs Core's
// full definition.
CPageTags::~CPageTags() = default;

bool CPageTags::IsSkippingLoop() const {
    return m_core->loops.IsSkipping();
}

bool CPageTags::IsQueryPending() const {
    return m_core->queryTag.IsPending();
}

CNamedQueries& CPageTags::Queries() {
    return m_core->queries;
}

CLoopStack& CPageTags::Loops() {
    return m_core->loops;
}

COutputSectionStack& CPageTags::Sections() {
    return m_core->sections;
}

CTransactionTag& CPageTags::Transaction() {
    return m_core->transaction;
}

CErrorPageSpec& CPageTags::RequestErrorPage() {
    return m_core->requestErrorPage;
}

CErrorPageSpec& CPageTags::ValidationErrorPage() {
    return m_core->validationErrorPage;
}

// The order is the section's query, then the table's, then the loop's. For example, with section
// query "ORDERS" and table query "ITEMS" set, the result is "ORDERS". The view points into a
// member string or the query's name, so it is valid only until those change.
std::string_view CPageTags::CurrentQueryName() const {
    if (!m_sectionQuery.empty()) return m_sectionQuery;
    if (!m_tableQuery.empty()) return m_tableQuery;
    if (CTSXQueryImp* query = m_core->loops.CurrentQuery()) return query->GetName();
    return {};
}

// Handing back the old name lets a caller restore it when a nested section ends.
std::string CPageTags::SetSectionQuery(const std::string& name) {
    std::string previous = m_sectionQuery;
    m_sectionQuery = name;
    return previous;
}

// The pending query is finished before the loop balance check.
void CPageTags::CheckAtEnd() {
    m_core->queryTag.Finish();
    m_core->loops.CheckBalanced();
}

// An empty name never finishes the block, even an unnamed pending one. It simply finds nothing
// open to run.
CTSXQueryImp* CPageTags::FindQuery(const std::string& name) {
    std::string upper = UpperCopy(name);
    // A loop or section naming the query whose block is still open runs it first.
    CQueryTag& block = m_core->queryTag;
    if (block.IsPending() && block.Pending()->GetName() == upper && !upper.empty()) block.Finish();
    return m_core->queries.Find(upper);
}

// For example, "orders.id" with pending "ORDERS" gives dot 6 and prefix "ORDERS", so the query
// runs. "id" (no dot) and ".id" (dot at 0) leave the block open.
void CPageTags::FinishQueryNamedBy(const std::string& variable) {
    CQueryTag& block = m_core->queryTag;
    if (!block.IsPending()) return;
    std::size_t dot = variable.find('.');
    if (dot == std::string::npos || dot == 0) return;
    const std::string& pending = block.Pending()->GetName();
    if (!pending.empty() && UpperCopy(variable.substr(0, dot)) == pending) block.Finish();
}

// The slot is overwritten with whatever the family's maker returns; if that is null, StateOf will
// call the maker again on the next use.
TagFamilyState* CPageTags::MakeState(std::size_t family) {
    m_states[family] = m_table.Families()[family]->makeState();
    return m_states[family].get();
}

// The context's state is null for a family that keeps none.
void CPageTags::Run(const TagRoute& route, TagParse& parse) {
    TagContext context{m_page, parse, *this, StateOf(route.family, route.keepsState)};
    route.action->run(context);
}

// This is static, so it reaches the table through Instance rather than m_table.
bool CPageTags::HasAction(std::uint32_t production) {
    return CTagDispatchTable::Instance().Find(production) != nullptr;
}

// A production with no route still takes the Output path, so interceptors see it. This is how an
// open TSQUERY block receives plain text. LoopBoundary actions run before the skip check, so loop
// ends are seen while a loop's body is skipped. Conditional actions run even with output off, but
// not while skipping. Interceptors run in table order, and the first one returning true consumes
// the production.
void CPageTags::Reduce(std::uint32_t production, TagParse& parse) {
    const TagRoute* route = m_table.Find(production);
    TagPhase phase = route != nullptr ? route->action->phase : TagPhase::Output;
    bool outputOn = m_page.GetIfStack()->IsOutputOn();

    if (phase == TagPhase::LoopBoundary && outputOn) {
        Run(*route, parse);
        return;
    }
    if (m_core->loops.IsSkipping()) return;
    if (phase == TagPhase::Conditional) {
        Run(*route, parse);
        return;
    }
    if (!outputOn) return;
    for (const TagInterceptor& interceptor : m_table.Interceptors()) {
        if (interceptor.intercepting != nullptr && !interceptor.intercepting(*this)) continue;
        TagContext context{m_page, parse, *this, StateOf(interceptor.family, interceptor.keepsState)};
        if (interceptor.intercept(context, production)) return;
    }
    if (route != nullptr) Run(*route, parse);
}
