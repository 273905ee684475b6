/*
 * Lexes a template once into a reusable form and caches forms by file. Lex keeps, for each lexeme,
 * its token, its place, the source state after it and the stack of expression lists active then.
 * Stacks are interned in m_stacks, so each distinct stack is stored once and named by an index.
 * CFormListsOfLexer keeps such an index in step with a live lexer: Of reads the lexer's stack, and
 * Put loads a stored stack back into it. CLexedTemplates is a byte-bounded, most-recent-first
 * cache under one mutex.
 */
#include "engine/templates/interpreter/lexed_templates.h"

#include <algorithm>
#include <cstring>

#include "engine/grammar/template_symbols.h"
#include "engine/parser/ss_exception.h"
#include "engine/parser/ss_lex.h"
#include "engine/parser/ss_parse_check.h"

namespace {

// The same place of the text: what a state saved there and put back (the source's own
// restore) still tells.
bool SameBoundary(const SSInputState& a, const SSInputState& b) {
    // Every field must agree, not just the position: lexemes can end at one offset with different
    // source states, and only the exact state lets a lexer resume there.
    return a.position == b.position && a.mark == b.mark && a.discarded == b.discarded && a.line == b.line &&
           a.markColumn == b.markColumn && a.column == b.column && a.charsRead == b.charsRead;
}

}  // namespace

CLexedTemplate::CLexedTemplate(std::string text) : m_text(std::move(text)) {
    // Index 0 is the value-initialized root that every interned stack grows from.
    m_stacks.push_back({});
}

// Follows the below links down to the given depth; a depth at or above the stack's own leaves
// lists unchanged.
std::uint32_t CLexedTemplate::ListsBelow(std::uint32_t lists, std::uint32_t depth) const {
    while (m_stacks[lists].depth > depth) lists = m_stacks[lists].below;
    return lists;
}

std::uint32_t CLexedTemplate::ListsWith(std::uint32_t lists, std::uint32_t list) const {
    const auto found = m_stackWith.find(StackKey(lists, list));
    return found == m_stackWith.end() ? kNoLists : found->second;
}

// Collects the tops above depth from while walking down, then reverses them so out runs bottom to
// top, the order the lexer holds them.
void CLexedTemplate::ListsFrom(std::uint32_t lists, std::uint32_t from, std::vector<std::uint32_t>* out) const {
    out->clear();
    for (; m_stacks[lists].depth > from; lists = m_stacks[lists].below) out->push_back(m_stacks[lists].top);
    std::reverse(out->begin(), out->end());
}

// An existing pair returns its index, and a new one appends a node one deeper than lists, so equal
// stacks built this way get equal indexes.
std::uint32_t CLexedTemplate::AddListsWith(std::uint32_t lists, std::uint32_t list) {
    const auto [at, added] =
        m_stackWith.try_emplace(StackKey(lists, list), static_cast<std::uint32_t>(m_stacks.size()));
    if (added) m_stacks.push_back({lists, list, m_stacks[lists].depth + 1});
    return at->second;
}

template <typename With>
std::uint32_t CFormListsOfLexer::Follow(SSLex& lexer, const CLexedTemplate& form, With with) {
    // Only bottom entries that are both unchanged in the lexer and already matched here are kept.
    // For example, from [html, a, c] with 2 unchanged and the lexer now at [html, a, b], m_lists
    // drops to [html, a] and b is added, giving depth 3.
    std::uint32_t depth = std::min(lexer.listsUnchangedBelow(), m_known);
    lexer.listsSeen();
    m_lists = form.ListsBelow(m_lists, depth);
    const std::vector<std::uint32_t>& now = lexer.expressionLists();
    for (; depth < now.size(); ++depth) {
        const std::uint32_t next = with(m_lists, now[depth]);
        if (next == CLexedTemplate::kNoLists) break;
        m_lists = next;
    }
    m_known = depth;
    // When with finds no stack, the match stays known only up to m_known and the caller gets
    // kNoLists.
    return depth == now.size() ? m_lists : CLexedTemplate::kNoLists;
}

std::shared_ptr<const CLexedTemplate> CLexedTemplate::Lex(const std::string& text, const SSLexStateTables* tables,
                                                          std::size_t maxBytes) {
    std::shared_ptr<CLexedTemplate> form(new CLexedTemplate(text));
    SSLex lexer;
    lexer.setTables(tables);
    lexer.setSource(std::make_unique<SSStringInputSource>(text.data(), text.size(), SSInputText));
    // The form's stack for the lexer's, made as the lexer meets it, from what changed since the
    // last look: a lexeme that opens or closes a section costs the same at any depth.
    CFormListsOfLexer following;
    auto follow = [&] {
        return following.Follow(lexer, *form, [&form](std::uint32_t lists, std::uint32_t list) {
            return form->AddListsWith(lists, list);
        });
    };
    try {
        if (!lexer.pushExpressionList(tessaro::grammar::template_grammar::list::html)) return nullptr;
        form->m_start = lexer.source()->state();
        form->m_startLists = follow();
        // The size is estimated per lexeme during the loop, so an oversized template is dropped
        // early; the exact figure is checked again after shrinking.
        std::size_t bytes = form->Bytes();
        std::uint32_t sinceCheck = 0;
        const std::vector<unsigned char>& buffer = lexer.source()->buffer();
        while (SSRefPtr<SSToken> lexeme = lexer.nextToken()) {
            // The lexing is the parse's first part: it draws on the request's clock too.
            if (++sinceCheck == SSParseCheckScope::kStepsPerCheck) {
                sinceCheck = 0;
                SSParseCheckScope::RunCurrent();
            }
            const SSInputState& after = lexer.source()->state();
            // A lexeme is the text up to where the source stands after it.
            const std::size_t length = lexeme->length();
            // A lexeme that is not narrow, or whose text is not the buffer's bytes ending at the
            // source position, ends the form there. Each kept offset and length therefore point at
            // its own text.
            if (lexeme->narrow() != 1 || length > after.position || after.position > buffer.size() ||
                std::memcmp(buffer.data() + after.position - length, lexeme->text(), length) != 0)
                break;
            // The stack count before follow tells how many stacks this lexeme added, each charged
            // kBytesPerStack.
            const std::size_t stacks = form->m_stacks.size();
            Lexeme kept;
            kept.token = lexeme->token();
            kept.lists = follow();
            kept.offset = after.position - length;
            kept.length = length;
            kept.line = lexeme->line();
            kept.column = lexeme->offset();
            kept.after = after;
            form->m_lexemes.push_back(kept);
            bytes += sizeof(Lexeme) + (form->m_stacks.size() - stacks) * kBytesPerStack;
            if (bytes > maxBytes) return nullptr;
        }
    } catch (const SSException&) {
        // Text no lexeme matches: the form ends before it, and the parse's own lexer finds it.
    }
    // Shrinking first makes the capacities, and so Bytes, match what is kept.
    form->m_lexemes.shrink_to_fit();
    form->m_stacks.shrink_to_fit();
    if (form->Bytes() > maxBytes) return nullptr;
    return form;
}

// Lexemes are appended in source order, so after.position never decreases and lower_bound reaches
// the first lexeme ending at the state's position. Among those, only one with the same full
// boundary and the same stack index matches; otherwise kNone.
std::size_t CLexedTemplate::After(const SSInputState& state, std::uint32_t lists) const {
    auto at = std::lower_bound(m_lexemes.begin(), m_lexemes.end(), state.position,
                               [](const Lexeme& lexeme, std::size_t position) { return lexeme.after.position < position; });
    for (; at != m_lexemes.end() && at->after.position == state.position; ++at)
        if (SameBoundary(at->after, state) && at->lists == lists)
            return static_cast<std::size_t>(at - m_lexemes.begin());
    return kNone;
}

// An estimate of the memory held: vectors by capacity, each hash node as its pair plus two
// pointers, and one pointer per bucket.
std::size_t CLexedTemplate::Bytes() const {
    return sizeof(CLexedTemplate) + m_text.capacity() + m_lexemes.capacity() * sizeof(Lexeme) +
           m_stacks.capacity() * sizeof(Stack) +
           m_stackWith.size() * (sizeof(std::pair<const std::uint64_t, std::uint32_t>) + 2 * sizeof(void*)) +
           m_stackWith.bucket_count() * sizeof(void*);
}

std::shared_ptr<const CLexedTemplate> CLexedTemplates::Find(const tessaro::platform::FileStamp& stamp,
                                                            const std::string& text) {
    std::shared_ptr<const CLexedTemplate> form;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_byFile.find({stamp.identity.device, stamp.identity.inode});
        // A file whose stamp changed is a miss; its old entry stays until Keep replaces it or it
        // is evicted.
        if (found == m_byFile.end() || !(found->second->stamp == stamp)) return nullptr;
        // A hit moves the entry to the front, so it is the last to be evicted.
        m_recent.splice(m_recent.begin(), m_recent, found->second);
        form = found->second->form;
    }
    // Compared outside the lock: a form never changes once made.
    return form->Text() == text ? form : nullptr;
}

void CLexedTemplates::Keep(const tessaro::platform::FileStamp& stamp, std::shared_ptr<const CLexedTemplate> form) {
    if (!form || stamp.identity == tessaro::platform::FileIdentity{}) return;
    const std::size_t bytes = form->Bytes();
    if (bytes > LargestKept()) return;
    std::lock_guard lock(m_mutex);
    const Identity file{stamp.identity.device, stamp.identity.inode};
    // One entry per file: a newer form replaces the older one and its bytes.
    if (auto older = m_byFile.find(file); older != m_byFile.end()) {
        m_bytes -= older->second->bytes;
        m_recent.erase(older->second);
        m_byFile.erase(older);
    }
    m_recent.push_front({stamp, std::move(form), bytes});
    m_byFile[file] = m_recent.begin();
    m_bytes += bytes;
    // Evicts from the back, least recently used first, until the total fits m_maxBytes.
    while (m_bytes > m_maxBytes && !m_recent.empty()) {
        const Kept& last = m_recent.back();
        m_bytes -= last.bytes;
        m_byFile.erase({last.stamp.identity.device, last.stamp.identity.inode});
        m_recent.pop_back();
    }
}

std::size_t CLexedTemplates::BytesHeld() const {
    std::lock_guard lock(m_mutex);
    return m_bytes;
}

std::size_t CLexedTemplates::Count() const {
    std::lock_guard lock(m_mutex);
    return m_recent.size();
}

std::uint32_t CFormListsOfLexer::Of(SSLex& lexer, const CLexedTemplate& form) {
    // A read-only Follow: a lexer stack the form never recorded gives kNoLists.
    return Follow(lexer, form,
                  [&form](std::uint32_t lists, std::uint32_t list) { return form.ListsWith(lists, list); });
}

void CFormListsOfLexer::Put(SSLex& lexer, const CLexedTemplate& form, std::uint32_t lists) {
    // Brings m_lists in step with the lexer, as far as the form knows the lexer's stack.
    Of(lexer, form);
    // The lists both stacks share at the bottom stay; only those above them are put.
    std::uint32_t shared = std::min(form.ListsDepth(m_lists), form.ListsDepth(lists));
    std::uint32_t from = form.ListsBelow(m_lists, shared), to = form.ListsBelow(lists, shared);
    while (from != to) {
        --shared;
        from = form.ListsBelow(from, shared);
        to = form.ListsBelow(to, shared);
    }
    form.ListsFrom(lists, shared, &m_put);
    // shared never exceeds the depth Of matched, so any lexer entries the form did not know are
    // replaced as well.
    lexer.replaceExpressionListsAbove(shared, m_put.data(), m_put.size());
    lexer.listsSeen();
    m_lists = lists;
    m_known = form.ListsDepth(lists);
}
