// What TSTRANSACTION needs of the page: the request's connections.
#pragma once

#include "engine/templates/core/transaction_window.h"

class CQueryPage;

// Routes TSTRANSACTION's begin, isolation level, commit and rollback for a login to the request's
// data sources; a begin also bounds its lock wait by the page's deadline.
class CPageTransactionHost : public CTransactionHost {
public:
    // Holds the page by reference, so the page must outlive the host.
    explicit CPageTransactionHost(CQueryPage& page) : m_page(page) {}

    bool SupportsTransactions(const CDataSourceLogin& login) override;
    void BeginTransaction(const CDataSourceLogin& login) override;
    void SetIsolationLevel(const CDataSourceLogin& login, const std::string& isolation) override;
    void CommitTransaction(const CDataSourceLogin& login) override;
    void RollbackTransaction(const CDataSourceLogin& login) override;

private:
    CQueryPage& m_page;
};
