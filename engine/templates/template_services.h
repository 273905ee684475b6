// What the template pages reach of the engine: the services start-up builds once and every
// request shares. Their owner (the engine, or a test) keeps each service and hands the pages
// this view of its members, made once over them: a service is seen from the moment it is
// built until it is freed, with nothing to set or clear by hand. A page never reaches them
// any other way.
#pragma once

#include <memory>
#include <mutex>

#include "platform/timed_lock.h"

#include "reports/report_tag_settings.h"

class CExpressionEvaluationDriver;
class CLexedTemplates;
class CRuntimeFileGate;
class CTSCustomTagManager;
class CTemplateTables;
class ConnectionPool;
class TSMail;

// The report server this engine started (0: none yet, or it has been collected), and the
// lock held while one report request is handed to it; the id is kept under that lock.
struct ReportServerProcess {
    std::timed_mutex handOff;
    long pid = 0;
};

struct TemplateServices {
    // The private files of the running system that no template road may touch.
    const CRuntimeFileGate* files = nullptr;
    // The lexed forms of the template files read so far, kept between requests by file stamp
    // and bytes; shared by every request (thread-safe).
    CLexedTemplates* lexedFiles = nullptr;
    // The template grammar every request's parser reads (null: pages fail with "Template
    // grammar not loaded").
    const std::unique_ptr<CTemplateTables>& grammar;
    // The expression language, read only once built.
    const std::unique_ptr<CExpressionEvaluationDriver>& expressions;
    // The pooled data-source connections (null: pages have no data sources).
    const std::unique_ptr<ConnectionPool>& connections;
    // The mail spooler TSMAIL writes its messages to (null: no message can be spooled).
    const std::unique_ptr<TSMail>& mail;
    // The extension tags' libraries.
    const std::unique_ptr<CTSCustomTagManager>& customTags;
    mutable ReportServerProcess reportServer;
    // Held while a new client id is handed out (the store's transaction keeps other
    // processes out).
    mutable tessaro::platform::TimedMutex clientIds;
    // The Reports settings, read at the first TSREPORT.
    mutable tessaro::reports::ReportTagSettingsOnce reportSettings;
    // Parses take steps again from records (engine/server/kept_steps_switch.h); off, every
    // step of every parse comes from the grammar's tables.
    const bool keptSteps = true;
};
