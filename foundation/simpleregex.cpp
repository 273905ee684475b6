/*
 * Compiles a small pattern language into a fixed-size array of 16-bit tokens and searches text
 * with a recursive backtracking matcher. A literal is one token, '.' is kAny, '^' and '$' are
 * anchors, and a bracket class is kClass followed by a 256-bit set. A closure token is inserted
 * before the element it governs. search tries each start offset in turn, and Matcher counts steps
 * against a budget. That budget comes from the global limit, is raised to a bound linear in the
 * text length, and is capped by the thread's outermost RWRegexStepScope. Going over the budget
 * throws RWRELimitErr, and the steps used are charged back to the scope.
 */
#include "foundation/simpleregex.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "foundation/rwcase.h"

namespace {

using Token = std::uint16_t;
// A class set holds 256 bits in 16 sixteen-bit words, stored right after its kClass token.
constexpr std::size_t kClassWords = 16;
// Marks "no match" from Matcher::match and "no element yet" in compile.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Default step budget shared by all threads; stepLimit reads it or swaps in a new value.
std::atomic<std::size_t> gStepLimit{20'000'000};
// Points at the remaining budget of this thread's outermost active RWRegexStepScope, or is null
// when there is none.
thread_local std::size_t* tScopeLeft = nullptr;

bool isClosure(Token t) {
    return t == RWCSimpleRegex::kStar || t == RWCSimpleRegex::kPlus || t == RWCSimpleRegex::kOptional;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads one pattern character at p, with its escape, and advances p.
unsigned char readChar(const char*& p) {
    if (*p != '\\') return static_cast<unsigned char>(*p++);
    ++p;
    if (*p == '\0') return '\\';  // a trailing backslash stands for itself
    const char e = *p;
    // Escape letters are case-insensitive, so "\T" is a tab like "\t".
    switch (rwcase::toLower1252(e)) {
        case 'b':
            ++p;
            return 8;
        case 'e':
            ++p;
            return 27;
        case 'f':
            ++p;
            return 12;
        case 'n':
            ++p;
            return 10;
        case 'r':
            ++p;
            return 13;
        case 's':
            ++p;
            return 32;
        case 't':
            ++p;
            return 9;
        case 'x': {
            ++p;
            // Takes one or two hex digits: "\x4" gives 4 and "\x41" gives 65. With no digit, the
            // escaped letter itself is returned and p is left on the character after it.
            int d = hexValue(*p);
            if (d < 0) return static_cast<unsigned char>(e);
            ++p;
            int v = d;
            d = hexValue(*p);
            if (d >= 0) {
                v = v * 16 + d;
                ++p;
            }
            return static_cast<unsigned char>(v);
        }
        case '^': {
            ++p;
            // "\^" at the very end: the control letter is missing; take the caret itself.
            if (*p == '\0') return '^';
            unsigned char c = rwcase::toUpper1252(static_cast<unsigned char>(*p++));
            // The letter is upper-cased, then 64 is subtracted: "\^a" becomes 'A' (65), giving 1.
            return static_cast<unsigned char>(c - 64);
        }
        default:
            break;
    }
    if (e >= '0' && e <= '7') {
        int v = 0;
        // p still points at the first digit, so up to three octal digits are read: "\101" gives
        // 65. "\777" is 511, which the mask cuts to 255.
        for (int i = 0; i < 3 && *p >= '0' && *p <= '7'; ++i) v = v * 8 + (*p++ - '0');
        return static_cast<unsigned char>(v & 0xFF);
    }
    // Any other escaped character stands for itself, e.g. "\." is a literal dot.
    ++p;
    return static_cast<unsigned char>(e);
}

void setBit(Token* set, unsigned c) {
    // c >> 4 picks the word and c & 15 the bit: 'A' (65) is bit 1 of word 4.
    set[c >> 4] = static_cast<Token>(set[c >> 4] | (1u << (c & 15)));
}

bool hasBit(const Token* set, unsigned c) {
    return (set[c >> 4] >> (c & 15)) & 1;
}

// Builds the class set after '[' into set; p is left after the closing ']'.
// Returns false when the class is not closed.
bool readClass(const char*& p, Token* set) {
    // A ']' straight after '[' ends an empty class and is rejected rather than taken as a member.
    if (*p == ']') return false;
    bool negate = false;
    if (*p == '^') {
        negate = true;
        ++p;
    }
    std::memset(set, 0, kClassWords * sizeof(Token));
    while (*p && *p != ']') {
        unsigned lo = readChar(p);
        setBit(set, lo);
        // A range needs a character after '-', so in "[a-]" the '-' is read as a member on the
        // next pass. A reversed range such as "[z-a]" is swapped into "[a-z]".
        if (p[0] == '-' && p[1] != '\0' && p[1] != ']') {
            ++p;
            unsigned hi = readChar(p);
            if (hi < lo) std::swap(lo, hi);
            for (unsigned c = lo; c <= hi; ++c) setBit(set, c);
        }
    }
    if (*p != ']') return false;
    ++p;
    if (negate)
        for (std::size_t i = 0; i < kClassWords; ++i) set[i] = static_cast<Token>(~set[i]);
    return true;
}

std::size_t elementSize(Token t) {
    // A class element takes 17 tokens: kClass and its 16-word set.
    return t == RWCSimpleRegex::kClass ? 1 + kClassWords : 1;
}

struct Matcher {
    const Token* tokens;
    const unsigned char* text;
    std::size_t length;
    std::size_t origin;  // start of the searched text
    // Counts the steps of every start offset tried in one search against limit.
    std::size_t steps;
    std::size_t limit;

    void step() {
        if (++steps > limit) throw RWRELimitErr();
    }

    // Whether the element at t matches at pos; consumed is 0 or 1.
    bool element(const Token* t, std::size_t pos, std::size_t& consumed) const {
        consumed = 0;
        switch (*t) {
            case RWCSimpleRegex::kEndOfText:
                return pos == length;
            case RWCSimpleRegex::kStartOfText:
                // Matches at the offset the search began from, not necessarily at 0.
                return pos == origin;
            case RWCSimpleRegex::kAny:
                // '.' matches any byte except newline.
                if (pos >= length || text[pos] == '\n') return false;
                break;
            case RWCSimpleRegex::kClass:
                if (pos >= length || !hasBit(t + 1, text[pos])) return false;
                break;
            default:
                if (pos >= length || text[pos] != *t) return false;
                break;
        }
        consumed = 1;
        return true;
    }

    // End of a match of the tokens from t at pos, or kNone.
    std::size_t match(const Token* t, std::size_t pos) {
        for (;;) {
            step();
            if (*t == RWCSimpleRegex::kEnd) return pos;
            std::size_t consumed = 0;
            if (!isClosure(*t)) {
                if (!element(t, pos, consumed)) return kNone;
                pos += consumed;
                t += elementSize(*t);
                continue;
            }
            const Token kind = *t;
            const Token* elem = t + 1;
            const Token* rest = elem + elementSize(*elem);
            // '*' allows zero or more repeats, '+' one or more, '?' at most one.
            const std::size_t least = kind == RWCSimpleRegex::kPlus ? 1 : 0;
            const std::size_t most = kind == RWCSimpleRegex::kOptional ? 1 : kNone;
            std::size_t count = 0;
            std::size_t p = pos;
            // Requiring consumed > 0 stops the run on an element that matches without taking a
            // character.
            while (count < most && element(elem, p, consumed) && consumed) {
                step();
                p += consumed;
                ++count;
            }
            if (count < least) return kNone;
            // A closure at the end of the pattern keeps its longest run with no backtracking.
            if (*rest == RWCSimpleRegex::kEnd) return p;
            // Greedy: the longest run first, then give back one character at a time.
            for (;;) {
                std::size_t end = match(rest, p);
                if (end != kNone) return end;
                if (count == least) return kNone;
                // Each element takes exactly one character, so giving back one repeat moves back
                // one position. For "a*a" on "aaa", the run stops at 3, where 'a' fails; at 2 it
                // matches, ending at 3.
                --p;
                --count;
            }
        }
    }
};

}  // namespace

RWRELimitErr::RWRELimitErr() : RWInternalErr("[BADRE] Pattern search abandoned: too many steps") {}

// Only the outermost scope on a thread becomes active. Nested scopes leave the pointer alone, so
// the outer budget governs.
RWRegexStepScope::RWRegexStepScope(std::size_t steps) : left_(steps), active_(tScopeLeft == nullptr) {
    if (active_) tScopeLeft = &left_;
}

RWRegexStepScope::~RWRegexStepScope() {
    if (active_) tScopeLeft = nullptr;
}

std::size_t RWRegexStepScope::remaining() {
    // With no scope, RW_NPOS leaves the cap in search at the other limits.
    return tScopeLeft ? *tScopeLeft : RW_NPOS;
}

void RWRegexStepScope::spend(std::size_t steps) {
    // Subtracts the steps but never goes below zero.
    if (tScopeLeft) *tScopeLeft -= steps < *tScopeLeft ? steps : *tScopeLeft;
}

std::size_t RWCSimpleRegex::stepLimit(std::size_t steps) {
    // Returns the previous limit.
    return gStepLimit.exchange(steps);
}
std::size_t RWCSimpleRegex::stepLimit() {
    return gStepLimit.load();
}

RWCSimpleRegex::RWCSimpleRegex(const char* pattern) : tokens_(new Token[kTokens]()), status_(OK) {
    compile(pattern ? pattern : "");
}

RWCSimpleRegex::RWCSimpleRegex(const RWCString& pattern) : tokens_(new Token[kTokens]()), status_(OK) {
    compile(pattern.data());
}

// Copies the whole fixed-size token array, not just the tokens up to kEnd.
RWCSimpleRegex::RWCSimpleRegex(const RWCSimpleRegex& other) : tokens_(new Token[kTokens]), status_(other.status_) {
    std::memcpy(tokens_, other.tokens_, kTokens * sizeof(Token));
}

RWCSimpleRegex& RWCSimpleRegex::operator=(const RWCSimpleRegex& other) {
    if (this != &other) {
        std::memcpy(tokens_, other.tokens_, kTokens * sizeof(Token));
        status_ = other.status_;
    }
    return *this;
}

RWCSimpleRegex& RWCSimpleRegex::operator=(const char* pattern) {
    compile(pattern ? pattern : "");
    return *this;
}

RWCSimpleRegex& RWCSimpleRegex::operator=(const RWCString& pattern) {
    compile(pattern.data());
    return *this;
}

RWCSimpleRegex::~RWCSimpleRegex() {
    delete[] tokens_;
}

RWCSimpleRegex::statVal RWCSimpleRegex::status() {
    // Reports the last compile status and resets it to OK.
    int s = status_;
    status_ = OK;
    return static_cast<statVal>(s);
}

// A closure governs the element written just before it. Unlike a closure that is
// moved onto a repeated element, the matcher backtracks over every closure, so "a?a"
// and "a*a" match as expected without rewriting.
void RWCSimpleRegex::compile(const char* pattern) {
    // Clears any tokens left from an earlier pattern, so a failure leaves an empty token list.
    std::memset(tokens_, 0, kTokens * sizeof(Token));
    tokens_[0] = kEnd;
    auto fail = [this](int s) {
        status_ = s;
        tokens_[0] = kEnd;
    };
    // An empty pattern, or one starting with a closure, is ILLEGAL.
    if (pattern[0] == '\0' || pattern[0] == '*' || pattern[0] == '+' || pattern[0] == '?') return fail(ILLEGAL);

    std::size_t n = 0;
    std::size_t lastElement = kNone;
    bool lastWasClosure = false;
    const char* p = pattern;
    while (*p) {
        // Keeps one slot free for the final kEnd.
        if (n >= kTokens - 1) return fail(TOOLONG);
        const char c = *p;
        if (c == '*' || c == '+' || c == '?') {
            // A closure after a closure, before any element, or after an anchor stops compilation
            // with TOOLONG.
            if (lastWasClosure || lastElement == kNone || tokens_[lastElement] == kEndOfText ||
                tokens_[lastElement] == kStartOfText)
                return fail(TOOLONG);
            // Shifts the last element (1 or 17 tokens) one slot right and puts the closure before
            // it: "ab*" becomes a, kStar, b.
            std::memmove(tokens_ + lastElement + 1, tokens_ + lastElement, (n - lastElement) * sizeof(Token));
            tokens_[lastElement] = c == '*' ? kStar : (c == '+' ? kPlus : kOptional);
            ++n;
            ++p;
            lastWasClosure = true;
            continue;
        }
        lastWasClosure = false;
        lastElement = n;
        // '$' is an anchor only as the last character, and '^' only as the first token; elsewhere
        // each is a literal.
        if (c == '$' && p[1] == '\0') {
            tokens_[n++] = kEndOfText;
            ++p;
        } else if (c == '^' && n == 0) {
            tokens_[n++] = kStartOfText;
            ++p;
        } else if (c == '.') {
            tokens_[n++] = kAny;
            ++p;
        } else if (c == '[') {
            // A class needs 17 tokens plus a free slot for kEnd.
            if (n + 1 + kClassWords > kTokens - 1) return fail(TOOLONG);
            ++p;
            tokens_[n] = kClass;
            if (!readClass(p, tokens_ + n + 1)) return fail(ILLEGAL);
            n += 1 + kClassWords;
        } else {
            tokens_[n++] = readChar(p);
        }
    }
    tokens_[n] = kEnd;
    status_ = OK;
}

std::size_t RWCSimpleRegex::search(const RWCString& text, std::size_t* extent, std::size_t start) const {
    // A pattern that failed to compile cannot be searched.
    if (status_ != OK) throw RWInternalErr(RWMessageText(RWTOOL_BADRE()));
    if (extent) *extent = 0;
    const std::size_t n = text.length();
    // start equal to the length is allowed, so a pattern such as "a*" can match empty at the end.
    if (start > n) return RW_NPOS;
    // A pattern that does not backtrack takes a few steps per element at each offset: the
    // budget grows with the text, so that only backtracking runs out of it.
    std::size_t elements = 0;
    for (const Token* t = tokens_; *t != kEnd; t += elementSize(*t)) ++elements;
    // With 3 elements, perOffset is 16. A 100-byte text searched from 0 has 101 offsets, giving a
    // budget of at least 1616 steps.
    const std::size_t perOffset = 4 * (elements + 1);
    const std::size_t offsets = n - start + 1;
    // The product saturates at RW_NPOS instead of overflowing.
    const std::size_t linear = offsets < RW_NPOS / perOffset ? offsets * perOffset : RW_NPOS;
    Matcher m{tokens_, reinterpret_cast<const unsigned char*>(text.data()),
              n,       start,
              0,       std::min(std::max(stepLimit(), linear), RWRegexStepScope::remaining())};
    // An anchored pattern is tried only at the start offset.
    const std::size_t lastStart = tokens_[0] == kStartOfText ? start : n;
    for (std::size_t s = start; s <= lastStart; ++s) {
        std::size_t end = m.match(tokens_, s);
        if (end != kNone) {
            RWRegexStepScope::spend(m.steps);
            // The extent is the match length and can be 0.
            if (extent) *extent = end - s;
            return s;
        }
    }
    RWRegexStepScope::spend(m.steps);
    return RW_NPOS;
}

// ---------------------------------------------------------------- string members

std::size_t RWCString::index(const RWCSimpleRegex& re, std::size_t start) const {
    return re.search(*this, nullptr, start);
}

std::size_t RWCString::index(const RWCSimpleRegex& re, std::size_t* extent, std::size_t start) const {
    return re.search(*this, extent, start);
}

RWCSubString RWCString::operator()(const RWCSimpleRegex& re, std::size_t start) {
    std::size_t len = 0;
    std::size_t at = re.search(*this, &len, start);
    // No match gives a substring at RW_NPOS with length 0.
    return at == RW_NPOS ? RWCSubString(*this, RW_NPOS, 0) : RWCSubString(*this, at, len);
}

const RWCSubString RWCString::operator()(const RWCSimpleRegex& re, std::size_t start) const {
    // Reuses the non-const overload; the result is returned const.
    return const_cast<RWCString*>(this)->operator()(re, start);
}
