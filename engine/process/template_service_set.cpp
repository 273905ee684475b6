/*
 * Builds the pages' view over the set's own members: the file gate and lexed files by address,
 * each service through its unique_ptr member, with no report server, client ids or report
 * settings.
 */
#include "engine/process/template_service_set.h"

#include "database/access/connection_pool.h"
#include "engine/expressions/expression_driver.h"
#include "engine/server/mail_spooler.h"
#include "engine/templates/tags/extension/tsx_tag_manager.h"
#include "engine/templates/interpreter/template_tables.h"

TemplateServiceSet::TemplateServiceSet(bool keptSteps)
    : view{.files = &files,
           .lexedFiles = &lexedFiles,
           .grammar = grammar,
           .expressions = expressions,
           .connections = connections,
           .mail = mail,
           .customTags = customTags,
           .reportServer = {},
           .clientIds = {},
           .reportSettings = {},
           .keptSteps = keptSteps} {}

// Defaulted in this file, which includes every service's header; members go in reverse order of
// declaration, so the view goes before the services it reads.
TemplateServiceSet::~TemplateServiceSet() = default;
