#include "foundation/allocator/thread_cache.h"

#include <pthread.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <iterator>

#include "foundation/allocator/block_validation.h"

namespace tessaro::allocator {

namespace cache {

__thread ThreadCache t_cache __attribute__((tls_model("initial-exec")));

}  // namespace cache

namespace {

using namespace cache;

pthread_once_t g_keyOnce = PTHREAD_ONCE_INIT;
pthread_key_t g_exitKey;
bool g_keyMade = false;

constexpr unsigned kEverything = ~0u;

unsigned Limit(unsigned k) {
    return kTables.smallLimit[k];
}
unsigned VariableLimit(unsigned list) {
    return kTables.variableLimit[list];
}

void ThreadExit(void*);

void MakeKey() {
    g_keyMade = pthread_key_create(&g_exitKey, ThreadExit) == 0;
}

// The first use in a thread registers the flush at its exit. Registration may allocate
// (a key beyond the thread's built-in slots); meanwhile the thread takes the locked road.
bool Activate(ThreadCache& c) {
    if (c.state != kUnregistered) return false;
    c.state = kRegistering;
    pthread_once(&g_keyOnce, MakeKey);
    bool registered = g_keyMade && pthread_setspecific(g_exitKey, &c) == 0;
    c.state = registered ? kActive : kRetired;
    c.pool = registered ? DefaultPoolIfExists() : nullptr;
    return registered;
}

// A damaged list is given up: its blocks stay lent out and are never reused.
void Abandon(ThreadCache& c, unsigned k) {
    c.heads[k] = nullptr;
    c.counts[k] = 0;
}

// Under the pool lock: up to `count` blocks of list k go back to the pool's free list.
// False when the list was found damaged.
// Under the pool lock: a cached block of class k, checked by the caller, becomes free.
void MakeFree(PoolRecord* pool, char* b, unsigned k) {
    StoreState(b, static_cast<std::uint8_t>(kSmallFree | k));
    NextLink(b) = pool->smallFree[k];
    pool->smallFree[k] = b;
    --HeaderOf(PageBase(b))->inUse;
}

bool ReturnBlocks(PoolRecord* pool, ThreadCache& c, unsigned k, unsigned count) {
    for (; count && c.heads[k]; --count) {
        char* b = c.heads[k];
        if (!SmallIntact(pool, b, k)) {
            Abandon(c, k);
            return false;
        }
        c.heads[k] = NextLink(b);
        --c.counts[k];
        MakeFree(pool, b, k);
    }
    return true;
}

// Under the pool lock: a chain of `length` cached blocks of class k goes to the pool's lists.
// False when it was found damaged (its rest stays lent out).
bool FreeSmallChain(PoolRecord* pool, char* b, unsigned k, unsigned length) {
    for (unsigned i = 0; b && i < length; ++i) {
        if (!SmallIntact(pool, b, k)) return false;
        char* next = NextLink(b);
        MakeFree(pool, b, k);
        b = next;
    }
    return true;
}

void AbandonVariable(ThreadCache& c, unsigned list) {
    c.variableBytes -= kVariableClassSizes[list] * c.variableCounts[list];
    c.variableHeads[list] = nullptr;
    c.variableCounts[list] = 0;
}

// Under the pool lock: up to `count` blocks of variable list `list` are freed into their
// pages (merging with free neighbours). False when the list was found damaged.
bool ReturnVariableBlocks(PoolRecord* pool, ThreadCache& c, unsigned list, unsigned count) {
    std::size_t size = kVariableClassSizes[list];
    for (; count && c.variableHeads[list]; --count) {
        char* b = c.variableHeads[list];
        if (!VariableIntact(pool, b, size)) {
            AbandonVariable(c, list);
            return false;
        }
        c.variableHeads[list] = NextLink(b);
        --c.variableCounts[list];
        c.variableBytes -= size;
        SetCachedVariable(b, false);
        ReleaseBlockLocked(pool, FindPage(b), b);
    }
    return true;
}

bool ReturnAllVariable(PoolRecord* pool, ThreadCache& c) {
    bool intact = true;
    for (unsigned list = 0; list < kVariableLists; ++list)
        if (c.variableHeads[list]) intact = ReturnVariableBlocks(pool, c, list, kEverything) && intact;
    return intact;
}

// Under the pool lock: a chain of `length` cached blocks of variable list `list` is freed into
// its pages. False when it was found damaged.
bool FreeVariableChain(PoolRecord* pool, char* b, unsigned list, unsigned length) {
    const std::size_t size = kVariableClassSizes[list];
    for (unsigned i = 0; b && i < length; ++i) {
        if (!VariableIntact(pool, b, size)) return false;
        char* next = NextLink(b);
        SetCachedVariable(b, false);
        ReleaseBlockLocked(pool, FindPage(b), b);
        b = next;
    }
    return true;
}

// Under the pool lock: every chain waiting in the pool's slots goes to the pool's lists. False
// when one was found damaged (its rest stays lent out).
bool ReturnChains(PoolRecord* pool) {
    bool intact = true;
    for (unsigned k = 1; k <= kSmallClasses; ++k)
        while (char* chain = TakeChain(pool->smallChains[k]))
            intact = FreeSmallChain(pool, chain, k, SmallChainLength(k)) && intact;
    for (unsigned list = 0; list < kVariableLists; ++list)
        while (char* chain = TakeChain(pool->variableChains[list]))
            intact = FreeVariableChain(pool, chain, list, VariableChainLength(list)) && intact;
    return intact;
}

// The first `length` blocks of the list at head, checked and cut off as a chain and put in a
// free slot of `slots` (head moves past them): true then. False, the list as it was, when the
// list is shorter, every slot holds a chain, or a block fails its check (*damaged then).
template <class Intact>
bool HandOnChain(char*& head, unsigned length, Intact intact, char* (&slots)[kChainSlots], bool* damaged) {
    char* last = nullptr;
    unsigned count = 0;
    for (char* b = head; b && count < length; b = NextLink(b)) {
        if (!intact(b)) {
            *damaged = true;
            return false;
        }
        last = b;
        ++count;
    }
    if (count < length) return false;
    char* rest = NextLink(last);
    NextLink(last) = nullptr;
    if (!PutChain(slots, head)) {
        NextLink(last) = rest;
        return false;
    }
    head = rest;
    return true;
}

// Half of a full list goes on as a chain for another thread's empty list when a slot is free,
// without the lock; else block by block to the pool's lists in one hold of the lock.
void FlushHalf(PoolRecord* pool, ThreadCache& c, unsigned k) {
    const unsigned half = SmallChainLength(k);
    bool damaged = false;
    if (HandOnChain(c.heads[k], half, [&](char* b) { return SmallIntact(pool, b, k); }, pool->smallChains[k],
                    &damaged)) {
        c.counts[k] = static_cast<std::uint16_t>(c.counts[k] - half);
        return;
    }
    if (damaged) {
        Abandon(c, k);
        Report(MEM_BAD_FREE_BLOCK, pool);
        return;
    }
    LockPool(pool);
    bool intact = ReturnBlocks(pool, c, k, half);
    UnlockPool(pool);
    if (!intact) Report(MEM_BAD_FREE_BLOCK, pool);
}

void FlushHalfVariable(PoolRecord* pool, ThreadCache& c, unsigned list) {
    const unsigned half = VariableChainLength(list);
    const std::size_t size = kVariableClassSizes[list];
    bool damaged = false;
    if (HandOnChain(c.variableHeads[list], half, [&](char* b) { return VariableIntact(pool, b, size); },
                    pool->variableChains[list], &damaged)) {
        c.variableCounts[list] = static_cast<std::uint8_t>(c.variableCounts[list] - half);
        c.variableBytes -= half * size;
        return;
    }
    if (damaged) {
        AbandonVariable(c, list);
        Report(MEM_BAD_FREE_BLOCK, pool);
        return;
    }
    LockPool(pool);
    bool intact = ReturnVariableBlocks(pool, c, list, half);
    UnlockPool(pool);
    if (!intact) Report(MEM_BAD_FREE_BLOCK, pool);
}

constexpr unsigned kNoLargeList = kLargeLists;

unsigned LargeList(std::size_t committed) {
    return committed >= 2 * kSysPage && committed <= kRegion && committed % kSysPage == 0
               ? static_cast<unsigned>(committed / kSysPage - 2)
               : kNoLargeList;
}
std::size_t LargeListBytes(unsigned list) {
    return (list + 2) * kSysPage;
}

// A page is checked before it leaves a list, as blocks are: a damaged header must not make
// the pool hand out or release memory it does not own.
bool LargeIntact(PoolRecord* pool, PageHeader* h, unsigned list) {
    if ((reinterpret_cast<std::uintptr_t>(h) & (kRegion - 1)) || !IsPageBase(h)) return false;
    return SignatureOf(h) == kCachedLargeSignature && PoolOf(h) == pool && h->committed == LargeListBytes(list) &&
           h->mapped == kRegion && h->dataOffset == kHeaderBytes;
}

// The head of large list `list`, checked by the caller, leaves it: a page of the pool again.
PageHeader* PopLarge(PoolRecord* pool, ThreadCache& c, unsigned list) {
    PageHeader* h = c.largeHeads[list];
    c.largeHeads[list] = reinterpret_cast<PageHeader*>(h->word2);
    --c.largeCounts[list];
    c.largeBytes -= LargeListBytes(list);
    h->word2 = nullptr;
    GrowTotal(pool, h->committed);
    SetSignature(h, kPageSignature | kLarge, std::memory_order_release);
    return h;
}

void AbandonLarge(ThreadCache& c, unsigned list) {
    c.largeBytes -= LargeListBytes(list) * c.largeCounts[list];
    c.largeHeads[list] = nullptr;
    c.largeCounts[list] = 0;
}

// Under the pool lock: the pages of every large list are released. False when a list was
// found damaged.
bool ReturnAllLarge(PoolRecord* pool, ThreadCache& c) {
    bool intact = true;
    for (unsigned list = 0; list < kLargeLists; ++list) {
        while (c.largeHeads[list]) {
            if (!LargeIntact(pool, c.largeHeads[list], list)) {
                AbandonLarge(c, list);
                intact = false;
                break;
            }
            ReleasePage(pool, PopLarge(pool, c, list), false);
        }
    }
    return intact;
}

// The thread's lists, and the chains handed on between threads, go back to the pool.
void ReturnAll(ThreadCache& c) {
    PoolRecord* pool = DefaultPoolIfExists();
    if (!pool) return;
    bool intact = true;
    LockPool(pool);
    for (unsigned k = 1; k <= kSmallClasses; ++k) intact = ReturnBlocks(pool, c, k, kEverything) && intact;
    intact = ReturnAllVariable(pool, c) && intact;
    intact = ReturnAllLarge(pool, c) && intact;
    intact = ReturnChains(pool) && intact;
    UnlockPool(pool);
    if (!intact) Report(MEM_BAD_FREE_BLOCK, pool);
}

// Runs among the thread's last steps, inside the replaced allocator: everything this
// thread frees or allocates from now on takes the locked road.
void ThreadExit(void*) {
    ThreadCache& c = t_cache;
    c.state = kRetired;
    c.pool = nullptr;
    ReturnAll(c);
}

// A chain of `length` blocks taken whole as a list: its blocks are checked now, each going to
// its slot, and the list's slots below a block that fails stay empty, so that taking that
// block checks it in full (and reports it) as before.
template <class Intact>
void ProveChain(char* b, unsigned length, char** proven, Intact intact) {
    unsigned depth = length;
    for (; depth && b && intact(b); --depth, b = NextLink(b)) proven[depth] = b;
    for (; depth; --depth) proven[depth] = nullptr;
}

// An empty list takes a chain another thread handed on, without the lock; else half a list
// carved or taken from the pool's lists in one hold of the pool lock.
bool Refill(PoolRecord* pool, ThreadCache& c, unsigned k) {
    unsigned failure = 0;
    c.counts[k] = 0;
    char** proven = c.proven + kTables.provenStart[k];
    if (char* chain = TakeChain(pool->smallChains[k])) {
        const unsigned length = SmallChainLength(k);
        c.heads[k] = chain;
        c.counts[k] = static_cast<std::uint16_t>(length);
        ProveChain(chain, length, proven, [&](char* b) { return SmallIntact(pool, b, k); });
        return true;
    }
    LockPool(pool);
    for (unsigned i = SmallChainLength(k); i; --i) {
        auto* b = static_cast<char*>(AllocateSmallLocked(pool, kAlign * k - 1, 0, &failure));
        if (!b) break;
        StoreState(b, static_cast<std::uint8_t>(kSmallCached | k));
        NextLink(b) = c.heads[k];
        c.heads[k] = b;
        proven[++c.counts[k]] = b;
    }
    UnlockPool(pool);
    return c.heads[k] != nullptr;
}

// A chain of list `list` another thread handed on, without the lock; else a few blocks in one
// hold of the pool lock. A block that came out larger (its remainder was too small to split
// off) goes back at once.
bool RefillVariable(PoolRecord* pool, ThreadCache& c, unsigned list) {
    std::size_t size = kVariableClassSizes[list];
    char** proven = c.variableProven + kTables.variableProvenStart[list];
    if (char* chain = TakeChain(pool->variableChains[list])) {
        const unsigned length = VariableChainLength(list);
        c.variableHeads[list] = chain;
        c.variableCounts[list] = static_cast<std::uint8_t>(length);
        c.variableBytes += length * size;
        ProveChain(chain, length, proven, [&](char* b) { return VariableIntact(pool, b, size); });
        return true;
    }
    unsigned failure = 0;
    LockPool(pool);
    for (unsigned i = VariableChainLength(list); i; --i) {
        auto* b = static_cast<char*>(AllocateVariableLocked(pool, size - kWordBytes, 0, &failure));
        if (!b) break;
        if (WordSize(HeaderWord(b)) != size) {
            ReleaseBlockLocked(pool, FindPage(b), b);
            break;
        }
        SetCachedVariable(b, true);
        NextLink(b) = c.variableHeads[list];
        c.variableHeads[list] = b;
        proven[++c.variableCounts[list]] = b;
        c.variableBytes += size;
    }
    UnlockPool(pool);
    return c.variableHeads[list] != nullptr;
}

}  // namespace

void* TakeCachedVariable(PoolRecord* pool, std::size_t n, unsigned flags) {
    ThreadCache& c = t_cache;
    unsigned list = ServingList(VariableBlockSize(n));
    if (c.pool != pool || list == kNoList) return nullptr;
    std::size_t size = kVariableClassSizes[list];
    char* b = c.variableHeads[list];
    if (!b || !(ProvenVariableHead(c, b, list, size) || VariableIntact(pool, b, size))) return nullptr;
    return PopVariable(c, b, list, size, flags);
}

bool KeepCachedVariable(ThreadCache& c, PageHeader* h, char* b) {
    return KeepVariable(c, h, b);
}

void* TakeCachedLarge(PoolRecord* pool, std::size_t n, unsigned flags) {
    ThreadCache& c = t_cache;
    if ((c.state != kActive && !Activate(c)) || CeilingOf(pool) != TARROCK_NO_CEILING) return nullptr;
    unsigned list = LargeList(RoundUp(n + kHeaderBytes, kSysPage));
    if (list == kNoLargeList || !c.largeHeads[list]) return nullptr;
    if (!LargeIntact(pool, c.largeHeads[list], list)) {
        AbandonLarge(c, list);
        Report(MEM_BAD_FREE_BLOCK, pool);
        return nullptr;
    }
    char* data = reinterpret_cast<char*>(PopLarge(pool, c, list)) + kHeaderBytes;
    if (flags & TARROCK_ZERO_INIT) std::memset(data, 0, n);
    return data;
}

bool KeepCachedLarge(PoolRecord* pool, PageHeader* h, char* b) {
    ThreadCache& c = t_cache;
    if ((c.state != kActive && !Activate(c)) || CeilingOf(pool) != TARROCK_NO_CEILING) return false;
    // The page's sizes change only by a resize of its live block, which the freeing caller owns.
    if (PoolOf(h) != pool || b != reinterpret_cast<char*>(h) + kHeaderBytes || h->dataOffset != kHeaderBytes ||
        h->mapped != kRegion)
        return false;
    std::size_t committed = h->committed;
    unsigned list = LargeList(committed);
    if (list == kNoLargeList || c.largeCounts[list] >= kLargeLimit || c.largeBytes + committed > kMostLargeBytes)
        return false;
    // Two threads freeing the same block at once: only one of them takes the page.
    if (!ReplaceSignature(h, kPageSignature | kLarge, kCachedLargeSignature)) return false;
    ShrinkTotal(pool, committed);
    h->word2 = reinterpret_cast<char*>(c.largeHeads[list]);
    c.largeHeads[list] = h;
    ++c.largeCounts[list];
    c.largeBytes += committed;
    return true;
}

void* CachedAllocate(PoolRecord* pool, std::size_t n, unsigned flags) {
    ThreadCache& c = t_cache;
    if (c.state != kActive && !Activate(c)) return nullptr;
    if (n >= kSmallLimit) {
        unsigned list = ServingList(VariableBlockSize(n));
        if (list == kNoList || (!c.variableHeads[list] && !RefillVariable(pool, c, list))) return nullptr;
        if (void* b = TakeCachedVariable(pool, n, flags)) return b;
        AbandonVariable(c, list);
    } else {
        unsigned k = SmallClass(n);
        if (!c.heads[k] && !Refill(pool, c, k)) return nullptr;
        if (void* b = TakeCached(pool, n, flags)) return b;
        Abandon(c, k);
    }
    // The head of a list that was not empty failed its check: the list is damaged.
    Report(MEM_BAD_FREE_BLOCK, pool);
    return nullptr;
}

bool CachedRelease(PoolRecord* pool, PageHeader* h, char* b) {
    ThreadCache& c = t_cache;
    if (c.state != kActive && !Activate(c)) return false;
    std::size_t usable = LiveBlockSize(h, b);
    if (!usable) return false;
    if (KindOf(h) == kSmall) {
        auto k = static_cast<unsigned>((usable + 1) / kAlign);
        if (c.counts[k] >= Limit(k)) FlushHalf(pool, c, k);
    } else {
        unsigned list = KeepingList(usable + kWordBytes);
        if (list == kNoList) return false;
        if (c.variableCounts[list] >= VariableLimit(list)) FlushHalfVariable(pool, c, list);
    }
    return KeepCached(b);
}

void FlushThreadCache() {
    ReturnAll(t_cache);
}

void* ResizeCached(PoolRecord* pool, void* p, std::size_t n) {
    ThreadCache& c = t_cache;
    char* b = static_cast<char*>(p);
    char* base = PageBase(b);
    if (c.state != kActive || (reinterpret_cast<std::uintptr_t>(b) & (kAlign - 1)) || b < base + kHeaderBytes ||
        !IsPageBase(base))
        return nullptr;
    PageHeader* h = HeaderOf(base);
    if (PoolOf(h) != pool) return nullptr;
    const std::uint16_t signature = SignatureOf(h);
    if (signature == (kPageSignature | kVariable)) {
        const std::size_t usable = LiveVariableSize(h, b);
        if (!usable || n > LargeThresholdOf(pool)) return nullptr;
        return std::max(RoundUp(n + kWordBytes, kAlign), kMinVariableBlock) == usable + kWordBytes ? b : nullptr;
    }
    if (signature != (kPageSignature | kSmall)) return nullptr;
    const std::size_t usable = LiveSmallSize(h, b);
    if (!usable) return nullptr;
    if (n < kSmallLimit && SmallClass(n) == (usable + 1) / kAlign) return b;
    if (n - 1 >= LargeThresholdOf(pool)) return nullptr;  // a large block: the locked road
    char* moved = static_cast<char*>(TakeCached(pool, n, 0));
    if (!moved) moved = static_cast<char*>(CachedAllocate(pool, n, 0));
    if (!moved) return nullptr;
    std::memcpy(moved, b, std::min(usable, n));
    if (!KeepCached(b)) TarrockFree(b);
    return moved;
}

namespace {

// A chain's blocks counted up to one past its length, each checked; -1 at a damaged one.
template <class Intact>
long ChainLength(char* b, unsigned length, Intact intact) {
    long seen = 0;
    for (; b && seen <= static_cast<long>(length); b = NextLink(b), ++seen)
        if (!intact(b)) return -1;
    return seen;
}

// Takes each chain of `slots` out, checks it and puts it back (or frees an intact one under the
// lock the caller holds when its slot was taken meanwhile); false when one is damaged.
template <class Intact, class Free>
bool CheckSlots(char* (&slots)[kChainSlots], unsigned length, Intact intact, Free free) {
    bool good = true;
    char* taken[kChainSlots] = {};
    for (unsigned i = 0; i < kChainSlots; ++i) taken[i] = TakeChain(slots);
    for (char* chain : taken) {
        if (!chain) continue;
        const bool intactChain = ChainLength(chain, length, intact) == static_cast<long>(length);
        good = good && intactChain;
        // A damaged chain waits as it was, for the thread that takes it to report and cut it.
        if (!PutChain(slots, chain) && intactChain) free(chain);
    }
    return good;
}

}  // namespace

bool CheckWaitingChains(PoolRecord* pool) {
    bool good = true;
    for (unsigned k = 1; k <= kSmallClasses; ++k)
        good = CheckSlots(
                   pool->smallChains[k], SmallChainLength(k), [&](char* b) { return SmallIntact(pool, b, k); },
                   [&](char* chain) { FreeSmallChain(pool, chain, k, SmallChainLength(k)); }) &&
               good;
    for (unsigned list = 0; list < kVariableLists; ++list) {
        const std::size_t size = kVariableClassSizes[list];
        good = CheckSlots(
                   pool->variableChains[list], VariableChainLength(list),
                   [&](char* b) { return VariableIntact(pool, b, size); },
                   [&](char* chain) { FreeVariableChain(pool, chain, list, VariableChainLength(list)); }) &&
               good;
    }
    return good;
}

unsigned SmallChainLength(unsigned k) {
    return kTables.smallLimit[k] / 2u;
}

unsigned VariableChainLength(unsigned list) {
    return kTables.variableLimit[list] / 2u;
}

}  // namespace tessaro::allocator
