#include "engine/templates/interpreter/page_transaction_host.h"

#include <algorithm>

#include "engine/server/request_budget.h"
#include "platform/clock.h"
#include "platform/thread_lock_waits.h"
#include "support/web_exception.h"

#include "engine/templates/pages/pooled_data_sources.h"
#include "engine/templates/interpreter/template_page.h"

bool CPageTransactionHost::SupportsTransactions(const CDataSourceLogin& login) {
    return RequestDataSourcesOf(m_page).SupportsTransactions(login);
}

void CPageTransactionHost::BeginTransaction(const CDataSourceLogin& login) {
    // A begin may wait for the write lock other pages hold (SQLite). The wait ends halfway to
    // the page's deadline, so a page that got its turn keeps at least as long again to write,
    // commit and finish: it never runs out of time after its commit for the time it waited.
    CRequestBudget* budget = m_page.Budget();
    const std::int64_t deadline = budget != nullptr ? budget->DeadlineMs() : 0;
    const std::int64_t now = tessaro::platform::MonotonicMilliseconds();
    const std::int64_t end = deadline == 0 ? 0 : std::max<std::int64_t>(1, now + (deadline - now) / 2);
    tessaro::platform::ThreadLockWaitsEndAt waitEnds(end);
    try {
        RequestDataSourcesOf(m_page).BeginTransaction(login);
    } catch (CWebException* e) {
        if (end == 0 || budget->StoppedBy() != RequestStop::None ||
            tessaro::platform::MonotonicMilliseconds() < end)
            throw;
        e->Delete();
        auto* busy = new CWebException(
            "Data source busy",
            CWebMessage("Other pages kept the data source '") + login.dataSource +
                "' busy writing for half of the time this page had, so its transaction did not begin and nothing "
                "of it was written. Please try your request again in a moment.");
        busy->SetHttpStatus(503);
        throw busy;
    }
}

void CPageTransactionHost::SetIsolationLevel(const CDataSourceLogin& login, const std::string& isolation) {
    RequestDataSourcesOf(m_page).SetIsolationLevel(login, isolation);
}

void CPageTransactionHost::CommitTransaction(const CDataSourceLogin& login) {
    RequestDataSourcesOf(m_page).CommitTransaction(login);
}

void CPageTransactionHost::RollbackTransaction(const CDataSourceLogin& login) {
    RequestDataSourcesOf(m_page).RollbackTransaction(login);
}
