// The services the engine hands its template pages, built for one test as the engine's
// start-up builds them: the grammar tables, the expression language, the private-file
// gate, the lexed files, the mail spooler over the real mailer library and the extension
// tag manager; the connection pool when the test asks for it. Nothing is shared with
// another test.
#pragma once

#include <string>

#include "engine/process/template_service_set.h"

class CRegistrySettings;

class TestTemplateServices {
public:
    // Reads its settings from the current runtime root (the mailer library is the build's).
    // Without keptSteps the pages parse as under TESSARO_KEPT_STEPS=off.
    explicit TestTemplateServices(bool keptSteps = true);
    TestTemplateServices(const TestTemplateServices&) = delete;
    TestTemplateServices& operator=(const TestTemplateServices&) = delete;

    // The pool over the root's settings (not owned; they outlive the pool).
    void AddConnectionPool(CRegistrySettings* settings);

    const TemplateServices& Services() const { return m_set.view; }
    CRuntimeFileGate& Files() { return m_set.files; }
    CLexedTemplates& LexedFiles() { return m_set.lexedFiles; }
    // Why a service could not be built ("" when all are there).
    const std::string& Problem() const { return m_problem; }

private:
    TemplateServiceSet m_set;
    std::string m_problem;
};
