// Internal layout of pools, pages and blocks (64-bit).
//
// Every page is a region whose base is 64 KB-aligned; its 64-byte header lies at
// the base and block data starts 64 bytes in, so all data is 16-byte aligned.
//  - small page (64 KB): blocks of 16k bytes (k = 1..16), each preceded by a state
//    byte (the last byte of the block before it, or of the header); usable 16k - 1.
//  - variable page: a 4-byte header word before each block's data; a block is a
//    multiple of 16 bytes (at least 32); a free block carries two list links and,
//    in its last 4 bytes, a copy of its size. A sentinel closes the page.
//  - fixed page: blocks of the pool's fixed size, no header.
//  - large page: one block, data at a 64-byte (or larger, aligned) offset.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>

#include "foundation/allocator/region_registry.h"
#include "foundation/allocator/shared_words.h"
#include "foundation/allocator/tarrock.h"

namespace tessaro::allocator {

constexpr std::size_t kRegion = 65536;
constexpr std::size_t kSysPage = 4096;
constexpr std::size_t kHeaderBytes = 64;
constexpr std::size_t kAlign = 16;
// Requests above this are refused outright, so no size arithmetic can wrap.
constexpr std::size_t kMaxRequest = std::size_t(1) << 46;
constexpr std::size_t kMaxAlignment = 32768;

constexpr std::uint16_t kPoolSignature = 0xBEAD;
constexpr std::uint16_t kPageSignature = 0xCAD0;

enum PageKind : unsigned { kVariable = 0, kFixed = 1, kVariableReserved = 2, kLarge = 3, kSmall = 4 };
constexpr unsigned kPageKinds = 5;
constexpr unsigned kFreeDescriptorKind = 5;

// Small blocks: class k serves up to 16k - 1 bytes.
constexpr std::size_t kSmallLimit = 255;  // requests below it are small
constexpr unsigned kSmallClasses = 16;
constexpr std::uint8_t kSmallLive = 0x40;
constexpr std::uint8_t kSmallFree = 0x20;
// Waiting in a thread's cache of the default pool: counted in its page's in-use count
// (the pool lent it out) but handed to nobody, so a free of it is refused as for a
// free block and the diagnostics show it free.
constexpr std::uint8_t kSmallCached = 0x80;

// Variable blocks: header word = size | check << 16 | flags.
constexpr std::uint32_t kInUse = 1;
constexpr std::uint32_t kPrevInUse = 2;
constexpr std::uint32_t kSizeMask = 0xFFF0;
constexpr std::size_t kMinVariableBlock = 32;
constexpr std::size_t kWordBytes = 4;

constexpr unsigned kDefaultPageSize = 16384;
constexpr unsigned kMaxPageSize = 65535;

struct PageHeader;

struct Descriptor {
    std::uint32_t value;  // variable: largest free block (upper bound); fixed: has free; small: room left
    std::uint16_t kind;   // 0x8000 | kind << 12 in use; kFreeDescriptorKind when free
    std::uint16_t unused;
    PageHeader* page;
    Descriptor* next;
    Descriptor* prev;
};

struct PoolRecord;

// The fields not marked shared are written under the pool lock, or when the page is made
// (before its signature publishes it); without the lock only a thread that holds a block of the
// page reads them (a large page's sizes change only by a resize of its block).
struct PageHeader {
    PoolRecord* pool;  // shared: PoolOf, SetPoolOf
    Descriptor* descriptor;
    std::size_t committed;  // bytes counted in the pool total
    std::size_t mapped;     // bytes of the region
    std::uint32_t inUse;
    std::uint16_t signature;   // kPageSignature | kind; 0 once released. Shared: SignatureOf, SetSignature
    std::uint8_t minSplit;     // variable pages
    bool zeroed;               // the region was fresh when the page was made
    char* word1;               // small: next block to carve (shared: CarvedEnd); variable: rover; fixed: free list
    char* word2;               // small: page end; variable: sentinel; fixed: carved end
    std::uint32_t dataOffset;  // large pages
    // Bytes 60..63 hold the first block's header word or state byte.
};
static_assert(offsetof(PageHeader, dataOffset) + sizeof(std::uint32_t) <= 60);

// Chains of cached blocks handed on between threads' caches, per small class and per cached
// variable size (thread_cache.h): this many slots each.
constexpr unsigned kChainSlots = 8;
constexpr unsigned kCachedVariableSizes = 17;

struct PoolRecord {
    // Read by every allocation from a thread's cache and seldom written: a cache line apart
    // from what every page made or released and every refill writes under the lock.
    std::uint16_t signature;  // shared: a pool is made and destroyed while other threads look
    std::uint16_t flags;
    unsigned fixedSize;
    unsigned pageSize;
    unsigned largeThreshold;  // shared: LargeThresholdOf, set under the lock
    std::size_t floor;
    std::size_t ceiling;  // shared: CeilingOf, set under the lock
    PoolRecord* next;
    const void* library;
    alignas(64) Descriptor* lists[kPageKinds];
    Descriptor* freeDescriptors;
    std::size_t total;                   // shared: threads' caches change it unlocked (TotalOf, GrowTotal)
    pthread_mutex_t mutex;               // not recursive: owner and nesting make it so
    pthread_t owner;                     // shared: the holding thread, 0 when free
    unsigned nesting;                    // how often the owner holds it
    char* smallFree[kSmallClasses + 1];  // index = class
    char* descriptorRegions;             // chain through each region's first word
    char* descriptorNext;                // carving cursor of the newest descriptor region
    char* descriptorEnd;
    char* descriptorCounted;  // end of the part counted in the total
    // Default pool: chains of blocks that a thread's full cache list handed on, for the next
    // thread whose list of that class or size runs empty. Their blocks stay cached (lent out in
    // their pages), so neither hand-over touches them one by one. A slot holds a whole chain
    // (half a full list, linked through each block's first word, the last link null) or null,
    // and is filled or emptied by one atomic exchange: the hand-over takes no lock.
    alignas(64) char* smallChains[kSmallClasses + 1][kChainSlots];
    char* variableChains[kCachedVariableSizes][kChainSlots];
};

// Puts a chain in a free slot of `slots`; false when every slot holds one.
// Its release hands the chain's links and marks to the thread that takes it.
inline bool PutChain(char* (&slots)[kChainSlots], char* chain) {
    for (char*& slot : slots)
        if (ReplaceShared(slot, static_cast<char*>(nullptr), chain, std::memory_order_release)) return true;
    return false;
}

// Takes a chain out of `slots` whole; null when none waits.
inline char* TakeChain(char* (&slots)[kChainSlots]) {
    for (char*& slot : slots)
        if (LoadShared(slot) != nullptr)
            if (char* chain = ExchangeShared(slot, static_cast<char*>(nullptr), std::memory_order_acquire))
                return chain;
    return nullptr;
}

inline std::size_t TotalOf(const PoolRecord* pool) {
    return LoadShared(pool->total);
}
inline void GrowTotal(PoolRecord* pool, std::size_t bytes) {
    std::atomic_ref<std::size_t>(pool->total).fetch_add(bytes, std::memory_order_relaxed);
}
inline void ShrinkTotal(PoolRecord* pool, std::size_t bytes) {
    std::atomic_ref<std::size_t>(pool->total).fetch_sub(bytes, std::memory_order_relaxed);
}
// The settings a thread's cache reads without the lock; the setters hold it.
inline std::size_t CeilingOf(const PoolRecord* pool) {
    return LoadShared(pool->ceiling);
}
inline unsigned LargeThresholdOf(const PoolRecord* pool) {
    return LoadShared(pool->largeThreshold);
}
inline bool PoolSignatureValid(const PoolRecord* pool) {
    return LoadShared(pool->signature) == kPoolSignature;
}
// Whether `bytes` more stay within the ceiling.
inline bool BelowCeiling(const PoolRecord* pool, std::size_t bytes) {
    const std::size_t ceiling = CeilingOf(pool);
    return bytes <= ceiling && TotalOf(pool) <= ceiling - bytes;
}

inline PoolRecord* AsRecord(TarrockPool pool) {
    return reinterpret_cast<PoolRecord*>(pool);
}
inline TarrockPool AsPool(PoolRecord* pool) {
    return reinterpret_cast<TarrockPool>(pool);
}

inline std::size_t RoundUp(std::size_t n, std::size_t to) {
    return (n + to - 1) & ~(to - 1);
}
inline char* PageBase(const void* p) {
    return reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(p) & ~std::uintptr_t(kRegion - 1));
}
inline PageHeader* HeaderOf(char* base) {
    return reinterpret_cast<PageHeader*>(base);
}
// A page's signature: published (release) when the page is made, cleared when it goes, and
// exchanged when a thread's cache takes a large page; any thread may look at it any time.
inline std::uint16_t SignatureOf(const PageHeader* h) {
    return LoadShared(h->signature);
}
inline void SetSignature(PageHeader* h, std::uint16_t signature, std::memory_order order) {
    StoreShared(h->signature, signature, order);
}
// Only one of two threads that free the same large page at once gets it.
inline bool ReplaceSignature(PageHeader* h, std::uint16_t expected, std::uint16_t desired) {
    return ReplaceShared(h->signature, expected, desired, std::memory_order_acq_rel);
}
inline unsigned KindOf(const PageHeader* h) {
    return SignatureOf(h) & 7u;
}
// A page's pool: every free reads it before it knows which lock to take.
inline PoolRecord* PoolOf(const PageHeader* h) {
    return LoadShared(h->pool);
}
inline void SetPoolOf(PageHeader* h, PoolRecord* pool) {
    StoreShared(h->pool, pool);
}

// Pool lock: recursive, with the nesting count the error dispatch needs. An adaptive
// mutex spins briefly before it sleeps, which suits the short holds of the allocator.
// Only the holder ever finds its own id in `owner`.
inline void LockPool(PoolRecord* pool) {
    if (!(pool->flags & TARROCK_SERIALIZED)) return;
    pthread_t self = pthread_self();
    if (LoadShared(pool->owner) == self) {
        ++pool->nesting;
        return;
    }
    pthread_mutex_lock(&pool->mutex);
    StoreShared(pool->owner, self);
    pool->nesting = 1;
}
inline void UnlockPool(PoolRecord* pool) {
    if (!(pool->flags & TARROCK_SERIALIZED)) return;
    if (--pool->nesting == 0) {
        StoreShared(pool->owner, pthread_t(0));
        pthread_mutex_unlock(&pool->mutex);
    }
}
// A fresh, unlocked pool lock.
inline void InitPoolLock(PoolRecord* pool) {
    static const pthread_mutex_t fresh = PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP;
    pool->mutex = fresh;
    StoreShared(pool->owner, pthread_t(0));
    pool->nesting = 0;
}
class PoolGuard {
public:
    explicit PoolGuard(PoolRecord* pool) : pool_(pool) { LockPool(pool_); }
    ~PoolGuard() { UnlockPool(pool_); }
    PoolGuard(const PoolGuard&) = delete;
    PoolGuard& operator=(const PoolGuard&) = delete;

private:
    PoolRecord* pool_;
};

// Variable-block header words. The check bits tie a header to its address and size,
// so that a pointer into the middle of a block is recognised before anything changes.
// Shared: a thread's cache reads a block's word and its neighbour's without the lock, while an
// allocation or a free beside them rewrites them under it (a split, a merge, the flag of the
// block before). Only the lock's holder writes one, so a change of a flag is a load and a store.
inline std::uint32_t HeaderWord(const char* data) {
    return LoadShared(*reinterpret_cast<const std::uint32_t*>(data - kWordBytes));
}
inline void SetHeaderWord(char* data, std::uint32_t word) {
    StoreShared(*reinterpret_cast<std::uint32_t*>(data - kWordBytes), word);
}
inline std::uint32_t CheckBits(const char* data, std::size_t size) {
    auto a = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(data) >> 4);
    return ((a * 0x9E37u) ^ static_cast<std::uint32_t>(size) ^ 0x5A3Cu) & 0xFFFFu;
}
inline std::uint32_t MakeWord(const char* data, std::size_t size, std::uint32_t flags) {
    return static_cast<std::uint32_t>(size) | (CheckBits(data, size) << 16) | flags;
}
inline std::size_t WordSize(std::uint32_t word) {
    return word & kSizeMask;
}
inline bool WordValid(const char* data, std::uint32_t word) {
    return (word & 0xC) == 0 && (word >> 16) == CheckBits(data, WordSize(word));
}
inline char*& NextLink(char* data) {
    return *reinterpret_cast<char**>(data);
}
// A free block's second word is where a live or cached block keeps its mark (MarkWordOf), which
// a free reads without the lock: shared.
inline char* PrevLink(char* data) {
    return LoadShared(*reinterpret_cast<char**>(data + 8));
}
inline void SetPrevLink(char* data, char* prev) {
    StoreShared(*reinterpret_cast<char**>(data + 8), prev);
}
inline std::uint32_t& TagOf(char* data, std::size_t size) {
    return *reinterpret_cast<std::uint32_t*>(data + size - 2 * kWordBytes);
}
inline char* FirstVariableBlock(char* base) {
    return base + kHeaderBytes;
}

// Small blocks: state byte before the data. Shared, as is the carving cursor: the threads'
// caches read both without the pool lock and change a state byte with it.
inline std::uint8_t LoadState(const char* data) {
    return LoadShared(*reinterpret_cast<const std::uint8_t*>(data - 1));
}
inline void StoreState(char* data, std::uint8_t state) {
    StoreShared(*reinterpret_cast<std::uint8_t*>(data - 1), state);
}
// Two threads freeing the same block at once: only one of them finds the state it expects.
inline bool ReplaceState(char* data, std::uint8_t expected, std::uint8_t desired) {
    return ReplaceShared(*reinterpret_cast<std::uint8_t*>(data - 1), expected, desired, std::memory_order_relaxed);
}
inline char* CarvedEnd(const PageHeader* h) {
    return LoadShared(h->word1);
}
inline void SetCarvedEnd(PageHeader* h, char* end) {
    StoreShared(h->word1, end);
}
inline unsigned SmallClass(std::size_t n) {
    return static_cast<unsigned>((n + 1 + kAlign - 1) / kAlign);
}

// Variable blocks waiting in a thread's cache of the default pool stay in use in their
// header; their second word holds a mark derived from the address, which makes them free
// to the caller (a free of one is refused) and to the diagnostics.
inline std::uintptr_t CachedVariableMark(const char* data) {
    return reinterpret_cast<std::uintptr_t>(data) ^ std::uintptr_t(0xCAC4EDB10C4ED00Dull);
}
// Shared: a free reads it without the lock, and a thread's cache sets and clears it.
inline std::uintptr_t& MarkWordOf(char* data) {
    return *reinterpret_cast<std::uintptr_t*>(data + 8);
}
inline bool IsCachedVariable(char* data) {
    return LoadShared(MarkWordOf(data)) == CachedVariableMark(data);
}
inline void SetCachedVariable(char* data, bool cached) {
    StoreShared(MarkWordOf(data), cached ? CachedVariableMark(data) : std::uintptr_t(0));
}
// Two threads freeing the same block at once: only one of them marks it.
inline bool MarkCachedVariable(char* data) {
    std::uintptr_t seen = LoadShared(MarkWordOf(data));
    return seen != CachedVariableMark(data) &&
           ReplaceShared(MarkWordOf(data), seen, CachedVariableMark(data), std::memory_order_relaxed);
}
inline std::size_t VariableBlockSize(std::size_t n) {
    return n + kWordBytes <= kMinVariableBlock ? kMinVariableBlock : RoundUp(n + kWordBytes, kAlign);
}

// A large page waiting in a thread's cache of the default pool keeps its place in the page
// list but is no page to anything else: its signature fails every page lookup, as a
// released page's does, the diagnostics pass over it and the pool's total leaves it out.
constexpr std::uint16_t kCachedLargeSignature = 0x1AC3;

// Fixed blocks: a free block's second word holds a mark derived from its address.
inline std::uintptr_t FreeFixedMark(const char* data) {
    return reinterpret_cast<std::uintptr_t>(data) ^ std::uintptr_t(0xF1EEB10C5EEDF00Dull);
}
inline std::size_t FixedStride(const PoolRecord* pool) {
    return RoundUp(pool->fixedSize, kAlign);
}

// Under the pool lock: whether `h`, found before the lock was taken, is still a page of `pool`.
// Another thread may have released it meanwhile (a second free of the same block at the same
// moment), and its region may be gone: the registry is cleared before a region is unmapped,
// which happens under the lock of the pool that released it.
inline bool StillPageOf(const PoolRecord* pool, PageHeader* h) {
    return IsPageBase(h) && (SignatureOf(h) & 0xFFF8) == kPageSignature && PoolOf(h) == pool;
}

// Internal operations shared by the files of the engine.
// Error dispatch: non-zero asks the caller to retry.
int Report(unsigned code, PoolRecord* pool);
// A pool record starts a region the registry knows: a handle is read only once it has been
// found there, so a freed pool (its region unmapped) or an address that never was one is
// refused without a read.
inline bool PoolValid(const PoolRecord* pool) {
    return pool && PageBase(pool) == reinterpret_cast<const char*>(pool) && IsPageBase(pool) &&
           PoolSignatureValid(pool);
}
// The page of a block the allocator handed out, or null (nothing is read before the
// region registry confirms the address).
inline PageHeader* FindPage(const void* p) {
    char* base = PageBase(p);
    if (!IsPageBase(base)) return nullptr;
    PageHeader* h = HeaderOf(base);
    if ((SignatureOf(h) & 0xFFF8) != kPageSignature) return nullptr;
    return h;
}
PageHeader* CreatePage(PoolRecord* pool, unsigned kind, std::size_t size, unsigned* failure);
bool ReleasePage(PoolRecord* pool, PageHeader* page, bool floorTest);
void* AllocateLocked(PoolRecord* pool, std::size_t n, unsigned flags, unsigned* failure);
// A small block only (n below kSmallLimit), or null when no small page can be made.
void* AllocateSmallLocked(PoolRecord* pool, std::size_t n, unsigned flags, unsigned* failure);
// A variable block only, or null when no page serves and none can be made.
void* AllocateVariableLocked(PoolRecord* pool, std::size_t n, unsigned flags, unsigned* failure);
// False when `b` is no live block of the page `h`.
bool ReleaseBlockLocked(PoolRecord* pool, PageHeader* h, char* b);
void* AllocateFixedLocked(PoolRecord* pool, unsigned* failure);
void* AllocateAligned(PoolRecord* pool, std::size_t alignment, std::size_t n);
// Null until the first allocation made it; written once, read without a lock by every
// allocation and free, so it has a cache line to itself (a lock or counter beside it would
// make each of them wait for that line).
// The default pool's flags, fixed when it is made: the threads' caches read from them whether
// malloc and new hand out zeroed blocks, without reading the pool.
constexpr unsigned kDefaultPoolFlags = TARROCK_SERIALIZED;
constexpr unsigned kDefaultZeroFlag = (kDefaultPoolFlags & TARROCK_ZERO_INIT_DEFAULT) ? TARROCK_ZERO_INIT : 0;
struct alignas(64) DefaultPoolSlot {
    PoolRecord* pool;
};
extern DefaultPoolSlot g_defaultPool;
inline PoolRecord* DefaultPoolIfExists() {
    return LoadShared(g_defaultPool.pool, std::memory_order_acquire);
}
// The default pool's signature is written before the pool is published and never again (the
// default pool is never destroyed): malloc's and new's own check reads it as a plain word.
inline bool DefaultPoolSignatureValid(const PoolRecord* pool) {
    return pool->signature == kPoolSignature;
}
PoolRecord* CreateDefaultPool();
inline PoolRecord* DefaultPool() {
    PoolRecord* pool = DefaultPoolIfExists();
    return pool ? pool : CreateDefaultPool();
}
// Library record: pool list and lock.
void LockLibrary();
void UnlockLibrary();
void LockCreation();
void UnlockCreation();
PoolRecord* FirstPoolRecord();
const void* LibraryAddress();
void LinkPool(PoolRecord* pool);
void UnlinkPool(PoolRecord* pool);
void DestroyPool(PoolRecord* pool);

}  // namespace tessaro::allocator
