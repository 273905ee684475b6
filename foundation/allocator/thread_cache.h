// The per-thread front of the default pool for small and variable blocks. Every thread
// keeps a bounded list per small class and per variable size class (variable requests up
// to 4096 bytes are rounded up to one of a few sizes); the common allocate and free pair
// touches only that list and the block itself, and the pool lock is taken once per batch
// (refill, overflow, thread exit). A block of the default pool freed by any thread goes to
// that thread's list. Cached blocks stay in use in their pages and carry a mark of their
// own (the state byte of a small block, an address-derived word in a variable block), so
// the pool's check, walk and pointer checks stay exact without visiting other threads, and
// a second free of a cached block is refused at once.
//
// Large pages of one region are kept too: a kept page is no page to anything else (its
// signature fails every lookup, as a released page's does, and the pool's total leaves it
// out) until a request of its size takes it again.
//
// TakeCached and KeepCached are the common case, inline in every entry point: a list that
// can serve, a block that passes every check of the locked road. Anything else (a thread's
// first use, an empty or full list, a damaged list, a block that is no live one) falls to
// CachedAllocate or TarrockFree, which decide and report as before. A full list hands half its
// blocks on as a chain and an empty one takes a chain whole, through the pool's chain slots,
// without the pool lock; only when no chain waits (or every slot is taken) does the list go to
// the pool's own lists under the lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "foundation/allocator/block_validation.h"
#include "foundation/allocator/pool_layout.h"

namespace tessaro::allocator {

namespace cache {

enum CacheState : std::uint8_t { kUnregistered = 0, kRegistering, kActive, kRetired };

// Variable requests are rounded up to one of these block sizes (four a doubling, up to
// the block of a 4096-byte request), so that a cached block serves many request sizes.
// Blocks of other sizes (resized in place, or from before) take the locked road.
constexpr std::size_t kVariableClassSizes[] = {272,  320,  384,  448,  512,  640,  768,  896, 1024,
                                               1280, 1536, 1792, 2048, 2560, 3072, 3584, 4112};
constexpr unsigned kVariableLists = std::size(kVariableClassSizes);
static_assert(kVariableLists == kCachedVariableSizes, "the pool keeps chains for every cached size");
constexpr unsigned kNoList = kVariableLists;
constexpr std::size_t kLargestClass = kVariableClassSizes[kVariableLists - 1];

// Block sizes are multiples of 16: one step of these tables per 16 bytes.
struct ListTables {
    std::uint8_t serving[kLargestClass / kAlign + 1];  // the list whose blocks serve a block of this size
    std::uint8_t keeping[kLargestClass / kAlign + 1];  // the list that keeps a freed block of exactly it
    std::uint8_t variableLimit[kVariableLists];        // about 16 KB of each size, 4 to 16 blocks
    std::uint8_t smallLimit[kSmallClasses + 1];        // larger classes keep fewer: about 50 KB a thread
    std::uint16_t provenStart[kSmallClasses + 1];      // where each list's proven blocks lie (ThreadCache)
    std::uint16_t variableProvenStart[kVariableLists];
    std::uint16_t provenSlots;
    std::uint16_t variableProvenSlots;
};

constexpr ListTables MakeListTables() {
    ListTables t{};
    for (std::size_t step = 0; step <= kLargestClass / kAlign; ++step) {
        unsigned list = 0;
        while (list < kVariableLists && kVariableClassSizes[list] < step * kAlign) ++list;
        t.serving[step] = static_cast<std::uint8_t>(list);
        t.keeping[step] = static_cast<std::uint8_t>(
            list < kVariableLists && kVariableClassSizes[list] == step * kAlign ? list : kNoList);
    }
    for (unsigned list = 0; list < kVariableLists; ++list) {
        std::size_t blocks = 16384 / kVariableClassSizes[list];
        t.variableLimit[list] = static_cast<std::uint8_t>(blocks < 4 ? 4 : blocks > 16 ? 16 : blocks);
    }
    for (unsigned k = 1; k <= kSmallClasses; ++k) t.smallLimit[k] = static_cast<std::uint8_t>(k <= 4 ? 64 : k <= 8 ? 32 : 16);
    // A list of limit L has slots 0..L, slot 0 never written (an empty list finds no block there).
    unsigned at = 0;
    for (unsigned k = 1; k <= kSmallClasses; ++k) {
        t.provenStart[k] = static_cast<std::uint16_t>(at);
        at += t.smallLimit[k] + 1u;
    }
    t.provenSlots = static_cast<std::uint16_t>(at);
    at = 0;
    for (unsigned list = 0; list < kVariableLists; ++list) {
        t.variableProvenStart[list] = static_cast<std::uint16_t>(at);
        at += t.variableLimit[list] + 1u;
    }
    t.variableProvenSlots = static_cast<std::uint16_t>(at);
    return t;
}
inline constexpr ListTables kTables = MakeListTables();

inline unsigned ServingList(std::size_t size) {
    return size <= kLargestClass ? kTables.serving[size / kAlign] : kNoList;
}
inline unsigned KeepingList(std::size_t size) {
    return size <= kLargestClass && size % kAlign == 0 ? kTables.keeping[size / kAlign] : kNoList;
}

// Large pages of one region (8 to 64 KB committed) are kept by their committed size, a few
// of each and at most about 256 KB a thread, and serve only requests of exactly that size.
constexpr unsigned kLargeLists = kRegion / kSysPage - 1;  // index = committed / 4 KB - 2
constexpr unsigned kLargeLimit = 4;
constexpr std::size_t kMostLargeBytes = std::size_t(256) << 10;

// Each list keeps beside its links the blocks it took in, checked then, by depth: slot
// start + i holds the block i places above the list's last one (the head at start + count).
// A block proven when it came in stays a block of the default pool's small or variable pages
// (those headers never change while a block of them is lent out), so taking the head that its
// slot names needs only the checks of what a write into freed memory could have changed: its
// state byte, or its header and mark words. A head that is not the block of its slot came from
// a damaged link, or from a chain not yet proven: it is checked in full, as before.
struct ThreadCache {
    PoolRecord* pool;  // the default pool while the cache is active, else null: one load tells both
    // The last small page of the default pool a free found. Such a page stays registered and
    // small for the life of the process (small pages go only with their pool, and the default
    // pool never goes), so a free into it needs no registry lookup; its header is still read
    // and checked.
    char* smallPage;
    char* heads[kSmallClasses + 1];  // index = class, linked through each block's first word
    std::uint16_t counts[kSmallClasses + 1];
    std::uint8_t state;
    char* variableHeads[kVariableLists];
    std::uint8_t variableCounts[kVariableLists];
    std::size_t variableBytes;
    PageHeader* largeHeads[kLargeLists];  // linked through each page header's second word
    std::uint8_t largeCounts[kLargeLists];
    std::size_t largeBytes;
    char* proven[kTables.provenSlots];
    char* variableProven[kTables.variableProvenSlots];
};

// Constant-initialised and in the static TLS block: reaching it never allocates, which
// it must not do from inside malloc.
extern __thread ThreadCache t_cache __attribute__((tls_model("initial-exec")));

// A block is checked before it leaves a list: an overrun or a write after free that
// damaged the list must not make the pool hand out memory it does not own.
inline bool SmallIntact(PoolRecord* pool, char* b, unsigned k) {
    if (reinterpret_cast<std::uintptr_t>(b) & (kAlign - 1)) return false;
    char* base = PageBase(b);
    if (!IsPageBase(base)) return false;
    PageHeader* h = HeaderOf(base);
    return SignatureOf(h) == (kPageSignature | kSmall) && PoolOf(h) == pool && b >= base + kHeaderBytes &&
           b < CarvedEnd(h) && LoadState(b) == (kSmallCached | k);
}

inline bool VariableIntact(PoolRecord* pool, char* b, std::size_t size) {
    if (reinterpret_cast<std::uintptr_t>(b) & (kAlign - 1)) return false;
    char* base = PageBase(b);
    if (!IsPageBase(base)) return false;
    PageHeader* h = HeaderOf(base);
    if (SignatureOf(h) != (kPageSignature | kVariable) || PoolOf(h) != pool || b < base + kHeaderBytes || b >= h->word2)
        return false;
    std::uint32_t word = HeaderWord(b);
    return WordValid(b, word) && (word & kInUse) && WordSize(word) == size && IsCachedVariable(b);
}

}  // namespace cache

// The variable halves of TakeCached and KeepCached, out of line: most requests are small,
// and the small half then needs no frame.
void* TakeCachedVariable(PoolRecord* pool, std::size_t n, unsigned flags);
bool KeepCachedVariable(cache::ThreadCache& c, PageHeader* h, char* b);

namespace cache {

// Whether b, the head of small list k, is intact: the block its slot names with the state
// byte of a cached block, or a block that passes every check.
inline bool SmallHeadIntact(PoolRecord* pool, ThreadCache& c, char* b, unsigned k) {
    if (c.proven[kTables.provenStart[k] + c.counts[k]] == b) return LoadState(b) == (kSmallCached | k);
    return SmallIntact(pool, b, k);
}

// Takes b, the head of small list k, found intact.
[[gnu::always_inline]] inline void* PopSmall(ThreadCache& c, char* b, unsigned k, unsigned flags) {
    c.heads[k] = NextLink(b);
    --c.counts[k];
    StoreState(b, static_cast<std::uint8_t>(kSmallLive | k));
    if (flags & TARROCK_ZERO_INIT) std::memset(b, 0, kAlign * k - 1);
    return b;
}

// A block of small class k from the calling thread's list, when its head is intact; null
// otherwise (nothing changed).
[[gnu::always_inline]] inline void* TakeSmall(PoolRecord* pool, ThreadCache& c, unsigned k, unsigned flags) {
    char* b = c.heads[k];
    if (!b || !SmallHeadIntact(pool, c, b, k)) return nullptr;
    return PopSmall(c, b, k, flags);
}

// The same when the head is the block its slot names, and null for any other head (which
// the caller's slower road then checks in full): this road calls nothing.
[[gnu::always_inline]] inline void* TakeProvenSmall(ThreadCache& c, unsigned k, unsigned flags) {
    char* b = c.heads[k];
    if (!b || c.proven[kTables.provenStart[k] + c.counts[k]] != b || LoadState(b) != (kSmallCached | k))
        return nullptr;
    return PopSmall(c, b, k, flags);
}

// What the common road of a free found.
enum class KeepResult { kKept, kVariablePage, kLargePage, kRefused };

// Takes `b` into the calling thread's list when it is a live small block of the default pool
// and its list has room; tells a block of a variable or large page of the default pool apart
// (the caller asks KeepCachedVariable or KeepCachedLarge) and refuses anything else (nothing
// changed).
[[gnu::always_inline]] inline KeepResult KeepSmall(char* b) {
    char* base = PageBase(b);
    if ((reinterpret_cast<std::uintptr_t>(b) & (kAlign - 1)) || b < base + kHeaderBytes) return KeepResult::kRefused;
    ThreadCache& c = t_cache;
    if (base != c.smallPage && !IsPageBase(base)) return KeepResult::kRefused;
    PageHeader* h = HeaderOf(base);
    // Without an active cache c.pool is null, and the signature below refuses a header whose
    // pool is null.
    if (PoolOf(h) != c.pool) return KeepResult::kRefused;
    std::uint16_t signature = SignatureOf(h);
    if (signature != (kPageSignature | kSmall)) {
        if (signature == (kPageSignature | kVariable)) return KeepResult::kVariablePage;
        return signature == (kPageSignature | kLarge) ? KeepResult::kLargePage : KeepResult::kRefused;
    }
    c.smallPage = base;
    unsigned k = LiveSmallClass(h, b);
    if (!k) return KeepResult::kRefused;
    unsigned count = c.counts[k];
    if (count >= kTables.smallLimit[k]) return KeepResult::kRefused;
    // Two threads freeing the same block at once: only one of them takes it (the
    // exchange expects the live state just checked).
    if (!ReplaceState(b, static_cast<std::uint8_t>(kSmallLive | k), static_cast<std::uint8_t>(kSmallCached | k)))
        return KeepResult::kRefused;
    NextLink(b) = c.heads[k];
    c.heads[k] = b;
    c.counts[k] = static_cast<std::uint16_t>(count + 1);
    c.proven[kTables.provenStart[k] + count + 1] = b;
    return KeepResult::kKept;
}

}  // namespace cache

namespace cache {

// Whether b, the head of variable list `list`, is the block its slot names with the header
// word and mark of a cached block of the list's size.
inline bool ProvenVariableHead(ThreadCache& c, char* b, unsigned list, std::size_t size) {
    if (c.variableProven[kTables.variableProvenStart[list] + c.variableCounts[list]] != b) return false;
    std::uint32_t word = HeaderWord(b);
    return WordValid(b, word) && (word & kInUse) && WordSize(word) == size && IsCachedVariable(b);
}

// Takes b, the head of variable list `list` (blocks of `size` bytes), found intact.
[[gnu::always_inline]] inline void* PopVariable(ThreadCache& c, char* b, unsigned list, std::size_t size,
                                                unsigned flags) {
    c.variableHeads[list] = NextLink(b);
    --c.variableCounts[list];
    c.variableBytes -= size;
    SetCachedVariable(b, false);
    if (flags & TARROCK_ZERO_INIT) std::memset(b, 0, size - kWordBytes);
    return b;
}

// A block for the variable request n (from the small limit to the large threshold) when the
// head of the calling thread's list for it is the block its slot names; null for any other
// head (which the slower road checks in full) or an empty list.
[[gnu::always_inline]] inline void* TakeProvenVariable(ThreadCache& c, std::size_t n, unsigned flags) {
    unsigned list = ServingList(VariableBlockSize(n));
    if (list == kNoList) return nullptr;
    std::size_t size = kVariableClassSizes[list];
    char* b = c.variableHeads[list];
    if (!b || !ProvenVariableHead(c, b, list, size)) return nullptr;
    return PopVariable(c, b, list, size, flags);
}

// KeepCachedVariable's road, for the entry points that inline it.
[[gnu::always_inline]] inline bool KeepVariable(ThreadCache& c, PageHeader* h, char* b) {
    std::size_t usable = LiveVariableSize(h, b);
    unsigned list = usable ? KeepingList(usable + kWordBytes) : kNoList;
    if (list == kNoList || c.variableCounts[list] >= kTables.variableLimit[list]) return false;
    if (!MarkCachedVariable(b)) return false;
    NextLink(b) = c.variableHeads[list];
    c.variableHeads[list] = b;
    c.variableProven[kTables.variableProvenStart[list] + ++c.variableCounts[list]] = b;
    c.variableBytes += usable + kWordBytes;
    return true;
}

}  // namespace cache

// A block of `pool`, the default pool, for n from 1 to its large threshold, when the
// calling thread's list for it holds an intact block; null otherwise (nothing changed).
[[gnu::always_inline]] inline void* TakeCached(PoolRecord* pool, std::size_t n, unsigned flags) {
    using namespace cache;
    if (n >= kSmallLimit) return TakeCachedVariable(pool, n, flags);
    ThreadCache& c = t_cache;
    if (c.pool != pool) return nullptr;
    return TakeSmall(pool, c, SmallClass(n), flags);
}

// Takes `p` into the calling thread's cache when it is a live small or variable block of
// the default pool of a size the cache keeps and its list has room; false otherwise
// (nothing changed).
[[gnu::always_inline]] inline bool KeepCached(void* p) {
    using namespace cache;
    char* b = static_cast<char*>(p);
    KeepResult kept = KeepSmall(b);
    if (kept == KeepResult::kVariablePage) return KeepCachedVariable(t_cache, HeaderOf(PageBase(b)), b);
    return kept == KeepResult::kKept;
}

// The block of a large page of the default pool for a request n above its large threshold,
// from the calling thread's list of pages of its committed size; null when there is none
// (nothing changed, or a damaged list reported and given up). While the pool has a ceiling
// the cache keeps and gives no pages.
void* TakeCachedLarge(PoolRecord* pool, std::size_t n, unsigned flags);

// Takes `b`, the block of the large page `h` of the default pool, into the calling thread's
// cache; false when the page is of no size kept, its list is full, or `b` is no live block
// (the caller then releases the page, or reports).
bool KeepCachedLarge(PoolRecord* pool, PageHeader* h, char* b);

// The whole road: TakeCached, then the thread's first use, a refill under the pool lock,
// or the report of a damaged list. Null when the cache cannot serve and the caller must
// take the locked road (which then reports or falls back as it always did).
void* CachedAllocate(PoolRecord* pool, std::size_t n, unsigned flags);

// Takes `b`, a block of the small or variable page `h` of the default pool, into the calling
// thread's cache, emptying half its list into the pool first when it is full; false when `b`
// is no live block or the thread has no cache, and the caller takes the locked road (which
// reports a bad pointer).
bool CachedRelease(PoolRecord* pool, PageHeader* h, char* b);

// Gives the calling thread's cached blocks and pages, and the chains handed on between
// threads, back to the default pool.
void FlushThreadCache();

// The resize of p, a block of `pool` (the default pool), to n bytes without the pool lock, as
// the locked road decides it: a small block stays where it is when n falls in its class, and
// moves otherwise (a block from the thread's lists, the bytes copied, p freed); a variable
// block stays where it is when its size is the one n asks. Null (nothing changed) when the
// locked road must decide: another kind, a block that would grow or give back room in its
// page, no live block, or lists that cannot serve.
void* ResizeCached(PoolRecord* pool, void* p, std::size_t n);

// Under the pool lock (the diagnostics): whether every chain waiting in the pool's slots holds
// exactly its length of intact cached blocks. Each chain is taken out while it is looked at,
// and put back (or, when its slot was taken meanwhile, its blocks go to the pool's lists).
bool CheckWaitingChains(PoolRecord* pool);

// The blocks of a chain of small class k (half a full list) and of variable list `list`.
unsigned SmallChainLength(unsigned k);
unsigned VariableChainLength(unsigned list);

}  // namespace tessaro::allocator
