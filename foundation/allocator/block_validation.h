// Is a pointer the start of a live block of its page? Checked under the pool lock
// before a free, resize or size query touches the page's lists, so that a double
// free or a pointer into the middle of a block is reported instead of corrupting.
// The small and variable cases are inline: the threads' caches ask on every free.
#pragma once

#include "foundation/allocator/pool_layout.h"

namespace tessaro::allocator {

inline constexpr bool SmallStateValid(std::uint8_t state) {
    unsigned k = state & 0x1F;
    unsigned tag = state & 0xE0;
    return k >= 1 && k <= kSmallClasses && (tag == kSmallLive || tag == kSmallFree || tag == kSmallCached);
}

// Every free asks both questions of a state byte: one load from a table answers each.
struct StateTables {
    std::uint8_t valid[256];      // 1 when SmallStateValid
    std::uint8_t liveClass[256];  // the class of a valid live state, else 0
};
constexpr StateTables MakeStateTables() {
    StateTables t{};
    for (unsigned s = 0; s < 256; ++s) {
        auto state = static_cast<std::uint8_t>(s);
        t.valid[s] = SmallStateValid(state) ? 1 : 0;
        t.liveClass[s] = static_cast<std::uint8_t>(
            SmallStateValid(state) && (state & 0xE0) == kSmallLive ? state & 0x1F : 0);
    }
    return t;
}
inline constexpr StateTables kStateTables = MakeStateTables();

// `b` is 16-aligned and at least a header into the small page `h`: its class, or 0 when it is
// no live block (a state byte that is no live one, or a next block whose state byte is no
// state at all: `b` then points into a block, not at one).
inline unsigned LiveSmallClass(PageHeader* h, char* b) {
    char* carved = CarvedEnd(h);
    if (b >= carved) return 0;
    unsigned k = kStateTables.liveClass[LoadState(b)];
    if (!k) return 0;
    char* next = b + kAlign * k;
    if (next > carved || (next < carved && !kStateTables.valid[LoadState(next)])) return 0;
    return k;
}

// The same as a usable size, or 0.
inline std::size_t LiveSmallSize(PageHeader* h, char* b) {
    unsigned k = LiveSmallClass(h, b);
    return k ? kAlign * k - 1 : 0;
}

// The same for a variable page (the sentinel is written once, when the page is made).
inline std::size_t LiveVariableSize(PageHeader* h, char* b) {
    char* sentinel = h->word2;
    if (b >= sentinel) return 0;
    std::uint32_t word = HeaderWord(b);
    if (!WordValid(b, word) || !(word & kInUse)) return 0;
    std::size_t size = WordSize(word);
    if (size < kMinVariableBlock || size > static_cast<std::size_t>(sentinel - b)) return 0;
    char* next = b + size;
    std::uint32_t nextWord = HeaderWord(next);
    if (!(nextWord & kPrevInUse)) return 0;
    if (next != sentinel && !WordValid(next, nextWord)) return 0;
    if (IsCachedVariable(b)) return 0;
    return size - kWordBytes;
}

// The block's usable size, or 0 when `b` is not a live block of `h`.
std::size_t LiveBlockSize(PageHeader* h, char* b);

}  // namespace tessaro::allocator
