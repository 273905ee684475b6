// Pools, page descriptors and pages: where the address space comes from and goes back.
#include <algorithm>
#include <cstring>

#include "foundation/allocator/pool_layout.h"
#include "foundation/allocator/region_cache.h"
#include "foundation/allocator/region_registry.h"
#include "platform/virtual_memory.h"

namespace tessaro::allocator {

namespace {

using tessaro::platform::MapAlignedRegion;
using tessaro::platform::MapRegion;
using tessaro::platform::UnmapRegion;

// Reuses a returned descriptor first, newest returned first out; otherwise it cuts the next one
// from the current descriptor region. When that region is full it maps another one. If mapping
// fails it sets MEM_OUT_OF_MEMORY and returns null, leaving the pool's descriptor state as it was.
Descriptor* TakeDescriptor(PoolRecord* pool, unsigned* failure) {
    if (Descriptor* d = pool->freeDescriptors) {
        pool->freeDescriptors = d->next;
        return d;
    }
    if (pool->descriptorNext + sizeof(Descriptor) > pool->descriptorEnd) {
        // A further region, chained through its first word.
        char* region = static_cast<char*>(MapRegion(kRegion));
        if (!region) {
            *failure = MEM_OUT_OF_MEMORY;
            return nullptr;
        }
        *reinterpret_cast<char**>(region) = pool->descriptorRegions;
        pool->descriptorRegions = region;
        // The first slot is skipped so that the chain pointer in the region's first word is never
        // handed out as a descriptor.
        pool->descriptorNext = region + sizeof(Descriptor);
        pool->descriptorEnd = region + kRegion;
        // Nothing of the new region is charged yet, so the loop below charges its first system
        // page as soon as a descriptor is cut.
        pool->descriptorCounted = region;
    }
    auto* d = reinterpret_cast<Descriptor*>(pool->descriptorNext);
    pool->descriptorNext += sizeof(Descriptor);
    // The total counts descriptor memory a system page at a time, as it is first used.
    while (pool->descriptorNext > pool->descriptorCounted) {
        pool->descriptorCounted += kSysPage;
        GrowTotal(pool, kSysPage);
    }
    return d;
}

// Pushes the descriptor on the pool's free descriptor list for TakeDescriptor to reuse. The memory
// is neither unmapped nor taken off the total.
void ReturnDescriptor(PoolRecord* pool, Descriptor* d) {
    d->kind = kFreeDescriptorKind;
    d->page = nullptr;
    d->prev = nullptr;
    d->next = pool->freeDescriptors;
    pool->freeDescriptors = d;
}

// The per-kind lists are circular and doubly linked. A lone entry points to itself, and a new
// entry is spliced in just before the old head and then becomes the head.
void InsertAtHead(Descriptor*& head, Descriptor* d) {
    if (!head) {
        d->next = d->prev = d;
    } else {
        d->next = head;
        d->prev = head->prev;
        head->prev->next = d;
        head->prev = d;
    }
    head = d;
}

// The descriptor must be on this list. If it is the only entry the list becomes empty; if it is
// the head, the head moves on to its successor.
void Unlink(Descriptor*& head, Descriptor* d) {
    if (d->next == d) {
        head = nullptr;
    } else {
        d->prev->next = d->next;
        d->next->prev = d->prev;
        if (head == d) head = d->next;
    }
}

// A variable page: one free block spanning the page, closed by an in-use sentinel of
// size 0 whose links anchor the circular free list.
void FormatVariablePage(PageHeader* h, char* base, std::size_t pageBytes, unsigned kind) {
    // Rounding down to kAlign keeps the sentinel aligned, and the sentinel takes the last 16
    // usable bytes.
    std::size_t usable = pageBytes & ~(kAlign - 1);
    char* sentinel = base + usable - 16;
    char* first = FirstVariableBlock(base);
    std::size_t size = static_cast<std::size_t>(sentinel - first);
    SetHeaderWord(sentinel, kInUse);
    // The first block has no block before it in the page, so it is flagged as if its predecessor
    // were in use.
    SetHeaderWord(first, MakeWord(first, size, kPrevInUse));
    TagOf(first, size) = static_cast<std::uint32_t>(size);
    // The sentinel and the first block link to each other both ways, forming a two-entry circular
    // free list.
    NextLink(sentinel) = first;
    SetPrevLink(sentinel, first);
    NextLink(first) = sentinel;
    SetPrevLink(first, sentinel);
    h->word1 = first;
    h->word2 = sentinel;
    // CreatePage only calls this for kVariable, which gets 64, and kVariableReserved, which gets
    // 32.
    h->minSplit = kind == kVariable ? 64 : 32;
    // The descriptor starts out holding the size of the page's single free block.
    h->descriptor->value = static_cast<std::uint32_t>(size);
}

void FormatFixedPage(PageHeader* h, char* base, std::size_t stride) {
    char* end = base + h->committed;
    char* head = nullptr;
    char* b = base + kHeaderBytes;
    char* last = b;
    // Afterwards `last` is one past the final whole block that fits below the committed end. If
    // not even one block fits, `last` stays at the data start, the linking loop never runs and the
    // page has no free blocks.
    for (; b + stride <= end; b += stride) last = b + stride;
    // Link from the top down so that the list hands out blocks in address order.
    for (char* at = last - stride; at >= base + kHeaderBytes; at -= stride) {
        NextLink(at) = head;
        // A free block's second word holds its free mark, which is why TarrockSetFixedSize keeps
        // fixed blocks at least two words long.
        reinterpret_cast<std::uintptr_t*>(at)[1] = FreeFixedMark(at);
        head = at;
    }
    h->word1 = head;
    h->word2 = last;
    // A value of 1 means the page still has free blocks; 0 means it has none.
    h->descriptor->value = head ? 1 : 0;
}

}  // namespace

PageHeader* CreatePage(PoolRecord* pool, unsigned kind, std::size_t size, unsigned* failure) {
    // The size is rounded up to whole system pages, so a request one byte over two system pages
    // commits three. Every kind except kLarge is capped at one region.
    std::size_t committed = RoundUp(size, kSysPage);
    if (kind != kLarge && committed > kRegion) committed = kRegion;
    // The ceiling is checked before any resource is taken, so a refusal has nothing to undo.
    if (!BelowCeiling(pool, committed)) {
        *failure = MEM_EXCEEDED_CEILING;
        return nullptr;
    }
    Descriptor* d = TakeDescriptor(pool, failure);
    if (!d) return nullptr;
    std::size_t mapped = RoundUp(committed, kRegion);
    bool zeroed = false;
    char* base = static_cast<char*>(TakeRegion(mapped, &zeroed));
    // A region that cannot be registered as a page base is given back, and the call is treated as
    // out of memory.
    if (base && !RegisterPageBase(base)) {
        GiveRegion(base, mapped);
        base = nullptr;
    }
    if (!base) {
        ReturnDescriptor(pool, d);
        *failure = MEM_OUT_OF_MEMORY;
        return nullptr;
    }
    // Only the header is cleared here; each kind formats the rest of the page itself.
    if (!zeroed) std::memset(base, 0, kHeaderBytes);
    PageHeader* h = HeaderOf(base);
    h->zeroed = zeroed;
    SetPoolOf(h, pool);
    h->descriptor = d;
    h->committed = committed;
    h->mapped = mapped;
    h->inUse = 0;
    h->dataOffset = kHeaderBytes;
    d->page = h;
    // The top bit is set and the kind goes in bits 12 to 14. ReleasePage reads the kind back with
    // a shift by 12 and a mask of 7, so a kind must fit in three bits.
    d->kind = static_cast<std::uint16_t>(0x8000 | (kind << 12));
    d->value = 0;
    switch (kind) {
        case kVariable:
        case kVariableReserved:
            // Only the pool's page size is formatted, even when more than that was committed.
            FormatVariablePage(h, base, std::min<std::size_t>(pool->pageSize, committed), kind);
            break;
        case kFixed:
            FormatFixedPage(h, base, FixedStride(pool));
            break;
        case kSmall:
            // Small pages start empty and are carved from just after the header, up to the end of
            // the region.
            SetCarvedEnd(h, base + kHeaderBytes);
            h->word2 = base + kRegion;
            d->value = 1;
            break;
        default:
            break;
    }
    InsertAtHead(pool->lists[kind], d);
    GrowTotal(pool, committed);
    // Published last: until the signature is there, the page is nobody's.
    SetSignature(h, static_cast<std::uint16_t>(kPageSignature | kind), std::memory_order_release);
    return h;
}

bool ReleasePage(PoolRecord* pool, PageHeader* h, bool floorTest) {
    // Refuses a release that would leave the total below the floor. For example, with a total of 1
    // MiB and a floor of 960 KiB, a 64 KiB page may go but a 128 KiB page may not. DestroyPool
    // skips this test.
    if (floorTest && TotalOf(pool) - h->committed < pool->floor) return false;
    Descriptor* d = h->descriptor;
    Unlink(pool->lists[(d->kind >> 12) & 7u], d);  // the signature may be cleared already
    ReturnDescriptor(pool, d);
    ShrinkTotal(pool, h->committed);
    SetSignature(h, 0, std::memory_order_relaxed);
    // The whole mapped extent goes back, with the header address used as the region base.
    GiveRegion(reinterpret_cast<char*>(h), h->mapped);
    return true;
}

void DestroyPool(PoolRecord* pool) {
    // Takes the creation lock before the pool lock, the same order TarrockCreatePool follows for
    // creation.
    LockCreation();
    LockPool(pool);
    UnlinkPool(pool);
    StoreShared(pool->signature, std::uint16_t(0));
    for (unsigned kind = 0; kind < kPageKinds; ++kind)
        while (Descriptor* d = pool->lists[kind]) ReleasePage(pool, d->page, false);
    // Walks the extra descriptor regions through their first-word chain. The pool's own region
    // held the first descriptors and is unmapped last.
    for (char* region = pool->descriptorRegions; region;) {
        char* next = *reinterpret_cast<char**>(region);
        UnmapRegion(region, kRegion);
        region = next;
    }
    UnlockPool(pool);
    UnregisterPageBase(pool);
    UnmapRegion(pool, kRegion);
    UnlockCreation();
}

}  // namespace tessaro::allocator

using namespace tessaro::allocator;

TarrockPool TarrockCreatePool(unsigned fixedSize, unsigned initialCount, unsigned flags) {
    LockCreation();
    char* region = nullptr;
    for (;;) {
        region = static_cast<char*>(MapAlignedRegion(kRegion));
        if (region && !RegisterPageBase(region)) {
            UnmapRegion(region, kRegion);
            region = nullptr;
        }
        // Retries the mapping for as long as Report answers an out-of-memory report with nonzero.
        if (region || !Report(MEM_OUT_OF_MEMORY, nullptr)) break;
    }
    if (!region) {
        UnlockCreation();
        return nullptr;
    }
    // The pool record sits at the start of its own aligned region. The rest of that region is the
    // pool's first descriptor region, whose first system page is already counted in the total.
    auto* pool = reinterpret_cast<PoolRecord*>(region);
    StoreShared(pool->signature, kPoolSignature);
    // TARROCK_SERIALIZED is only stored in the flags once InitPoolLock has run.
    pool->flags = static_cast<std::uint16_t>(flags & ~TARROCK_SERIALIZED);
    pool->pageSize = kDefaultPageSize;
    pool->largeThreshold = kDefaultPageSize / 4;
    pool->floor = 0;
    pool->ceiling = TARROCK_NO_CEILING;
    pool->total = kSysPage;
    pool->descriptorNext = region + RoundUp(sizeof(PoolRecord), sizeof(Descriptor));
    pool->descriptorEnd = region + kRegion;
    pool->descriptorCounted = region + kSysPage;
    if (flags & TARROCK_SERIALIZED) {
        InitPoolLock(pool);
        pool->flags = static_cast<std::uint16_t>(flags);
    }
    LinkPool(pool);
    UnlockCreation();
    // The creation lock is already released here, which DestroyPool needs because it takes that
    // lock itself.
    if (fixedSize && !TarrockSetFixedSize(AsPool(pool), fixedSize)) {
        DestroyPool(pool);
        return nullptr;
    }
    if (initialCount && fixedSize)
        TarrockPreAllocate(AsPool(pool), std::size_t(initialCount) * FixedStride(pool), TARROCK_FIXED_PAGES);
    return AsPool(pool);
}

int TarrockFreePool(TarrockPool handle) {
    PoolRecord* pool = AsRecord(handle);
    if (!PoolValid(pool)) {
        Report(MEM_BAD_MEM_POOL, nullptr);
        return 0;
    }
    // The default pool is refused with 0 and no report.
    if (pool == DefaultPoolIfExists()) return 0;  // it serves the whole process
    DestroyPool(pool);
    return 1;
}
