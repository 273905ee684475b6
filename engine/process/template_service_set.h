// The services the template pages reach, owned together, with the pages' view of them
// (TemplateServices) made once over these members. The engine holds one set and builds its
// services at start-up; a test that runs pages as the engine does holds one too.
#pragma once

#include <cstddef>
#include <memory>

#include "engine/templates/interpreter/lexed_templates.h"
#include "engine/templates/template_services.h"
#include "support/runtime_file_gate.h"

struct TemplateServiceSet {
    // keptSteps: TemplateServices::keptSteps. The services are built by the owner, in the
    // order of the members below; the set frees them in reverse.
    explicit TemplateServiceSet(bool keptSteps);
    ~TemplateServiceSet();
    TemplateServiceSet(const TemplateServiceSet&) = delete;
    TemplateServiceSet& operator=(const TemplateServiceSet&) = delete;

    // The memory the lexed forms of the template files may hold together.
    static constexpr std::size_t kLexedFileBytes = std::size_t{32} << 20;

    // The private files every template road refuses (the mail spooler adds its folder).
    CRuntimeFileGate files;
    CLexedTemplates lexedFiles{kLexedFileBytes};
    std::unique_ptr<CTemplateTables> grammar;
    std::unique_ptr<CExpressionEvaluationDriver> expressions;
    std::unique_ptr<ConnectionPool> connections;
    std::unique_ptr<TSMail> mail;
    std::unique_ptr<CTSCustomTagManager> customTags;
    // Reads the members above, so it sees each service while it exists.
    TemplateServices view;
};
