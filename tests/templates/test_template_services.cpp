/*
 * Builds one test's template services in the order the engine's start-up does, keeping in
 * m_problem the last failure seen, so a mail spooler failure replaces a grammar one. The mailer
 * setting is written to the registry before the spooler is made. The connection pool exists only
 * after AddConnectionPool is called.
 */
#include "tests/templates/test_template_services.h"

#include "database/access/connection_pool.h"
#include "engine/expressions/expression_driver.h"
#include "engine/server/mail_spooler.h"
#include "engine/templates/tags/extension/tsx_tag_manager.h"
#include "engine/templates/interpreter/template_tables.h"
#include "support/registry.h"

TestTemplateServices::TestTemplateServices(bool keptSteps) : m_set(keptSteps) {
    m_set.grammar = CTemplateTables::Load();
    if (!m_set.grammar) m_problem = "the template grammar tables did not load";
    m_set.expressions = std::make_unique<CExpressionEvaluationDriver>(keptSteps);
    {
        // The build's mailer library, wherever the test program runs from.
        auto root = OpenTessaroRootKey();
        CRegistrySettings settings(root.get());
        settings.Set("Mail", "MailerDLL", std::string(TESSARO_BINARY_DIR) + "/lib/libtssmtp.so");
    }
    // Made after MailerDLL is written so that it loads the build's library; it is given the file
    // gate from the same set.
    m_set.mail = std::make_unique<TSMail>(&m_set.files);
    if (!m_set.mail->Initialized()) m_problem = "the mail spooler: " + m_set.mail->ErrorText();
    m_set.customTags = std::make_unique<CTSCustomTagManager>();
}

void TestTemplateServices::AddConnectionPool(CRegistrySettings* settings) {
    m_set.connections = std::make_unique<ConnectionPool>(settings);
}
