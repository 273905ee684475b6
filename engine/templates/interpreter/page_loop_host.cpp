/*
 * Carries the loop machinery's requests to the page: request-time checks, conditions on the
 * current loop row, the index variable in the page's scopes, queries from the page's tags, and the
 * template input. SaveInput records which parser is current together with its lexer state, and
 * RewindInput puts that state back only into that same parser, so a snapshot taken in one template
 * never rewinds another. The conditional calls pass through to the page's IF stack, doing nothing
 * when the page has none.
 */
#include "engine/templates/interpreter/page_loop_host.h"

#include "engine/templates/core/if_block_stack.h"
#include "engine/templates/interpreter/page_evaluation.h"
#include "engine/templates/scopes/page_scopes.h"
#include "engine/templates/tags/page_tags.h"
#include "engine/templates/interpreter/template_page.h"
#include "engine/templates/interpreter/template_parser.h"
#include "engine/templates/interpreter/template_parser_pool.h"

void CPageLoopHost::CheckRequestTime() {
    m_page.CheckRequestTimeout();
}

bool CPageLoopHost::EvaluateCondition(const std::string& condition) {
    // Row -1 takes the current loop row.
    return EvaluateConditionOnPage(m_page, condition, -1);
}

void CPageLoopHost::SetIndexVariable(const std::string& name, const std::string& value) {
    m_page.GetScopes().AssignVariable(name, value);
}

CTSXQueryImp* CPageLoopHost::FindQuery(const std::string& name) {
    return m_tags.FindQuery(name);
}

const void* CPageLoopHost::CurrentInputOwner() {
    // The parser's address serves only as an identity, the same one SaveInput records as a
    // snapshot's owner.
    return CurrentTemplateParser(m_page);
}

LoopInputSnapshot CPageLoopHost::SaveInput() {
    LoopInputSnapshot snapshot;
    CTemplateParser* parser = CurrentTemplateParser(m_page);
    snapshot.owner = parser;
    // With no current parser the snapshot keeps a null owner and a default state, which
    // RewindInput refuses.
    if (parser != nullptr) snapshot.state = parser->lexer().saveState();
    return snapshot;
}

void CPageLoopHost::RewindInput(const LoopInputSnapshot& snapshot) {
    CTemplateParser* parser = CurrentTemplateParser(m_page);
    // The lexer state carries its expression-list stack; the parser forgets the
    // lookahead it read after /TSLOOP, end of input included.
    const CTemplateParser::Rewind rewind = parser == nullptr || parser != snapshot.owner
                                               ? CTemplateParser::Rewind::Refused
                                               : parser->RewindLoop(snapshot.state);
    // Refused covers no current parser, a snapshot from another parser and the parser's own
    // refusal, all reported as an unmatched /TSLOOP.
    if (rewind == CTemplateParser::Rewind::Refused)
        ThrowLoopError(
            "The TSLOOP and /TSLOOP tags in this template are not matched. There are more /TSLOOP tags "
            "than there are TSLOOP tags.");
    if (rewind == CTemplateParser::Rewind::Failed)
        ThrowLoopError("An unexpected error occurred while repeating a loop.");
}

void CPageLoopHost::SaveConditionals() {
    if (CIfBlockStack* ifs = m_page.GetIfStack()) ifs->SaveForLoop();
}

void CPageLoopHost::RestoreConditionals() {
    if (CIfBlockStack* ifs = m_page.GetIfStack()) ifs->RestoreForLoop();
}
