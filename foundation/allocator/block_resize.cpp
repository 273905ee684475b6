// The resize core and the usable size of a block.
#include <algorithm>
#include <cstring>

#include "foundation/allocator/block_validation.h"
#include "foundation/allocator/pool_layout.h"
#include "platform/virtual_memory.h"

namespace tessaro::allocator {

namespace {

// Puts a free block first in the page's circular list, right after the sentinel.
void LinkAfterSentinel(PageHeader* h, char* b) {
    char* sentinel = h->word2;
    char* first = NextLink(sentinel);
    NextLink(b) = first;
    SetPrevLink(b, sentinel);
    SetPrevLink(first, b);
    NextLink(sentinel) = b;
}

void UnlinkFree(PageHeader* h, char* b) {
    NextLink(PrevLink(b)) = NextLink(b);
    SetPrevLink(NextLink(b), PrevLink(b));
    if (h->word1 == b) h->word1 = h->word2;  // the rover must stay on the list
}

// A free block of `size` at `t`, whose predecessor is in use.
void MakeFreeTail(PageHeader* h, char* t, std::size_t size) {
    // kPrevInUse is set because the caller's block before it stays live. The next block is told
    // that its predecessor is now free, and the page's largest-free value rises when needed.
    SetHeaderWord(t, MakeWord(t, size, kPrevInUse));
    TagOf(t, size) = static_cast<std::uint32_t>(size);
    LinkAfterSentinel(h, t);
    SetHeaderWord(t + size, HeaderWord(t + size) & ~kPrevInUse);
    if (size > h->descriptor->value) h->descriptor->value = static_cast<std::uint32_t>(size);
}

// Returns false only when growing needs more than the free block that follows can give. Shrinking
// always succeeds, even when the block keeps its size.
bool ResizeVariableInPlace(PageHeader* h, char* b, std::size_t wanted) {
    std::uint32_t word = HeaderWord(b);
    std::uint32_t prevFlag = word & kPrevInUse;
    std::size_t size = WordSize(word);
    char* sentinel = h->word2;
    char* next = b + size;
    bool nextFree = next != sentinel && !(HeaderWord(next) & kInUse);
    std::size_t nextSize = nextFree ? WordSize(HeaderWord(next)) : 0;
    // An equal size returns before anything changes.
    if (wanted == size) return true;
    if (wanted > size) {
        if (!nextFree || size + nextSize < wanted) return false;
        UnlinkFree(h, next);
        std::size_t whole = size + nextSize;
        // For example, with size 128, a free next block of 256 and wanted 200, whole is 384 and
        // the tail is 184. The tail stays free when it is at least minSplit, and otherwise the
        // block takes all 384 bytes.
        if (whole - wanted >= h->minSplit) {
            SetHeaderWord(b, MakeWord(b, wanted, kInUse | prevFlag));
            MakeFreeTail(h, b + wanted, whole - wanted);
        } else {
            SetHeaderWord(b, MakeWord(b, whole, kInUse | prevFlag));
            SetHeaderWord(b + whole, HeaderWord(b + whole) | kPrevInUse);
        }
        return true;
    }
    std::size_t tail = size - wanted;
    // When shrinking, a free block that follows joins the tail, so two free blocks never end up
    // side by side.
    if (nextFree) {
        UnlinkFree(h, next);
        tail += nextSize;
    } else if (tail < h->minSplit) {
        return true;  // too little to give back: the block keeps its size
    }
    SetHeaderWord(b, MakeWord(b, wanted, kInUse | prevFlag));
    MakeFreeTail(h, b + wanted, tail);
    return true;
}

enum class Outcome { InPlace, Move, Bad, TooBig };

// Decides under the lock whether the block keeps its address, and sets *copy to the number of
// bytes a move must carry.
Outcome ResizeLocked(PoolRecord* pool, PageHeader* h, char* b, std::size_t m, unsigned flags, std::size_t* copy) {
    std::size_t usable = StillPageOf(pool, h) ? LiveBlockSize(h, b) : 0;
    if (usable == 0) return Outcome::Bad;
    bool inPlaceOnly = (flags & TARROCK_RESIZE_IN_PLACE) != 0;
    switch (KindOf(h)) {
        case kSmall:
            // A small block stays only when the new size falls in the same class.
            if (m < kSmallLimit && SmallClass(m) == (LoadState(b) & 0x1Fu)) return Outcome::InPlace;
            *copy = std::min(usable, m);
            return Outcome::Move;
        case kFixed:
            if (m <= pool->fixedSize) return Outcome::InPlace;
            *copy = usable;
            return Outcome::Move;
        case kVariable:
        case kVariableReserved: {
            *copy = std::min(usable, m);
            // Growth past the large threshold always moves, so that the block ends up on a large
            // page.
            if (m > usable && m > LargeThresholdOf(pool)) return Outcome::Move;
            // wanted counts the header word, is rounded up to kAlign and is never below
            // kMinVariableBlock.
            std::size_t wanted = std::max(RoundUp(m + kWordBytes, kAlign), kMinVariableBlock);
            if (ResizeVariableInPlace(h, b, wanted)) {
                // Only the bytes beyond the old usable size are zeroed.
                if (flags & TARROCK_ZERO_INIT && m > usable) std::memset(b + usable, 0, m - usable);
                return Outcome::InPlace;
            }
            return Outcome::Move;
        }
        case kLarge: {
            *copy = std::min(usable, m);
            // A large block that now fits under the threshold moves to a smaller kind, unless only
            // in-place resizing is allowed.
            if (!inPlaceOnly && m <= LargeThresholdOf(pool)) return Outcome::Move;
            if (m > kMaxRequest) return Outcome::TooBig;
            // For example, m 10000 with a data offset of 64 and 4096-byte system pages needs 10064
            // bytes, rounded up to 12288.
            std::size_t committed = RoundUp(m + h->dataOffset, kSysPage);
            // Growth beyond the region mapped for the page must move.
            if (committed > h->mapped) return Outcome::Move;
            if (committed > h->committed) {
                std::size_t more = committed - h->committed;
                if (!BelowCeiling(pool, more)) return Outcome::Move;
                GrowTotal(pool, more);
                // A reused region still holds what its last page left there.
                if (flags & TARROCK_ZERO_INIT) std::memset(b + usable, 0, committed - h->committed);
            } else if (committed < h->committed) {
                // Shrinking discards the pages past the new end and lowers the pool total by their
                // size.
                char* base = reinterpret_cast<char*>(h);
                tessaro::platform::DiscardPages(base + committed, h->committed - committed);
                ShrinkTotal(pool, h->committed - committed);
            }
            h->committed = committed;
            return Outcome::InPlace;
        }
        default:
            return Outcome::Bad;
    }
}

}  // namespace

}  // namespace tessaro::allocator

using namespace tessaro::allocator;

void* TarrockRealloc(void* p, std::size_t m, unsigned flags) {
    // Null or unknown pointers, a zero size and sizes above kMaxRequest are reported before the
    // pool is locked.
    PageHeader* h = p ? FindPage(p) : nullptr;
    if (!h) {
        Report(MEM_BAD_POINTER, nullptr);
        return nullptr;
    }
    PoolRecord* pool = PoolOf(h);
    if (m == 0) {
        Report(MEM_ALLOC_ZERO, pool);
        return nullptr;
    }
    if (m > kMaxRequest) {
        Report(MEM_BLOCK_TOO_BIG, pool);
        return nullptr;
    }
    std::size_t copy = 0;
    LockPool(pool);
    Outcome outcome = ResizeLocked(pool, h, static_cast<char*>(p), m, flags, &copy);
    UnlockPool(pool);
    switch (outcome) {
        case Outcome::InPlace:
            return p;
        case Outcome::Bad:
            Report(MEM_BAD_POINTER, pool);
            return nullptr;
        case Outcome::TooBig:
            Report(MEM_BLOCK_TOO_BIG, pool);
            return nullptr;
        case Outcome::Move:
            break;
    }
    // When only in-place resizing is allowed, a needed move is reported as a failed resize, and
    // the block stays untouched.
    if (flags & TARROCK_RESIZE_IN_PLACE) {
        Report(MEM_RESIZE_FAILED, pool);
        return nullptr;
    }
    // Only ZERO_INIT is passed on to the new allocation. Then `copy` bytes move over and the old
    // block is freed.
    void* moved = TarrockAlloc(AsPool(pool), m, flags & TARROCK_ZERO_INIT);
    if (!moved) return nullptr;  // the old block stays as it was
    std::memcpy(moved, p, copy);
    TarrockFree(p);
    return moved;
}

std::ptrdiff_t TarrockSizeOf(void* p) {
    PageHeader* h = p ? FindPage(p) : nullptr;
    PoolRecord* pool = h ? PoolOf(h) : nullptr;
    std::size_t usable = 0;
    if (h) {
        LockPool(pool);
        usable = StillPageOf(pool, h) ? LiveBlockSize(h, static_cast<char*>(p)) : 0;
        UnlockPool(pool);
    }
    // A pointer that is not a live block is reported and gives -1.
    if (usable == 0) {
        Report(MEM_BAD_POINTER, pool);
        return -1;
    }
    return static_cast<std::ptrdiff_t>(usable);
}
