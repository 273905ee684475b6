// The open TSIF blocks of a page run: which branch runs, and whether output is on.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/web_message.h"

class CIfBlockStack {
public:
    // What the blocks ask of the page run: a condition's value (only asked when its branch can
    // still be taken), and where the parse stands as a TSIF opens, so that one left open can be
    // named by where it opened ("line N of the template file F"). Every TSIF of every row asks,
    // so the words are made only for the error.
    class Host {
    public:
        struct Place {
            long line = 0;
            const std::string* file = nullptr;  // null: nowhere to name
        };
        virtual bool EvaluateCondition(const std::string& condition) = 0;
        virtual Place Where() { return {}; }

    protected:
        ~Host() = default;
    };
    // The host outlives the stack.
    explicit CIfBlockStack(Host& host) : m_host(host) {}

    void If(const std::string& condition);
    void ElseIf(const std::string& condition);
    void Else();
    void EndIf();
    bool IsOutputOn() const { return m_depth == 0 || m_blocks[m_depth - 1].active; }
    // Throws when a TSIF is still open at the end of the template.
    void CheckAtEnd();
    // At a TSLOOP's start / end: blocks a loop body left open are closed again.
    void SaveForLoop() { m_loopSnapshots.push_back(m_depth); }
    void RestoreForLoop() {
        if (m_loopSnapshots.empty()) return;
        if (m_depth > m_loopSnapshots.back()) m_depth = m_loopSnapshots.back();
        m_loopSnapshots.pop_back();
    }

private:
    struct Block {
        bool parentOn;
        bool taken;
        bool active;
        bool sawElse;
        long line;
        bool placed;       // where it opened is known
        std::string file;  // its room is kept for the next block at this depth
    };
    [[noreturn]] void Mismatch(const CWebMessage& unclosed = CWebMessage());
    // The listing of conditional tags that a mismatch error shows, as the template has them.
    // The tag's text is open + condition + close; only the condition is kept as a copy.
    void Record(std::size_t depth, std::string_view open, const std::string& condition = {},
                std::string_view close = {});
    Host& m_host;
    // m_blocks[0, m_depth) are open; those above stay made, so a TSIF in a loop allocates nothing.
    std::vector<Block> m_blocks;
    std::size_t m_depth = 0;
    std::vector<std::size_t> m_loopSnapshots;
    // A record's condition lies in m_listingText (every record's, one after another): a TSIF
    // in a loop of rows appends its bytes to one kept text rather than making a copy of its own.
    struct Listed {
        std::size_t depth;
        std::string_view open;  // of the literals above
        std::size_t conditionAt;
        std::size_t conditionSize;
        std::string_view close;
        std::size_t Size() const { return open.size() + conditionSize + close.size(); }
    };
    std::vector<Listed> m_listing;
    std::string m_listingText;
    std::size_t m_listingBytes = 0;
};
