// The lexed forms of template files, kept between requests. A form holds every lexeme of a
// file and the lexer's state after each one, so that a request parses the file again without
// scanning its text: the parser still reduces as it reads and every reduction runs its action
// at once, in order, and a loop that rewinds the input finds its place in the form again.
//
// A form is found by the stamp of the file read (identity, size, modification time to the
// nanosecond) and only for the very bytes it was made from: the file system's clock moves in
// steps of milliseconds, so two writes of the same size within one step leave the same stamp,
// and the bytes tell them apart. The forms kept are bounded in memory; the least recently
// used go first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/parser/ss_input_source.h"
#include "platform/checked_file.h"

class SSLex;
class SSLexStateTables;

// One text's lexemes as the template lexer reads a file (in text mode), up to its end or to
// the first text no lexeme matches; the lexer goes on from there itself.
class CLexedTemplate {
public:
    struct Lexeme {
        std::uint32_t token = 0;
        std::uint32_t lists = 0;   // the expression-list stack after it (one of the form's stacks)
        std::size_t offset = 0;    // its bytes in the lexer's buffer
        std::size_t length = 0;
        long line = 0;
        long column = 0;
        SSInputState after;        // the source's state right after it
    };
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    // Lexes text with the tables from the lexer's first list; null when the form would hold
    // more than maxBytes.
    static std::shared_ptr<const CLexedTemplate> Lex(const std::string& text, const SSLexStateTables* tables,
                                                     std::size_t maxBytes);

    const std::string& Text() const { return m_text; }
    // The source's state and the lists before the first lexeme.
    const SSInputState& Start() const { return m_start; }
    const std::vector<Lexeme>& Lexemes() const { return m_lexemes; }
    // Where the source stands, and its expression-list stack, once the first `count` lexemes
    // have been read (the start for 0; count at most the number of lexemes).
    const SSInputState& StateAfter(std::size_t count) const {
        return count == 0 ? m_start : m_lexemes[count - 1].after;
    }
    std::uint32_t ListsAfter(std::size_t count) const { return count == 0 ? m_startLists : m_lexemes[count - 1].lists; }
    // The lexeme after which the source stood at `state` with the stack `lists` (a state saved
    // then and put back); kNone when there is none.
    std::size_t After(const SSInputState& state, std::uint32_t lists) const;
    // The memory the form holds.
    std::size_t Bytes() const;

    // The expression-list stacks the lexemes leave, each kept once, as the list on its top and
    // the stack below it: one stack is one number, and two stacks that differ at the top only
    // share what lies below. A stack as deep as the text is long costs no more than its top.
    static constexpr std::uint32_t kEmptyLists = 0;
    static constexpr std::uint32_t kNoLists = 0xFFFFFFFF;
    std::uint32_t ListsDepth(std::uint32_t lists) const { return m_stacks[lists].depth; }
    // The stack made of the bottom `depth` lists of `lists` (depth at most its depth).
    std::uint32_t ListsBelow(std::uint32_t lists, std::uint32_t depth) const;
    // The stack `lists` with `list` put on it; kNoLists when no lexeme of the form left that one.
    std::uint32_t ListsWith(std::uint32_t lists, std::uint32_t list) const;
    // The lists of the stack from depth `from` up to its top, bottom first.
    void ListsFrom(std::uint32_t lists, std::uint32_t from, std::vector<std::uint32_t>* out) const;

private:
    struct Stack {
        std::uint32_t below = 0;  // the stack under its top list
        std::uint32_t top = 0;
        std::uint32_t depth = 0;
    };
    static constexpr std::size_t kBytesPerStack = sizeof(Stack) + 4 * sizeof(void*);

    explicit CLexedTemplate(std::string text);
    // The stack `lists` with `list` put on it, made when the form has none such yet.
    std::uint32_t AddListsWith(std::uint32_t lists, std::uint32_t list);
    static std::uint64_t StackKey(std::uint32_t lists, std::uint32_t list) {
        return (static_cast<std::uint64_t>(lists) << 32) | list;
    }

    std::string m_text;
    SSInputState m_start;
    std::uint32_t m_startLists = kEmptyLists;
    std::vector<Lexeme> m_lexemes;
    std::vector<Stack> m_stacks;                                   // the empty stack first
    std::unordered_map<std::uint64_t, std::uint32_t> m_stackWith;  // by StackKey(below, top)
};

// Which of a form's stacks a lexer's expression-list stack is, brought up to date from what
// the lexer says changed (SSLex::listsUnchangedBelow): asking, and putting the lexer onto
// another of the form's stacks, cost what changed, however deep the stacks are. One follows one
// lexer over one form at a time.
class CFormListsOfLexer {
public:
    // Knows nothing yet (another form, or a lexer put back to its start): the next look reads
    // the lexer's whole stack.
    void Forget() {
        m_lists = CLexedTemplate::kEmptyLists;
        m_known = 0;
    }
    // The form's stack the lexer stands on; kNoLists when no lexeme of the form left that one.
    std::uint32_t Of(SSLex& lexer, const CLexedTemplate& form);
    // Puts the lexer onto the form's stack `lists`, changing only the lists that differ.
    void Put(SSLex& lexer, const CLexedTemplate& form, std::uint32_t lists);

private:
    // The form's lexing follows its lexer this way too, making the stacks it meets.
    friend class CLexedTemplate;
    // Of, with `with(lists, list)` for the stack `lists` with `list` put on it (kNoLists: none).
    template <typename With>
    std::uint32_t Follow(SSLex& lexer, const CLexedTemplate& form, With with);

    std::uint32_t m_lists = CLexedTemplate::kEmptyLists;  // the form's stack of the lexer's bottom m_known lists
    std::uint32_t m_known = 0;
    std::vector<std::uint32_t> m_put;
};

// The forms of the files read, one per file.
class CLexedTemplates {
public:
    explicit CLexedTemplates(std::size_t maxBytes) : m_maxBytes(maxBytes) {}
    CLexedTemplates(const CLexedTemplates&) = delete;
    CLexedTemplates& operator=(const CLexedTemplates&) = delete;

    // The form kept for the file with this stamp, when it was made from these very bytes.
    std::shared_ptr<const CLexedTemplate> Find(const tessaro::platform::FileStamp& stamp, const std::string& text);
    // Keeps the form of the file (in place of an older one); the least recently found forms go
    // while the forms hold more than the bound. A form of more than LargestKept() bytes, or of
    // a file without a stamp, is not kept.
    void Keep(const tessaro::platform::FileStamp& stamp, std::shared_ptr<const CLexedTemplate> form);

    std::size_t MaxBytes() const { return m_maxBytes; }
    std::size_t LargestKept() const { return m_maxBytes / 8; }
    std::size_t BytesHeld() const;
    std::size_t Count() const;

private:
    struct Kept {
        tessaro::platform::FileStamp stamp;
        std::shared_ptr<const CLexedTemplate> form;
        std::size_t bytes = 0;
    };
    using Identity = std::pair<std::uint64_t, std::uint64_t>;

    const std::size_t m_maxBytes;
    mutable std::mutex m_mutex;
    std::list<Kept> m_recent;  // most recently found first
    std::map<Identity, std::list<Kept>::iterator> m_byFile;
    std::size_t m_bytes = 0;
};
