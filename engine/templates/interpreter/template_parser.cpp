#include "engine/templates/interpreter/template_parser.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

#include "engine/grammar/symbol_sets.h"
#include "engine/grammar/template_symbols.h"
#include "engine/templates/tags/page_tags.h"
#include "engine/templates/interpreter/template_page.h"
#include "engine/templates/interpreter/template_position.h"
#include "engine/templates/interpreter/template_tables.h"
#include "platform/ascii_text.h"
#include "support/text_helpers.h"
#include "support/web_exception.h"

namespace {

namespace token = tessaro::grammar::template_grammar::token;
namespace token_set = tessaro::grammar::template_grammar::token_set;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

// The name of the tag a lexeme starts ("<TSLOOP " gives TSLOOP), as written, or "" when the
// lexeme is no tag start. Text (a lone "<" among it) starts no tag. Every lexeme shifted is
// asked, so the name is a view into it.
std::string_view StartedTagName(std::uint32_t number, std::string_view text) {
    if (number == token::Text || number == token::BodyText) return {};
    std::size_t at = 0;
    while (at < text.size() && IsBlank(text[at])) ++at;
    if (at >= text.size() || text[at] != '<') return {};
    ++at;
    while (at < text.size() && (IsBlank(text[at]) || text[at] == '/')) ++at;
    std::size_t end = at;
    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) ++end;
    return text.substr(at, end - at);
}

}  // namespace

SSRefPtr<SSToken> CTemplateLexer::error(SSInputSource& source) {
    // The rest of the line from where no token matched: the scanner stopped at the first
    // character that fits none, and the page names the whole word written there.
    std::string ahead;
    const std::vector<unsigned char>& buffer = source.buffer();
    for (std::size_t at = source.state().mark; at < source.state().end && at < buffer.size(); ++at) {
        if (buffer[at] == '\n' || buffer[at] == '\r' || ahead.size() >= kMaxUnmatchedShown) break;
        ahead += static_cast<char>(buffer[at]);
    }
    SSRefPtr<SSToken> lexeme = source.makeToken();
    std::string text(lexeme->view().substr(0, kMaxErrorText));
    long line = lexeme->line(), offset = lexeme->offset();
    lexeme.reset();
    m_unmatched = {line, ahead.empty() ? text.substr(0, kMaxUnmatchedShown) : ahead};
    error_.raiseLineOffsetText(SSErrorInvalidToken, line, offset, text.c_str());
    return nullptr;
}

void CTemplateParser::Prepare(CQueryPage& page) {
    Release();
    m_page = &page;
}

void CTemplateParser::Release() {
    reset();
    m_lexer.reset();
    m_errorState = 0;
    m_lastShiftedLine = 0;
    m_lastTag = {};
    m_lastTagName = nullptr;
    m_openSections.clear();
    m_lexer.forgetUnmatched();
    m_lexed.reset();
    m_formLists.Forget();
    m_loopStart = {};
    m_nextLexeme = 0;
    m_fileName.clear();
    m_text.clear();
    m_text.shrink_to_fit();
    KeepRecordsForNextParse();
}

int CTemplateParser::parseTemplateText(std::string text, const std::string& fileName,
                                       const tessaro::platform::FileStamp& stamp) {
    m_fileName = fileName;
    m_loopStart = {};
    m_text = std::move(text);
    const CTemplateTables& tables = *m_page->Services().grammar;
    m_lexer.setTables(tables.Lex());
    // Read as a file is: in text mode, a CR before an LF dropped.
    m_lexer.setSource(std::make_unique<SSStringInputSource>(m_text.data(), m_text.size(), SSInputText));
    // An empty template is refused as an empty file is.
    if (m_text.empty()) m_lexer.pendingError().raise(SSErrorFileLength, fileName.c_str(), 0L);
    m_lexer.pushExpressionList(tessaro::grammar::template_grammar::list::html);
    CLexedTemplates& kept = *m_page->Services().lexedFiles;
    m_lexed = kept.Find(stamp, m_text);
    // A file too large to keep is scanned as the parse goes.
    if (!m_lexed && m_text.size() <= kept.LargestKept() / 8) {
        m_lexed = CLexedTemplate::Lex(m_text, tables.Lex(), kept.LargestKept());
        kept.Keep(stamp, m_lexed);
    }
    m_nextLexeme = 0;
    m_formLists.Forget();
    if (m_lexed && !(m_lexer.source()->state() == m_lexed->StateAfter(0) &&
                     m_formLists.Of(m_lexer, *m_lexed) == m_lexed->ListsAfter(0)))
        m_lexed.reset();
    m_keepSteps = m_page->Services().keptSteps;
    if (!m_keepSteps || !m_lexed || m_recordsForm.lock() != m_lexed) {
        ForgetRecords();
        m_recordsForm = m_keepSteps ? m_lexed : nullptr;
        m_recordFromStart = m_keepSteps;
    }
    setLex(&m_lexer);
    setTable(tables.Parse());
    // The start is where the last parse of the same file stood too.
    if (m_lexed && m_recordFromStart) ComeBack();
    return parse();
}

SSRefPtr<SSToken> CTemplateParser::readNextToken() {
    CatchUpLexer();
    if (m_lexed) {
        if (SSRefPtr<SSToken> lexeme = ReplayedLexeme()) {
            m_readFromForm = true;
            return lexeme;
        }
    }
    m_readFromForm = false;
    // Scanned by the lexer itself: no place of the lexed form to record.
    if (m_recordingActive) CutRecording();
    return SSYacc::readNextToken();
}

SSRefPtr<SSToken> CTemplateParser::ReplayedLexeme() {
    SSInputSource* source = m_lexer.source();
    if (source == nullptr || m_lexer.pendingError().pending()) return {};
    const std::vector<CLexedTemplate::Lexeme>& lexemes = m_lexed->Lexemes();
    // Where the last lexeme left the lexer, unless a loop put the input back since. The form
    // keeps each expression-list stack once: its number names the lexer's stack.
    std::uint32_t lexerLists = m_lexed->ListsAfter(m_nextLexeme);
    if (!(source->state() == m_lexed->StateAfter(m_nextLexeme) && m_formLists.Of(m_lexer, *m_lexed) == lexerLists)) {
        const std::uint32_t lists = m_formLists.Of(m_lexer, *m_lexed);
        const std::size_t at =
            lists == CLexedTemplate::kNoLists ? CLexedTemplate::kNone : m_lexed->After(source->state(), lists);
        if (at == CLexedTemplate::kNone) return {};
        m_nextLexeme = at + 1;
        lexerLists = lexemes[at].lists;
    }
    if (m_nextLexeme >= lexemes.size()) return {};
    const CLexedTemplate::Lexeme& lexeme = lexemes[m_nextLexeme];
    // The form was made from these very bytes; a lexeme outside them would be no lexeme of theirs.
    if (lexeme.offset + lexeme.length > source->buffer().size()) return {};
    ++m_nextLexeme;
    // The lexer stands where its own scan would have left it.
    source->state() = lexeme.after;
    if (lexeme.lists != lexerLists) m_formLists.Put(m_lexer, *m_lexed, lexeme.lists);
    const char* bytes = reinterpret_cast<const char*>(source->buffer().data()) + lexeme.offset;
    return ssShare(new SSToken(lexeme.token, bytes, lexeme.length, lexeme.line, lexeme.column));
}

bool CTemplateParser::OpensSection(std::uint32_t token) {
    return tessaro::grammar::InSymbolSet(token_set::opensSection, token);
}

bool CTemplateParser::ClosesSection(std::uint32_t token) {
    return token == token::SectionEnd;
}

CTemplateParser::ShiftNote CTemplateParser::NoteOf(const SSToken& lexeme) {
    std::string_view text = lexeme.view();
    long lineFeeds = static_cast<long>(std::count(text.begin(), text.end(), '\n'));
    // A lexeme that ends with its line feed belongs to the line it ends.
    if (!text.empty() && text.back() == '\n') --lineFeeds;
    return {lexeme.line() + lineFeeds, StartedTagName(lexeme.token(), text), lexeme.line(), lexeme.token()};
}

void CTemplateParser::TakeNote(const ShiftNote& note) {
    m_lastShiftedLine = note.endLine;
    if (!note.tag.empty()) {
        // Into the kept name's own room: no allocation for each tag of each row.
        m_lastTagName = nullptr;
        m_lastTag.name.assign(note.tag);
        for (char& c : m_lastTag.name) c = tessaro::platform::AsciiUpper(c);
        m_lastTag.line = note.tagLine;
    }
    if (OpensSection(note.token)) {
        SettleLastTag();
        m_openSections.push_back(m_lastTag);
    }
    if (ClosesSection(note.token) && !m_openSections.empty()) m_openSections.pop_back();
}

SSRefPtr<SSParseStackEntry> CTemplateParser::shift(SSToken* lookahead) {
    if (m_recordingActive) RecordStep(lookahead);
    if (lookahead != nullptr) TakeNote(NoteOf(*lookahead));
    return SSYacc::shift(lookahead);
}

long CTemplateParser::ErrorLine(bool syntaxError) {
    // Text that no token matched is where the error is.
    if (syntaxError && m_lexer.unmatched().line > 0) return m_lexer.unmatched().line;
    // At the end of input the file's last lexeme is the place: the file has no line after it.
    if (syntaxError && !endOfInput()) {
        SSToken* bad = lookahead();
        if (bad != nullptr && bad->line() > 0) return bad->line();
    }
    if (m_lastShiftedLine > 0) return m_lastShiftedLine;
    CatchUpLexer();
    return m_lexer.source() ? m_lexer.source()->state().line : 0;
}

int CTemplateParser::error(std::uint32_t state, SSToken*) {
    m_errorState = state;
    error_.raise(SSErrorNoValidToken);
    return 1;
}

std::string_view CTemplateParser::LexemeView(std::uint32_t index) {
    SSParseStackEntry* entry = elementFromProduction(index);
    if (entry == nullptr || entry->lexeme() == nullptr) return {};
    return entry->lexeme()->view();
}

TagParse::Place CTemplateParser::LookaheadPlace() {
    const SSToken* look = lookahead();
    return look != nullptr ? Place{look->line(), look->offset()} : Place{};
}

SSRefPtr<SSParseStackEntry> CTemplateParser::reduce(std::uint32_t production, std::uint32_t) {
    if (m_recordingActive) RecordStep(lookahead());
    RunAction(production);
    return stackElement();
}

void CTemplateParser::RunAction(std::uint32_t production) {
    // After TSABORT (here or in an included template) nothing more is processed.
    if (m_page->IsAborted()) {
        setAbort(1);
        return;
    }
    try {
        m_page->Tags().Reduce(production, *this);
    } catch (CWebException* e) {
        // A tag's error says where the tag is written, as an expression's error does.
        if (!NamesTemplatePosition(e->GetMessage()) && !NamesTemplatePosition(e->GetDetail()))
            e->PrependDetail(CWebMessage::FromHtml(m_page->WriteErrorReport()));
        throw;
    }
}
