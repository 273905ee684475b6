// The template page: runs one template per request in a single pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/templates/pages/wdb_base_page.h"
#include "platform/checked_file.h"
#include "platform/path_util.h"
#include "support/web_message.h"

class CExpressionEvaluationDriver;
class CIfBlockStack;
class CPageParsers;
class CPageScopes;
class CPageTags;
class CTemplateParser;
class CWebException;

// How many template files may run inside each other (the requested one, Application.tsm and
// their includes): each runs its own parse on the request's stack.
constexpr std::size_t kMaxIncludeNesting = 100;

class CQueryPage : public CWDBBasePage {
public:
    // services (not owned) outlive the page.
    explicit CQueryPage(const TemplateServices& services);
    ~CQueryPage() override;

    using CWDBBasePage::Run;
    void Setup() override;
    void Run() override;
    void Finish() override;

    // The look at the request's budget (its clock started by StartRequestClock): throws when
    // the budget is spent or stopped.
    void CheckRequestTimeout();
    void EndRequest(bool error);
    // Rolls back a transaction still running (true when there was one); never throws.
    bool RollbackOpenTransaction();
    // Tells, on the page of an error, which of its transactions were kept and which rolled back.
    void AppendTransactionNotes(CWebException& error, bool rolledBack);
    void WriteQueryDebug();
    void AddQueryDebugLine(const std::string& line) { m_queryDebugLines.push_back(line); }

    // The template run.
    void RunTemplate();
    void ResolveTemplatePath();
    static std::string TemplatePathFromScriptName(const std::string& scriptName);
    std::string ExpandTemplatePath(const std::string& logical, bool relative, const std::string& defaultExtension);
    // requested: the template the request names (missing: HTTP 404), not one it includes.
    // The path the file has on disk.
    std::string CheckTemplateExists(const std::string& physical, const std::string& logical, bool includeNote,
                             bool requested = false);
    // The same with physical looked up on disk already (found); physical names it in the page.
    void CheckResolvedTemplateExists(const tessaro::platform::PathOnDisk& found, const std::string& physical,
                                     const std::string& logical, bool includeNote, bool requested);
    // Reads the requested template at onDisk for its run; false (nothing kept) when it cannot
    // be read: then it is judged by its path, and read again where the run reads it.
    // keptOnly: only when the gate keeps its read (nothing is opened).
    bool ReadRequestedTemplate(const std::string& onDisk, bool keptOnly);
    [[noreturn]] void ThrowTemplateNotFound(const std::string& physical, const std::string& logical, bool includeNote,
                                            bool requested);
    static void CheckReservedName(const std::string& path);
    // The physical folders an included template must lie in.
    std::vector<std::string> TemplateRoots();
    bool RunApplicationTemplate();
    bool RunFormValidation();
    // The form-validation problem page (or the TSERROR validation page) replaces the reply.
    void WriteValidationReply(const std::string& page, const std::string& list);
    // Parses and runs one more file, found on disk as onDisk; check judges it once opened.
    void RunTemplateFile(const std::string& path, const std::string& onDisk,
                         const tessaro::platform::OpenedObjectCheck& check);
    // TSINCLUDE: not a file already being processed, nor deeper than kMaxIncludeNesting files.
    void OnInclude();
    // The files being processed, oldest first, then path: the error pages' listing.
    CWebMessage IncludeSequence(const std::string& path) const;
    std::string WriteErrorReport(bool syntaxError = false);
    // The line of the section instruction that runs now (0: none). A section body runs when
    // its closing tag is read, so the parser stands on that tag, not on the instruction.
    long SetRunningLine(long line) {
        long previous = m_runningLine;
        m_runningLine = line;
        return previous;
    }
    std::string WriteDebugBlock();
    // The page of a lexer or parser error (errorCode as the exception carries it).
    std::string BuildSyntaxReport(std::uint32_t errorCode);
    // The page of the TSERROR request registration for e: returns the error to throw
    // on in e's place (e itself when that page cannot be read).
    CWebException* ApplyRequestErrorTemplate(CWebException* e);
    // A position report WriteErrorReport gave out, which a TSERROR page's diagnostics leave out.
    void RememberPositionReport(const std::string& report);

    // The path of the template file being processed now, as the page named it.
    std::string templateFileName() const;
    CIfBlockStack* GetIfStack() const { return m_ifStack.get(); }
    // The engine's expression language; throws CWebException* when the engine has none.
    CExpressionEvaluationDriver& Expressions() const;
    // What the tag families share (queries, loops, sections, error pages); reductions go through it.
    CPageTags& Tags() { return *m_tags; }
    // A TSTRANSACTION window is open.
    bool HoldsTransactionOpen() const override;
    // The request's variable scopes and the evaluator's view of the page.
    CPageScopes& GetScopes() { return *m_scopes; }
    void WriteText(std::string_view text);
    void AppendAttributeText(std::string_view text) { m_attributeAccumulator += text; }
    void FinishAttribute();
    std::string attributeValue();
    std::string rawAttributeValue();
    bool IsSkippingLoop() const;
    // A TSQUERY block is open (its text becomes SQL).
    bool IsInsideQuery() const;
    void SetVariable(const std::string& name, const std::string& value);
    void SetApplicationName(const std::string& name) { m_applicationName = name; }
    const std::string& GetApplicationName() const { return m_applicationName; }

    const std::string& GetMainTemplatePath() const { return m_mainTemplatePath; }
    bool IsAborted() const { return m_aborted; }
    void SetAborted() { m_aborted = true; }

private:
    // The parse of the file being processed now (null when none): the interpreter's own. The
    // tag families see it as TagParse; the page's hosts reach it through CurrentTemplateParser
    // (template_parser_pool.h).
    CTemplateParser* currentTemplateParser() const;
    friend CTemplateParser* CurrentTemplateParser(const CQueryPage& page);
    void destroyTemplateParsers();

    long m_runningLine = 0;
    // The latest position reports (the line, the template's path and its lines there).
    std::vector<std::string> m_positionReports;
    bool m_aborted = false;
    std::string m_applicationName;
    bool m_queryDebug = false;
    std::vector<std::string> m_queryDebugLines;
    std::vector<std::string> m_templateMappingNames;
    bool m_mappingNamesLoaded = false;
    class PageConditions;
    std::unique_ptr<PageConditions> m_conditions;
    std::unique_ptr<CIfBlockStack> m_ifStack;
    std::string m_mainTemplatePath;
    // As it was found on disk when its existence was checked.
    std::string m_mainTemplateOnDisk;
    // The requested template as its existence check read it (judged by what was opened):
    // the run parses these bytes unless an Application.tsm ran before it.
    struct RequestedTemplateRead {
        std::string onDisk;
        std::string text;
        tessaro::platform::FileStamp stamp;
    };
    std::optional<RequestedTemplateRead> m_requestedTemplateRead;
    // Head (back) = the file being processed now.
    std::vector<std::string> m_templateChain;
    std::unique_ptr<CPageParsers> m_parsers;
    std::string m_attributeAccumulator;
    std::string m_attributeText;
    std::unique_ptr<CPageScopes> m_scopes;
    std::unique_ptr<CPageTags> m_tags;  // after the scopes, which it uses
};

// The date and time as "MM/DD/YY HH:MM:SS", the form error pages show.
std::string ErrorPageDateTime();
