/*
 * Resolves and assigns a template page's variables over its request, its cookie scope, its file
 * variables, its named queries and the client store, and gives the client store its view of the
 * request through CClientIdSourceImp. Lookups and parameter resolutions first try a ring of eight
 * remembered query columns, and otherwise go to ResolveParameterInScopes and remember any answer
 * that is a column. The client scope is opened once, on first use, and after ReleaseClients it is
 * not opened again. Reads answer "not found" or an empty value when the page has no reader or
 * cookie scope, while assignments outside CLIENT throw instead.
 */
#include "engine/templates/scopes/page_scopes.h"

#include <algorithm>

#include "engine/expressions/random_state.h"
#include "engine/server/client_scope.h"
#include "engine/server/client_variable_store.h"
#include "engine/server/request_reader.h"
#include "engine/templates/scopes/cookie_scope.h"
#include "engine/templates/interpreter/template_page.h"
#include "engine/templates/core/query_results.h"
#include "support/registry.h"
#include "support/text_helpers.h"
#include "support/web_exception.h"

namespace {

// The member pointers pick the reader's matching check and fetch methods, so the CGI, URL and form
// reads share one path: a null reader and an absent name both return false and leave value
// unchanged.
bool ReadRequest(const CRequestReader* reader, bool (CRequestReader::*has)(const std::string&) const,
                 std::string (CRequestReader::*get)(const std::string&) const, const std::string& name,
                 std::string& value) {
    if (reader == nullptr || !(reader->*has)(name)) return false;
    value = (reader->*get)(name);
    return true;
}

}  // namespace

bool CClientIdSourceImp::UrlParameterExists(const std::string& name) {
    return m_page.GetReader() != nullptr && m_page.GetReader()->HasUrlParameter(name);
}

std::string CClientIdSourceImp::GetUrlParameter(const std::string& name) {
    return m_page.GetReader() != nullptr ? m_page.GetReader()->GetUrlParameter(name) : std::string();
}

// GetCookie reads the request's cookie table, which AddCookie also writes, so a cookie set earlier
// in this request already counts as existing.
bool CClientIdSourceImp::CookieExists(const std::string& name) {
    std::string ignored;
    return m_page.GetCookieScope() != nullptr && m_page.GetCookieScope()->GetCookie(name, ignored);
}

std::string CClientIdSourceImp::GetCookie(const std::string& name) {
    std::string value;
    if (m_page.GetCookieScope() != nullptr) m_page.GetCookieScope()->GetCookie(name, value);
    return value;
}

// AddCookie replaces any outgoing cookie of the same name and updates the request's table, so
// GetCookie returns the new id at once; the cookie expires on the NEVER date.
void CClientIdSourceImp::SetCookie(const std::string& name, const std::string& value) {
    if (m_page.GetCookieScope() == nullptr) return;
    auto cookie = std::make_unique<CCookie>();
    cookie->name = UpperCopy(name);
    cookie->value = value;
    cookie->SetExpiresSpecial(CCookie::kExpireNever);
    m_page.GetCookieScope()->AddCookie(std::move(cookie));
}

int CClientIdSourceImp::Random() {
    return NextRandom(m_random);
}

// m_idSource keeps a reference to m_random, which is declared before it and so is constructed
// first.
CPageScopes::CPageScopes(CQueryPage& page) : m_page(page), m_idSource(page, m_random) {}

CPageScopes::~CPageScopes() = default;

void CPageScopes::SetFileVariable(const std::string& name, const std::string& value) {
    m_fileVariables[UpperCopy(name)] = value;
}

std::string_view CPageScopes::CurrentQueryName() {
    return m_currentQueryName ? m_currentQueryName() : std::string_view();
}

// A linear scan over the eight places; an entry counts only while the queries' version, the
// current query's name and that query's columns version all still match what was stored.
const CPageScopes::KnownColumn* CPageScopes::FindKnownColumn(std::string_view name,
                                                            std::string_view currentQuery) const {
    if (m_queries == nullptr) return nullptr;
    const std::uint64_t queriesVersion = m_queries->Version();
    for (const KnownColumn& known : m_knownColumns)
        if (known.query != nullptr && known.name == name && known.queriesVersion == queriesVersion &&
            known.currentQuery == currentQuery && known.query->ColumnsVersion() == known.columnsVersion)
            return &known;
    return nullptr;
}

// Only answers that name a query are kept. Places are overwritten in turn, so the ninth column
// remembered overwrites place 0.
void CPageScopes::RememberColumn(std::string_view name, std::string_view currentQuery,
                                 const CParameterResolution& found) {
    if (found.query == nullptr || m_queries == nullptr) return;
    KnownColumn& known = m_knownColumns[m_nextKnownColumn];
    m_nextKnownColumn = (m_nextKnownColumn + 1) % m_knownColumns.size();
    known.name.assign(name);
    known.currentQuery.assign(currentQuery);
    known.queriesVersion = m_queries->Version();
    known.query = found.query;
    known.columnsVersion = found.query->ColumnsVersion();
    known.column = found.column;
    known.current = found.currentColumn != 0;
}

CParameterResolution CPageScopes::ResolveParameter(const std::string& name, int row) {
    const std::string_view currentQuery = CurrentQueryName();
    if (const KnownColumn* known = FindKnownColumn(name, currentQuery)) {
        CParameterResolution result;
        result.query = known->query;
        result.column = known->column;
        result.currentColumn = known->current ? 1 : 0;
        result.fixedValue = known->current ? 0 : 1;
        // A current column reads the given row, clamped so that row -1 (no loop) reads row 0; a
        // fixed column always reads row 0. fixedValue is set as the inverse of currentColumn.
        known->query->AssignColumnValue(known->current ? std::max(row, 0) : 0, known->column, result.value);
        return result;
    }
    CParameterResolution result = ResolveParameterInScopes(*this, name, row, currentQuery);
    RememberColumn(name, currentQuery, result);
    return result;
}

void CPageScopes::AssignVariable(const std::string& name, const std::string& value) {
    const CAssignmentTarget target = ParseAssignmentName(name);
    // VARIABLES and COOKIE live in the cookie scope, so only they need one; CLIENT goes to the
    // client store, which does not.
    if (target.scope != CAssignableScope::Client && m_page.GetCookieScope() == nullptr)
        throw new CWebException(CWebMessage("Unable to set variable <B>") + name + "</B>",
                                "The page is not running a request.");
    switch (target.scope) {
        case CAssignableScope::Variables:
            m_page.GetCookieScope()->SetVariable(target.name, value);
            break;
        case CAssignableScope::Cookie: {
            auto cookie = std::make_unique<CCookie>();
            cookie->name = target.name;
            cookie->value = value;
            // The name goes into a Set-Cookie header as it stands, on this road as on TSCOOKIE's.
            cookie->CheckName();
            m_page.GetCookieScope()->AddCookie(std::move(cookie));
            break;
        }
        case CAssignableScope::Client: {
            CClientScope* clients = Clients();
            if (clients == nullptr)
                throw new CWebException(CWebMessage("Unable to set variable <B>") + name + "</B>",
                                        "The client variable store is not available.");
            // The name is checked against the store's reserved names first, as for a read: with
            // client management off that check is what answers.
            CheckClientReadable(target.name);
            // Reserved names are stored unprefixed; any other name gets the application's prefix
            // (see ClientVariableName).
            clients->Set(ClientVariableName(target.name), value);
            break;
        }
    }
}

std::string CPageScopes::ClientVariablePrefix() {
    return m_page.GetApplicationName() + "::";
}

CClientScope* CPageScopes::Clients() {
    // The flag is set before the attempt, so a store that fails to open is not retried on every
    // access. The exception is thrown by pointer and is released here with Delete; other
    // exceptions propagate, and the flag stays set.
    if (!m_clientsTried) {
        m_clientsTried = true;
        try {
            m_clients = std::make_unique<CClientScope>(m_idSource, m_page.Services().clientIds);
        } catch (CRegistryException* e) {
            e->Delete();
        }
    }
    return m_clients.get();
}

// Setting the flag keeps Clients from opening a new store after the page has finished.
void CPageScopes::ReleaseClients() {
    m_clients.reset();
    m_clientsTried = true;
}

CTSXQueryImp* CPageScopes::FindNamedQuery(std::string_view name) {
    return m_queries ? m_queries->Find(name) : nullptr;
}

bool CPageScopes::GetTemplateVariable(const std::string& name, std::string& value) {
    return m_page.GetCookieScope() != nullptr && m_page.GetCookieScope()->GetVariable(name, value);
}

bool CPageScopes::GetCgiVariable(const std::string& name, std::string& value) {
    return ReadRequest(m_page.GetReader(), &CRequestReader::HasCgiVariable, &CRequestReader::GetCgiVariable, name,
                       value);
}

bool CPageScopes::GetFileVariable(const std::string& name, std::string& value) {
    const auto it = m_fileVariables.find(UpperCopy(name));
    if (it == m_fileVariables.end()) return false;
    value = it->second;
    return true;
}

bool CPageScopes::GetUrlParameter(const std::string& name, std::string& value) {
    return ReadRequest(m_page.GetReader(), &CRequestReader::HasUrlParameter, &CRequestReader::GetUrlParameter, name,
                       value);
}

bool CPageScopes::GetFormField(const std::string& name, std::string& value) {
    return ReadRequest(m_page.GetReader(), &CRequestReader::HasFormField, &CRequestReader::GetFormField, name, value);
}

bool CPageScopes::GetRequestCookie(const std::string& name, std::string& value) {
    return m_page.GetCookieScope() != nullptr && m_page.GetCookieScope()->GetCookie(name, value);
}

// storeName is already the full store name, prefix included.
bool CPageScopes::GetClientVariable(const std::string& storeName, std::string& value) {
    CClientScope* clients = Clients();
    if (clients == nullptr || !clients->Exists(storeName)) return false;
    value = clients->Get(storeName);
    return true;
}

// With application name "Shop", the name "CART" becomes "Shop::CART" unless the store reserves it.
std::string CPageScopes::ClientVariableName(const std::string& name) {
    return IsReservedClientName(name) ? name : ClientVariablePrefix() + name;
}

void CPageScopes::CheckClientReadable(const std::string& name) {
    CClientScope* clients = Clients();
    // The disabled store answers every access with its explanation.
    if (clients != nullptr && !clients->IsEnabled()) clients->IsReserved(name);
}

void CPageScopes::LookupVariable(const std::string& name, int row, std::string& value) {
    // The hook runs before the remembered columns are consulted, so anything it changes in the
    // queries is seen by the version checks that follow.
    if (m_beforeLookup) m_beforeLookup(name);
    const std::string_view currentQuery = CurrentQueryName();
    if (const KnownColumn* known = FindKnownColumn(name, currentQuery)) {
        known->query->AssignColumnValue(known->current ? std::max(row, 0) : 0, known->column, value);
        return;
    }
    CParameterResolution result = ResolveParameterInScopes(*this, name, row, currentQuery);
    RememberColumn(name, currentQuery, result);
    value = std::move(result.value);
}

CTSXQueryImp* CPageScopes::FindQueryNoCase(const std::string& name) {
    return FindNamedQuery(name);
}

int CPageScopes::CurrentLoopRow() {
    // -1 when no loop has supplied a row source.
    return m_loopRow ? m_loopRow() : -1;
}

std::string CPageScopes::WriteErrorReport() {
    return m_page.WriteErrorReport();
}

void CPageScopes::DeleteClientVariable(const std::string& name) {
    CClientScope* clients = Clients();
    if (clients == nullptr)
        throw new CWebException("Error attempting to delete a client value.",
                                "The client variable store is not available.");
    clients->Delete(ClientVariableName(name));
}

std::string CPageScopes::MainTemplatePath() {
    return m_page.GetMainTemplatePath();
}

std::string CPageScopes::ClientVariableList() {
    std::vector<std::string> names;
    // Without a store the list is built from no names.
    if (CClientScope* clients = Clients()) clients->GetVariableNames(names);
    return ClientVariableListText(names, ClientVariablePrefix());
}

const CRuntimeFileGate* CPageScopes::FileGate() {
    return &m_page.Files();
}

void CPageScopes::CheckBudget() {
    m_page.CheckRequestTimeout();
}
