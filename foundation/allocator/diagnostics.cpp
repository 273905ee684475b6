// Pool and pointer checks, pool enumeration, heap check and heap walk.
#include "foundation/allocator/pool_layout.h"
#include "foundation/allocator/region_cache.h"
#include "foundation/allocator/region_registry.h"
#include "foundation/allocator/thread_cache.h"

namespace tessaro::allocator {

namespace {

// One block as the walkers report it: data is the address a caller holds and size its usable
// bytes. live and cached are never both true, since a cached variable block is reported with live
// false.
struct Block {
    char* data;
    std::size_t size;
    bool live;
    bool cached;  // lent to a thread's cache: free to the caller, counted in the page's in-use
};

// Visits every block of a page in address order; false when the chain is broken.
template <class Visit>
bool ForEachBlock(PageHeader* h, Visit visit) {
    char* base = reinterpret_cast<char*>(h);
    // The first block's data starts right after the header; its state byte or header word sits in
    // the header's last four bytes.
    char* b = base + kHeaderBytes;
    switch (KindOf(h)) {
        case kSmall:
            // Each state byte gives its own block's stride: 0x43 is a live class-3 block with 47
            // usable bytes, and the next one starts 48 bytes on.
            while (b < CarvedEnd(h)) {
                std::uint8_t state = LoadState(b);
                unsigned k = state & 0x1F;
                unsigned tag = state & 0xE0;
                // The same test as SmallStateValid. A byte failing it means the stride landed
                // inside a block, so the chain is broken.
                if (k < 1 || k > kSmallClasses || (tag != kSmallLive && tag != kSmallFree && tag != kSmallCached))
                    return false;
                // A visitor returning false ends the walk early, and the page still counts as
                // intact.
                if (!visit(Block{b, kAlign * k - 1, tag == kSmallLive, tag == kSmallCached})) return true;
                b += kAlign * k;
            }
            // A stride that overshoots the carved end is reported as a broken chain.
            return b == CarvedEnd(h);
        case kVariable:
        case kVariableReserved: {
            char* sentinel = h->word2;
            // Starts true: the first block's header must carry kPrevInUse, as if a live block
            // stood before it.
            bool prevLive = true;
            while (b < sentinel) {
                std::uint32_t word = HeaderWord(b);
                std::size_t size = WordSize(word);
                // The header must pass its check bits, and the size must be at least 32 bytes and
                // end no later than the sentinel.
                if (!WordValid(b, word) || size < kMinVariableBlock || size > static_cast<std::size_t>(sentinel - b))
                    return false;
                bool live = word & kInUse;
                // Each block's kPrevInUse flag must mirror whether the block before it is in use.
                if (((word & kPrevInUse) != 0) != prevLive) return false;
                // A free block must follow an in-use one and repeat its size in its tag word, the
                // four bytes before the next header word.
                if (!live && (!prevLive || TagOf(b, size) != size)) return false;  // free neighbours always merge
                // A cached block stays in use in its header; only its mark word sets it apart.
                bool cached = live && IsCachedVariable(b);
                if (!visit(Block{b, size - kWordBytes, live && !cached, cached})) return true;
                prevLive = live;
                b += size;
            }
            // After the last block, the sentinel's kPrevInUse flag must agree with that block.
            return b == sentinel && (((HeaderWord(sentinel) & kPrevInUse) != 0) == prevLive);
        }
        case kFixed: {
            // The stride is the fixed size rounded up to 16, so a fixed size of 20 gives 32. A
            // block counts as free when its second word holds FreeFixedMark of its own address.
            std::size_t stride = FixedStride(PoolOf(h));
            for (; b < h->word2; b += stride) {
                bool live = reinterpret_cast<std::uintptr_t*>(b)[1] != FreeFixedMark(b);
                if (!visit(Block{b, PoolOf(h)->fixedSize, live, false})) return true;
            }
            return b == h->word2;
        }
        case kLarge:
            // A page kept in a thread's cache shows nothing, as a released page does.
            if (SignatureOf(h) != kCachedLargeSignature)
                visit(Block{base + h->dataOffset, h->committed - h->dataOffset, true, false});
            return true;
        default:
            // Any other kind value means the signature is damaged.
            return false;
    }
}

// Floyd's two walkers: false when the list loops.
template <class Next>
bool ListEnds(char* head, Next next, char* end) {
    char* slow = head;
    char* fast = head;
    // Fast moves two links per round and slow one; they can meet only inside a cycle. An empty
    // list, with head equal to end, passes at once.
    while (fast != end && next(fast) != end) {
        fast = next(next(fast));
        slow = next(slow);
        if (slow == fast) return false;
    }
    return true;
}

// The descriptor's page must be a registered page base. Its signature, back pointer, pool and
// descriptor kind must agree: kind kFixed expects descriptor kind 0x9000. The committed bytes must
// be whole system pages, no more than mapped.
bool PageSane(PoolRecord* pool, Descriptor* d, unsigned kind) {
    PageHeader* h = d->page;
    if (!h || !IsPageBase(h)) return false;
    std::uint16_t signature = SignatureOf(h);
    bool known = signature == (kPageSignature | kind) || (kind == kLarge && signature == kCachedLargeSignature);
    return known && h->descriptor == d && PoolOf(h) == pool && h->committed % kSysPage == 0 &&
           h->committed <= h->mapped && d->kind == (0x8000 | (kind << 12));
}

// The variable free list is circular through the sentinel and doubly linked. Its length must equal
// the free blocks the page walk counted, and the rover in word1 must be either the sentinel or one
// of its blocks.
bool CheckVariableFreeList(PageHeader* h, std::size_t freeBlocks) {
    char* sentinel = h->word2;
    auto next = [](char* b) { return NextLink(b); };
    if (!ListEnds(NextLink(sentinel), next, sentinel)) return false;
    char* base = reinterpret_cast<char*>(h);
    std::size_t count = 0;
    bool roverSeen = h->word1 == sentinel;
    for (char* b = NextLink(sentinel); b != sentinel; b = NextLink(b)) {
        if (b < base + kHeaderBytes || b > sentinel) return false;
        std::uint32_t word = HeaderWord(b);
        // A listed block must be free in its header and follow an in-use block.
        if (!WordValid(b, word) || (word & kInUse) || !(word & kPrevInUse)) return false;
        // Both link directions must agree at every block.
        if (PrevLink(NextLink(b)) != b || NextLink(PrevLink(b)) != b) return false;
        if (b == h->word1) roverSeen = true;
        ++count;
    }
    return roverSeen && count == freeBlocks;
}

// The fixed free list starts at word1 and ends at null. Each entry must lie on a stride boundary
// below the carved end and carry the free mark; its length is not compared with any count.
bool CheckFixedFreeList(PoolRecord* pool, PageHeader* h) {
    char* base = reinterpret_cast<char*>(h);
    std::size_t stride = FixedStride(pool);
    auto next = [](char* b) { return NextLink(b); };
    if (h->word1 && !ListEnds(h->word1, next, nullptr)) return false;
    for (char* b = h->word1; b; b = NextLink(b)) {
        if (b < base + kHeaderBytes || b >= h->word2 || (static_cast<std::size_t>(b - base) - kHeaderBytes) % stride)
            return false;
        if (reinterpret_cast<std::uintptr_t*>(b)[1] != FreeFixedMark(b)) return false;
    }
    return true;
}

// The pool-wide small free lists, one per class, hold blocks from any small page of the pool. Each
// block must lie below its page's carved end with its state byte exactly free plus class.
bool CheckSmallLists(PoolRecord* pool) {
    auto next = [](char* b) { return NextLink(b); };
    for (unsigned k = 1; k <= kSmallClasses; ++k) {
        if (pool->smallFree[k] && !ListEnds(pool->smallFree[k], next, nullptr)) return false;
        for (char* b = pool->smallFree[k]; b; b = NextLink(b)) {
            PageHeader* h = FindPage(b);
            if (!h || PoolOf(h) != pool || KindOf(h) != kSmall || b >= CarvedEnd(h)) return false;
            if (LoadState(b) != (kSmallFree | k)) return false;
        }
    }
    return true;
}

// 0 good, else the code of the fault.
unsigned CheckLocked(PoolRecord* pool) {
    // Each kind's descriptors form a ring through next and prev, starting from the list head.
    for (unsigned kind = 0; kind < kPageKinds; ++kind) {
        Descriptor* head = pool->lists[kind];
        if (!head) continue;
        auto next = [](Descriptor* d) { return d->next; };
        Descriptor* d = head;
        std::size_t guard = 0;
        do {
            if (!PageSane(pool, d, kind) || d->next->prev != d) return MEM_BAD_BLOCK;
            PageHeader* h = d->page;
            std::size_t live = 0, free = 0;
            if (!ForEachBlock(h, [&](const Block& b) {
                    (b.live || b.cached ? live : free) += 1;
                    return true;
                }))
                return MEM_BAD_BLOCK;
            // A large page's one block is in use, live or kept in a thread's cache meanwhile.
            if (kind == kLarge ? h->inUse != 1 : live != h->inUse) return MEM_BAD_BLOCK;
            if ((kind == kVariable || kind == kVariableReserved) && !CheckVariableFreeList(h, free))
                return MEM_BAD_FREE_BLOCK;
            if (kind == kFixed && !CheckFixedFreeList(pool, h)) return MEM_BAD_FREE_BLOCK;
            d = next(d);
            // A ring longer than 2^32 descriptors is treated as corrupt, so a ring that never
            // returns to its head still ends the loop.
            if (++guard > (std::size_t(1) << 32)) return MEM_BAD_BLOCK;
        } while (d != head);
    }
    return CheckSmallLists(pool) && CheckWaitingChains(pool) ? 0u : unsigned(MEM_BAD_FREE_BLOCK);
}

void FillInfo(PoolRecord* pool, TarrockPoolInfoRecord* info) {
    // The caller holds the pool lock or the library lock while the fields are copied.
    info->pool = AsPool(pool);
    // Bit 1 means fixed pages, bit 2 reserved variable pages, bit 4 variable or small pages.
    info->kinds = (pool->lists[kFixed] ? 1u : 0u) | (pool->lists[kVariableReserved] ? 2u : 0u) |
                  (pool->lists[kVariable] || pool->lists[kSmall] ? 4u : 0u);
    info->fixedSize = pool->fixedSize;
    info->pageSize = pool->pageSize;
    info->floor = pool->floor;
    info->ceiling = pool->ceiling;
    info->flags = pool->flags;
    info->library = pool->library;
}

}  // namespace

}  // namespace tessaro::allocator

using namespace tessaro::allocator;

// Returns 1 for a healthy pool. Otherwise it returns 0 and the fault is reported; an invalid
// handle is reported without a pool.
int TarrockCheckPool(TarrockPool handle) {
    PoolRecord* pool = AsRecord(handle);
    if (!PoolValid(pool)) {
        Report(MEM_BAD_MEM_POOL, nullptr);
        return 0;
    }
    LockPool(pool);
    unsigned fault = CheckLocked(pool);
    UnlockPool(pool);
    if (fault) Report(fault, pool);
    return fault ? 0 : 1;
}

// Returns 1 for the start of a live block and -1 for a block start that is free or cached. Any
// other pointer gives 0, and so does a pool other than a non-null handle, which is not reported.
int TarrockCheckPointer(TarrockPool handle, void* p) {
    PageHeader* h = p ? FindPage(p) : nullptr;
    if (!h) {
        Report(MEM_BAD_POINTER, nullptr);
        return 0;
    }
    PoolRecord* pool = PoolOf(h);
    if (handle && AsRecord(handle) != pool) return 0;
    int result = 0;
    LockPool(pool);
    // The page was found without the lock and may have been released since; it is walked only if
    // it still belongs to the pool.
    if (StillPageOf(pool, h))
        ForEachBlock(h, [&](const Block& b) {
            if (b.data != p) return true;
            result = b.live ? 1 : -1;
            return false;
        });
    UnlockPool(pool);
    return result;
}

int TarrockPoolInfo(TarrockPool handle, void* p, TarrockPoolInfoRecord* info) {
    if (!info) return 0;
    PoolRecord* pool = AsRecord(handle);
    // Without a handle, the pool is taken from the page holding p.
    if (!pool && p) {
        PageHeader* h = FindPage(p);
        if (!h) {
            Report(MEM_BAD_POINTER, nullptr);
            return 0;
        }
        pool = PoolOf(h);
    }
    if (!PoolValid(pool)) {
        Report(MEM_BAD_MEM_POOL, nullptr);
        return 0;
    }
    PoolGuard guard(pool);
    FillInfo(pool, info);
    return 1;
}

int TarrockFirstPool(TarrockPoolInfoRecord* info) {
    if (!info) return 0;
    LockLibrary();
    PoolRecord* pool = FirstPoolRecord();
    if (pool) FillInfo(pool, info);
    UnlockLibrary();
    return pool ? 1 : 0;
}

int TarrockNextPool(TarrockPoolInfoRecord* info) {
    if (!info) return 0;
    LockLibrary();
    PoolRecord* pool = nullptr;
    // The successor of the record named in info->pool. When that pool is no longer in the list, or
    // is the last one, the result is 0.
    for (PoolRecord* p = FirstPoolRecord(); p; p = p->next)
        if (AsPool(p) == info->pool) pool = p->next;
    if (pool) FillInfo(pool, info);
    UnlockLibrary();
    return pool ? 1 : 0;
}

int TarrockHeapCheck() {
    PoolRecord* pool = DefaultPoolIfExists();
    // The default pool does not exist until the first allocation makes it.
    if (!pool) return TARROCK_HEAP_EMPTY;
    return TarrockCheckPool(AsPool(pool)) ? TARROCK_HEAP_OK : TARROCK_HEAP_BAD_NODE;
}

// The argument is ignored; this only checks the heap.
int TarrockHeapSet(unsigned) {
    return TarrockHeapCheck();
}

// Always -1: no memory can be added to the heap.
int TarrockHeapAdd(void*, std::size_t) {
    return -1;
}

// Flushes the calling thread's cache, shrinks the default pool if it exists, then releases the
// kept regions. It always returns 0.
int TarrockHeapMin() {
    FlushThreadCache();
    if (PoolRecord* pool = DefaultPoolIfExists()) TarrockShrinkPool(AsPool(pool));
    ReleaseKeptRegions();
    return 0;
}

// entry->pointer is the cursor: null starts at the first block, and each call returns the block
// after the one named. Blocks come by page kind in list order, and in address order within a page;
// cached blocks are reported with inUse 0.
int TarrockHeapWalk(TarrockHeapEntry* entry) {
    PoolRecord* pool = DefaultPoolIfExists();
    if (!pool) return TARROCK_HEAP_EMPTY;
    if (!entry) return TARROCK_HEAP_BAD_POINTER;
    if (entry->pointer) {
        PageHeader* h = FindPage(entry->pointer);
        if (!h || PoolOf(h) != pool) return TARROCK_HEAP_BAD_POINTER;
    }
    PoolGuard guard(pool);
    bool passed = entry->pointer == nullptr;
    bool delivered = false;
    // Page kind by page kind, each page's blocks in address order.
    for (unsigned kind = 0; kind < kPageKinds && !delivered; ++kind) {
        Descriptor* head = pool->lists[kind];
        if (!head) continue;
        Descriptor* d = head;
        do {
            bool intact = ForEachBlock(d->page, [&](const Block& b) {
                if (passed) {
                    entry->pointer = b.data;
                    entry->size = b.size;
                    entry->inUse = b.live ? 1 : 0;
                    delivered = true;
                    return false;
                }
                // When the cursor block is the last of its page, passed carries over, so the next
                // page's first block is delivered.
                if (b.data == entry->pointer) passed = true;
                return true;
            });
            if (!intact) return TARROCK_HEAP_BAD_NODE;
            d = d->next;
        } while (!delivered && d != head);
    }
    if (delivered) return TARROCK_HEAP_OK;
    // A cursor that never matched a block start gives BAD_POINTER; a match with nothing after it
    // ends the walk.
    return passed ? TARROCK_HEAP_END : TARROCK_HEAP_BAD_POINTER;
}
