// The allocation core: small, variable, large and fixed blocks.
#include <algorithm>
#include <cstring>

#include "foundation/allocator/pool_layout.h"
#include "foundation/allocator/thread_cache.h"

namespace tessaro::allocator {

namespace {

// Next fit from the page's rover; a block too large is split from its end, so the
// free part keeps its place in the list.
char* SearchPage(PageHeader* h, std::size_t r) {
    // word2 is the sentinel of the page's circular free list and word1 its rover. The walk starts
    // at the rover, visits each free block once and skips the sentinel.
    char* sentinel = h->word2;
    char* start = h->word1;
    char* b = start;
    std::size_t largest = 0;
    do {
        if (b != sentinel) {
            const std::uint32_t word = HeaderWord(b);
            std::size_t size = WordSize(word);
            if (size >= r) {
                char* after = NextLink(b);
                char* block;
                std::uint32_t prevFlag = word & kPrevInUse;
                // When the leftover would be under minSplit, the whole block is unlinked and
                // handed out, and the next block's header is told that its predecessor is in use.
                // For example, with size 96, r 80 and minSplit 32, only 16 would be left, so all
                // 96 bytes go out.
                if (size - r < h->minSplit) {
                    NextLink(PrevLink(b)) = after;
                    SetPrevLink(after, PrevLink(b));
                    SetHeaderWord(b, MakeWord(b, size, kInUse | prevFlag));
                    SetHeaderWord(b + size, HeaderWord(b + size) | kPrevInUse);
                    block = b;
                } else {
                    // Otherwise the front part stays free in place, with new size and end tag, and
                    // the request is cut from the back. For example, size 256 and r 64 leave a
                    // 192-byte free block, and the returned block starts 192 bytes in.
                    std::size_t rest = size - r;
                    SetHeaderWord(b, MakeWord(b, rest, prevFlag));
                    TagOf(b, rest) = static_cast<std::uint32_t>(rest);
                    block = b + rest;
                    // kPrevInUse stays clear because the block before this one is the free
                    // remainder.
                    SetHeaderWord(block, MakeWord(block, r, kInUse));
                    SetHeaderWord(block + r, HeaderWord(block + r) | kPrevInUse);
                }
                // The rover moves past the block just used, so the next search on this page starts
                // there.
                h->word1 = after;
                ++h->inUse;
                return block;
            }
            largest = std::max(largest, size);
        }
        b = NextLink(b);
    } while (b != start);
    // Later requests of this size skip the page until a release raises the value.
    h->descriptor->value = static_cast<std::uint32_t>(largest);
    return nullptr;
}

std::size_t ShrinkLocked(PoolRecord* pool);

void* AllocateLarge(PoolRecord* pool, std::size_t n, std::size_t offset, unsigned flags, unsigned* failure) {
    for (;;) {
        // Each large request gets a page of its own, with the data placed `offset` bytes past the
        // page header. The page's inUse is 1, for its one block.
        PageHeader* h = CreatePage(pool, kLarge, n + offset, failure);
        if (h) {
            h->dataOffset = static_cast<std::uint32_t>(offset);
            h->inUse = 1;
            char* data = reinterpret_cast<char*>(h) + offset;
            if ((flags & TARROCK_ZERO_INIT) && !h->zeroed) std::memset(data, 0, n);
            return data;
        }
        // When no page can be made, empty pages are given back and the attempt repeats. The loop
        // gives up only once a shrink frees nothing.
        if (ShrinkLocked(pool) == 0) return nullptr;
        *failure = 0;
    }
}

std::size_t ShrinkLocked(PoolRecord* pool) {
    std::size_t before = TotalOf(pool);
    // Frees empty pages of the variable, fixed and reserved-variable lists, in that order, and
    // returns how far the pool total fell. A refused release stops the whole shrink, not just that
    // kind.
    for (unsigned kind : {kVariable, kFixed, kVariableReserved}) {
        bool refused = false;
        while (!refused) {
            // The scan restarts from the head after each release, because a release changes the
            // list.
            Descriptor* head = pool->lists[kind];
            Descriptor* empty = nullptr;
            if (head) {
                Descriptor* d = head;
                do {
                    if (d->page->inUse == 0) empty = d;
                    d = d->next;
                } while (!empty && d != head);
            }
            if (!empty) break;
            refused = !ReleasePage(pool, empty->page, true);
        }
        if (refused) break;
    }
    return before - TotalOf(pool);
}

}  // namespace

void* AllocateVariableLocked(PoolRecord* pool, std::size_t n, unsigned flags, unsigned* failure) {
    // A flag value of 2 picks the reserved variable list.
    unsigned kind = (flags & 2) ? kVariableReserved : kVariable;
    std::size_t r = VariableBlockSize(n);
    char* b = nullptr;
    // A page whose recorded largest free size is below the need is skipped without a search. The
    // page that serves the request becomes the list head, so the next request tries it first.
    if (Descriptor* head = pool->lists[kind]) {
        Descriptor* d = head;
        do {
            if (d->value >= r && (b = SearchPage(d->page, r)) != nullptr) {
                pool->lists[kind] = d;
                break;
            }
            d = d->next;
        } while (d != head);
    }
    if (!b) {
        // A fresh page of pageSize is made, and the block is carved from it by the same search.
        PageHeader* h = CreatePage(pool, kind, pool->pageSize, failure);
        if (h) b = SearchPage(h, r);
    }
    // Zeroes the block's whole size less its header word. This may be more than n when the block
    // was not split.
    if (b && (flags & TARROCK_ZERO_INIT)) std::memset(b, 0, WordSize(HeaderWord(b)) - kWordBytes);
    return b;
}

void* AllocateSmallLocked(PoolRecord* pool, std::size_t n, unsigned flags, unsigned* failure) {
    // Class k blocks are k units of kAlign. They come from that class's free list, or else are
    // carved in order from the current small page.
    unsigned k = SmallClass(n);
    std::size_t stride = kAlign * k;
    char* b = pool->smallFree[k];
    if (b) {
        pool->smallFree[k] = NextLink(b);
    } else {
        Descriptor* d = pool->lists[kSmall];
        PageHeader* h = d ? d->page : nullptr;
        // A new page is made when there is none, when the current page is closed (value 0), or
        // when the room left is less than one stride.
        if (!h || !d->value || static_cast<std::size_t>(h->word2 - (CarvedEnd(h) - 1)) < stride) {
            if (h && d->value) {
                // Close the page: what is left becomes one free block of a smaller class.
                std::size_t room = static_cast<std::size_t>(h->word2 - (CarvedEnd(h) - 1));
                // Room under one kAlign unit stays unused. For example, a room of 3*kAlign becomes
                // one free block on the class 3 list.
                if (room >= kAlign) {
                    auto c = static_cast<unsigned>(room / kAlign);
                    char* rest = CarvedEnd(h);
                    StoreState(rest, static_cast<std::uint8_t>(kSmallFree | c));
                    NextLink(rest) = pool->smallFree[c];
                    pool->smallFree[c] = rest;
                    SetCarvedEnd(h, rest + kAlign * c);
                }
                // A value of 0 marks the page closed, so it is never carved again.
                d->value = 0;
            }
            h = CreatePage(pool, kSmall, kRegion, failure);
            if (!h) return nullptr;
        }
        b = CarvedEnd(h);
        SetCarvedEnd(h, b + stride);
    }
    StoreState(b, static_cast<std::uint8_t>(kSmallLive | k));
    // The page of a block is found from its address, and the page's inUse counts its live blocks.
    ++HeaderOf(PageBase(b))->inUse;
    if (flags & TARROCK_ZERO_INIT) std::memset(b, 0, stride - 1);
    return b;
}

std::size_t Shrink(PoolRecord* pool) {
    return ShrinkLocked(pool);
}

void* AllocateLocked(PoolRecord* pool, std::size_t n, unsigned flags, unsigned* failure) {
    // Sizes below kSmallLimit try the small path first and fall back to a variable block. Larger
    // sizes above the pool's large threshold go straight to a large page.
    if (n < kSmallLimit) {
        if (void* b = AllocateSmallLocked(pool, n, flags, failure)) return b;
        *failure = 0;
        flags &= ~2u;
    } else {
        flags &= ~2u;
        if (n > LargeThresholdOf(pool)) return AllocateLarge(pool, n, kHeaderBytes, flags, failure);
    }
    if (void* b = AllocateVariableLocked(pool, n, flags, failure)) return b;
    // With no variable block available, the request moves on to a large page only if the ceiling
    // allows the block's size rounded up to system pages. Otherwise the failure is the ceiling.
    std::size_t needed = RoundUp(VariableBlockSize(n), kSysPage);
    if (!BelowCeiling(pool, needed)) {
        *failure = MEM_EXCEEDED_CEILING;
        return nullptr;
    }
    *failure = 0;
    return AllocateLarge(pool, n, kHeaderBytes, flags, failure);
}

void* AllocateFixedLocked(PoolRecord* pool, unsigned* failure) {
    PageHeader* h = nullptr;
    if (Descriptor* head = pool->lists[kFixed]) {
        Descriptor* d = head;
        do {
            // A non-zero value means the page still has a free fixed block, and that page becomes
            // the list head.
            if (d->value) {
                pool->lists[kFixed] = d;
                h = d->page;
                break;
            }
            d = d->next;
        } while (d != head);
    }
    if (!h) {
        std::size_t size = pool->pageSize;
        // A new page is tried at pageSize, then at half that, then half again, and so on. The loop
        // stops at a ceiling failure or once a page could no longer hold one block past its
        // header.
        for (;;) {
            h = CreatePage(pool, kFixed, size, failure);
            if (h || *failure == MEM_EXCEEDED_CEILING) break;
            size /= 2;
            if (size < FixedStride(pool) + kHeaderBytes) {
                *failure = MEM_OUT_OF_MEMORY;
                break;
            }
        }
        if (!h) return nullptr;
    }
    char* b = h->word1;
    h->word1 = NextLink(b);
    // Taking the last free block marks the page full.
    if (!h->word1) h->descriptor->value = 0;
    // Clearing the second word removes the free mark that FreeFixed writes there, so LiveBlockSize
    // accepts the block as live.
    reinterpret_cast<std::uintptr_t*>(b)[1] = 0;
    ++h->inUse;
    return b;
}

void* AllocateAligned(PoolRecord* pool, std::size_t alignment, std::size_t n) {
    // Aligned blocks always take a large page, with the data placed at least kHeaderBytes and at
    // least `alignment` past the page start. A ceiling failure is reported once and ends the call.
    std::size_t offset = std::max(kHeaderBytes, alignment);
    for (;;) {
        unsigned failure = 0;
        LockPool(pool);
        void* b = AllocateLarge(pool, n, offset, 0, &failure);
        UnlockPool(pool);
        if (b) return b;
        if (failure == MEM_EXCEEDED_CEILING) {
            Report(MEM_EXCEEDED_CEILING, pool);
            return nullptr;
        }
        if (!Report(MEM_OUT_OF_MEMORY, pool)) return nullptr;
    }
}

}  // namespace tessaro::allocator

using namespace tessaro::allocator;

void* TarrockAlloc(TarrockPool handle, std::size_t n, unsigned flags) {
    PoolRecord* pool = AsRecord(handle);
    // Invalid pools, a zero size and sizes above kMaxRequest are each reported and give null.
    if (!PoolValid(pool)) {
        Report(MEM_BAD_MEM_POOL, nullptr);
        return nullptr;
    }
    if (n == 0) {
        Report(MEM_ALLOC_ZERO, pool);
        return nullptr;
    }
    if (n > kMaxRequest) {
        Report(MEM_BLOCK_TOO_BIG, pool);
        return nullptr;
    }
    // Blocks of the default pool come from the thread's own cache, without the lock.
    if (pool == DefaultPoolIfExists()) {
        // Every size that is not past the large threshold goes through the thread's cache. Sizes
        // past it try only the cached large pages.
        if (n < kSmallLimit || n <= LargeThresholdOf(pool)) {
            if (void* b = TakeCached(pool, n, flags)) return b;
            if (void* b = CachedAllocate(pool, n, flags)) return b;
        } else if (void* b = TakeCachedLarge(pool, n, flags)) {
            return b;
        }
    }
    // A retry starts from the top under the lock: nothing read before the handler ran
    // (which may have changed the pool) is used again.
    for (;;) {
        unsigned failure = 0;
        LockPool(pool);
        void* b = AllocateLocked(pool, n, flags, &failure);
        UnlockPool(pool);
        if (b) return b;
        if (failure == MEM_EXCEEDED_CEILING) {
            Report(MEM_EXCEEDED_CEILING, pool);
            return nullptr;
        }
        // The result of Report decides whether another round is tried. A false result ends the
        // call with null.
        if (!Report(MEM_OUT_OF_MEMORY, pool)) return nullptr;
    }
}

void* TarrockAllocFixed(TarrockPool handle) {
    PoolRecord* pool = AsRecord(handle);
    if (!PoolValid(pool)) {
        Report(MEM_BAD_MEM_POOL, nullptr);
        return nullptr;
    }
    // A pool made without a fixed size has no fixed blocks to give.
    if (!pool->fixedSize) {
        Report(MEM_ALLOC_ZERO, pool);
        return nullptr;
    }
    for (;;) {
        unsigned failure = 0;
        LockPool(pool);
        void* b = AllocateFixedLocked(pool, &failure);
        UnlockPool(pool);
        if (b) return b;
        // A ceiling failure returns null without calling Report.
        if (failure == MEM_EXCEEDED_CEILING) return nullptr;
        if (!Report(MEM_OUT_OF_MEMORY, pool)) return nullptr;
    }
}
