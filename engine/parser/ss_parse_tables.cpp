/*
 * Loads one LALR parse table from a resource, a file or caller memory, checks it whole, and
 * answers the parser's look-ups. Every constructor hands the bytes to load. load copies them into
 * words_ and checks the header and sizes. layOut then finds each state's row and where the
 * lookahead automata begin, and checkEntries range-checks every target. The automata are built
 * back to back, and the dense look-up indexes come last. Any failure clears the table or leaves
 * valid_ false, and the accessors then give their empty results.
 */
#include "engine/parser/ss_parse_tables.h"

#include <cerrno>
#include <cstdio>

#include "engine/parser/table_words.h"
#include "platform/resources.h"

using namespace ss_layout;
using ss_tables::Fits;

SSParseTables::SSParseTables(const void* module, const char* name, const char* type)
    : name_(name == nullptr ? "" : name) {
    // A null type falls back to "YACC". The name looked up is the copy in name_, which turns a
    // null name into an empty one.
    HRSRC resource = FindResourceA(module, name_.c_str(), type == nullptr ? "YACC" : type);
    HGLOBAL loaded = LoadResource(module, resource);
    const void* bytes = LockResource(loaded);
    // Lookup and lock results are checked together after both calls. If either fails, the
    // not-found code is raised with the table name and valid_ stays false.
    if (resource == nullptr || bytes == nullptr) {
        error_.raise(SSErrorYaccResourceNotFound, name_.c_str());
        return;
    }
    std::size_t size = SizeofResource(module, resource);
    FreeResource(loaded);
    load(bytes, size);
}

SSParseTables::SSParseTables(const char* fileName) : name_(fileName == nullptr ? "" : fileName) {
    std::string path = name_;
    // Backslash separators become '/' only in the path that is opened; name_ keeps the name as
    // given, for messages.
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error_.raise(SSErrorOpenTableFile, name_.c_str());
        return;
    }
    std::vector<unsigned char> bytes;
    long length = -1;
    // length stays -1 when seeking to the end fails, and the test below then refuses the file.
    if (std::fseek(file, 0, SEEK_END) == 0) length = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    // An empty file, a failed size query or a size beyond 32 bits is a read error. For example, a
    // 0-byte file gives length 0 and raises SSErrorReadingTable without any read.
    bool ok = length > 0 && static_cast<unsigned long>(length) <= 0xFFFFFFFFUL;
    if (ok) {
        bytes.resize(static_cast<std::size_t>(length));
        // A short read also counts as failure; the file is closed before the error is raised.
        ok = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    }
    std::fclose(file);
    if (!ok) {
        error_.raise(SSErrorReadingTable, name_.c_str());
        return;
    }
    load(bytes.data(), bytes.size());
}

SSParseTables::SSParseTables(const void* bytes, std::size_t size, const char* name)
    : name_(name == nullptr ? "" : name) {
    load(bytes, size);
}

// Empties every table vector and count, so each state argument is out of range and every look-up
// gives an empty result. The too-big code is raised without the table name; every other code is
// raised with it.
void SSParseTables::refuse(std::uint32_t code) {
    words_.clear();
    rows_.clear();
    automata_.clear();
    actionIndex_.clear();
    gotoIndex_.clear();
    actionColumns_ = gotoColumns_ = 0;
    stateCount_ = productionCount_ = 0;
    if (code == SSErrorTableTooBig) {
        error_.raise(code);
    } else {
        error_.raise(code, name_.c_str());
    }
}

void SSParseTables::load(const void* bytes, std::size_t size) {
    // The size must cover the fixed header and fit in 32 bits before any header word is read.
    if (bytes == nullptr || size < kYaccHeaderBytes || size > 0xFFFFFFFFULL) {
        refuse(SSErrorReadingTable);
        return;
    }
    words_ = ss_tables::CopyWords(bytes, size);
    const std::uint32_t magic = words_[kYaccMagicWord];
    // Three header magics are accepted. kYaccPacked also tells layOut that rows follow one another
    // instead of being found through a per-state offset list.
    if (magic != kYaccMagic && magic != kYaccMagicAlt && magic != kYaccPacked) {
        refuse(SSErrorReadingTable);
        return;
    }
    const std::uint64_t states = words_[kYaccStateCount];
    // The counts word packs the production count into its low 16 bits and the automaton count into
    // its high 16 bits (read below).
    const std::uint64_t productions = words_[kYaccCounts] & 0xFFFF;
    // The sum is taken in 64 bits, so large header counts cannot wrap. For example, 0x40000000
    // states alone give 0x100000000 bytes, and the table is refused as too big.
    if (4 * states + kYaccHeaderBytes + 8 * productions > 0xFFFFFFFEULL) {
        refuse(SSErrorTableTooBig);
        return;
    }
    const std::uint64_t tableBytes = words_.size() * 4ULL;
    const std::uint32_t productionOffset = words_[kYaccProductions];
    // The 4 bytes per state after the header and the production block must lie inside the copied
    // words. The production offset must be word aligned because it becomes a word index below.
    if (!Fits(kYaccHeaderBytes, 4 * states, tableBytes) || productionOffset % 4 != 0 ||
        !Fits(productionOffset, kYaccProductionBytes * productions, tableBytes)) {
        refuse(SSErrorReadingTable);
        return;
    }
    stateCount_ = static_cast<std::uint32_t>(states);
    productionCount_ = static_cast<std::uint32_t>(productions);
    // production(i) reads its two words at productionStart_ + 2 * i.
    productionStart_ = productionOffset / 4;

    std::size_t automataOffset = 0;
    // layOut must run first: checkEntries reads entries through rows_, and layOut reports the byte
    // offset just past the last row, where the first automaton starts.
    if (!layOut(automataOffset) || !checkEntries()) {
        refuse(SSErrorReadingTable);
        return;
    }
    const std::uint32_t automata = words_[kYaccCounts] >> 16;
    const auto* base = static_cast<const unsigned char*>(bytes);
    // Automata are read from the caller's bytes, back to back; each one's blockSize moves the
    // offset on to the next.
    for (std::uint32_t i = 0; i < automata; ++i) {
        std::unique_ptr<SSLexExpressionList> automaton;
        // An exception from an automaton clears the table and is passed on. An automaton that
        // reports itself invalid hands over its error, and the load ends with valid_ still false.
        try {
            automaton =
                std::make_unique<SSLexExpressionList>(base + automataOffset, size - automataOffset, name_.c_str());
        } catch (const SSException&) {
            words_.clear();
            rows_.clear();
            automata_.clear();
            throw;
        }
        if (!automaton->valid()) {
            error_.takeOver(automaton->pendingError());
            words_.clear();
            rows_.clear();
            automata_.clear();
            return;
        }
        automataOffset += automaton->blockSize();
        automata_.push_back(std::move(automaton));
    }
    // The indexes are built only after every row and entry has been checked, since findAction and
    // findGoto use the positions they store without a further check.
    buildIndexes();
    valid_ = true;
}

namespace {

// An index larger than this many cells is not built; look-ups then scan the rows.
constexpr std::uint64_t kMaxIndexCells = std::uint64_t{1} << 22;
// Symbols above this have no column of their own.
constexpr std::uint32_t kMaxIndexedSymbol = 0x4000;

}  // namespace

void SSParseTables::buildIndexes() {
    // A first pass finds the largest terminal below kMaxIndexedSymbol and the largest left-hand
    // symbol within kMaxIndexedSymbol of kFirstNonTerminal; these two values size the indexes.
    std::uint32_t largestTerminal = 0, largestLhs = 0;
    bool anyLhs = false;
    for (std::uint32_t s = 0; s < stateCount_; ++s) {
        for (std::uint32_t i = 0; i < rows_[s].actions; ++i) {
            const std::uint32_t token = action(s, i).symbol;
            if (token < kMaxIndexedSymbol && token > largestTerminal) largestTerminal = token;
        }
        for (std::uint32_t i = 0; i < rows_[s].gotos; ++i) {
            const std::uint32_t lhs = gotoEntry(s, i).symbol;
            if (lhs < kFirstNonTerminal || lhs - kFirstNonTerminal >= kMaxIndexedSymbol) continue;
            if (!anyLhs || lhs > largestLhs) largestLhs = lhs;
            anyLhs = true;
        }
    }
    // There is one column per terminal from 0 to the largest, then end of input, then "%error". A
    // largest terminal of 10 gives 13 columns, with end of input at 11 and "%error" at 12.
    const std::uint32_t actionColumns = largestTerminal + 3;
    // Past kMaxIndexCells the index is skipped and actionColumns_ stays 0. actionColumn then
    // answers kNoColumn, and findAction scans the row instead.
    if (static_cast<std::uint64_t>(actionColumns) * stateCount_ <= kMaxIndexCells) {
        actionColumns_ = actionColumns;
        actionIndex_.assign(static_cast<std::size_t>(actionColumns) * stateCount_, 0);
        for (std::uint32_t s = 0; s < stateCount_; ++s) {
            for (std::uint32_t i = 0; i < rows_[s].actions; ++i) {
                const std::uint32_t column = actionColumn(action(s, i).symbol);
                if (column == kNoColumn) continue;
                std::uint32_t& cell = actionIndex_[static_cast<std::size_t>(s) * actionColumns_ + column];
                // Only the first entry for a symbol is kept, stored as its position plus one so
                // that 0 means none. This matches what a scan from the start of the row would
                // find.
                if (cell == 0) cell = i + 1;
            }
        }
    }
    // Left-hand symbols from kFirstNonTerminal to kFirstNonTerminal + 4 give 5 columns. With no
    // goto in range there are 0 columns and no goto index.
    const std::uint32_t gotoColumns = anyLhs ? largestLhs - kFirstNonTerminal + 1 : 0;
    if (gotoColumns > 0 && static_cast<std::uint64_t>(gotoColumns) * stateCount_ <= kMaxIndexCells) {
        gotoColumns_ = gotoColumns;
        gotoIndex_.assign(static_cast<std::size_t>(gotoColumns) * stateCount_, 0);
        for (std::uint32_t s = 0; s < stateCount_; ++s) {
            for (std::uint32_t i = 0; i < rows_[s].gotos; ++i) {
                const std::uint32_t column = gotoColumn(gotoEntry(s, i).symbol);
                if (column == kNoColumn) continue;
                std::uint32_t& cell = gotoIndex_[static_cast<std::size_t>(s) * gotoColumns_ + column];
                if (cell == 0) cell = i + 1;
            }
        }
    }
}

// Fills rows_ with each state's header position and entry counts, and returns through
// automataOffset the byte offset just past the last row.
bool SSParseTables::layOut(std::size_t& automataOffset) {
    const std::uint64_t tableBytes = words_.size() * 4ULL;
    // Unpacked tables give each row's offset in a list at kYaccRowOffsets. Packed tables place
    // rows one after another, starting at the offset in kYaccFirstRow.
    const bool stored = words_[kYaccMagicWord] != kYaccPacked;
    std::uint64_t cursor = words_[kYaccFirstRow];
    if (cursor > tableBytes) return false;
    rows_.assign(stateCount_, Row{});
    for (std::uint32_t s = 0; s < stateCount_; ++s) {
        const std::uint64_t at = stored ? words_[kYaccRowOffsets + s] : cursor;
        // A row must be word aligned and have room for its header before any header word is read.
        if (at % 4 != 0 || !Fits(at, kYaccRowHeaderBytes, tableBytes)) return false;
        const std::uint32_t* header = &words_[at / 4];
        Row row;
        row.start = static_cast<std::uint32_t>(at / 4);
        std::uint64_t rowBytes = kYaccRowHeaderBytes;
        // The header holds flags, then the goto count, then the action count. The entries that
        // follow are actions, then gotos, then one optional error entry, each entry
        // kYaccEntryBytes long. A row flagged empty keeps zero counts and takes only its header.
        if ((header[0] & kRowEmpty) == 0) {
            row.gotos = header[1];
            row.actions = header[2];
            row.hasError = (header[0] & kRowErrorEntry) != 0;
            rowBytes +=
                kYaccEntryBytes * (static_cast<std::uint64_t>(row.actions) + row.gotos + (row.hasError ? 1 : 0));
            if (!Fits(at, rowBytes, tableBytes)) return false;
        }
        rows_[s] = row;
        // The cursor advances by every row's size in both layouts, so the automata offset is the
        // first row's offset plus the sum of all row sizes.
        cursor += rowBytes;
        if (cursor > tableBytes) return false;
    }
    automataOffset = static_cast<std::size_t>(cursor);
    return true;
}

// Range-checks every target a parse follows. Shift targets are checked against the state count,
// reduce values against the production count, and lookahead values against the automaton count
// from the header. Each goto and error-entry target is checked against the state count. Accept
// words, and words with none of these flags, are not checked.
bool SSParseTables::checkEntries() const {
    const std::uint32_t automata = words_[kYaccCounts] >> 16;
    for (std::uint32_t s = 0; s < stateCount_; ++s) {
        const Row& row = rows_[s];
        for (std::uint32_t i = 0; i < row.actions; ++i) {
            const std::uint32_t word = action(s, i).value;
            const std::uint32_t value = word & kActionValueMask;
            if ((word & kActionShift) != 0) {
                if (value >= stateCount_) return false;
            } else if ((word & kActionReduce) != 0) {
                if (value >= productionCount_) return false;
            } else if ((word & kActionAccept) != 0) {
            } else if ((word & kActionLookahead) != 0) {
                if (value >= automata) return false;
            }
        }
        for (std::uint32_t i = 0; i < row.gotos; ++i) {
            if ((gotoEntry(s, i).value & kActionValueMask) >= stateCount_) return false;
        }
        std::uint32_t target = 0;
        if (errorState(s, target) && target >= stateCount_) return false;
    }
    return true;
}

std::uint32_t SSParseTables::rowFlags(std::uint32_t state) const {
    return state < stateCount_ ? words_[rows_[state].start] : 0;
}

std::uint32_t SSParseTables::actionCount(std::uint32_t state) const {
    return state < stateCount_ ? rows_[state].actions : 0;
}

std::uint32_t SSParseTables::gotoCount(std::uint32_t state) const {
    return state < stateCount_ ? rows_[state].gotos : 0;
}

// The error entry follows the row's actions and gotos, each two words, after the three-word
// header; its first word is the target state.
bool SSParseTables::errorState(std::uint32_t state, std::uint32_t& target) const {
    if (state >= stateCount_ || !rows_[state].hasError) return false;
    const Row& row = rows_[state];
    target = words_[row.start + 3 + 2 * (row.actions + row.gotos)];
    return true;
}

std::uint32_t SSParseTables::rowOffset(std::uint32_t state) const {
    // start is a word index, so the byte offset is four times it.
    return state < stateCount_ ? rows_[state].start * 4 : 0;
}

const SSLexExpressionList* SSParseTables::automaton(std::uint32_t index) const {
    return index < automata_.size() ? automata_[index].get() : nullptr;
}
